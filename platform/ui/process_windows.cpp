// A process's window classes, surface factory and input entry; the helpers the window calls
// share.
#include "platform/ui/process_windows.h"

#include <strings.h>
#include <QPainter>
#include <algorithm>
#include <cstring>

#include "platform/ui/window_api.h"
#include "platform/win32/last_error.h"
#include "platform/win32/thread.h"

namespace win::ui {
namespace {

// Only the address of this constant matters. Of passes it to Process::Attachment as the key under
// which each process keeps its single ProcessWindows.
const int attachment_key = 0;

// IS_INTRESOURCE holds for a pointer whose value fits in the low 16 bits. Such a name is an atom
// made with MAKEINTRESOURCEA, not a string, and must not be read as characters.
bool IsAtom(const char* name) {
    return IS_INTRESOURCE(name);
}

// A snapshot of what the broker is told about a window, taken with the directory mutex held. A
// window with no class gets an empty class name.
WindowEntry EntryLocked(const Window& window) {
    WindowEntry entry;
    entry.window = window.handle;
    entry.class_name = window.window_class != nullptr ? window.window_class->name : "";
    entry.title = window.title;
    entry.process_id = window.process_id;
    entry.thread_id = window.thread_id;
    entry.style = window.style;
    entry.ex_style = window.ex_style;
    entry.rect = window.rect;
    entry.visible = window.visible;
    return entry;
}

// A snapshot for the surface, taken with the directory mutex held. When the window sets no cursor
// of its own, its class's cursor is used, so the surface always gets one where either has it.
SurfaceState StateLocked(const Window& window) {
    SurfaceState state;
    state.window = window.handle;
    state.title = window.title;
    state.window_rect = window.rect;
    state.client_rect = window.client;
    state.style = window.style;
    state.ex_style = window.ex_style;
    state.owner = window.owner;
    state.visible = window.visible;
    state.enabled = window.enabled;
    state.topmost = (window.ex_style & WS_EX_TOPMOST) != 0;
    state.cursor = window.cursor;
    if (state.cursor == nullptr && window.window_class != nullptr)
        state.cursor = window.window_class->cursor.load();
    return state;
}

// The monitor calls find windows here.
bool WindowRect(HWND handle, RECT* rect) {
    // Installed by the constructor through SetWindowRectLookup. Returns false and leaves *rect
    // untouched for a handle the directory does not know.
    WindowDirectory& directory = WindowDirectory::Get();
    std::lock_guard held(directory.mutex());
    const auto window = directory.FindLocked(handle);
    if (window == nullptr) return false;
    *rect = window->rect;
    return true;
}

}  // namespace

ProcessWindows::ProcessWindows(Process& process)
    : process_(process), input_(MakeSurfaceInput(process)) {
    // Each new ProcessWindows installs this lookup again; the same function is installed every
    // time.
    SetWindowRectLookup(&WindowRect);
}

ProcessWindows::~ProcessWindows() = default;

ProcessWindows& ProcessWindows::Of(Process& process) {
    // The lambda runs only when the process has no attachment under this key yet. Later calls
    // return that same object, which is why the static_cast below holds.
    auto attachment =
        process.Attachment(&attachment_key, [&]() -> std::shared_ptr<ProcessAttachment> {
            return std::make_shared<ProcessWindows>(process);
        });
    // The process keeps it as long as it lives.
    return static_cast<ProcessWindows&>(*attachment);
}

ProcessWindows& ProcessWindows::Current() {
    return Of(Process::Current());
}

// The input entry stops first, so calls from surfaces are over before the process's windows and
// then its classes go.
void ProcessWindows::ProcessEnding() {
    input_->ProcessGone();
    RemoveWindowsSilently([this](const Window& window) { return window.process == &process_; });
    std::lock_guard held(mutex_);
    classes_.clear();
}

// Works in two phases. Under the directory mutex it gathers the windows and unlinks them from
// parents and input state. With that mutex released it removes them and destroys their surfaces.
void RemoveWindowsSilently(const std::function<bool(const Window&)>& which) {
    WindowDirectory& directory = WindowDirectory::Get();
    std::vector<std::shared_ptr<Window>> gone;
    {
        std::lock_guard held(directory.mutex());
        for (auto& window : directory.AllLocked())
            if (which(*window)) gone.push_back(window);
        // Their descendants go with them, whichever thread or process made them: a child window
        // is never left with a parent that no longer exists.
        for (std::size_t i = 0; i < gone.size(); ++i)
            for (HWND child : gone[i]->children)
                if (auto found = directory.FindLocked(child);
                    found != nullptr && std::find(gone.begin(), gone.end(), found) == gone.end())
                    gone.push_back(found);
        for (auto& window : gone) {
            if (auto parent = directory.FindLocked(window->parent))
                std::erase(parent->children, window->handle);
            auto& input = directory.input();
            for (HWND* held_window :
                 {&input.foreground, &input.focus, &input.capture, &input.click_window})
                if (*held_window == window->handle) *held_window = nullptr;
        }
        // Windows are marked destroyed only after every one of them is unlinked, all within the
        // same lock.
        for (auto& window : gone)
            window->life = Window::Life::kDestroyed;
    }
    // From here on no directory lock is held.
    RemoteWindows* remote = directory.remote();
    for (auto& window : gone) {
        if (window->queue != nullptr) window->queue->ForgetWindow(window->handle);
        directory.Remove(window->handle);
        if (remote != nullptr && IsTopLevel(*window)) remote->Withdraw(window->handle);
        // The surface is taken out under image_lock, so drawing never sees it half gone. Its
        // destructor then runs with neither lock held.
        std::unique_ptr<WindowSurface> surface;
        {
            std::lock_guard image_held(window->image_lock);
            surface = std::move(window->surface);
        }
        surface.reset();  // with no lock held
    }
}

// A linear search. An atom is compared by its numeric value, a string case-insensitively. A null
// name finds nothing.
std::shared_ptr<WindowClass> ProcessWindows::FindClass(const char* name) {
    if (name == nullptr) return nullptr;
    std::lock_guard held(mutex_);
    for (const auto& window_class : classes_) {
        if (IsAtom(name) ? window_class->atom == reinterpret_cast<std::uintptr_t>(name)
                         : strcasecmp(window_class->name.c_str(), name) == 0)
            return window_class;
    }
    return nullptr;
}

// A duplicate name, in any case, gets no atom and is not stored. Atoms count up from 0xC000 and
// are not handed out again after RemoveClass.
std::shared_ptr<WindowClass> ProcessWindows::AddClass(std::shared_ptr<WindowClass> window_class) {
    std::lock_guard held(mutex_);
    for (const auto& found : classes_)
        if (strcasecmp(found->name.c_str(), window_class->name.c_str()) == 0) return nullptr;
    window_class->atom = next_atom_++;
    classes_.push_back(window_class);
    return window_class;
}

// Matches by pointer identity, not by name.
bool ProcessWindows::RemoveClass(const std::shared_ptr<WindowClass>& window_class) {
    std::lock_guard held(mutex_);
    return std::erase(classes_, window_class) > 0;
}

void ProcessWindows::SetFactory(std::shared_ptr<SurfaceFactory> factory) {
    std::lock_guard held(mutex_);
    factory_ = std::move(factory);
}

// Returns a copy of the pointer, so the caller's factory stays alive even if SetFactory replaces
// it meanwhile.
std::shared_ptr<SurfaceFactory> ProcessWindows::factory() {
    std::lock_guard held(mutex_);
    return factory_;
}

std::shared_ptr<Window> WindowForCall(HWND window) {
    auto found = WindowDirectory::Get().Find(window);
    // The last error is set only on failure; success leaves it as it was.
    if (found == nullptr) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return found;
}

// Walks up the parent chain. It yields nullptr when a parent along the way is no longer in the
// directory.
std::shared_ptr<Window> TopLevelLocked(const std::shared_ptr<Window>& window) {
    std::shared_ptr<Window> at = window;
    while (at != nullptr && !IsTopLevel(*at))
        at = WindowDirectory::Get().FindLocked(at->parent);
    return at;
}

bool IsTopLevel(const Window& window) {
    return (window.style & WS_CHILD) == 0;
}

bool OnCallingThread(const Window& window) {
    return window.thread_id == GetCurrentThreadId();
}

// For WS_OVERLAPPEDWINDOW, which has both WS_THICKFRAME and WS_CAPTION, the result is {4, 23, 4,
// 4}. Adding WS_EX_CLIENTEDGE makes it {6, 25, 6, 6}.
RECT FrameInsets(DWORD style, DWORD ex_style) {
    // GetSystemMetrics's sizes: a sizing frame of 4 pixels, a fixed (dialog) frame of 3, a
    // border of 1, a caption of 19 (a tool window's 16), a client edge of 2.
    LONG side = 0;
    // WS_CAPTION includes the WS_DLGFRAME bit, so a captioned window without WS_THICKFRAME gets
    // the side width 3.
    if ((style & WS_THICKFRAME) != 0)
        side = 4;
    else if ((style & WS_DLGFRAME) != 0 || (ex_style & WS_EX_DLGMODALFRAME) != 0)
        side = 3;
    else if ((style & WS_BORDER) != 0)
        side = 1;
    if ((ex_style & WS_EX_CLIENTEDGE) != 0) side += 2;
    LONG caption = 0;
    // Both of WS_CAPTION's bits must be set; WS_BORDER alone gives no caption.
    if ((style & WS_CAPTION) == WS_CAPTION) caption = (ex_style & WS_EX_TOOLWINDOW) != 0 ? 16 : 19;
    return RECT{side, side + caption, side, side};
}

// A rectangle of zero width or zero height counts as empty.
bool IsEmpty(const RECT& rect) {
    return rect.right <= rect.left || rect.bottom <= rect.top;
}

// For example, {0,0,10,10} and {5,5,20,20} give {5,5,10,10}. Rectangles that only touch at an edge
// give all zeros.
RECT Intersect(const RECT& a, const RECT& b) {
    const RECT both{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                    std::min(a.bottom, b.bottom)};
    return IsEmpty(both) ? RECT{} : both;
}

RECT Union(const RECT& a, const RECT& b) {
    if (IsEmpty(a)) return b;
    if (IsEmpty(b)) return a;
    // The bounding box, so it can cover pixels that are in neither rectangle.
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

RECT Offset(const RECT& rect, LONG dx, LONG dy) {
    return RECT{rect.left + dx, rect.top + dy, rect.right + dx, rect.bottom + dy};
}

// Half-open: the point (10, 5) is not in {0,0,10,10}, while (0, 0) is.
bool Contains(const RECT& rect, POINT point) {
    return point.x >= rect.left && point.x < rect.right && point.y >= rect.top &&
           point.y < rect.bottom;
}

void ArrangeZOrderLocked() {
    WindowDirectory& directory = WindowDirectory::Get();
    std::vector<HWND>& order = directory.z_order();
    auto topmost = [&](HWND handle) {
        const auto window = directory.FindLocked(handle);
        return window != nullptr && (window->ex_style & WS_EX_TOPMOST) != 0;
    };
    // stable_partition keeps the order within each band while it moves the top-most windows to the
    // front, which is the top.
    std::stable_partition(order.begin(), order.end(), topmost);
    // An owned window below its owner goes to just above it; repeated until none is, since a
    // move may put an owned window of the moved one below it in turn.
    for (std::size_t round = 0; round <= order.size(); ++round) {
        bool moved = false;
        for (std::size_t i = 0; i < order.size() && !moved; ++i) {
            const auto window = directory.FindLocked(order[i]);
            if (window == nullptr || window->owner == nullptr) continue;
            const auto owner = std::find(order.begin(), order.end(), window->owner);
            // The owner lies after the window, that is lower, so this window is already above it.
            if (owner == order.end() || owner - order.begin() > static_cast<std::ptrdiff_t>(i))
                continue;
            const HWND handle = order[i];
            order.erase(order.begin() + static_cast<std::ptrdiff_t>(i));
            // Inserting just before the owner puts the window directly above it. With [A, B],
            // where A owns B, the result is [B, A].
            order.insert(std::find(order.begin(), order.end(), window->owner), handle);
            moved = true;
        }
        if (!moved) break;
    }
}

// Each step holds its own lock in turn: the snapshot under the directory mutex, the surface under
// image_lock, and the broker with no lock. A child window changes nothing here.
void WindowChanged(HWND handle) {
    WindowDirectory& directory = WindowDirectory::Get();
    std::shared_ptr<Window> window;
    SurfaceState state;
    WindowEntry entry;
    {
        std::lock_guard held(directory.mutex());
        window = directory.FindLocked(handle);
        if (window == nullptr || !IsTopLevel(*window)) return;
        state = StateLocked(*window);
        entry = EntryLocked(*window);
    }
    {
        std::lock_guard image_held(window->image_lock);
        if (window->surface != nullptr) window->surface->Update(state);
    }
    if (RemoteWindows* remote = directory.remote()) remote->Publish(entry);
}

// The factory is looked up fresh on each call, so while no factory is set, showing a window makes
// no surface.
void EnsureSurface(const std::shared_ptr<Window>& window) {
    if (!IsTopLevel(*window)) return;
    const auto factory = ProcessWindows::Of(*window->process).factory();
    if (factory == nullptr) return;
    SurfaceState state;
    {
        std::lock_guard held(WindowDirectory::Get().mutex());
        state = StateLocked(*window);
    }
    {
        std::lock_guard image_held(window->image_lock);
        if (window->surface != nullptr) return;
    }
    // Made with no lock held: the surface may wait for the thread that shows it, which may be
    // reading another window's pixels meanwhile.
    auto surface = factory->Create(state, ProcessWindows::Of(*window->process).shared_input());
    if (surface == nullptr) return;
    std::lock_guard image_held(window->image_lock);
    // Checked again, since another thread may have made a surface while this one was being
    // created; the one made here is then dropped.
    if (window->surface != nullptr) return;
    window->surface = std::move(surface);
    // A new surface gets the whole image at once.
    window->surface->Present(window->image,
                             RECT{0, 0, window->image.width(), window->image.height()});
}

void ResizeImage(Window& window) {
    std::lock_guard image_held(window.image_lock);
    // A negative window size clamps to 0.
    const int width = std::max<LONG>(Width(window.rect), 0);
    const int height = std::max<LONG>(Height(window.rect), 0);
    // When the size is unchanged, the image and its pixels are kept as they are.
    if (window.image.width() == width && window.image.height() == height) return;
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(kFaceColour);
    if (!window.image.isNull()) {
        QPainter painter(&image);
        // Source mode copies the old pixels, alpha included, instead of blending them over the
        // face colour. Pixels beyond the old image keep the face colour.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(0, 0, window.image);
    }
    window.image = std::move(image);
}

}  // namespace win::ui

namespace win::ui {

void SetSurfaceFactory(Process& process, std::shared_ptr<SurfaceFactory> factory) {
    // Makes the process's ProcessWindows first when it has none.
    ProcessWindows::Of(process).SetFactory(std::move(factory));
}

SurfaceInput& SurfaceInputOf(Process& process) {
    return ProcessWindows::Of(process).input();
}

}  // namespace win::ui
