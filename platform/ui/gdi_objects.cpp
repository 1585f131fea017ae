// Drawing objects: pens, brushes, bitmaps and palettes, their selection into contexts and their
// end, and a context's colours and modes.
#include <cstring>

#include "platform/ui/gdi_state.h"
#include "platform/win32/last_error.h"

namespace win::ui::gdi {

// Null brushes have no colour. A system colour brush reads the current system colour each time, so
// its fill follows scheme changes, and an index SystemColour rejects reads as black. Any other
// brush gives its stored colour cut to 24 bits.
std::optional<COLORREF> BrushColour(const Brush& brush) {
    if (brush.style == BS_NULL) return std::nullopt;
    if (brush.system_colour >= 0) return SystemColour(brush.system_colour).value_or(0);
    return brush.colour & 0xFFFFFF;
}

// Returns a copy. A system colour brush resolved here is solid with system_colour -1, so its
// colour is fixed when it is resolved. For example, the value 6 gives the colour at index 5.
// Values whose index SystemColour rejects, and handles the table finds no brush for, give nullopt.
std::optional<Brush> ResolveBrush(State& s, HBRUSH brush) {
    const auto value = reinterpret_cast<std::uintptr_t>(brush);
    if (value >= 1 && value <= 64) {
        // A system colour index + 1, as window classes and FillRect take it.
        const std::optional<COLORREF> colour = SystemColour(static_cast<int>(value - 1));
        if (!colour) return std::nullopt;
        return Brush{BS_SOLID, *colour, 0, -1};
    }
    if (const Brush* found = Find<Brush>(s, brush)) return *found;
    return std::nullopt;
}

QBrush ToQBrush(const Brush& brush) {
    const std::optional<COLORREF> colour = BrushColour(brush);
    if (!colour) return Qt::NoBrush;
    // Every non-null style other than BS_HATCHED, BS_SOLID included, is drawn as a solid colour.
    if (brush.style != BS_HATCHED) return QBrush(QColor(ToRgb(*colour)));
    static constexpr Qt::BrushStyle kHatches[] = {Qt::HorPattern,   Qt::VerPattern,
                                                  Qt::FDiagPattern, Qt::BDiagPattern,
                                                  Qt::CrossPattern, Qt::DiagCrossPattern};
    // HS_HORIZONTAL through HS_DIAGCROSS are 0 to 5, so the hatch indexes kHatches directly. Any
    // other stored value draws horizontal lines.
    const int hatch = brush.hatch >= HS_HORIZONTAL && brush.hatch <= HS_DIAGCROSS ? brush.hatch : 0;
    return QBrush(QColor(ToRgb(*colour)), kHatches[hatch]);
}

// PS_NULL draws nothing. PS_SOLID, PS_INSIDEFRAME and unlisted styles fall through to a solid
// line.
QPen ToQPen(const Pen& pen) {
    if (pen.style == PS_NULL) return Qt::NoPen;
    QPen qt(QColor(ToRgb(pen.colour)));
    if (pen.width > 1) {
        // A wide pen is a geometric one: round ends and joins, styles drawn solid.
        qt.setWidth(pen.width);
        qt.setCapStyle(Qt::RoundCap);
        qt.setJoinStyle(Qt::RoundJoin);
        return qt;
    }
    // A one-pixel pen draws on the pixel grid; a flat end leaves a line's last pixel out.
    qt.setWidth(1);
    qt.setCosmetic(true);
    qt.setCapStyle(Qt::FlatCap);
    qt.setJoinStyle(Qt::MiterJoin);
    // Dash lengths count in pen widths. With the width fixed at 1 and a cosmetic pen they are
    // device pixels: PS_DASH is 18 pixels on and 6 off.
    switch (pen.style) {
        case PS_DASH:
            qt.setDashPattern({18, 6});
            break;
        case PS_DOT:
            qt.setDashPattern({3, 3});
            break;
        case PS_DASHDOT:
            qt.setDashPattern({9, 6, 3, 6});
            break;
        case PS_DASHDOTDOT:
            qt.setDashPattern({9, 3, 3, 3, 3, 3});
            break;
        default:
            break;
    }
    return qt;
}

}  // namespace win::ui::gdi

