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
    std::lock_guard held(mutex_);
    if (remote_ != nullptr && handles_left_ == 0) {
        std::uint32_t count = kHandleBlock;
        next_handle_ = remote_->AllocateHandleBlock(&count);
        handles_left_ = count;
    }
    // Numbers stay even and clear of the HWND_* values (0, 1, 0xFFFF, -1, -2).
    const std::uint32_t number = next_handle_;
    next_handle_ += 2;
    if (handles_left_ > 0) --handles_left_;
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(number));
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
    remote_ = std::move(remote);
    handles_left_ = 0;
}

}  // namespace win::ui
