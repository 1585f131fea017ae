// The controller as a device on the line: receiving characters, sending replies and reports on
// its own clock thread, and the touch side.
#include "sim/controller.h"

#include <algorithm>
#include <cstdio>

#include "sim/garbling.h"

namespace sim {
namespace {

constexpr std::uint8_t kSoh = 0x01;
constexpr std::uint8_t kCr = 0x0D;

bool KrFamily(BlockLayout layout) {
    return layout == BlockLayout::kA || layout == BlockLayout::kB || layout == BlockLayout::kE;
}

// The KR family keeps block 1 in one of three layouts, named by the letter it answers.
BlockLayout LayoutFor(const ControllerOptions& options) {
    const BlockLayout layout = options.model->layout;
    if (!options.block_letter || !KrFamily(layout)) return layout;
    switch (*options.block_letter) {
        case 'A':
            return BlockLayout::kA;
        case 'B':
            return BlockLayout::kB;
        case 'E':
            return BlockLayout::kE;
        default:
            return layout;
    }
}

char LetterFor(const ControllerOptions& options) {
    const BlockLayout layout = LayoutFor(options);
    if (!KrFamily(layout)) return options.model->block_letter;
    return layout == BlockLayout::kA ? 'A' : layout == BlockLayout::kB ? 'B' : 'E';
}

}  // namespace

Controller::Controller(qvx::Clock& clock, ControllerOptions options)
    : clock_(clock),
      options_(std::move(options)),
      noise_(options_.noise),
      line_(options_.line),
      blocks_(*options_.model, LayoutFor(options_), LetterFor(options_)),
      timers_(clock, "controller " + std::string(options_.model->name)) {
    sync_registers_from_block();
}

Controller::~Controller() = default;

// mutex_ is held while a reply goes to the sink, so the sink's transmit() must not call back
// into the controller (see ByteSink).
void Controller::attach(ByteSink* sink) {
    {
        std::lock_guard held(mutex_);
        sink_ = sink;
    }
    if (sink != nullptr) note_host_activity();
}

void Controller::note_host_activity() {
    clock_.update([this] {
        ++host_activity_.events;
        host_activity_.last = clock_.now();
    });
}

LineSettings Controller::line_settings() const {
    std::lock_guard held(mutex_);
    return line_;
}

void Controller::receive(std::span<const std::uint8_t> bytes, const LineSettings& sent_at) {
    {
        std::lock_guard held(mutex_);
        if (!options_.model->silent) {
            for (const ReceivedByte& byte : GarbleBytes(bytes, sent_at, line_)) {
                take_byte(byte.value, byte.framing_error || byte.parity_error);
            }
        }
    }
    // A silent controller still hears the host trying.
    if (!bytes.empty()) note_host_activity();
}

void Controller::take_byte(std::uint8_t byte, bool error) {
    std::optional<CommandFramer::Frame> frame = framer_.take(byte, error);
    if (!frame || !answering_) return;
    if (frame->is_command) {
        dialogue_ = Dialogue::kNone;  // a command ends any dialogue in progress
        on_command(frame->text);
    } else {
        on_line(frame->text);
    }
}

void Controller::emit(std::vector<std::uint8_t> bytes, std::chrono::nanoseconds delay) {
    // Sent from the clock thread, at the settings in force now (a format switch that follows a
    // reply does not change how the reply went out).
    const LineSettings settings = line_;
    timers_.schedule_after(delay, std::chrono::nanoseconds(0),
                           [this, bytes = std::move(bytes), settings] {
                               std::lock_guard held(mutex_);
                               if (sink_ != nullptr) sink_->transmit(bytes, settings);
                           });
}

void Controller::reply(std::string_view text) {
    std::vector<std::uint8_t> bytes{kSoh};
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.push_back(kCr);
    emit(std::move(bytes), options_.reply_delay);
}

void Controller::send_line(std::string_view text) {
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(kCr);
    emit(std::move(bytes), options_.reply_delay);
}

void Controller::inject(std::span<const std::uint8_t> bytes) {
    std::lock_guard held(mutex_);
    if (options_.model->silent) return;
    emit(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), std::chrono::nanoseconds(0));
}

void Controller::set_answering(bool answering) {
    std::lock_guard held(mutex_);
    answering_ = answering;
}

std::chrono::nanoseconds Controller::report_time() const {
    std::lock_guard held(mutex_);
    return FrameTime(line_) * 5;
}

std::string Controller::identity() const {
    const ModelTraits& model = *options_.model;
    if (model.identity_prefix.empty()) return "1";
    const int version = options_.version.value_or(model.default_version);
    char digits[8];
    if (options_.version_letter) {
        std::snprintf(digits, sizeof digits, "%03d%c", (version / 10) % 1000,
                      *options_.version_letter);
    } else {
        std::snprintf(digits, sizeof digits, "%04d", version % 10000);
    }
    return std::string(model.identity_prefix) + digits;
}

Corners Controller::corners() const {
    std::lock_guard held(mutex_);
    return blocks_.corners(image());
}

FrequencyCodes Controller::frequency() const {
    std::lock_guard held(mutex_);
    return FrequencyCodes{registers_[1], registers_[13]};
}

int Controller::image() const {
    return options_.model->pen_and_finger && pen_mode_ == PenMode::kPenOnly ? 1 : 0;
}

void Controller::sync_registers_from_block() {
    const FrequencyCodes codes = blocks_.frequency(image());
    registers_[1] = codes.code0;
    registers_[13] = codes.code1;
}

}  // namespace sim