namespace win {

using namespace ui::gdi;

namespace {

// Takes the layer lock for a single AddObject. Callers that already hold s.mutex must call
// AddObject themselves, because std::mutex cannot be locked twice by one thread.
template <class Handle>
Handle Add(Object object) {
    State& s = state();
    std::lock_guard held(s.mutex);
    return static_cast<Handle>(AddObject(s, std::move(object)));
}

// An image of the bitmap's size, black, as a new bitmap's pixels are taken to be.
QImage BlackImage(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    return image;
}

// Rows of 1-bit pixels (each row a whole number of 16-bit words, 1 is white) or 32-bit ones.
void CopyBits(QImage& image, UINT bits_per_pixel, const void* bits) {
    const auto* bytes = static_cast<const BYTE*>(bits);
    const int width = image.width();
    if (bits_per_pixel == 1) {
        const int stride = (width + 15) / 16 * 2;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < width; ++x) {
                const bool white = (bytes[y * stride + x / 8] >> (7 - x % 8)) & 1;
                image.setPixel(x, y, white ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
            }
    } else if (bits_per_pixel == 32) {
        for (int y = 0; y < image.height(); ++y) {
            const BYTE* row = bytes + static_cast<std::size_t>(y) * width * 4;
            for (int x = 0; x < width; ++x)
                image.setPixel(x, y, qRgb(row[x * 4 + 2], row[x * 4 + 1], row[x * 4]));
        }
    }
}

// A null buffer asks for the record's size. Otherwise at most `size` bytes are copied, so a short
// buffer gets a truncated record, and a size of zero or less copies nothing and returns 0.
template <class T>
int CopyOut(const T& record, int size, void* buffer) {
    if (buffer == nullptr) return static_cast<int>(sizeof(T));
    const int count = std::min(size, static_cast<int>(sizeof(T)));
    if (count <= 0) return 0;
    std::memcpy(buffer, &record, static_cast<std::size_t>(count));
    return count;
}

}  // namespace

// A width below 1 is stored as 1, so a width of 0 gives ToQPen's one-pixel cosmetic pen with the
// style's dashes.
HPEN CreatePen(int style, int width, COLORREF colour) {
    if (style < PS_SOLID || style > PS_INSIDEFRAME) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return Add<HPEN>(Object{Pen{style, std::max(width, 1), colour & 0xFFFFFF}});
}

HBRUSH CreateSolidBrush(COLORREF colour) {
    return Add<HBRUSH>(Object{Brush{BS_SOLID, colour & 0xFFFFFF, 0, -1}});
}

HBRUSH CreateHatchBrush(int hatch, COLORREF colour) {
    if (hatch < HS_HORIZONTAL || hatch > HS_DIAGCROSS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return Add<HBRUSH>(Object{Brush{BS_HATCHED, colour & 0xFFFFFF, hatch, -1}});
}

HGDIOBJ GetStockObject(int index) {
    // Rejected indices return null without setting a last error.
    if (index == 9 || index > DEFAULT_GUI_FONT || index < 0) return nullptr;
    return StockHandle(index);
}

namespace {

// How many of the object's selections the context holds: now and in its saved states.
int SelectionsIn(const Context& context, HGDIOBJ handle) {
    const auto holds = [handle](const ContextState& state) {
        return static_cast<HGDIOBJ>(state.bitmap) == handle ? 1 : 0;
    };
    int count = holds(context.state);
    for (const ContextState& saved : context.saved)
        count += holds(saved);
    return count;
}

}  // namespace

HGDIOBJ SelectObject(HDC dc, HGDIOBJ handle) {
    State& s = state();
    std::lock_guard held(s.mutex);
    Context* context = FindContext(s, dc);
    Object* object = FindObject(s, handle);
    if (context == nullptr || object == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    ContextState& now = context->state;
    HGDIOBJ* slot = nullptr;
    // Cases 0 to 3 must follow the order of Object::data's alternatives: pen, brush, font, bitmap.
    switch (object->data.index()) {
        case 0:
            slot = reinterpret_cast<HGDIOBJ*>(&now.pen);
            break;
        case 1:
            slot = reinterpret_cast<HGDIOBJ*>(&now.brush);
            break;
        case 2:
            slot = reinterpret_cast<HGDIOBJ*>(&now.font);
            break;
        case 3:
            // A bitmap goes into one memory context at a time; its own context's saved states
            // (SaveDC) hold it too, and do not keep it out of that context.
            if (context->kind != Context::Kind::kMemory ||
                (object->selected > SelectionsIn(*context, handle) && !object->stock))
                return nullptr;
            slot = reinterpret_cast<HGDIOBJ*>(&now.bitmap);
            break;
        default:  // palettes go through SelectPalette
            return nullptr;
    }
    const HGDIOBJ previous = *slot;
    // Reselecting the current object returns early so its selection count is not changed.
    if (previous == handle) return previous;
    // The previous slot may hold a handle the table no longer finds. Only a found object is
    // decremented. These counts are what DeleteObject checks.
    if (Object* old = FindObject(s, previous)) --old->selected;
    ++object->selected;
    *slot = handle;
    return previous;
}

HGDIOBJ GetCurrentObject(HDC dc, UINT type) {
    State& s = state();
    std::lock_guard held(s.mutex);
    const Context* context = FindContext(s, dc);
    if (context == nullptr) return nullptr;
    switch (type) {
        case OBJ_PEN:
            return context->state.pen;
        case OBJ_BRUSH:
            return context->state.brush;
        case OBJ_FONT:
            return context->state.font;
        case OBJ_BITMAP:
            return context->state.bitmap;
        case OBJ_PAL:
            return context->state.palette;
        default:
            return nullptr;
    }
}

// An unknown handle sets ERROR_INVALID_PARAMETER. A stock or selected object makes the call fail
// with no error code and stays in the table.
BOOL DeleteObject(HGDIOBJ handle) {
    State& s = state();
    std::lock_guard held(s.mutex);
    const auto found = s.objects.find(reinterpret_cast<std::uintptr_t>(handle));
    if (found == s.objects.end()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Stock objects stay; an object still selected into a context is not deleted.
    if (found->second.stock || found->second.selected > 0) return FALSE;
    s.objects.erase(found);
    return TRUE;
}

int GetObjectA(HGDIOBJ handle, int size, void* buffer) {
    // Runs before s.mutex is taken because reading the user's colours holds no layer lock.
    // BrushColour below only looks them up.
    PrepareSystemColours();  // a system colour brush's colour
    State& s = state();
    std::lock_guard held(s.mutex);
    Object* object = FindObject(s, handle);
    if (object == nullptr) return 0;
    if (const Pen* pen = std::get_if<Pen>(&object->data))
        return CopyOut(LOGPEN{static_cast<UINT>(pen->style), {pen->width, 0}, pen->colour}, size,
                       buffer);
    if (const Brush* brush = std::get_if<Brush>(&object->data))
        return CopyOut(LOGBRUSH{brush->style, BrushColour(*brush).value_or(0),
                                static_cast<std::uintptr_t>(brush->hatch)},
                       size, buffer);
    if (const auto* font = std::get_if<std::shared_ptr<const Font>>(&object->data))
        return CopyOut((*font)->logical, size, buffer);
    if (const Bitmap* bitmap = std::get_if<Bitmap>(&object->data)) {
        const LONG width = bitmap->image.width();
        // The stride follows CopyBits: 20 pixels at 1 bit give 4 bytes, and at 32 bits give 80.
        const LONG row_bytes = bitmap->bits_per_pixel == 1 ? (width + 15) / 16 * 2 : width * 4;
        return CopyOut(BITMAP{0, width, bitmap->image.height(), row_bytes, 1,
                              static_cast<WORD>(bitmap->bits_per_pixel), nullptr},
                       size, buffer);
    }
    // Any object not matched above is read as a palette. Its record is the entry count as a WORD.
    const Palette& palette = std::get<Palette>(object->data);
    return CopyOut(static_cast<WORD>(palette.entries.size()), size, buffer);
}

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
    State& s = state();
    std::lock_guard held(s.mutex);
    Context* context = FindContext(s, dc);
    // A zero size is accepted and, like CreateBitmap, makes a 1 x 1 black image.
    if (context == nullptr || width < 0 || height < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // A memory context with its first bitmap still selected is monochrome, as its bitmaps.
    int bits = 32;
    if (context->kind == Context::Kind::kMemory)
        if (const Bitmap* selected = Find<Bitmap>(s, context->state.bitmap))
            bits = selected->bits_per_pixel;
    // Calls AddObject directly because s.mutex is already held here, which rules out Add.
    return static_cast<HBITMAP>(
        AddObject(s, Object{Bitmap{BlackImage(std::max(width, 1), std::max(height, 1)), bits}}));
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bits_per_pixel, const void* bits) {
    if (width < 0 || height < 0 || planes != 1) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // With null bits the bitmap stays black. Every depth other than 1 is stored as 32, although
    // CopyBits fills pixels only for 1 and 32.
    QImage image = BlackImage(std::max(width, 1), std::max(height, 1));
    if (bits != nullptr) CopyBits(image, bits_per_pixel, bits);
    return Add<HBITMAP>(Object{Bitmap{std::move(image), bits_per_pixel == 1 ? 1 : 32}});
}

HPALETTE CreatePalette(const LOGPALETTE* palette) {
    if (palette == nullptr || palette->palNumEntries == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    Palette made;
    // Copies palNumEntries entries, so the LOGPALETTE must really hold that many.
    made.entries.assign(palette->palPalEntry, palette->palPalEntry + palette->palNumEntries);
    return Add<HPALETTE>(Object{std::move(made)});
}

HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL /*force_background*/) {
    State& s = state();
    std::lock_guard held(s.mutex);
    Context* context = FindContext(s, dc);
    Object* object = FindObject(s, palette);
    if (context == nullptr || object == nullptr || !std::holds_alternative<Palette>(object->data))
        return nullptr;
    // Unlike SelectObject there is no early return. Reselecting the same palette decrements and
    // then increments the same count, leaving it unchanged.
    const HPALETTE previous = context->state.palette;
    if (Object* old = FindObject(s, previous)) --old->selected;
    ++object->selected;
    context->state.palette = palette;
    return previous;
}

// Reports the selected palette's entry count. A context with no palette found gives 0, and an
// unknown context gives GDI_ERROR.
UINT RealizePalette(HDC dc) {
    State& s = state();
    std::lock_guard held(s.mutex);
    Context* context = FindContext(s, dc);
    if (context == nullptr) return GDI_ERROR;
    const Palette* palette = Find<Palette>(s, context->state.palette);
    return palette != nullptr ? static_cast<UINT>(palette->entries.size()) : 0;
}

COLORREF GetNearestColor(HDC dc, COLORREF colour) {
    State& s = state();
    std::lock_guard held(s.mutex);
    // Every colour exists on a 32-bit display.
    return FindContext(s, dc) != nullptr ? (colour & 0xFFFFFF) : CLR_INVALID;
}

namespace {

// Swaps one attribute of a context; `failed` when the context is not one.
template <class T, class Value>
T Swap(HDC dc, T ContextState::*field, Value value, T failed) {
    State& s = state();
    std::lock_guard held(s.mutex);
    Context* context = FindContext(s, dc);
    if (context == nullptr) return failed;
    const T previous = context->state.*field;
    context->state.*field = static_cast<T>(value);
    return previous;
}

template <class T>
T Read(HDC dc, T ContextState::*field, T failed) {
    State& s = state();
    std::lock_guard held(s.mutex);
    const Context* context = FindContext(s, dc);
    return context != nullptr ? context->state.*field : failed;
}

}  // namespace

COLORREF SetTextColor(HDC dc, COLORREF colour) {
    return Swap(dc, &ContextState::text_colour, colour & 0xFFFFFF, CLR_INVALID);
}
COLORREF GetTextColor(HDC dc) {
    return Read(dc, &ContextState::text_colour, CLR_INVALID);
}
COLORREF SetBkColor(HDC dc, COLORREF colour) {
    return Swap(dc, &ContextState::bk_colour, colour & 0xFFFFFF, CLR_INVALID);
}
COLORREF GetBkColor(HDC dc) {
    return Read(dc, &ContextState::bk_colour, CLR_INVALID);
}
int SetBkMode(HDC dc, int mode) {
    // The failure value 0 is also what Swap returns for an unknown context, so the two cases look
    // alike to the caller.
    if (mode != TRANSPARENT && mode != OPAQUE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return Swap(dc, &ContextState::bk_mode, mode, 0);
}
int GetBkMode(HDC dc) {
    return Read(dc, &ContextState::bk_mode, 0);
}
UINT SetTextAlign(HDC dc, UINT align) {
    // Any alignment flags are stored as given, with no check.
    return Swap(dc, &ContextState::text_align, align, GDI_ERROR);
}
UINT GetTextAlign(HDC dc) {
    return Read(dc, &ContextState::text_align, GDI_ERROR);
}

}  // namespace win
