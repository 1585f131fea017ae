// Window classes: registered per process, found by name without regard to case or by atom.
#include <cstring>

#include "platform/ui/process_windows.h"
#include "platform/ui/window_api.h"
#include "platform/win32/last_error.h"

namespace win {
namespace {

using ui::ProcessWindows;
using ui::WindowClass;

// Rejects a class name that is null, an integer resource value (atom) or empty, and negative extra
// byte counts, all with ERROR_INVALID_PARAMETER through Fail; otherwise it copies the fields into
// a new shared WindowClass and returns the atom of the class that the process's list stored.
ATOM Register(const WNDCLASSA& fields, std::string* error_name) {
    (void)error_name;
    if (fields.lpszClassName == nullptr || IS_INTRESOURCE(fields.lpszClassName) ||
        fields.lpszClassName[0] == '\0' || fields.cbClsExtra < 0 || fields.cbWndExtra < 0)
        return static_cast<ATOM>(Fail(ERROR_INVALID_PARAMETER));
    // lpszMenuName is not kept, so GetClassInfoA later reports a null menu name for every class.
    auto window_class = std::make_shared<WindowClass>();
    window_class->name = fields.lpszClassName;
    window_class->style = fields.style;
    window_class->proc = fields.lpfnWndProc;
    window_class->class_extra = fields.cbClsExtra;
    window_class->window_extra = fields.cbWndExtra;
    window_class->instance = fields.hInstance;
    window_class->icon = fields.hIcon;
    // The cursor is the one atomic field: SetClassLongA swaps it with exchange, and GetClassLongA
    // and GetClassInfoA read it with load.
    window_class->cursor.store(fields.hCursor);
    window_class->background = fields.hbrBackground;
    // A null result from AddClass is reported as ERROR_CLASS_ALREADY_EXISTS; otherwise the atom is
    // read from the returned class rather than from the local object.
    const auto added = ProcessWindows::Current().AddClass(window_class);
    if (added == nullptr) return static_cast<ATOM>(Fail(ERROR_CLASS_ALREADY_EXISTS));
    return added->atom;
}

// Goes through WindowForCall, so an unknown or destroyed handle gives null and each caller below
// returns 0 at once.
std::shared_ptr<WindowClass> ClassOfWindow(HWND window) {
    const auto found = ui::WindowForCall(window);
    return found != nullptr ? found->window_class : nullptr;
}

}  // namespace

ATOM RegisterClassA(const WNDCLASSA* window_class) {
    // The null check comes first because Register dereferences the fields.
    if (window_class == nullptr) return static_cast<ATOM>(Fail(ERROR_INVALID_PARAMETER));
    return Register(*window_class, nullptr);
}

ATOM RegisterClassExA(const WNDCLASSEXA* window_class) {
    // cbSize must equal sizeof(WNDCLASSEXA) exactly. The fields are then repacked in WNDCLASSA
    // member order, dropping hIconSm, so both register calls share one validation path.
    if (window_class == nullptr || window_class->cbSize != sizeof(WNDCLASSEXA))
        return static_cast<ATOM>(Fail(ERROR_INVALID_PARAMETER));
    const WNDCLASSA fields{window_class->style,        window_class->lpfnWndProc,
                           window_class->cbClsExtra,   window_class->cbWndExtra,
                           window_class->hInstance,    window_class->hIcon,
                           window_class->hCursor,      window_class->hbrBackground,
                           window_class->lpszMenuName, window_class->lpszClassName};
    return Register(fields, nullptr);
}

BOOL UnregisterClassA(const char* class_name, HINSTANCE /*instance*/) {
    // The instance argument is ignored: a class is found by name alone.
    ProcessWindows& windows = ProcessWindows::Current();
    const auto window_class = windows.FindClass(class_name);
    if (window_class == nullptr) return Fail(ERROR_CLASS_DOES_NOT_EXIST);
    {
        ui::WindowDirectory& directory = ui::WindowDirectory::Get();
        std::lock_guard held(directory.mutex());
        // Only live windows are scanned, because AllLocked skips destroyed ones. The lock is
        // released at the end of this block, before RemoveClass runs.
        for (const auto& window : directory.AllLocked())
            if (window->window_class == window_class) return Fail(ERROR_CLASS_HAS_WINDOWS);
    }
    windows.RemoveClass(window_class);
    return TRUE;
}

BOOL GetClassInfoA(HINSTANCE /*instance*/, const char* class_name, WNDCLASSA* window_class) {
    if (window_class == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    // The instance is ignored here too. lpszClassName is set to the stored name's characters, not
    // to a copy.
    const auto found = ProcessWindows::Current().FindClass(class_name);
    if (found == nullptr) return Fail(ERROR_CLASS_DOES_NOT_EXIST);
    *window_class =
        WNDCLASSA{found->style,    found->proc,        found->class_extra,   found->window_extra,
                  found->instance, found->icon,        found->cursor.load(), found->background,
                  nullptr,         found->name.c_str()};
    return TRUE;
}

int GetClassNameA(HWND window, char* buffer, int size) {
    // An unknown window returns 0 before the buffer is checked, so that case sets no error here.
    const auto window_class = ClassOfWindow(window);
    if (window_class == nullptr) return 0;
    if (buffer == nullptr || size <= 0) return static_cast<int>(Fail(ERROR_INVALID_PARAMETER));
    // At most size-1 characters are copied and the result is always terminated. For example, a
    // class "Button" with size 4 copies "But", writes '\0' at index 3 and returns 3.
    const int length = std::min<int>(static_cast<int>(window_class->name.size()), size - 1);
    std::memcpy(buffer, window_class->name.data(), static_cast<std::size_t>(length));
    buffer[length] = '\0';
    return length;
}

LONG_PTR GetClassLongA(HWND window, int index) {
    const auto window_class = ClassOfWindow(window);
    if (window_class == nullptr) return 0;
    // Read under the directory mutex because SetClassLongA writes the plain fields while holding
    // it.
    std::lock_guard held(ui::WindowDirectory::Get().mutex());
    switch (index) {
        case GCL_HCURSOR:
            return reinterpret_cast<LONG_PTR>(window_class->cursor.load());
        case GCL_HBRBACKGROUND:
            return reinterpret_cast<LONG_PTR>(window_class->background);
        case GCL_HICON:
            return reinterpret_cast<LONG_PTR>(window_class->icon);
        case GCL_STYLE:
            return window_class->style;
        case GCL_WNDPROC:
            return reinterpret_cast<LONG_PTR>(window_class->proc);
        case GCL_CBWNDEXTRA:
            return window_class->window_extra;
        case GCL_CBCLSEXTRA:
            return window_class->class_extra;
        default:
            break;
    }
    return static_cast<LONG_PTR>(Fail(ERROR_INVALID_INDEX));
}

// Only the cursor, background, icon, style and procedure can be written. The extra byte counts are
// readable in GetClassLongA but fall to ERROR_INVALID_INDEX here.
LONG_PTR SetClassLongA(HWND window, int index, LONG_PTR value) {
    const auto window_class = ClassOfWindow(window);
    if (window_class == nullptr) return 0;
    LONG_PTR before = 0;
    {
        std::lock_guard held(ui::WindowDirectory::Get().mutex());
        switch (index) {
            case GCL_HCURSOR:
                before = reinterpret_cast<LONG_PTR>(
                    window_class->cursor.exchange(reinterpret_cast<HCURSOR>(value)));
                break;
            case GCL_HBRBACKGROUND:
                before = reinterpret_cast<LONG_PTR>(window_class->background);
                window_class->background = reinterpret_cast<HBRUSH>(value);
                break;
            case GCL_HICON:
                before = reinterpret_cast<LONG_PTR>(window_class->icon);
                window_class->icon = reinterpret_cast<HICON>(value);
                break;
            case GCL_STYLE:
                before = window_class->style;
                window_class->style = static_cast<UINT>(value);
                break;
            case GCL_WNDPROC:
                before = reinterpret_cast<LONG_PTR>(window_class->proc);
                window_class->proc = reinterpret_cast<WNDPROC>(value);
                break;
            default:
                return static_cast<LONG_PTR>(Fail(ERROR_INVALID_INDEX));
        }
    }
    // The windows of the class show the new cursor.
    if (index == GCL_HCURSOR) {
        // Handles are gathered under the mutex and WindowChanged runs after it is released. Only
        // top-level windows of the class are collected.
        std::vector<HWND> shown;
        {
            std::lock_guard held(ui::WindowDirectory::Get().mutex());
            for (const auto& found : ui::WindowDirectory::Get().AllLocked())
                if (found->window_class == window_class && ui::IsTopLevel(*found))
                    shown.push_back(found->handle);
        }
        for (HWND handle : shown)
            ui::WindowChanged(handle);
    }
    // Clearing the last error lets a caller tell a previous value of 0 from a failure, which also
    // returns 0.
    SetLastError(ERROR_SUCCESS);
    return before;
}

}  // namespace win
