// Shapes and pixels: lines, rectangles, ellipses, fills, frames, inversions, 3-D edges and
// focus rectangles, with the selected pen and brush.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/ui/gdi_state.h"

namespace win {

using namespace ui::gdi;

namespace {

// The selected pen and brush of a context (the stock ones when something went wrong).
Pen PenOf(State& s, const Context& context) {
    const Pen* pen = Find<Pen>(s, context.state.pen);
    return pen != nullptr ? *pen : Pen{};
}
Brush BrushOf(State& s, const Context& context) {
    const Brush* brush = Find<Brush>(s, context.state.brush);
    return brush != nullptr ? *brush : Brush{BS_NULL, 0, 0, -1};
}

// How far a pen reaches past the path it follows.
int Reach(const Pen& pen) {
    return pen.style == PS_NULL ? 0 : pen.width / 2 + 1;
}

QRect Bounds(int left, int top, int right, int bottom) {
    return QRect(QPoint(std::min(left, right), std::min(top, bottom)),
                 QPoint(std::max(left, right) - 1, std::max(top, bottom) - 1));
}

// The platform's rectangles exclude their right and bottom edges.
QRect ToQRect(const RECT& rect) {
    return QRect(QPoint(rect.left, rect.top), QPoint(rect.right - 1, rect.bottom - 1));
}

// A one-pixel pen's dashes in pixels: drawn, left out, drawn, ... (empty: solid).
std::vector<int> Dashes(int style) {
    switch (style) {
        case PS_DASH:
            return {18, 6};
        case PS_DOT:
            return {3, 3};
        case PS_DASHDOT:
            return {9, 6, 3, 6};
        case PS_DASHDOTDOT:
            return {9, 3, 3, 3, 3, 3};
        default:
            return {};
    }
}

// A one-pixel line on the pixel grid (Bresenham's steps), from `from` up to but not including
// `to`; `step` counts the pixels of the whole polyline, for its dashes.
void PlotLine(const Canvas& canvas, QPoint from, QPoint to, QRgb colour,
              const std::vector<int>& dashes, int& step) {
    int period = 0;
    for (int length : dashes)
        period += length;
    const int dx = std::abs(to.x() - from.x()), dy = -std::abs(to.y() - from.y());
    const int sx = from.x() < to.x() ? 1 : -1, sy = from.y() < to.y() ? 1 : -1;
    int error = dx + dy;
    QPoint at = from;
    while (at != to) {
        bool on = true;
        if (period > 0) {
            int into = step % period;
            for (std::size_t i = 0; i < dashes.size(); into -= dashes[i], ++i)
                if (into < dashes[i]) {
                    on = i % 2 == 0;
                    break;
                }
        }
        const QPoint device = at + canvas.offset;
        if (on && canvas.clip.contains(device))
            reinterpret_cast<QRgb*>(canvas.image->scanLine(device.y()))[device.x()] = colour;
        ++step;
        const int twice = 2 * error;
        if (twice >= dy) error += dy, at.rx() += sx;
        if (twice <= dx) error += dx, at.ry() += sy;
    }
}

// Lines from point to point with the selected pen; a one-pixel pen leaves the last point's
// pixel out, a wide one ends in round caps centred on the points.
QRect DrawLines(State& s, Context& context, const Canvas& canvas, const QPoint* points, int count) {
    const Pen pen = PenOf(s, context);
    if (pen.style == PS_NULL || count < 2) return {};
    if (pen.width <= 1) {
        const std::vector<int> dashes = Dashes(pen.style);
        int step = 0;
        for (int i = 1; i < count; ++i)
            PlotLine(canvas, points[i - 1], points[i], ToRgb(pen.colour), dashes, step);
    } else {
        QPainter painter;
        BeginPainter(painter, canvas);
        painter.translate(0.5, 0.5);  // a wide pen is centred on the pixels' centres
        painter.setPen(ToQPen(pen));
        painter.drawPolyline(points, count);
    }
    QRect bounds(points[0], points[0]);
    for (int i = 1; i < count; ++i)
        bounds |= QRect(points[i], points[i]);
    const int reach = Reach(pen);
    return bounds.adjusted(-reach, -reach, reach, reach);
}

// Outlines a shape's path (its box less the right and bottom edges) with the pen and fills it
// with the brush; `draw` draws the path given as a box.
template <class DrawPath>
BOOL Shape(HDC dc, int left, int top, int right, int bottom, DrawPath&& draw) {
    return DrawOn(dc, [&](State& s, Context& context, const Canvas& canvas) {
        const QRect box = Bounds(left, top, right, bottom);
        if (box.isEmpty()) return QRect();
        const Pen pen = PenOf(s, context);
        QPainter painter;
        BeginPainter(painter, canvas);
        // The path runs through the last column and row of the box; an inside-frame pen keeps
        // its whole width within.
        QRect path = box.adjusted(0, 0, -1, -1);
        if (pen.style == PS_INSIDEFRAME && pen.width > 1) {
            const int in = pen.width / 2;
            path = path.adjusted(in, in, -in, -in);
        }
        painter.setPen(ToQPen(pen));
        painter.setBrush(ToQBrush(BrushOf(s, context)));
        // A one-pixel pen draws on the pixels right of and below the path's points; a wide
        // pen is centred on the pixels' centres.
        const QPointF centre =
            pen.width > 1 && pen.style != PS_NULL ? QPointF(0.5, 0.5) : QPointF(0, 0);
        draw(painter, path, QRectF(path).translated(centre));
        const int reach = Reach(pen);
        return box.adjusted(-reach, -reach, reach, reach);
    });
}

// Inverts the colours of the given pixels (the context's coordinates) within the canvas.
template <class Inside>
void InvertPixels(const Canvas& canvas, const QRect& rect, Inside&& inside) {
    const QRect area = rect.translated(canvas.offset) & canvas.clip;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(canvas.image->scanLine(y));
        for (int x = area.left(); x <= area.right(); ++x)
            if (inside(x - canvas.offset.x(), y - canvas.offset.y()))
                row[x] = (row[x] ^ 0x00FFFFFF) | 0xFF000000;
    }
}

void Fill(const Canvas& canvas, const QRect& rect, const QBrush& brush) {
    QPainter painter;
    BeginPainter(painter, canvas);
    painter.fillRect(rect, brush);
}

}  // namespace

