// Finding windows: by class and title among the machine's top-level windows (this OS process's,
// then those the broker knows of other processes), child windows, and enumerations.
#include <strings.h>

#include "platform/ui/process_windows.h"
#include "platform/ui/window_api.h"
#include "platform/win32/last_error.h"

namespace win {
namespace {

using ui::Window;
using ui::WindowDirectory;

// Whether a window's class matches a name (or an atom of the caller's process); NULL: any.
bool ClassMatches(const std::string& class_name, ATOM atom, DWORD process_id, const char* wanted) {
    // A null filter matches any class.
    if (wanted == nullptr) return true;
    // An integer-resource name matches only a window of the calling process whose nonzero atom
    // equals the value. Remote entries are passed atom 0, so they never match this way.
    if (IS_INTRESOURCE(wanted))
        return atom != 0 && process_id == Process::Current().id() &&
               atom == static_cast<ATOM>(reinterpret_cast<std::uintptr_t>(wanted));
    // The comparison ignores case, so "BUTTON" and "button" match.
    return strcasecmp(class_name.c_str(), wanted) == 0;
}

bool TitleMatches(const std::string& title, const char* wanted) {
    return wanted == nullptr || strcasecmp(title.c_str(), wanted) == 0;
}

bool Matches(const Window& window, const char* class_name, const char* title) {
    // A window with no class compares as an empty name with atom 0, so an atom filter never
    // matches it.
    const std::string name = window.window_class != nullptr ? window.window_class->name : "";
    const ATOM atom = window.window_class != nullptr ? window.window_class->atom : 0;
    return ClassMatches(name, atom, window.process_id, class_name) &&
           TitleMatches(window.title, title);
}

// Returns a copy of the child list taken under the mutex, so callers walk it unlocked; an unknown
// parent gives an empty list.
std::vector<HWND> Children(HWND parent) {
    WindowDirectory& directory = WindowDirectory::Get();
    std::lock_guard held(directory.mutex());
    const auto window = directory.FindLocked(parent);
    return window != nullptr ? window->children : std::vector<HWND>{};
}

// The machine's top-level windows, top first: this OS process's, then the others'.
std::vector<HWND> TopLevelWindows() {
    std::vector<HWND> windows;
    {
        std::lock_guard held(WindowDirectory::Get().mutex());
        // Only this process's z-order is copied under the lock. The broker's list is appended
        // after the lock is released.
        windows = WindowDirectory::Get().z_order();
    }
    if (auto* remote = WindowDirectory::Get().remote())
        for (const auto& entry : remote->TopLevelWindows())
            windows.push_back(entry.window);
    return windows;
}

}  // namespace

HWND FindWindowA(const char* class_name, const char* window_name) {
    return FindWindowExA(nullptr, nullptr, class_name, window_name);
}

// child_after excludes itself: matching starts with the window after it. If it is never met,
// nothing is returned. In the top-level path, started carries from the local list into the
// broker's list, so a local child_after continues into remote windows.
HWND FindWindowExA(HWND parent, HWND child_after, const char* class_name, const char* window_name) {
    WindowDirectory& directory = WindowDirectory::Get();
    if (parent != nullptr && parent != GetDesktopWindow()) {
        if (ui::WindowForCall(parent) == nullptr) return nullptr;
        // Children takes the mutex itself, so it is called before the lock_guard below.
        const std::vector<HWND> children = Children(parent);
        bool started = child_after == nullptr;
        std::lock_guard held(directory.mutex());
        for (HWND handle : children) {
            if (!started) {
                started = handle == child_after;
                continue;
            }
            const auto window = directory.FindLocked(handle);
            if (window != nullptr && Matches(*window, class_name, window_name)) return handle;
        }
        return nullptr;
    }
    // Top-level windows: hidden ones too.
    bool started = child_after == nullptr;
    {
        std::lock_guard held(directory.mutex());
        for (HWND handle : directory.z_order()) {
            if (!started) {
                started = handle == child_after;
                continue;
            }
            const auto window = directory.FindLocked(handle);
            if (window != nullptr && Matches(*window, class_name, window_name)) return handle;
        }
    }
    // The broker is asked with the mutex released.
    if (auto* remote = directory.remote()) {
        for (const auto& entry : remote->TopLevelWindows()) {
            if (!started) {
                started = entry.window == child_after;
                continue;
            }
            // An atom names a class of the caller's process only.
            if ((class_name == nullptr || !IS_INTRESOURCE(class_name)) &&
                ClassMatches(entry.class_name, 0, entry.process_id, class_name) &&
                TitleMatches(entry.title, window_name))
                return entry.window;
        }
    }
    return nullptr;
}

BOOL EnumWindows(WNDENUMPROC callback, LPARAM data) {
    if (callback == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    // Runs over a snapshot with no lock held, so callbacks may call window functions. A FALSE from
    // the callback stops the walk and returns FALSE.
    for (HWND handle : TopLevelWindows())
        if (!callback(handle, data)) return FALSE;
    return TRUE;
}

BOOL EnumChildWindows(HWND parent, WNDENUMPROC callback, LPARAM data) {
    if (callback == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    if (parent == nullptr) return EnumWindows(callback, data);
    if (ui::WindowForCall(parent) == nullptr) return FALSE;
    // Each child, then its own descendants, in the z-order.
    std::vector<HWND> pending = Children(parent);
    // Reversed so the first child sits at the back of the stack. This gives a pre-order walk: for
    // children A and B, where A has A1, the order is A, A1, B.
    std::reverse(pending.begin(), pending.end());
    while (!pending.empty()) {
        const HWND handle = pending.back();
        pending.pop_back();
        // Skips windows destroyed by an earlier callback.
        if (!IsWindow(handle)) continue;
        if (!callback(handle, data)) return FALSE;
        std::vector<HWND> children = Children(handle);
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
    return TRUE;
}

BOOL EnumThreadWindows(DWORD thread_id, WNDENUMPROC callback, LPARAM data) {
    if (callback == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    std::vector<HWND> windows;
    {
        std::lock_guard held(WindowDirectory::Get().mutex());
        // Only this process's top-level windows in z-order are candidates; child windows are not
        // visited.
        for (HWND handle : WindowDirectory::Get().z_order())
            if (const auto window = WindowDirectory::Get().FindLocked(handle);
                window != nullptr && window->thread_id == thread_id)
                windows.push_back(handle);
    }
    for (HWND handle : windows)
        if (!callback(handle, data)) return FALSE;
    return TRUE;
}

}  // namespace win
