// The PC speaker through its event device.
#include "platform/backends/pc_speaker_beep_sink.h"

#include <dirent.h>
#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <linux/input.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "platform/backends/recording_beep_sink.h"
#include "platform/base/log.h"

namespace qvx::backends {
namespace {

// The component name under which this file's log lines appear.
constexpr std::string_view kComponent = "beep";

// Lists the entries of dir whose names begin with "event", sorted so the speaker search runs in a
// fixed order; a folder that cannot be opened gives an empty list, and Find then reports no
// speaker.
std::vector<std::string> EventDevices(const std::string& dir) {
    std::vector<std::string> paths;
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return paths;
    while (const dirent* entry = ::readdir(d)) {
        if (std::strncmp(entry->d_name, "event", 5) == 0)
            paths.push_back(dir + "/" + entry->d_name);
    }
    ::closedir(d);
    std::sort(paths.begin(), paths.end());
    return paths;
}

// An open descriptor of the device when it is a speaker that takes tones, else -1.
int OpenIfSpeaker(const std::string& path) {
    // The write-only descriptor is the one kept; non-blocking so a tone write never stalls the
    // caller.
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    // Reading the device's description needs a readable descriptor of its own.
    const int probe = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    libevdev* dev = nullptr;
    bool speaker = false;
    // A device counts only if its name contains "PC Speaker" and it takes SND_TONE; a failed probe
    // open or libevdev setup leaves speaker false, so the writable descriptor is closed.
    if (probe >= 0 && libevdev_new_from_fd(probe, &dev) == 0) {
        const char* device_name = libevdev_get_name(dev);
        speaker = device_name != nullptr && std::strstr(device_name, "PC Speaker") != nullptr &&
                  libevdev_has_event_code(dev, EV_SND, SND_TONE);
        libevdev_free(dev);
    }
    if (probe >= 0) ::close(probe);
    if (!speaker) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

// The descriptor is closed when the last owner lets go: the sink, or a tone-off timer callback
// still holding its copy.
struct PcSpeakerBeepSink::Speaker {
    Speaker(int speaker_fd, std::string speaker_path)
        : fd(speaker_fd), path(std::move(speaker_path)) {}
    ~Speaker() { ::close(fd); }

    void tone(std::uint32_t frequency_hz) const {
        input_event ev{};
        ev.type = EV_SND;
        ev.code = SND_TONE;
        // The event value is an int, so frequencies above its maximum are clamped.
        ev.value = static_cast<int>(std::min<std::uint32_t>(frequency_hz, 0x7FFFFFFF));
        // A short or failed write is only logged; beep carries on and still schedules the
        // tone-off.
        if (::write(fd, &ev, sizeof ev) != static_cast<ssize_t>(sizeof ev)) {
            Log(LogLevel::Warning, kComponent,
                path + ": tone not written: " + std::strerror(errno));
        }
    }

    const int fd;
    const std::string path;
    std::mutex mutex;
    // Guarded by mutex: which beep is sounding, and the timer that ends it.
    std::uint64_t beep_number = 0;
    TimerQueue::TimerId silence = 0;
};

std::unique_ptr<PcSpeakerBeepSink> PcSpeakerBeepSink::Find(TimerQueue& timers, std::string& why_not,
                                                           const std::string& input_dir) {
    // The first event device, in sorted order, that passes OpenIfSpeaker is used.
    for (const std::string& path : EventDevices(input_dir)) {
        const int fd = OpenIfSpeaker(path);
        if (fd >= 0) return FromDescriptor(timers, fd, path);
    }
    why_not = "no writable PC Speaker device under " + input_dir;
    return nullptr;
}

std::unique_ptr<PcSpeakerBeepSink> PcSpeakerBeepSink::FromDescriptor(TimerQueue& timers, int fd,
                                                                     std::string name) {
    return std::unique_ptr<PcSpeakerBeepSink>(
        new PcSpeakerBeepSink(timers, std::make_shared<Speaker>(fd, std::move(name))));
}

// Bumping beep_number makes a tone-off callback already waiting on the mutex do nothing, and the
// pending timer is cancelled before the final silence.
PcSpeakerBeepSink::~PcSpeakerBeepSink() {
    std::lock_guard held(speaker_->mutex);
    ++speaker_->beep_number;
    if (speaker_->silence != 0) timers_.cancel(speaker_->silence);
    speaker_->tone(0);
}

std::string PcSpeakerBeepSink::name() const {
    return "PC speaker " + speaker_->path;
}

void PcSpeakerBeepSink::beep(std::uint32_t frequency_hz, std::uint32_t duration_ms) {
    std::lock_guard held(speaker_->mutex);
    // Each beep gets a new number, which its own tone-off callback checks before silencing.
    const std::uint64_t number = ++speaker_->beep_number;
    if (speaker_->silence != 0) timers_.cancel(speaker_->silence);
    speaker_->silence = 0;
    // Zero frequency or duration only silences: no timer is scheduled, and silence stays 0.
    if (frequency_hz == 0 || duration_ms == 0) {
        speaker_->tone(0);
        return;
    }
    speaker_->tone(frequency_hz);
    // A tone-off that was already under way when a newer beep came must not cut that one.
    speaker_->silence = timers_.schedule_after(std::chrono::milliseconds(duration_ms), Nanos(0),
                                               [speaker = speaker_, number] {
                                                   std::lock_guard off(speaker->mutex);
                                                   // Example: beep 1 starts, then beep 2 arrives while
                                                   // beep 1's timer is already running; beep_number is
                                                   // now 2, so that callback sees 2 ≠ 1 and leaves the
                                                   // new tone on.
                                                   if (speaker->beep_number == number)
                                                       speaker->tone(0);
                                               });
}

// The speaker is tried first; if none is found, the recorder is used instead, and the log line
// carries the reason the speaker was passed over.
std::unique_ptr<BeepSink> ChooseBeepSink(Clock& clock, TimerQueue& timers) {
    std::string why_not;
    if (auto speaker = PcSpeakerBeepSink::Find(timers, why_not)) {
        Log(LogLevel::Info, kComponent, "beeps go to the " + speaker->name());
        return speaker;
    }
    Log(LogLevel::Info, kComponent, "beeps are recorded: " + why_not);
    return std::make_unique<RecordingBeepSink>(clock);
}

}  // namespace qvx::backends