BOOL MoveToEx(HDC dc, int x, int y, POINT* previous) {
    State& s = state();
    std::lock_guard held(s.mutex);
    Context* context = FindContext(s, dc);
    if (context == nullptr) return FALSE;
    if (previous != nullptr) *previous = context->state.position;
    context->state.position = {x, y};
    return TRUE;
}

BOOL LineTo(HDC dc, int x, int y) {
    return DrawOn(dc, [&](State& s, Context& context, const Canvas& canvas) {
        const QPoint points[] = {{context.state.position.x, context.state.position.y}, {x, y}};
        context.state.position = {x, y};
        return DrawLines(s, context, canvas, points, 2);
    });
}

BOOL Polyline(HDC dc, const POINT* points, int count) {
    if (points == nullptr || count < 2) return FALSE;
    return DrawOn(dc, [&](State& s, Context& context, const Canvas& canvas) {
        std::vector<QPoint> path;
        path.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i)
            path.emplace_back(points[i].x, points[i].y);
        return DrawLines(s, context, canvas, path.data(), count);
    });
}

BOOL Rectangle(HDC dc, int left, int top, int right, int bottom) {
    return Shape(dc, left, top, right, bottom,
                 [](QPainter& painter, const QRect& path, const QRectF& stroke) {
                     // The brush fills the path's inside and its top and left edges: with no pen,
                     // the rectangle is one pixel smaller on the right and bottom.
                     painter.fillRect(QRect(path.topLeft(), path.size()), painter.brush());
                     if (painter.pen().style() != Qt::NoPen) {
                         painter.setBrush(Qt::NoBrush);
                         painter.drawRect(stroke);
                     }
                 });
}

BOOL Ellipse(HDC dc, int left, int top, int right, int bottom) {
    return Shape(
        dc, left, top, right, bottom,
        [](QPainter& painter, const QRect&, const QRectF& stroke) { painter.drawEllipse(stroke); });
}

BOOL RoundRect(HDC dc, int left, int top, int right, int bottom, int width, int height) {
    return Shape(dc, left, top, right, bottom,
                 [&](QPainter& painter, const QRect&, const QRectF& stroke) {
                     painter.drawRoundedRect(stroke, width / 2.0, height / 2.0);
                 });
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
    if (rect == nullptr) return 0;
    return DrawOn(dc, [&](State& s, Context&, const Canvas& canvas) {
        const std::optional<Brush> resolved = ResolveBrush(s, brush);
        const QRect area = ToQRect(*rect);
        if (!resolved || area.isEmpty()) return QRect();
        Fill(canvas, area, ToQBrush(*resolved));
        return area;
    });
}

int FrameRect(HDC dc, const RECT* rect, HBRUSH brush) {
    if (rect == nullptr) return 0;
    return DrawOn(dc, [&](State& s, Context&, const Canvas& canvas) {
        const std::optional<Brush> resolved = ResolveBrush(s, brush);
        const QRect area = ToQRect(*rect);
        if (!resolved || area.isEmpty()) return QRect();
        const QBrush qt = ToQBrush(*resolved);
        QPainter painter;
        BeginPainter(painter, canvas);
        painter.fillRect(QRect(area.left(), area.top(), area.width(), 1), qt);
        painter.fillRect(QRect(area.left(), area.bottom(), area.width(), 1), qt);
        painter.fillRect(QRect(area.left(), area.top(), 1, area.height()), qt);
        painter.fillRect(QRect(area.right(), area.top(), 1, area.height()), qt);
        return area;
    });
}

