// The serial port driver's control interface: control codes with the platform's values and the
// records that travel with them, shared by the driver and every caller (kernel drivers, user
// mode's COM port functions).
#pragma once

#include <cstdint>

#include "platform/nt/io_codes.h"

namespace nt {

// Builds a serial code by the platform's CTL_CODE layout: device type in the high word, access in
// bits 14 and 15, the function number shifted left by two, and the method in the low two bits.
// Every serial code here is buffered with any access, so only the function number tells them
// apart.
constexpr ULONG SerialControlCode(ULONG function) {
    return CTL_CODE(FILE_DEVICE_SERIAL_PORT, function, METHOD_BUFFERED, FILE_ANY_ACCESS);
}

// The function numbers are fixed values, not a sequence to renumber. For example, function 1 gives
// 1 << 2 = 4 under the serial device type 0x1B in the high word, which is the 0x001B0004 asserted
// below.
inline constexpr ULONG IOCTL_SERIAL_SET_BAUD_RATE = SerialControlCode(1);
inline constexpr ULONG IOCTL_SERIAL_SET_QUEUE_SIZE = SerialControlCode(2);
inline constexpr ULONG IOCTL_SERIAL_SET_LINE_CONTROL = SerialControlCode(3);
inline constexpr ULONG IOCTL_SERIAL_SET_BREAK_ON = SerialControlCode(4);
inline constexpr ULONG IOCTL_SERIAL_SET_BREAK_OFF = SerialControlCode(5);
inline constexpr ULONG IOCTL_SERIAL_SET_TIMEOUTS = SerialControlCode(7);
inline constexpr ULONG IOCTL_SERIAL_GET_TIMEOUTS = SerialControlCode(8);
inline constexpr ULONG IOCTL_SERIAL_SET_DTR = SerialControlCode(9);
inline constexpr ULONG IOCTL_SERIAL_CLR_DTR = SerialControlCode(10);
inline constexpr ULONG IOCTL_SERIAL_RESET_DEVICE = SerialControlCode(11);
inline constexpr ULONG IOCTL_SERIAL_SET_RTS = SerialControlCode(12);
inline constexpr ULONG IOCTL_SERIAL_CLR_RTS = SerialControlCode(13);
inline constexpr ULONG IOCTL_SERIAL_SET_XOFF = SerialControlCode(14);
inline constexpr ULONG IOCTL_SERIAL_SET_XON = SerialControlCode(15);
inline constexpr ULONG IOCTL_SERIAL_GET_WAIT_MASK = SerialControlCode(16);
inline constexpr ULONG IOCTL_SERIAL_SET_WAIT_MASK = SerialControlCode(17);
inline constexpr ULONG IOCTL_SERIAL_WAIT_ON_MASK = SerialControlCode(18);
inline constexpr ULONG IOCTL_SERIAL_PURGE = SerialControlCode(19);
inline constexpr ULONG IOCTL_SERIAL_GET_BAUD_RATE = SerialControlCode(20);
inline constexpr ULONG IOCTL_SERIAL_GET_LINE_CONTROL = SerialControlCode(21);
inline constexpr ULONG IOCTL_SERIAL_GET_CHARS = SerialControlCode(22);
inline constexpr ULONG IOCTL_SERIAL_SET_CHARS = SerialControlCode(23);
inline constexpr ULONG IOCTL_SERIAL_GET_HANDFLOW = SerialControlCode(24);
inline constexpr ULONG IOCTL_SERIAL_SET_HANDFLOW = SerialControlCode(25);
inline constexpr ULONG IOCTL_SERIAL_GET_COMMSTATUS = SerialControlCode(27);

// Spot checks of the encoding: function 7 gives 0x1C, 19 gives 0x4C and 27 gives 0x6C in the low
// byte, each over 0x001B0000.
static_assert(IOCTL_SERIAL_SET_BAUD_RATE == 0x001B0004);
static_assert(IOCTL_SERIAL_SET_TIMEOUTS == 0x001B001C);
static_assert(IOCTL_SERIAL_PURGE == 0x001B004C);
static_assert(IOCTL_SERIAL_GET_COMMSTATUS == 0x001B006C);

// Each record's static_assert pins the byte count that the device control compares with the
// caller's buffer length. A field added or retyped then fails the build instead of silently
// changing what callers must send.
struct SERIAL_BAUD_RATE {
    ULONG BaudRate;
};
static_assert(sizeof(SERIAL_BAUD_RATE) == 4);

// StopBits: 0 one, 1 one and a half, 2 two. Parity: 0 none, 1 odd, 2 even, 3 mark, 4 space.
// WordLength: data bits, 5 to 8.
struct SERIAL_LINE_CONTROL {
    UCHAR StopBits;
    UCHAR Parity;
    UCHAR WordLength;
};
// Three single bytes with no padding, so a 3-byte input buffer is enough.
static_assert(sizeof(SERIAL_LINE_CONTROL) == 3);
// SetLineControl refuses stop bits above STOP_BITS_2 and parity above 4. Mark (3) and space (4)
// therefore pass even though they have no names here.
inline constexpr UCHAR STOP_BIT_1 = 0;
inline constexpr UCHAR STOP_BITS_1_5 = 1;
inline constexpr UCHAR STOP_BITS_2 = 2;
inline constexpr UCHAR NO_PARITY = 0;
inline constexpr UCHAR ODD_PARITY = 1;
inline constexpr UCHAR EVEN_PARITY = 2;

// All in milliseconds. All zero: a read ends only when its count has arrived.
struct SERIAL_TIMEOUTS {
    ULONG ReadIntervalTimeout;
    ULONG ReadTotalTimeoutMultiplier;
    ULONG ReadTotalTimeoutConstant;
    ULONG WriteTotalTimeoutMultiplier;
    ULONG WriteTotalTimeoutConstant;
};
// Five ULONGs, 20 bytes; the device control copies them in this order into the input queue's
// time-outs and reads them back in the same order.
static_assert(sizeof(SERIAL_TIMEOUTS) == 20);

// InSize also goes to the input queue as a capacity request, apart from what the line keeps.
struct SERIAL_QUEUE_SIZE {
    ULONG InSize;
    ULONG OutSize;
};
static_assert(sizeof(SERIAL_QUEUE_SIZE) == 8);

struct SERIAL_HANDFLOW {
    ULONG ControlHandShake;
    ULONG FlowReplace;
    // XonLimit and XoffLimit are signed, unlike the two bit masks; the device control passes all
    // four to the line as given.
    LONG XonLimit;
    LONG XoffLimit;
};
static_assert(sizeof(SERIAL_HANDFLOW) == 16);
// ControlHandShake bits.
inline constexpr ULONG SERIAL_DTR_MASK = 0x00000003;
inline constexpr ULONG SERIAL_DTR_CONTROL = 0x00000001;
inline constexpr ULONG SERIAL_DTR_HANDSHAKE = 0x00000002;
inline constexpr ULONG SERIAL_CTS_HANDSHAKE = 0x00000008;
inline constexpr ULONG SERIAL_DSR_HANDSHAKE = 0x00000010;
inline constexpr ULONG SERIAL_DCD_HANDSHAKE = 0x00000020;
inline constexpr ULONG SERIAL_DSR_SENSITIVITY = 0x00000040;
inline constexpr ULONG SERIAL_ERROR_ABORT = 0x80000000;
// FlowReplace bits.
inline constexpr ULONG SERIAL_AUTO_TRANSMIT = 0x00000001;
inline constexpr ULONG SERIAL_AUTO_RECEIVE = 0x00000002;
inline constexpr ULONG SERIAL_ERROR_CHAR = 0x00000004;
inline constexpr ULONG SERIAL_NULL_STRIPPING = 0x00000008;
inline constexpr ULONG SERIAL_BREAK_CHAR = 0x00000010;
// RTS is a two-bit field as well: 0x40 and 0x80 are its values, and SERIAL_TRANSMIT_TOGGLE is both
// bits at once (0xC0, equal to the mask). A test of SERIAL_RTS_CONTROL alone therefore cannot tell
// control from toggle.
inline constexpr ULONG SERIAL_RTS_MASK = 0x000000C0;
inline constexpr ULONG SERIAL_RTS_CONTROL = 0x00000040;
inline constexpr ULONG SERIAL_RTS_HANDSHAKE = 0x00000080;
inline constexpr ULONG SERIAL_TRANSMIT_TOGGLE = 0x000000C0;
inline constexpr ULONG SERIAL_XOFF_CONTINUE = 0x80000000;

struct SERIAL_CHARS {
    UCHAR EofChar;
    UCHAR ErrorChar;
    UCHAR BreakChar;
    UCHAR EventChar;
    UCHAR XonChar;
    UCHAR XoffChar;
};
static_assert(sizeof(SERIAL_CHARS) == 6);

struct SERIAL_STATUS {
    ULONG Errors;
    ULONG HoldReasons;
    ULONG AmountInInQueue;
    ULONG AmountInOutQueue;
    BOOLEAN EofReceived;
    BOOLEAN WaitForImmediate;
};
// Four ULONGs (16 bytes) and two BOOLEANs (2 bytes) make 18, padded to 20 by ULONG alignment.
// GetCommStatus needs an output buffer of the full 20.
static_assert(sizeof(SERIAL_STATUS) == 20);
// Errors bits; GetCommStatus sets only SERIAL_ERROR_QUEUEOVERRUN, which it derives from the input
// queue's overrun count.
inline constexpr ULONG SERIAL_ERROR_BREAK = 0x00000001;
inline constexpr ULONG SERIAL_ERROR_FRAMING = 0x00000002;
inline constexpr ULONG SERIAL_ERROR_OVERRUN = 0x00000004;
inline constexpr ULONG SERIAL_ERROR_QUEUEOVERRUN = 0x00000008;
inline constexpr ULONG SERIAL_ERROR_PARITY = 0x00000010;
// HoldReasons bits.
inline constexpr ULONG SERIAL_TX_WAITING_FOR_CTS = 0x00000001;
inline constexpr ULONG SERIAL_TX_WAITING_FOR_DSR = 0x00000002;
inline constexpr ULONG SERIAL_TX_WAITING_FOR_DCD = 0x00000004;
inline constexpr ULONG SERIAL_TX_WAITING_FOR_XON = 0x00000008;
inline constexpr ULONG SERIAL_TX_WAITING_XOFF_SENT = 0x00000010;
inline constexpr ULONG SERIAL_TX_WAITING_ON_BREAK = 0x00000020;
inline constexpr ULONG SERIAL_RX_WAITING_FOR_DSR = 0x00000040;

// The purge mask (4 bytes).
inline constexpr ULONG SERIAL_PURGE_TXABORT = 0x00000001;
inline constexpr ULONG SERIAL_PURGE_RXABORT = 0x00000002;
inline constexpr ULONG SERIAL_PURGE_TXCLEAR = 0x00000004;
inline constexpr ULONG SERIAL_PURGE_RXCLEAR = 0x00000008;

// Wait-mask events (4 bytes). The drivers and user mode wait for received characters only.
inline constexpr ULONG SERIAL_EV_RXCHAR = 0x0001;
inline constexpr ULONG SERIAL_EV_RXFLAG = 0x0002;
inline constexpr ULONG SERIAL_EV_TXEMPTY = 0x0004;
inline constexpr ULONG SERIAL_EV_CTS = 0x0008;
inline constexpr ULONG SERIAL_EV_DSR = 0x0010;
inline constexpr ULONG SERIAL_EV_RLSD = 0x0020;
inline constexpr ULONG SERIAL_EV_BREAK = 0x0040;
inline constexpr ULONG SERIAL_EV_ERR = 0x0080;
inline constexpr ULONG SERIAL_EV_RING = 0x0100;
inline constexpr ULONG SERIAL_EV_PERR = 0x0200;
inline constexpr ULONG SERIAL_EV_RX80FULL = 0x0400;
inline constexpr ULONG SERIAL_EV_EVENT1 = 0x0800;
inline constexpr ULONG SERIAL_EV_EVENT2 = 0x1000;
// The thirteen bits 0x0001 through 0x1000 ORed together.
inline constexpr ULONG SERIAL_EV_ALL = 0x1FFF;

}  // namespace nt
