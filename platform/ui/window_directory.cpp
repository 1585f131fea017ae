// The machine's windows as this OS process knows them: handle numbers, the table, the z-order.
#include "platform/ui/window_system.h"

namespace win::ui {
namespace {

std::uintptr_t Key(HWND window) {
    return reinterpret_cast<std::uintptr_t>(window);
}

// A block of handle numbers asked of the broker at a time.
constexpr std::uint32_t kHandleBlock = 4096;

}  // namespace

WindowDirectory& WindowDirectory::Get() {
    static WindowDirectory directory;
    return directory;
}

std::shared_ptr<Window> WindowDirectory::Find(HWND window) {
    std::lock_guard held(mutex_);
    return FindLocked(window);
}

std::shared_ptr<Window> WindowDirectory::FindLocked(HWND window) {
    const auto found = windows_.find(Key(window));
    if (found == windows_.end() || found->second->life == Window::Life::kDestroyed) return nullptr;
    return found->second;
}

HWND WindowDirectory::NewHandle() {
    // Numbers stay even and clear of the HWND_* values (0, 1, 0xFFFF, -1, -2).
    const auto take = [this] {
        const std::uint32_t number = next_handle_;
        next_handle_ += 2;
        if (handles_left_ > 0) --handles_left_;
        return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(number));
    };
    for (;;) {
        std::shared_ptr<RemoteWindows> remote;
        {
            std::lock_guard held(mutex_);
            remote = remote_.load();
            if (remote == nullptr || handles_left_ > 0) return take();
        }
        // A new block from the broker is a round trip to it: fetched with no lock held, so that
        // every other window call (and the input from the screen) goes on meanwhile.
        std::uint32_t count = kHandleBlock;
        const std::uint32_t first = remote->AllocateHandleBlock(&count);
        std::lock_guard held(mutex_);
        if (remote_.load() != remote) continue;  // another broker came meanwhile
        // Another thread's block may have come first: this one's numbers then stay unused (the
        // broker never hands them out again, so no number is given twice).
        if (handles_left_ == 0) {
            next_handle_ = first;
            handles_left_ = count;
        }
        return take();
    }
}

void WindowDirectory::Add(std::shared_ptr<Window> window) {
    std::lock_guard held(mutex_);
    windows_[Key(window->handle)] = std::move(window);
}

void WindowDirectory::Remove(HWND window) {
    std::lock_guard held(mutex_);
    windows_.erase(Key(window));
    std::erase(z_order_, window);
}

std::vector<std::shared_ptr<Window>> WindowDirectory::AllLocked() const {
    std::vector<std::shared_ptr<Window>> all;
    all.reserve(windows_.size());
    for (const auto& [key, window] : windows_)
        if (window->life != Window::Life::kDestroyed) all.push_back(window);
    return all;
}

void WindowDirectory::SetRemote(std::shared_ptr<RemoteWindows> remote) {
    std::lock_guard held(mutex_);
    remote_.store(std::move(remote));
    handles_left_ = 0;
}

}  // namespace win::ui
