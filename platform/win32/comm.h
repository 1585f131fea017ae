// The serial port functions on COM port handles ("\\.\COM3" opened with CreateFile): line
// settings (DCB), time-outs, the event mask, queue sizes, modem lines, purges and the error and
// queue status. Each call is one or more control requests to the port's driver with its serial
// control records (platform/nt/drivers/serial_control_codes.h); a request the driver refuses
// fails the call with the status's error (ERROR_INVALID_PARAMETER for a value the port cannot
// take, ERROR_INVALID_FUNCTION for a request it does not know), and a handle that is not a
// device gives ERROR_INVALID_HANDLE. ReadFile and WriteFile on the handle follow the time-outs
// set here (device_io.h).
#pragma once

#include <cstdint>

#include "platform/win32/win_types.h"

struct OVERLAPPED;

namespace win {

// A port's settings. Field order, widths and bit positions are the platform's (28 bytes).
struct DCB {
    DWORD DCBlength;
    DWORD BaudRate;
    DWORD fBinary : 1;
    DWORD fParity : 1;
    DWORD fOutxCtsFlow : 1;
    DWORD fOutxDsrFlow : 1;
    DWORD fDtrControl : 2;
    DWORD fDsrSensitivity : 1;
    DWORD fTXContinueOnXoff : 1;
    DWORD fOutX : 1;
    DWORD fInX : 1;
    DWORD fErrorChar : 1;
    DWORD fNull : 1;
    DWORD fRtsControl : 2;
    DWORD fAbortOnError : 1;
    DWORD fDummy2 : 17;
    WORD wReserved;
    WORD XonLim;
    WORD XoffLim;
    BYTE ByteSize;
    BYTE Parity;
    BYTE StopBits;
    char XonChar;
    char XoffChar;
    char ErrorChar;
    char EofChar;
    char EvtChar;
    WORD wReserved1;
};
static_assert(sizeof(DCB) == 28);

// Read and write time-outs in milliseconds (20 bytes). A read ends when its count has arrived,
// when no byte came for ReadIntervalTimeout after one did, or after the total (multiplier times
// the count plus the constant); zero means "not used". Interval 0xFFFFFFFF with both totals zero
// returns at once with what is there.
struct COMMTIMEOUTS {
    DWORD ReadIntervalTimeout;
    DWORD ReadTotalTimeoutMultiplier;
    DWORD ReadTotalTimeoutConstant;
    DWORD WriteTotalTimeoutMultiplier;
    DWORD WriteTotalTimeoutConstant;
};
static_assert(sizeof(COMMTIMEOUTS) == 20);

// What holds the transmitter, and the queued byte counts (12 bytes).
struct COMSTAT {
    DWORD fCtsHold : 1;
    DWORD fDsrHold : 1;
    DWORD fRlsdHold : 1;
    DWORD fXoffHold : 1;
    DWORD fXoffSent : 1;
    DWORD fEof : 1;
    DWORD fTxim : 1;
    DWORD fReserved : 25;
    DWORD cbInQue;
    DWORD cbOutQue;
};
static_assert(sizeof(COMSTAT) == 12);

// DCB Parity.
inline constexpr BYTE NOPARITY = 0;
inline constexpr BYTE ODDPARITY = 1;
inline constexpr BYTE EVENPARITY = 2;
inline constexpr BYTE MARKPARITY = 3;
inline constexpr BYTE SPACEPARITY = 4;
// DCB StopBits.
inline constexpr BYTE ONESTOPBIT = 0;
inline constexpr BYTE ONE5STOPBITS = 1;
inline constexpr BYTE TWOSTOPBITS = 2;
// DCB fDtrControl and fRtsControl.
inline constexpr DWORD DTR_CONTROL_DISABLE = 0;
inline constexpr DWORD DTR_CONTROL_ENABLE = 1;
inline constexpr DWORD DTR_CONTROL_HANDSHAKE = 2;
inline constexpr DWORD RTS_CONTROL_DISABLE = 0;
inline constexpr DWORD RTS_CONTROL_ENABLE = 1;
inline constexpr DWORD RTS_CONTROL_HANDSHAKE = 2;
inline constexpr DWORD RTS_CONTROL_TOGGLE = 3;
// DCB BaudRate: the rate itself.
inline constexpr DWORD CBR_1200 = 1200;
inline constexpr DWORD CBR_2400 = 2400;
inline constexpr DWORD CBR_4800 = 4800;
inline constexpr DWORD CBR_9600 = 9600;
inline constexpr DWORD CBR_19200 = 19200;

// The event mask's bits (SetCommMask).
inline constexpr DWORD EV_RXCHAR = 0x0001;
inline constexpr DWORD EV_RXFLAG = 0x0002;
inline constexpr DWORD EV_TXEMPTY = 0x0004;
inline constexpr DWORD EV_CTS = 0x0008;
inline constexpr DWORD EV_DSR = 0x0010;
inline constexpr DWORD EV_RLSD = 0x0020;
inline constexpr DWORD EV_BREAK = 0x0040;
inline constexpr DWORD EV_ERR = 0x0080;
inline constexpr DWORD EV_RING = 0x0100;

// PurgeComm's flags.
inline constexpr DWORD PURGE_TXABORT = 0x0001;
inline constexpr DWORD PURGE_RXABORT = 0x0002;
inline constexpr DWORD PURGE_TXCLEAR = 0x0004;
inline constexpr DWORD PURGE_RXCLEAR = 0x0008;

// EscapeCommFunction's functions.
inline constexpr DWORD SETXOFF = 1;
inline constexpr DWORD SETXON = 2;
inline constexpr DWORD SETRTS = 3;
inline constexpr DWORD CLRRTS = 4;
inline constexpr DWORD SETDTR = 5;
inline constexpr DWORD CLRDTR = 6;
inline constexpr DWORD RESETDEV = 7;
inline constexpr DWORD SETBREAK = 8;
inline constexpr DWORD CLRBREAK = 9;

// ClearCommError's error bits.
inline constexpr DWORD CE_RXOVER = 0x0001;
inline constexpr DWORD CE_OVERRUN = 0x0002;
inline constexpr DWORD CE_RXPARITY = 0x0004;
inline constexpr DWORD CE_FRAME = 0x0008;
inline constexpr DWORD CE_BREAK = 0x0010;

// The port's rate, character format, flow control and special characters. fBinary and fParity
// read back as 1: the port always works in binary mode and checks parity whenever the format
// has it.
BOOL GetCommState(HANDLE file, DCB* dcb);
// Sets the rate, the character format, the special characters and the flow control, in that
// order, then raises or drops DTR and RTS as fDtrControl and fRtsControl say (the handshake
// modes leave the lines to the flow control). A value the port refuses fails the call with its
// error and puts back the settings the port had before. fBinary, fParity and DCBlength are not
// looked at. fDtrControl 3, and equal XON and XOFF characters with XON/XOFF flow control, are
// ERROR_INVALID_PARAMETER.
BOOL SetCommState(HANDLE file, const DCB* dcb);

BOOL GetCommTimeouts(HANDLE file, COMMTIMEOUTS* timeouts);
// All three read values at 0xFFFFFFFF is ERROR_INVALID_PARAMETER.
BOOL SetCommTimeouts(HANDLE file, const COMMTIMEOUTS* timeouts);

// The events a wait on the port waits for; bits beyond EV_* are ERROR_INVALID_PARAMETER.
BOOL SetCommMask(HANDLE file, DWORD event_mask);
BOOL GetCommMask(HANDLE file, DWORD* event_mask);
// Waits until an event of the mask happens and gives the events seen (0 when SetCommMask changed
// the mask meanwhile). No mask set, or a wait already pending on the port, is
// ERROR_INVALID_PARAMETER. An OVERLAPPED is handed to DeviceIoControl as it is (device_io.h).
BOOL WaitCommEvent(HANDLE file, DWORD* event_mask, OVERLAPPED* overlapped);

// Asks for queues of these sizes; the input queue only ever grows.
BOOL SetupComm(HANDLE file, DWORD in_queue, DWORD out_queue);

// SETDTR, CLRDTR, SETRTS, CLRRTS raise or drop a modem line; SETXOFF, SETXON, SETBREAK,
// CLRBREAK and RESETDEV go to the driver, which may not serve them (ERROR_INVALID_FUNCTION). Any
// other function is ERROR_INVALID_PARAMETER.
BOOL EscapeCommFunction(HANDLE file, DWORD function);

// PURGE_RXCLEAR drops the bytes in the input queue; PURGE_RXABORT ends pending reads with what
// they hold; PURGE_TXABORT and PURGE_TXCLEAR end pending writes. No flag, or any other bit, is
// ERROR_INVALID_PARAMETER.
BOOL PurgeComm(HANDLE file, DWORD flags);

// The errors since the last call (CE_*; CE_RXOVER when the input queue lost bytes) and, when
// `status` is given, the bytes waiting in the input queue and those of writes not yet done.
// Either pointer may be null.
BOOL ClearCommError(HANDLE file, DWORD* errors, COMSTAT* status);

}  // namespace win
