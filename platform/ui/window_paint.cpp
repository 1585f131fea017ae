// What waits to be painted, and the contexts that paint: BeginPaint/EndPaint and GetDC hand the
// drawing layer a target on the top-level window's image; when drawing ends, the touched part
// goes to the window's surface. A window's pixels can be copied or saved as a PNG.
#include <QImage>
#include <climits>
#include <mutex>

#include "platform/ui/gdi.h"
#include "platform/ui/message_api.h"
#include "platform/ui/paint_target.h"
#include "platform/ui/process_windows.h"
#include "platform/ui/window_api.h"
#include "platform/win32/last_error.h"

namespace win {
namespace {

using ui::Window;
using ui::WindowDirectory;

constexpr RECT kEverything{INT_MIN / 2, INT_MIN / 2, INT_MAX / 2, INT_MAX / 2};

bool VisibleLocked(const std::shared_ptr<Window>& window) {
    for (auto at = window; at != nullptr; at = WindowDirectory::Get().FindLocked(at->parent)) {
        if (!at->visible) return false;
        if (ui::IsTopLevel(*at)) return true;
    }
    return false;
}

// Where a window's client area lies in its top-level window's image, and the part of the image
// it may draw on (inside its own area and every ancestor's client area; nothing when it or an
// ancestor is hidden, since it then shows nowhere); mutex() held.
struct ImagePlace {
    std::shared_ptr<Window> top;
    RECT area;     // the window's client (or whole) rectangle in the image
    RECT visible;  // what of it shows
};

ImagePlace PlaceLocked(const std::shared_ptr<Window>& window, bool whole_window) {
    ImagePlace place;
    place.top = ui::TopLevelLocked(window);
    if (place.top == nullptr) {
        // A child window whose top-level window went meanwhile: nothing of it shows, and a
        // context on it draws nothing (its own image is empty).
        place.top = window;
        place.area = RECT{};
        place.visible = RECT{};
        return place;
    }
    const LONG dx = -place.top->rect.left;
    const LONG dy = -place.top->rect.top;
    place.area = ui::Offset(whole_window ? window->rect : window->client, dx, dy);
    if (!VisibleLocked(window)) {
        place.visible = RECT{};
        return place;
    }
    place.visible = ui::Intersect(place.area, ui::Offset(place.top->rect, dx, dy));
    for (auto at = WindowDirectory::Get().FindLocked(window->parent); at != nullptr;
         at = WindowDirectory::Get().FindLocked(at->parent))
        place.visible = ui::Intersect(place.visible, ui::Offset(at->client, dx, dy));
    return place;
}

// A context over the top-level window's image whose release presents what was drawn.
HDC MakeContext(const ImagePlace& place, const RECT& clip) {
    ui::PaintTarget target;
    target.image = &place.top->image;
    target.image_lock = &place.top->image_lock;
    target.origin = POINT{place.area.left, place.area.top};
    target.clip = clip;
    target.released = [top = place.top](const RECT& touched) {
        std::lock_guard held(top->image_lock);
        if (top->surface != nullptr && !ui::IsEmpty(touched))
            top->surface->Present(top->image, touched);
    };
    return ui::CreateTargetDC(std::move(target));
}

// GetDC(NULL)'s context for the screen: a drawing context like a window's, so that objects go
// into it, text measures and bitmaps made compatible with it have 32 bits per pixel; its image
// shows nowhere (the screen's pixels are the Qt windows') and it draws nothing (empty clip).
HDC ScreenContext() {
    struct Screen {
        std::mutex lock;
        QImage image{1, 1, QImage::Format_ARGB32_Premultiplied};
    };
    static Screen* const screen = new Screen;
    ui::PaintTarget target;
    target.image = &screen->image;
    target.image_lock = &screen->lock;
    return ui::CreateTargetDC(std::move(target));
}

// The clip of the erase that BeginPaint asks for, in the image (for the fallback fill).
thread_local const RECT* erase_clip = nullptr;

}  // namespace

namespace ui {

void InvalidateWindow(const std::shared_ptr<Window>& window, const RECT* rect, bool erase) {
    std::vector<std::pair<std::shared_ptr<Window>, RECT>> pending{
        {window, rect != nullptr ? *rect : kEverything}};
    std::vector<std::shared_ptr<Window>> to_paint;
    {
        WindowDirectory& directory = WindowDirectory::Get();
        std::lock_guard held(directory.mutex());
        for (std::size_t i = 0; i < pending.size(); ++i) {
            const auto [at, wanted] = pending[i];
            if (at->life == Window::Life::kDestroyed) continue;
            const RECT part = Intersect(wanted, RECT{0, 0, Width(at->client), Height(at->client)});
            if (IsEmpty(part)) continue;
            at->update = Union(at->update, part);
            if (erase) at->update_erase = true;
            if (VisibleLocked(at)) to_paint.push_back(at);
            // Child windows draw on the same pixels: what is painted again under them, they
            // paint again too. Also under a WS_CLIPCHILDREN parent: its drawing area is one
            // rectangle that does not leave its children out, so its erase covers them and
            // they must paint over it afterwards.
            for (HWND handle : at->children) {
                auto child = directory.FindLocked(handle);
                if (child == nullptr || !child->visible) continue;
                pending.emplace_back(child, Offset(part, at->client.left - child->client.left,
                                                   at->client.top - child->client.top));
            }
        }
    }
    for (const auto& at : to_paint)
        if (at->queue != nullptr) at->queue->AddPaint(at->handle);
}

// DefWindowProc's WM_ERASEBKGND where the drawing layer cannot fill: the class brush's system
// colour straight on the image.
bool FillBackgroundDirectly(const std::shared_ptr<Window>& window, std::uint32_t argb) {
    RECT clip;
    std::shared_ptr<Window> top;
    {
        std::lock_guard held(WindowDirectory::Get().mutex());
        const ImagePlace place = PlaceLocked(window, false);
        top = place.top;
        clip = erase_clip != nullptr ? Intersect(*erase_clip, place.visible) : place.visible;
    }
    std::lock_guard held(top->image_lock);
    for (LONG y = clip.top; y < clip.bottom; ++y)
        for (LONG x = clip.left; x < clip.right; ++x)
            top->image.setPixel(x, y, argb);
    return true;
}

}  // namespace ui

BOOL InvalidateRect(HWND handle, const RECT* rect, BOOL erase) {
    if (handle == nullptr) {
        // Every window of the machine's in this OS process.
        std::vector<std::shared_ptr<Window>> windows;
        {
            std::lock_guard held(WindowDirectory::Get().mutex());
            for (HWND top : WindowDirectory::Get().z_order())
                if (auto window = WindowDirectory::Get().FindLocked(top)) windows.push_back(window);
        }
        for (const auto& window : windows)
            ui::InvalidateWindow(window, nullptr, erase != FALSE);
        return TRUE;
    }
    const auto window = ui::WindowForCall(handle);
    if (window == nullptr) return FALSE;
    ui::InvalidateWindow(window, rect, erase != FALSE);
    return TRUE;
}

// Takes the window out of its thread's paint set once its update area was emptied. Another
// thread's InvalidateRect may have come between the emptying and this: it found the window still
// in the set and added nothing, so the window goes back in when its update area is not empty.
static void RemovePaintKeepingLate(const std::shared_ptr<Window>& window) {
    window->queue->RemovePaint(window->handle);
    bool late = false;
    {
        std::lock_guard held(WindowDirectory::Get().mutex());
        late = !ui::IsEmpty(window->update) && window->life != Window::Life::kDestroyed;
    }
    if (late) window->queue->AddPaint(window->handle);
}

BOOL ValidateRect(HWND handle, const RECT* rect) {
    const auto window = ui::WindowForCall(handle);
    if (window == nullptr) return FALSE;
    bool painted = false;
    {
        std::lock_guard held(WindowDirectory::Get().mutex());
        // The update area is kept as one rectangle: a part of it validated leaves it whole,
        // unless the part covers it.
        const RECT& update = window->update;
        const RECT part = rect != nullptr ? ui::Intersect(update, *rect) : update;
        const bool covers = part.left == update.left && part.top == update.top &&
                            part.right == update.right && part.bottom == update.bottom;
        if (covers) {
            window->update = RECT{};
            window->update_erase = false;
        }
        painted = ui::IsEmpty(window->update);
    }
    if (painted && window->queue != nullptr) RemovePaintKeepingLate(window);
    return TRUE;
}

BOOL GetUpdateRect(HWND handle, RECT* rect, BOOL /*erase*/) {
    const auto window = ui::WindowForCall(handle);
    if (window == nullptr) return FALSE;
    std::lock_guard held(WindowDirectory::Get().mutex());
    if (rect != nullptr) *rect = window->update;
    return ui::IsEmpty(window->update) ? FALSE : TRUE;
}

BOOL UpdateWindow(HWND handle) {
    const auto window = ui::WindowForCall(handle);
    if (window == nullptr) return FALSE;
    // The window, then its child windows, each that has something to paint.
    std::vector<HWND> pending{handle};
    while (!pending.empty()) {
        const HWND at = pending.front();
        pending.erase(pending.begin());
        bool paint = false;
        {
            std::lock_guard held(WindowDirectory::Get().mutex());
            const auto found = WindowDirectory::Get().FindLocked(at);
            if (found == nullptr) continue;
            paint = !ui::IsEmpty(found->update) && VisibleLocked(found);
            pending.insert(pending.end(), found->children.begin(), found->children.end());
        }
        if (paint) SendMessageA(at, WM_PAINT, 0, 0);
    }
    return TRUE;
}

BOOL RedrawWindow(HWND handle, const RECT* rect, HRGN /*region*/, UINT flags) {
    if ((flags & RDW_INVALIDATE) != 0 && !InvalidateRect(handle, rect, (flags & RDW_ERASE) != 0))
        return FALSE;
    if ((flags & RDW_VALIDATE) != 0 && !ValidateRect(handle, rect)) return FALSE;
    if ((flags & (RDW_UPDATENOW | RDW_ERASENOW)) != 0 && handle != nullptr)
        return UpdateWindow(handle);
    return TRUE;
}

HDC BeginPaint(HWND handle, PAINTSTRUCT* paint) {
    const auto window = ui::WindowForCall(handle);
    if (window == nullptr) return nullptr;
    if (paint == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    RECT update;
    bool erase = false;
    ImagePlace place;
    RECT clip;
    {
        std::lock_guard held(WindowDirectory::Get().mutex());
        update = window->update;
        erase = window->update_erase;
        window->update = RECT{};
        window->update_erase = false;
        place = PlaceLocked(window, false);
        clip = ui::Intersect(ui::Offset(update, place.area.left, place.area.top), place.visible);
    }
    if (window->queue != nullptr) RemovePaintKeepingLate(window);
    const HDC dc = MakeContext(place, clip);
    *paint = PAINTSTRUCT{dc, FALSE, ui::IsEmpty(update) ? RECT{} : update, FALSE, FALSE, {}};
    if (erase) {
        erase_clip = &clip;
        paint->fErase = SendMessageA(handle, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) == 0
                            ? TRUE
                            : FALSE;
        erase_clip = nullptr;
    }
    return dc;
}

BOOL EndPaint(HWND /*handle*/, const PAINTSTRUCT* paint) {
    if (paint == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    ui::ReleaseTargetDC(paint->hdc);
    return TRUE;
}

HDC GetDC(HWND handle) {
    if (handle == nullptr) return ScreenContext();
    const auto window = ui::WindowForCall(handle);
    if (window == nullptr) return nullptr;
    ImagePlace place;
    {
        std::lock_guard held(WindowDirectory::Get().mutex());
        place = PlaceLocked(window, false);
    }
    return MakeContext(place, place.visible);
}

HDC GetWindowDC(HWND handle) {
    if (handle == nullptr) return ScreenContext();
    const auto window = ui::WindowForCall(handle);
    if (window == nullptr) return nullptr;
    ImagePlace place;
    {
        std::lock_guard held(WindowDirectory::Get().mutex());
        place = PlaceLocked(window, true);
    }
    return MakeContext(place, place.visible);
}

int ReleaseDC(HWND /*handle*/, HDC dc) {
    if (ui::ReleaseTargetDC(dc)) return 1;
    // Any other context (a memory one, CreateDC's) is not GetDC's: it stays, as on the
    // platform (DeleteDC ends it).
    return 0;
}

namespace ui {

QImage WindowImage(HWND handle) {
    const auto window = WindowDirectory::Get().Find(handle);
    if (window == nullptr) return QImage();
    ImagePlace place;
    {
        std::lock_guard held(WindowDirectory::Get().mutex());
        place = PlaceLocked(window, true);
    }
    std::lock_guard held(place.top->image_lock);
    return place.top->image.copy(place.area.left, place.area.top, Width(place.area),
                                 Height(place.area));
}

bool SaveWindowImage(HWND handle, const std::string& path) {
    const QImage image = WindowImage(handle);
    return !image.isNull() && image.save(QString::fromStdString(path), "PNG");
}

}  // namespace ui
}  // namespace win