BOOL InvertRect(HDC dc, const RECT* rect) {
    if (rect == nullptr) return FALSE;
    return DrawOn(dc, [&](State&, Context&, const Canvas& canvas) {
        const QRect area = ToQRect(*rect);
        InvertPixels(canvas, area, [](int, int) { return true; });
        return area;
    });
}

BOOL DrawFocusRect(HDC dc, const RECT* rect) {
    if (rect == nullptr) return FALSE;
    return DrawOn(dc, [&](State&, Context&, const Canvas& canvas) {
        // A dotted frame drawn by inverting every other pixel, so that a second call removes it.
        const QRect area = ToQRect(*rect);
        InvertPixels(canvas, area, [&](int x, int y) {
            const bool edge =
                x == area.left() || x == area.right() || y == area.top() || y == area.bottom();
            return edge && ((x + y) & 1) == ((area.left() + area.top()) & 1);
        });
        return area;
    });
}

COLORREF SetPixel(HDC dc, int x, int y, COLORREF colour) {
    COLORREF result = CLR_INVALID;
    DrawOn(dc, [&](State&, Context&, const Canvas& canvas) {
        const QPoint at = QPoint(x, y) + canvas.offset;
        if (!canvas.clip.contains(at)) return QRect();
        canvas.image->setPixel(at, ToRgb(colour));
        result = colour & 0xFFFFFF;
        return QRect(x, y, 1, 1);
    });
    return result;
}

COLORREF GetPixel(HDC dc, int x, int y) {
    COLORREF result = CLR_INVALID;
    DrawOn(dc, [&](State&, Context&, const Canvas& canvas) {
        const QPoint at = QPoint(x, y) + canvas.offset;
        if (canvas.clip.contains(at)) result = ToColorRef(canvas.image->pixel(at));
        return QRect();
    });
    return result;
}

BOOL DrawEdge(HDC dc, RECT* rect, UINT edge, UINT flags) {
    if (rect == nullptr) return FALSE;
    // Each border is one pixel: the outer one on the rectangle's edge, the inner one inside it;
    // top and left in the first colour, bottom and right (with their corners) in the second.
    struct Border {
        UINT bit;
        int top_left;
        int bottom_right;
    };
    static constexpr Border kOuter[] = {{BDR_RAISEDOUTER, COLOR_3DLIGHT, COLOR_3DDKSHADOW},
                                        {BDR_SUNKENOUTER, COLOR_3DSHADOW, COLOR_3DHILIGHT}};
    static constexpr Border kInner[] = {{BDR_RAISEDINNER, COLOR_3DHILIGHT, COLOR_3DSHADOW},
                                        {BDR_SUNKENINNER, COLOR_3DDKSHADOW, COLOR_3DLIGHT}};
    QRect area = ToQRect(*rect);
    const BOOL drawn = DrawOn(dc, [&](State&, Context&, const Canvas& canvas) {
        const QRect whole = area;
        QPainter painter;
        BeginPainter(painter, canvas);
        for (const auto* ring : {kOuter, kInner}) {
            const Border* border = (edge & ring[0].bit)   ? &ring[0]
                                   : (edge & ring[1].bit) ? &ring[1]
                                                          : nullptr;
            if (border == nullptr || area.isEmpty()) continue;
            const QColor light(ToRgb(SystemColour(border->top_left).value_or(0)));
            const QColor dark(ToRgb(SystemColour(border->bottom_right).value_or(0)));
            if (flags & BF_TOP)
                painter.fillRect(area.left(), area.top(), area.width() - 1, 1, light);
            if (flags & BF_LEFT)
                painter.fillRect(area.left(), area.top(), 1, area.height() - 1, light);
            if (flags & BF_BOTTOM)
                painter.fillRect(area.left(), area.bottom(), area.width(), 1, dark);
            if (flags & BF_RIGHT)
                painter.fillRect(area.right(), area.top(), 1, area.height(), dark);
            area.adjust((flags & BF_LEFT) ? 1 : 0, (flags & BF_TOP) ? 1 : 0,
                        (flags & BF_RIGHT) ? -1 : 0, (flags & BF_BOTTOM) ? -1 : 0);
        }
        if ((flags & BF_MIDDLE) && !area.isEmpty())
            painter.fillRect(area, QColor(ToRgb(SystemColour(COLOR_3DFACE).value_or(0))));
        return whole;
    });
    if (drawn && (flags & BF_ADJUST))
        *rect = {area.left(), area.top(), area.right() + 1, area.bottom() + 1};
    return drawn;
}

}  // namespace win
