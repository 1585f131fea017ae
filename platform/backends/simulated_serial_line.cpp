// The simulated line: character timing in both directions, settings kept as a port keeps them.
#include "platform/backends/simulated_serial_line.h"

#include <algorithm>
#include <utility>

namespace qvx::backends {

// Counting in half bits makes one and a half stop bits a whole number: a start bit (2), two per
// data bit, 2 for parity, and 2, 3 or 4 for the stop bits; 8N1 gives 2 + 16 + 0 + 2 = 20, that is
// ten bits.
std::uint32_t FrameHalfBits(const LineControl& line_control) {
    const std::uint32_t parity = line_control.parity == Parity::None ? 0 : 2;
    const std::uint32_t stop = line_control.stop_bits == StopBits::One            ? 2
                               : line_control.stop_bits == StopBits::OnePointFive ? 3
                                                                                  : 4;
    return 2 + 2u * line_control.data_bits + parity + stop;
}

std::chrono::nanoseconds WireTime(const LineFormat& format, std::size_t characters) {
    // A rate of zero takes no time on the wire rather than dividing by zero.
    if (format.baud_rate == 0) return std::chrono::nanoseconds(0);
    // Half bits times 10^9 / (2 * rate), exact to the nanosecond below.
    const std::uint64_t half_bits = std::uint64_t{FrameHalfBits(format.line_control)} * characters;
    // For example, one 8N1 character at 9600 baud takes 20 × 500,000,000 / 9600 = 1,041,666 ns,
    // after the integer division.
    return std::chrono::nanoseconds(half_bits * 500'000'000ULL / format.baud_rate);
}

SimulatedSerialLine::SimulatedSerialLine(Clock& clock, LineDevice& device)
    : clock_(clock), device_(device), timers_(clock, "simulated line " + device.name()) {}

SimulatedSerialLine::~SimulatedSerialLine() {
    close();
}

std::string SimulatedSerialLine::name() const {
    return "simulated line to " + device_.name();
}

BackendResult SimulatedSerialLine::open(ReceiveHandler on_receive) {
    {
        std::lock_guard held(mutex_);
        // A second open is refused while the line is open, which leaves the first handler and
        // attachment in place.
        if (open_)
            return BackendResult::Failure(STATUS_SHARING_VIOLATION, name() + ": already open");
        open_ = true;
        // Transmissions from the device queue behind this time, so after a reopen they start from
        // now rather than behind bursts left over from before.
        receive_busy_until_ = clock_.now();
    }
    {
        std::lock_guard handler(handler_mutex_);
        on_receive_ = std::move(on_receive);
    }
    // The device is attached last, after the handler is in place.
    device_.attach(this);
    return BackendResult::Success();
}

void SimulatedSerialLine::close() {
    std::vector<FinishedWrite> finished;
    {
        std::lock_guard held(mutex_);
        if (!open_) return;
        open_ = false;
        take_writes_locked(finished);
        // Bytes on their way from the device that have not arrived yet are dropped; they are not
        // handed up at a later open.
        arrivals_.clear();
        if (arrival_timer_) timers_.cancel(*arrival_timer_);
        arrival_timer_.reset();
    }
    // Outside the line's lock: the device holds its own while it transmits to us.
    device_.attach(nullptr);
    {
        std::lock_guard handler(handler_mutex_);
        // arrive calls the handler while holding handler_mutex_, so clearing it here waits for any
        // call that is running; no handler call starts after close returns.
        on_receive_ = nullptr;
    }
    // The write handlers run last, outside every lock, with STATUS_CANCELLED and the bytes each
    // write had sent.
    for (FinishedWrite& write : finished)
        write.done(write.status, write.sent);
}

bool SimulatedSerialLine::is_open() const {
    std::lock_guard held(mutex_);
    return open_;
}

BackendResult SimulatedSerialLine::set_baud_rate(std::uint32_t baud_rate) {
    if (baud_rate == 0) {
        return BackendResult::Failure(STATUS_INVALID_PARAMETER, name() + ": a rate of 0 baud");
    }
    std::lock_guard held(mutex_);
    // The new rate takes effect from the next character scheduled; the character already timed
    // keeps its time.
    settings_.baud_rate = baud_rate;
    return BackendResult::Success();
}

// The platform's rules: five to eight data bits; one and a half stop bits only with five, two
// stop bits never with five.
BackendResult SimulatedSerialLine::set_line_control(const LineControl& line_control) {
    const bool five = line_control.data_bits == 5;
    // Parity and stop bits are compared by their underlying values, so out-of-range numbers copied
    // from a control record are refused as well.
    const bool valid = line_control.data_bits >= 5 && line_control.data_bits <= 8 &&
                       line_control.parity <= Parity::Space &&
                       (line_control.stop_bits != StopBits::OnePointFive || five) &&
                       (line_control.stop_bits != StopBits::Two || !five) &&
                       line_control.stop_bits <= StopBits::Two;
    if (!valid) {
        return BackendResult::Failure(STATUS_INVALID_PARAMETER,
                                      name() + ": a character format the port cannot send");
    }
    std::lock_guard held(mutex_);
    settings_.line_control = line_control;
    return BackendResult::Success();
}

BackendResult SimulatedSerialLine::set_dtr(bool on) {
    std::lock_guard held(mutex_);
    settings_.dtr = on;
    return BackendResult::Success();
}

BackendResult SimulatedSerialLine::set_rts(bool on) {
    std::lock_guard held(mutex_);
    settings_.rts = on;
    return BackendResult::Success();
}

// The DTR and RTS control modes raise or drop those lines, as on a tty.
BackendResult SimulatedSerialLine::set_hand_flow(const HandFlow& hand_flow) {
    std::lock_guard held(mutex_);
    settings_.hand_flow = hand_flow;
    const std::uint32_t dtr_mode = hand_flow.control_handshake & HandFlow::kDtrMask;
    // Only the pure control modes set the line: kDtrControl raises DTR and 0 drops it, while the
    // handshake values leave it as it was; RTS follows the same rule with kRtsControl and 0.
    if (dtr_mode == HandFlow::kDtrControl) settings_.dtr = true;
    if (dtr_mode == 0) settings_.dtr = false;
    const std::uint32_t rts_mode = hand_flow.flow_replace & HandFlow::kRtsMask;
    if (rts_mode == HandFlow::kRtsControl) settings_.rts = true;
    if (rts_mode == 0) settings_.rts = false;
    return BackendResult::Success();
}

BackendResult SimulatedSerialLine::set_chars(const SpecialChars& chars) {
    std::lock_guard held(mutex_);
    // Kept only so that settings returns it; the timing of characters does not use it.
    settings_.chars = chars;
    return BackendResult::Success();
}

BackendResult SimulatedSerialLine::set_queue_sizes(const QueueSizes& sizes) {
    std::lock_guard held(mutex_);
    settings_.queue_sizes = sizes;
    return BackendResult::Success();
}

SerialLineSettings SimulatedSerialLine::settings() const {
    std::lock_guard held(mutex_);
    return settings_;
}

LineFormat SimulatedSerialLine::format_locked() const {
    return LineFormat{settings_.baud_rate, settings_.line_control};
}

LineFormat SimulatedSerialLine::host_format() const {
    std::lock_guard held(mutex_);
    return format_locked();
}

BackendResult SimulatedSerialLine::write(std::span<const std::uint8_t> bytes, WriteDone done) {
    // An empty write succeeds at once without calling done, as the SerialLine contract allows.
    if (bytes.empty()) return BackendResult::Success();
    std::lock_guard held(mutex_);
    if (!open_) return BackendResult::Failure(STATUS_INVALID_DEVICE_REQUEST, name() + ": not open");
    writes_.push_back({std::vector<std::uint8_t>(bytes.begin(), bytes.end()), 0, std::move(done)});
    // Only one character is timed at a time: when a send is already scheduled, send_one picks up
    // this write after the writes ahead of it.
    if (!send_timer_) schedule_send_locked(clock_.now());
    return BackendResult::Pending();
}

// The next character leaves when the previous one has ended and reaches the device one
// character time later. Times count from the start of a run of characters sent back to back, so
// that they stay exact to the nanosecond however long the run.
void SimulatedSerialLine::schedule_send_locked(Nanos now) {
    const LineFormat format = format_locked();
    // A change of rate or format starts a new run from now, since the run's times only hold for
    // one format.
    if (!send_run_ || send_run_->format != format) send_run_ = SendRun{now, 0, format};
    // Character k of a run ends at start + WireTime(k); at 9600 baud 8N1 the second one ends at
    // 2,083,333 ns, where adding two rounded 1,041,666 ns steps would give 2,083,332 ns.
    send_timer_ =
        timers_.schedule_at(send_run_->start + WireTime(format, send_run_->characters + 1),
                            Nanos(0), [this] { send_one(); });
}

void SimulatedSerialLine::send_one() {
    std::uint8_t byte = 0;
    LineFormat format;
    std::optional<FinishedWrite> finished;
    {
        std::lock_guard held(mutex_);
        send_timer_.reset();
        // The timer can fire after a purge has emptied the queue of writes; nothing is sent then.
        if (writes_.empty()) return;
        PendingWrite& write = writes_.front();
        byte = write.bytes[write.sent++];
        format = format_locked();
        if (send_run_) ++send_run_->characters;
        if (write.sent == write.bytes.size()) {
            finished = FinishedWrite{std::move(write.done), STATUS_SUCCESS, write.sent};
            writes_.pop_front();
        }
        // With nothing left to send the run ends, so a later write starts a new run from its own
        // time rather than being timed from the start of this one.
        if (writes_.empty()) send_run_.reset();
        if (!writes_.empty()) schedule_send_locked(clock_.now());
    }
    // The device and the write handler are called outside the lock: transmit and close take it,
    // and the device holds its own lock while it transmits to this line.
    device_.receive(std::span(&byte, 1), format);
    if (finished) finished->done(finished->status, finished->sent);
}

void SimulatedSerialLine::purge(std::uint32_t mask) {
    // Only the transmit bits act here; the receive bits leave the line alone.
    if ((mask & (kPurgeTransmitAbort | kPurgeTransmitClear)) == 0) return;
    std::vector<FinishedWrite> finished;
    {
        std::lock_guard held(mutex_);
        take_writes_locked(finished);
    }
    for (FinishedWrite& write : finished)
        write.done(write.status, write.sent);
}

void SimulatedSerialLine::take_writes_locked(std::vector<FinishedWrite>& finished) {
    // Every pending write, including a partly sent one at the front, ends with STATUS_CANCELLED
    // and the count it had already sent.
    for (PendingWrite& write : writes_)
        finished.push_back({std::move(write.done), STATUS_CANCELLED, write.sent});
    writes_.clear();
    if (send_timer_) timers_.cancel(*send_timer_);
    send_timer_.reset();
    send_run_.reset();
}

// The device's characters follow what it sent before; the host receives each one when its
// share of the burst's time on the wire has passed.
void SimulatedSerialLine::transmit(std::span<const std::uint8_t> received, std::size_t sent_count,
                                   const LineFormat& sent_at) {
    std::lock_guard held(mutex_);
    if (!open_) return;
    // A burst starts when the previous one has finished arriving, or now if the line is idle.
    const Nanos start = std::max(clock_.now(), receive_busy_until_);
    const Nanos span = WireTime(sent_at, sent_count);
    receive_busy_until_ = start + span;
    const std::size_t count = received.size();
    for (std::size_t i = 0; i < count; ++i) {
        // The burst's time is shared evenly: with 3 bytes over a span of 3,125,000 ns, byte i
        // arrives at start + span × (i + 1) / 3, at 1,041,666, 2,083,333 and 3,125,000 ns.
        arrivals_.push_back(
            {start + span * static_cast<std::int64_t>(i + 1) / static_cast<std::int64_t>(count),
             received[i]});
    }
    // Arrivals are added in time order, so a timer already set for the front one is still the
    // earliest.
    if (!arrival_timer_) schedule_arrival_locked();
}

void SimulatedSerialLine::schedule_arrival_locked() {
    if (arrivals_.empty()) return;
    arrival_timer_ = timers_.schedule_at(arrivals_.front().at, Nanos(0), [this] { arrive(); });
}

void SimulatedSerialLine::arrive() {
    std::vector<std::uint8_t> bytes;
    {
        std::lock_guard held(mutex_);
        arrival_timer_.reset();
        const Nanos now = clock_.now();
        // All bytes due by now are handed up together as one run.
        while (!arrivals_.empty() && arrivals_.front().at <= now) {
            bytes.push_back(arrivals_.front().byte);
            arrivals_.pop_front();
        }
        // The next arrival is timed before the lock is released, so bytes added by transmit
        // meanwhile follow it in order.
        schedule_arrival_locked();
    }
    if (bytes.empty()) return;
    // Holding handler_mutex_ during the call means calls to the handler never overlap, and close
    // waits for a call that is running.
    std::lock_guard handler(handler_mutex_);
    if (on_receive_) on_receive_(bytes);
}

}  // namespace qvx::backends
