// Test helper: a serial line on virtual time with a scripted controller at its far end.
#include "engine/tests/fake_line.h"

#include <algorithm>
#include <cstdio>

namespace engine::testing {

// The op is logged before the failure rules are checked, so ops() also shows attempts that failed.
// Rules are tried in the order fail() added them, and the first matching prefix decides the
// status.
PortStatus FakeLine::record(const std::string& op) {
    ops_.push_back(op);
    for (const auto& [prefix, status] : failures_) {
        if (op.starts_with(prefix)) return status;
    }
    return kPortSuccess;
}

std::vector<std::string> FakeLine::ops_starting(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& op : ops_) {
        if (op.starts_with(prefix)) out.push_back(op);
    }
    return out;
}

// Only the last successful line control counts. The listed data/stop-bit pairs give formats 1 to
// 3, and every other pair gives 4.
int FakeLine::host_format() const {
    if (line_ == LineControl{8, 1}) return 1;
    if (line_ == LineControl{7, 2}) return 2;
    if (line_ == LineControl{8, 2}) return 3;
    return 4;
}

PortStatus FakeLine::open(std::string_view port_name) {
    return record("open " + std::string(port_name));
}

PortStatus FakeLine::set_timeouts(const SerialTimeouts& t) {
    return record("timeouts " + std::to_string(t.read_total_constant_ms));
}

PortStatus FakeLine::set_baud_rate(std::uint32_t baud_rate) {
    return record("baud " + std::to_string(baud_rate));
}

PortStatus FakeLine::set_line_control(const LineControl& line) {
    const PortStatus status =
        record("line " + std::to_string(line.data_bits) + "/" + std::to_string(line.stop_bits));
    // A failed set_line_control leaves line_ unchanged, so host_format() keeps reporting the
    // earlier format.
    if (port_succeeded(status)) line_ = line;
    return status;
}

std::optional<std::uint32_t> FakeLine::queued_count() {
    return static_cast<std::uint32_t>(rx_.size());
}

// The read does not complete here. It is parked in read_, and settle() completes it once rx_ holds
// buffer.size() bytes. A second read replaces the parked one.
PortStatus FakeLine::read(std::span<std::uint8_t> buffer, PortClient& client) {
    const PortStatus status = record("read " + std::to_string(buffer.size()));
    if (port_succeeded(status)) read_ = PendingRead{buffer, &client};
    return status;
}

PortStatus FakeLine::write(std::span<const std::uint8_t> bytes) {
    std::string text;
    // The frame bytes 0x01 and 0x0D are stripped, so the log and the reply lookup both see plain
    // command text. For example, 01 'P' 'N' '8' '1' 0D is logged as "write PN81".
    for (const std::uint8_t b : bytes) {
        if (b != 0x01 && b != 0x0D) text.push_back(static_cast<char>(b));
    }
    const PortStatus status = record("write " + text);
    if (port_succeeded(status)) answer(text);
    return status;
}

void FakeLine::answer(const std::string& command) {
    // Nothing is scheduled when the controller never answers or when the host's line format
    // differs from the controller's. Commands without an entry in replies get "0".
    if (controller.format == 0 || controller.format != host_format()) return;
    const auto found = controller.replies.find(command);
    const std::string text = found == controller.replies.end() ? "0" : found->second;
    std::vector<std::uint8_t> reply{0x01};
    reply.insert(reply.end(), text.begin(), text.end());
    reply.push_back(0x0D);
    // The framed reply reaches rx_ only when advance() passes now + reply_delay_ms. The PN81
    // format switch below happens after this reply is already scheduled.
    scheduled_.push_back({now_ms_ + controller.reply_delay_ms, reply});
    if (command == "PN81" && controller.switches_on_pn81) controller.format = 1;
}

void FakeLine::cancel_read() {
    record("cancel");
    if (!read_) return;
    PortClient* client = read_->client;
    // read_ is cleared before the callback, so the client may start a new read from inside
    // read_completed. No settle() follows, so nothing completes at this point.
    read_.reset();
    client->read_completed(static_cast<PortStatus>(0xC0000120), 0, true);
}

void FakeLine::fail_read(PortStatus status) {
    if (!read_) return;
    PortClient* client = read_->client;
    read_.reset();
    // The settle() after the callback runs any deferred calls the client queued while handling the
    // failure.
    client->read_completed(status, 0, false);
    settle();
}

void FakeLine::receive(const std::vector<std::uint8_t>& bytes) {
    rx_.insert(rx_.end(), bytes.begin(), bytes.end());
    settle();
}

void FakeLine::advance(std::uint64_t ms) {
    // Time moves one millisecond at a time. At every multiple of 55 the engine ticks before that
    // millisecond's due replies move into rx_. For example, advance(110) from 0 ticks the engine
    // at 55 and at 110.
    for (std::uint64_t i = 0; i < ms; ++i) {
        ++now_ms_;
        if (engine_ != nullptr && now_ms_ % 55 == 0) engine_->tick();
        for (auto it = scheduled_.begin(); it != scheduled_.end();) {
            if (it->at_ms > now_ms_) {
                ++it;
                continue;
            }
            rx_.insert(rx_.end(), it->bytes.begin(), it->bytes.end());
            it = scheduled_.erase(it);
        }
        settle();
    }
}

// Completes the outstanding read once its count has arrived, and runs deferred calls, until
// nothing more can happen at this instant.
void FakeLine::settle() {
    // The loop repeats until a pass does nothing. A read or deferred call issued from inside a
    // callback can therefore still finish at the same instant. Each pass completes the read first
    // and then runs at most one deferred call.
    for (bool progress = true; progress;) {
        progress = false;
        if (read_ && rx_.size() >= read_->buffer.size()) {
            const PendingRead done = *read_;
            read_.reset();
            std::copy_n(rx_.begin(), done.buffer.size(), done.buffer.begin());
            rx_.erase(rx_.begin(), rx_.begin() + static_cast<std::ptrdiff_t>(done.buffer.size()));
            done.client->read_completed(kPortSuccess, done.buffer.size(), false);
            progress = true;
        }
        if (!deferred_.empty()) {
            PortClient* client = deferred_.front();
            deferred_.pop_front();
            client->deferred_read();
            progress = true;
        }
    }
}

void RecordingLog::write_entry(LogCode code, std::string_view insertion) {
    char hex[16];
    // The code is written as eight uppercase hex digits. A space and the insertion follow only
    // when the insertion is not empty.
    std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(code));
    entries.push_back(insertion.empty() ? std::string(hex)
                                        : std::string(hex) + " " + std::string(insertion));
}

}  // namespace engine::testing
