// The drawing layer's tables: drawing objects, device contexts and icons of this OS process, and
// the canvas a drawing call paints on. Only the gdi_*.cpp files include this header.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/ui/gdi.h"
#include "platform/ui/paint_target.h"

namespace win::ui::gdi {

struct Pen {
    int style = PS_SOLID;
    int width = 1;
    COLORREF colour = 0;
};

struct Brush {
    UINT style = BS_SOLID;
    COLORREF colour = 0;
    int hatch = 0;
    int system_colour = -1;  // >= 0: a GetSysColorBrush brush, whose colour follows the index
};

// A font as asked for; Qt's font and its metrics at 96 dots per inch are worked out on first
// use (ResolveFont), since Qt's fonts need the application object that a program makes first.
struct Font {
    LOGFONTA logical{};
    mutable bool resolved = false;  // guarded by the tables' mutex, as the two below
    mutable QFont qt;
    mutable TEXTMETRICA metrics{};
};
std::shared_ptr<const Font> MakeFont(const LOGFONTA& logical);
// The font with its Qt font and metrics made; false when there is no Qt application.
bool ResolveFont(const Font& font);

struct Bitmap {
    QImage image;  // ARGB32 premultiplied, opaque
    int bits_per_pixel = 32;
};

struct Palette {
    std::vector<PALETTEENTRY> entries;
};

struct Object {
    std::variant<Pen, Brush, std::shared_ptr<const Font>, Bitmap, Palette> data;
    bool stock = false;
    int selected = 0;  // how many contexts have it selected
};

// What SaveDC keeps and RestoreDC puts back.
struct ContextState {
    HPEN pen = nullptr;
    HBRUSH brush = nullptr;
    HFONT font = nullptr;
    HBITMAP bitmap = nullptr;  // memory contexts only
    HPALETTE palette = nullptr;
    COLORREF text_colour = 0x000000;
    COLORREF bk_colour = 0xFFFFFF;
    int bk_mode = OPAQUE;
    UINT text_align = TA_LEFT | TA_TOP;
    POINT position{};
    POINT viewport{};
};

struct Context {
    enum class Kind { kTarget, kMemory };
    Kind kind = Kind::kMemory;
    PaintTarget target;  // kTarget
    ContextState state;
    std::vector<ContextState> saved;
    QRect touched;  // kTarget: what drawing changed, in the image's coordinates
};

// The layer's tables, all guarded by `mutex`: a drawing call holds it throughout, so that calls
// on several threads (each drawing its own windows) take turns.
struct State {
    std::mutex mutex;
    std::map<std::uintptr_t, Object> objects;
    std::map<std::uintptr_t, std::unique_ptr<Context>> contexts;
    std::uintptr_t next_object = 0x100;    // above the system colour values FillRect takes
    std::map<int, HBRUSH> system_brushes;  // GetSysColorBrush's, by index
};

// The tables, made with the stock objects on first use (which also hooks the contexts into
// DeleteDC and GetDeviceCaps).
State& state();

// Handles of the stock objects, made with the tables.
HGDIOBJ StockHandle(int index);

// Adds an object and gives its handle. The mutex is held.
HGDIOBJ AddObject(State& s, Object object);
Object* FindObject(State& s, HGDIOBJ handle);
template <class T>
T* Find(State& s, HGDIOBJ handle) {
    Object* object = FindObject(s, handle);
    return object != nullptr ? std::get_if<T>(&object->data) : nullptr;
}
Context* FindContext(State& s, HDC dc);

// Colours.
inline QRgb ToRgb(COLORREF colour) {
    return qRgb(GetRValue(colour), GetGValue(colour), GetBValue(colour));
}
inline COLORREF ToColorRef(QRgb pixel) {
    return RGB(static_cast<BYTE>(qRed(pixel)), static_cast<BYTE>(qGreen(pixel)),
               static_cast<BYTE>(qBlue(pixel)));
}
// The calling thread's process's system colours as its table holds them (the defaults of the
// flavour when it was not read yet, or no process is bound); reads no store, so it may run
// under the layer's locks. nullopt for an unknown index.
std::optional<COLORREF> SystemColour(int index);
// Reads the process's table from the user's store unless it was read already. A drawing call
// that may use a system colour calls it before taking any lock: reading the store may wait on
// other processes.
void PrepareSystemColours();

// A brush's colour now (a system colour brush follows its index); nullopt for a null brush.
std::optional<COLORREF> BrushColour(const Brush& brush);
// FillRect's brush argument: a brush, or a system colour index + 1. nullopt when it is neither.
std::optional<Brush> ResolveBrush(State& s, HBRUSH brush);
QBrush ToQBrush(const Brush& brush);
QPen ToQPen(const Pen& pen);

// Where a context draws: the image, the lock to hold, the context's (0, 0) in the image and
// the part of the image that may change.
struct Canvas {
    QImage* image = nullptr;
    std::mutex* image_lock = nullptr;
    QPoint offset;
    QRect clip;
};
// The context's canvas, with its image's lock taken into `image_held` first (unless it is
// `already_held`, which the caller holds). The clip is worked out under that lock: the window
// layer swaps a window's image for one of the window's new size under it, from any thread
// (SetWindowPos), so the image's size read before taking it may no longer be the image's.
std::optional<Canvas> LockCanvas(State& s, Context& context,
                                 std::unique_lock<std::mutex>& image_held,
                                 std::mutex* already_held = nullptr);

// Runs `draw` on the context's canvas with the tables' mutex and the image's lock held; `draw`
// returns the rectangle it changed in the context's coordinates (before clipping), which a
// window's context adds to what it reports at its release. FALSE for a context that is not
// one or has nothing to draw on.
template <class Draw>
BOOL DrawOn(HDC dc, Draw&& draw) {
    PrepareSystemColours();
    State& s = state();
    std::lock_guard held(s.mutex);
    Context* context = FindContext(s, dc);
    if (context == nullptr) return FALSE;
    std::unique_lock<std::mutex> image_held;
    std::optional<Canvas> canvas = LockCanvas(s, *context, image_held);
    if (!canvas) return FALSE;
    const QRect changed = draw(s, *context, *canvas);
    if (context->kind == Context::Kind::kTarget && !changed.isEmpty())
        context->touched |= changed.translated(canvas->offset) & canvas->clip;
    return TRUE;
}

// A painter on the canvas in the context's coordinates, clipped, without anti-aliasing.
void BeginPainter(QPainter& painter, const Canvas& canvas);

// Text in the ANSI code page (Windows-1252) as Qt's string; length -1: up to the zero.
QString AnsiText(const char* text, int length);

// The system icons, made once.
HICON SystemIcon(WORD id);

}  // namespace win::ui::gdi
