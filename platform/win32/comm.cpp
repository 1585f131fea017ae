// The serial port functions as control requests to the port's driver. A DCB is spread over four
// records of the driver (rate, line control, special characters, handflow); GetCommState reads
// them back and SetCommState writes them in the platform's order, putting the old ones back
// when the port refuses one.
#include "platform/win32/comm.h"

#include "platform/nt/drivers/serial_control_codes.h"
#include "platform/win32/device_io.h"
#include "platform/win32/last_error.h"

namespace win {

namespace {

// A control request that only sends a record (or nothing).
template <class Record>
BOOL Send(HANDLE file, DWORD code, const Record& record) {
    DWORD returned = 0;
    return DeviceIoControl(file, code, &record, sizeof record, nullptr, 0, &returned, nullptr);
}

BOOL SendCode(HANDLE file, DWORD code) {
    DWORD returned = 0;
    return DeviceIoControl(file, code, nullptr, 0, nullptr, 0, &returned, nullptr);
}

// A control request that reads a record back.
template <class Record>
BOOL Receive(HANDLE file, DWORD code, Record* record) {
    DWORD returned = 0;
    return DeviceIoControl(file, code, nullptr, 0, record, sizeof *record, &returned, nullptr);
}

// What a DCB stands for in the driver's terms.
struct PortSettings {
    nt::SERIAL_BAUD_RATE rate{};
    nt::SERIAL_LINE_CONTROL line{};
    nt::SERIAL_CHARS chars{};
    nt::SERIAL_HANDFLOW handflow{};
};

BOOL ReadSettings(HANDLE file, PortSettings* settings) {
    return Receive(file, nt::IOCTL_SERIAL_GET_BAUD_RATE, &settings->rate) &&
           Receive(file, nt::IOCTL_SERIAL_GET_LINE_CONTROL, &settings->line) &&
           Receive(file, nt::IOCTL_SERIAL_GET_CHARS, &settings->chars) &&
           Receive(file, nt::IOCTL_SERIAL_GET_HANDFLOW, &settings->handflow);
}

// The platform's order: rate, character format, special characters, flow control.
BOOL WriteSettings(HANDLE file, const PortSettings& settings) {
    return Send(file, nt::IOCTL_SERIAL_SET_BAUD_RATE, settings.rate) &&
           Send(file, nt::IOCTL_SERIAL_SET_LINE_CONTROL, settings.line) &&
           Send(file, nt::IOCTL_SERIAL_SET_CHARS, settings.chars) &&
           Send(file, nt::IOCTL_SERIAL_SET_HANDFLOW, settings.handflow);
}

constexpr DWORD Bit(bool on, DWORD bit) {
    return on ? bit : 0;
}

nt::SERIAL_HANDFLOW HandflowFromDcb(const DCB& dcb) {
    nt::SERIAL_HANDFLOW h{};
    h.ControlHandShake = (dcb.fDtrControl & nt::SERIAL_DTR_MASK) |
                         Bit(dcb.fOutxCtsFlow, nt::SERIAL_CTS_HANDSHAKE) |
                         Bit(dcb.fOutxDsrFlow, nt::SERIAL_DSR_HANDSHAKE) |
                         Bit(dcb.fDsrSensitivity, nt::SERIAL_DSR_SENSITIVITY) |
                         Bit(dcb.fAbortOnError, nt::SERIAL_ERROR_ABORT);
    // The RTS modes 0..3 are the mask's two bits.
    h.FlowReplace = (DWORD{dcb.fRtsControl} << 6) | Bit(dcb.fOutX, nt::SERIAL_AUTO_TRANSMIT) |
                    Bit(dcb.fInX, nt::SERIAL_AUTO_RECEIVE) |
                    Bit(dcb.fErrorChar, nt::SERIAL_ERROR_CHAR) |
                    Bit(dcb.fNull, nt::SERIAL_NULL_STRIPPING) |
                    Bit(dcb.fTXContinueOnXoff, nt::SERIAL_XOFF_CONTINUE);
    h.XonLimit = dcb.XonLim;
    h.XoffLimit = dcb.XoffLim;
    return h;
}

// The break character has no place in a DCB: the port keeps the one it has.
PortSettings SettingsFromDcb(const DCB& dcb, const PortSettings& current) {
    PortSettings s;
    s.rate.BaudRate = dcb.BaudRate;
    s.line = {dcb.StopBits, dcb.Parity, dcb.ByteSize};
    s.chars.EofChar = static_cast<nt::UCHAR>(dcb.EofChar);
    s.chars.ErrorChar = static_cast<nt::UCHAR>(dcb.ErrorChar);
    s.chars.BreakChar = current.chars.BreakChar;
    s.chars.EventChar = static_cast<nt::UCHAR>(dcb.EvtChar);
    s.chars.XonChar = static_cast<nt::UCHAR>(dcb.XonChar);
    s.chars.XoffChar = static_cast<nt::UCHAR>(dcb.XoffChar);
    s.handflow = HandflowFromDcb(dcb);
    return s;
}

DCB DcbFromSettings(const PortSettings& s) {
    DCB dcb{};
    dcb.DCBlength = sizeof(DCB);
    dcb.BaudRate = s.rate.BaudRate;
    dcb.fBinary = 1;
    dcb.fParity = 1;
    const ULONG control = s.handflow.ControlHandShake;
    dcb.fDtrControl = control & nt::SERIAL_DTR_MASK;
    dcb.fOutxCtsFlow = (control & nt::SERIAL_CTS_HANDSHAKE) != 0;
    dcb.fOutxDsrFlow = (control & nt::SERIAL_DSR_HANDSHAKE) != 0;
    dcb.fDsrSensitivity = (control & nt::SERIAL_DSR_SENSITIVITY) != 0;
    dcb.fAbortOnError = (control & nt::SERIAL_ERROR_ABORT) != 0;
    const ULONG flow = s.handflow.FlowReplace;
    dcb.fRtsControl = (flow & nt::SERIAL_RTS_MASK) >> 6;
    dcb.fOutX = (flow & nt::SERIAL_AUTO_TRANSMIT) != 0;
    dcb.fInX = (flow & nt::SERIAL_AUTO_RECEIVE) != 0;
    dcb.fErrorChar = (flow & nt::SERIAL_ERROR_CHAR) != 0;
    dcb.fNull = (flow & nt::SERIAL_NULL_STRIPPING) != 0;
    dcb.fTXContinueOnXoff = (flow & nt::SERIAL_XOFF_CONTINUE) != 0;
    dcb.XonLim = static_cast<WORD>(s.handflow.XonLimit);
    dcb.XoffLim = static_cast<WORD>(s.handflow.XoffLimit);
    dcb.ByteSize = s.line.WordLength;
    dcb.Parity = s.line.Parity;
    dcb.StopBits = s.line.StopBits;
    dcb.XonChar = static_cast<char>(s.chars.XonChar);
    dcb.XoffChar = static_cast<char>(s.chars.XoffChar);
    dcb.ErrorChar = static_cast<char>(s.chars.ErrorChar);
    dcb.EofChar = static_cast<char>(s.chars.EofChar);
    dcb.EvtChar = static_cast<char>(s.chars.EventChar);
    return dcb;
}

// What the platform's serial driver refuses and ours would keep: both DTR mode bits at once,
// and XON/XOFF flow control whose two characters cannot be told apart.
bool HandflowAccepted(const DCB& dcb) {
    if (dcb.fDtrControl == nt::SERIAL_DTR_MASK) return false;
    return !((dcb.fOutX || dcb.fInX) && dcb.XonChar == dcb.XoffChar);
}

// DTR and RTS under the caller's control follow fDtrControl and fRtsControl; handshake and
// toggle leave them to the flow control.
BOOL SetModemLines(HANDLE file, const DCB& dcb) {
    if (dcb.fDtrControl == DTR_CONTROL_ENABLE && !SendCode(file, nt::IOCTL_SERIAL_SET_DTR))
        return FALSE;
    if (dcb.fDtrControl == DTR_CONTROL_DISABLE && !SendCode(file, nt::IOCTL_SERIAL_CLR_DTR))
        return FALSE;
    if (dcb.fRtsControl == RTS_CONTROL_ENABLE && !SendCode(file, nt::IOCTL_SERIAL_SET_RTS))
        return FALSE;
    if (dcb.fRtsControl == RTS_CONTROL_DISABLE && !SendCode(file, nt::IOCTL_SERIAL_CLR_RTS))
        return FALSE;
    return TRUE;
}

DWORD CommErrors(ULONG serial_errors) {
    return Bit(serial_errors & nt::SERIAL_ERROR_QUEUEOVERRUN, CE_RXOVER) |
           Bit(serial_errors & nt::SERIAL_ERROR_OVERRUN, CE_OVERRUN) |
           Bit(serial_errors & nt::SERIAL_ERROR_PARITY, CE_RXPARITY) |
           Bit(serial_errors & nt::SERIAL_ERROR_FRAMING, CE_FRAME) |
           Bit(serial_errors & nt::SERIAL_ERROR_BREAK, CE_BREAK);
}

COMSTAT CommStat(const nt::SERIAL_STATUS& s) {
    COMSTAT stat{};
    stat.fCtsHold = (s.HoldReasons & nt::SERIAL_TX_WAITING_FOR_CTS) != 0;
    stat.fDsrHold = (s.HoldReasons & nt::SERIAL_TX_WAITING_FOR_DSR) != 0;
    stat.fRlsdHold = (s.HoldReasons & nt::SERIAL_TX_WAITING_FOR_DCD) != 0;
    stat.fXoffHold = (s.HoldReasons & nt::SERIAL_TX_WAITING_FOR_XON) != 0;
    stat.fXoffSent = (s.HoldReasons & nt::SERIAL_TX_WAITING_XOFF_SENT) != 0;
    stat.fEof = s.EofReceived != 0;
    stat.fTxim = s.WaitForImmediate != 0;
    stat.cbInQue = s.AmountInInQueue;
    stat.cbOutQue = s.AmountInOutQueue;
    return stat;
}

}  // namespace

BOOL GetCommState(HANDLE file, DCB* dcb) {
    if (dcb == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    PortSettings settings;
    if (!ReadSettings(file, &settings)) return FALSE;
    *dcb = DcbFromSettings(settings);
    return TRUE;
}

BOOL SetCommState(HANDLE file, const DCB* dcb) {
    if (dcb == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    PortSettings before;
    if (!ReadSettings(file, &before)) return FALSE;
    if (!HandflowAccepted(*dcb)) return Fail(ERROR_INVALID_PARAMETER);
    if (!WriteSettings(file, SettingsFromDcb(*dcb, before))) {
        const DWORD error = GetLastError();
        WriteSettings(file, before);
        return Fail(error);
    }
    return SetModemLines(file, *dcb);
}

BOOL GetCommTimeouts(HANDLE file, COMMTIMEOUTS* timeouts) {
    if (timeouts == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    nt::SERIAL_TIMEOUTS t{};
    if (!Receive(file, nt::IOCTL_SERIAL_GET_TIMEOUTS, &t)) return FALSE;
    *timeouts = {t.ReadIntervalTimeout, t.ReadTotalTimeoutMultiplier, t.ReadTotalTimeoutConstant,
                 t.WriteTotalTimeoutMultiplier, t.WriteTotalTimeoutConstant};
    return TRUE;
}

BOOL SetCommTimeouts(HANDLE file, const COMMTIMEOUTS* timeouts) {
    if (timeouts == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    const nt::SERIAL_TIMEOUTS t{timeouts->ReadIntervalTimeout, timeouts->ReadTotalTimeoutMultiplier,
                                timeouts->ReadTotalTimeoutConstant,
                                timeouts->WriteTotalTimeoutMultiplier,
                                timeouts->WriteTotalTimeoutConstant};
    return Send(file, nt::IOCTL_SERIAL_SET_TIMEOUTS, t);
}

BOOL SetCommMask(HANDLE file, DWORD event_mask) {
    const ULONG mask = event_mask;
    return Send(file, nt::IOCTL_SERIAL_SET_WAIT_MASK, mask);
}

BOOL GetCommMask(HANDLE file, DWORD* event_mask) {
    if (event_mask == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    ULONG mask = 0;
    if (!Receive(file, nt::IOCTL_SERIAL_GET_WAIT_MASK, &mask)) return FALSE;
    *event_mask = mask;
    return TRUE;
}

BOOL WaitCommEvent(HANDLE file, DWORD* event_mask, OVERLAPPED* overlapped) {
    if (event_mask == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    DWORD returned = 0;
    return DeviceIoControl(file, nt::IOCTL_SERIAL_WAIT_ON_MASK, nullptr, 0, event_mask,
                           sizeof *event_mask, &returned, overlapped);
}

BOOL SetupComm(HANDLE file, DWORD in_queue, DWORD out_queue) {
    return Send(file, nt::IOCTL_SERIAL_SET_QUEUE_SIZE, nt::SERIAL_QUEUE_SIZE{in_queue, out_queue});
}

BOOL EscapeCommFunction(HANDLE file, DWORD function) {
    switch (function) {
        case SETXOFF:
            return SendCode(file, nt::IOCTL_SERIAL_SET_XOFF);
        case SETXON:
            return SendCode(file, nt::IOCTL_SERIAL_SET_XON);
        case SETRTS:
            return SendCode(file, nt::IOCTL_SERIAL_SET_RTS);
        case CLRRTS:
            return SendCode(file, nt::IOCTL_SERIAL_CLR_RTS);
        case SETDTR:
            return SendCode(file, nt::IOCTL_SERIAL_SET_DTR);
        case CLRDTR:
            return SendCode(file, nt::IOCTL_SERIAL_CLR_DTR);
        case RESETDEV:
            return SendCode(file, nt::IOCTL_SERIAL_RESET_DEVICE);
        case SETBREAK:
            return SendCode(file, nt::IOCTL_SERIAL_SET_BREAK_ON);
        case CLRBREAK:
            return SendCode(file, nt::IOCTL_SERIAL_SET_BREAK_OFF);
        default:
            return Fail(ERROR_INVALID_PARAMETER);
    }
}

BOOL PurgeComm(HANDLE file, DWORD flags) {
    const ULONG mask = flags;
    return Send(file, nt::IOCTL_SERIAL_PURGE, mask);
}

BOOL ClearCommError(HANDLE file, DWORD* errors, COMSTAT* status) {
    nt::SERIAL_STATUS s{};
    if (!Receive(file, nt::IOCTL_SERIAL_GET_COMMSTATUS, &s)) return FALSE;
    if (errors != nullptr) *errors = CommErrors(s.Errors);
    if (status != nullptr) *status = CommStat(s);
    return TRUE;
}

}  // namespace win
