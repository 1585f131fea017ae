// Blits: pattern fills and copies between contexts with the platform's raster operations,
// stretched copies and copies that leave one colour out.
#include <algorithm>

#include "platform/ui/gdi_state.h"

namespace win {

using namespace ui::gdi;

namespace {

// The result of a ternary raster operation on 24-bit colours: bit i of the operation's index
// byte is the result for pattern, source and destination bits (P << 2 | S << 1 | D) = i.
QRgb Combine(DWORD rop, QRgb pattern, QRgb source, QRgb destination) {
    const DWORD index = (rop >> 16) & 0xFF;
    switch (index) {
        case 0xCC:
            return source | 0xFF000000;
        case 0xF0:
            return pattern | 0xFF000000;
        case 0x66:
            return (source ^ destination) | 0xFF000000;
        default:
            break;
    }
    DWORD result = 0;
    for (int i = 0; i < 8; ++i) {
        if (((index >> i) & 1) == 0) continue;
        const DWORD p = (i & 4) ? pattern : ~pattern;
        const DWORD s = (i & 2) ? source : ~source;
        const DWORD d = (i & 1) ? destination : ~destination;
        result |= p & s & d;
    }
    return (result & 0x00FFFFFF) | 0xFF000000;
}

bool UsesSource(DWORD rop) {
    const DWORD index = (rop >> 16) & 0xFF;
    return ((index >> 2) & 0x33) != (index & 0x33);
}

// The solid colour of the selected brush (a hatched brush counts as its colour); black when
// the brush is null.
QRgb PatternColour(State& s, const Context& context) {
    const Brush* brush = Find<Brush>(s, context.state.brush);
    return ToRgb(brush != nullptr ? BrushColour(*brush).value_or(0) : 0);
}

// The source pixels of a blit, copied out (the source and the destination may be one image),
// `width` x `height` after stretching; nullopt when the source is not a context.
std::optional<QImage> SourcePixels(State& s, HDC source, const QRect& from, int width, int height,
                                   std::mutex* held_lock) {
    Context* context = FindContext(s, source);
    if (context == nullptr) return std::nullopt;
    std::unique_lock<std::mutex> image_held;
    const std::optional<Canvas> canvas = LockCanvas(s, *context, image_held, held_lock);
    if (!canvas) return std::nullopt;
    const QRect normal = from.normalized();
    QImage pixels = canvas->image->copy(normal.translated(canvas->offset));
    pixels = pixels.mirrored(from.width() < 0, from.height() < 0);
    if (pixels.width() != width || pixels.height() != height)
        pixels = pixels.scaled(width, height, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    return pixels.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Puts `rows` x `columns` results at (x, y) of the destination, through its clip; `pixel`
// gives the new value of a destination pixel from its old one, or nullopt to leave it.
template <class Pixel>
QRect Apply(const Canvas& canvas, int x, int y, int width, int height, Pixel&& pixel) {
    const QRect area(x, y, width, height);
    const QRect device = area.translated(canvas.offset) & canvas.clip;
    for (int row = device.top(); row <= device.bottom(); ++row) {
        auto* line = reinterpret_cast<QRgb*>(canvas.image->scanLine(row));
        const int sy = row - canvas.offset.y() - y;
        for (int column = device.left(); column <= device.right(); ++column) {
            const int sx = column - canvas.offset.x() - x;
            if (const std::optional<QRgb> value = pixel(sx, sy, line[column]))
                line[column] = *value;
        }
    }
    return area;
}

// A blit from `source` (may be null when the operation needs none) stretched to the
// destination's rectangle.
BOOL Blit(HDC dc, int x, int y, int width, int height, HDC source, const QRect& from, DWORD rop) {
    PrepareSystemColours();  // the pattern may be a system colour brush
    State& s = state();
    std::lock_guard held(s.mutex);
    Context* context = FindContext(s, dc);
    if (context == nullptr || width <= 0 || height <= 0) return context != nullptr;
    std::unique_lock<std::mutex> image_held;
    const std::optional<Canvas> canvas = LockCanvas(s, *context, image_held);
    if (!canvas) return FALSE;
    std::optional<QImage> pixels;
    if (UsesSource(rop)) {
        pixels = SourcePixels(s, source, from, width, height, canvas->image_lock);
        if (!pixels) return FALSE;
    }
    const QRgb pattern = PatternColour(s, *context) & 0xFFFFFF;
    const QRect changed =
        Apply(*canvas, x, y, width, height, [&](int sx, int sy, QRgb old) -> std::optional<QRgb> {
            const QRgb from_source = pixels ? pixels->pixel(sx, sy) & 0xFFFFFF : 0;
            return Combine(rop, pattern, from_source, old & 0xFFFFFF);
        });
    if (context->kind == Context::Kind::kTarget)
        context->touched |= changed.translated(canvas->offset) & canvas->clip;
    return TRUE;
}

}  // namespace

BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop) {
    if (UsesSource(rop)) return FALSE;
    // A negative size extends left or up from the point.
    if (width < 0) x += width, width = -width;
    if (height < 0) y += height, height = -height;
    return Blit(dc, x, y, width, height, nullptr, QRect(), rop);
}

BOOL BitBlt(HDC dc, int x, int y, int width, int height, HDC source, int source_x, int source_y,
            DWORD rop) {
    return Blit(dc, x, y, width, height, source, QRect(source_x, source_y, width, height), rop);
}

BOOL StretchBlt(HDC dc, int x, int y, int width, int height, HDC source, int source_x, int source_y,
                int source_width, int source_height, DWORD rop) {
    // A negative size on one side only mirrors the picture along that axis.
    QRect from(source_x, source_y, source_width, source_height);
    if (width < 0)
        x += width, width = -width,
                    from = QRect(from.left(), from.top(), -from.width(), from.height());
    if (height < 0)
        y += height, height = -height,
                     from = QRect(from.left(), from.top(), from.width(), -from.height());
    return Blit(dc, x, y, width, height, source, from, rop);
}

BOOL TransparentBlt(HDC dc, int x, int y, int width, int height, HDC source, int source_x,
                    int source_y, int source_width, int source_height, UINT transparent) {
    if (width <= 0 || height <= 0 || source_width <= 0 || source_height <= 0) return FALSE;
    State& s = state();
    std::lock_guard held(s.mutex);
    Context* context = FindContext(s, dc);
    if (context == nullptr) return FALSE;
    std::unique_lock<std::mutex> image_held;
    const std::optional<Canvas> canvas = LockCanvas(s, *context, image_held);
    if (!canvas) return FALSE;
    const std::optional<QImage> pixels =
        SourcePixels(s, source, QRect(source_x, source_y, source_width, source_height), width,
                     height, canvas->image_lock);
    if (!pixels) return FALSE;
    const QRgb key = ToRgb(transparent) & 0xFFFFFF;
    const QRect changed =
        Apply(*canvas, x, y, width, height, [&](int sx, int sy, QRgb) -> std::optional<QRgb> {
            const QRgb value = pixels->pixel(sx, sy);
            if ((value & 0xFFFFFF) == key) return std::nullopt;
            return value | 0xFF000000;
        });
    if (context->kind == Context::Kind::kTarget)
        context->touched |= changed.translated(canvas->offset) & canvas->clip;
    return TRUE;
}

}  // namespace win
