// Device contexts: over a window's pixels (CreateTargetDC, from BeginPaint and GetDC) and over
// memory bitmaps (CreateCompatibleDC), their saved states and origins, and the tables of the
// drawing layer that hold them.
#include <algorithm>

#include "platform/ui/gdi_state.h"
#include "platform/win32/display.h"
#include "platform/win32/last_error.h"

namespace win::ui::gdi {
namespace {

// Stock objects by index; 9 and 18 upwards are not stock objects of the platform, and the
// memory contexts' first bitmap (1 x 1, monochrome) has no index there, so it sits past them.
constexpr int kStockCount = DEFAULT_GUI_FONT + 1;
// 18: one slot past DEFAULT_GUI_FONT (17), so the array below has 19 entries and the monochrome
// bitmap takes the last one.
constexpr int kDefaultBitmap = kStockCount;
HGDIOBJ stock_handles[kStockCount + 1] = {};  // written once while the tables are made

std::shared_ptr<const Font> StockFont(int index);  // below

// Builds a fresh object for a stock index. Every index not listed falls through to the fonts, so
// it must be called only for indices that IsStockIndex accepts. Pens are one pixel wide.
Object StockObject(int index) {
    const auto brush = [](COLORREF colour) { return Object{Brush{BS_SOLID, colour, 0, -1}}; };
    const auto pen = [](int style, COLORREF colour) { return Object{Pen{style, 1, colour}}; };
    switch (index) {
        case WHITE_BRUSH:
            return brush(RGB(255, 255, 255));
        case LTGRAY_BRUSH:
            return brush(RGB(192, 192, 192));
        case GRAY_BRUSH:
            return brush(RGB(128, 128, 128));
        case DKGRAY_BRUSH:
            return brush(RGB(64, 64, 64));
        case BLACK_BRUSH:
            return brush(RGB(0, 0, 0));
        case NULL_BRUSH:
            return Object{Brush{BS_NULL, 0, 0, -1}};
        case WHITE_PEN:
            return pen(PS_SOLID, RGB(255, 255, 255));
        case BLACK_PEN:
            return pen(PS_SOLID, RGB(0, 0, 0));
        case NULL_PEN:
            return pen(PS_NULL, 0);
        case DEFAULT_PALETTE:
            return Object{Palette{}};
        case kDefaultBitmap: {
            QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::black);
            return Object{Bitmap{image, 1}};
        }
        default:
            return Object{StockFont(index)};
    }
}

// Describes each stock font as a LOGFONT and lets MakeFont build it. Positive heights are cell
// heights and the negative one is a character height. snprintf cuts a face name to 31 characters
// plus the terminating zero.
std::shared_ptr<const Font> StockFont(int index) {
    LOGFONTA font{};
    const auto set = [&](LONG height, LONG weight, BYTE pitch, const char* face) {
        font.lfHeight = height;
        font.lfWeight = weight;
        font.lfPitchAndFamily = pitch;
        std::snprintf(font.lfFaceName, sizeof font.lfFaceName, "%s", face);
    };
    switch (index) {
        case OEM_FIXED_FONT:
            set(12, FW_NORMAL, FIXED_PITCH | FF_MODERN, "Terminal");
            break;
        case ANSI_FIXED_FONT:
            set(13, FW_NORMAL, FIXED_PITCH | FF_MODERN, "Courier");
            break;
        case ANSI_VAR_FONT:
            set(13, FW_NORMAL, VARIABLE_PITCH | FF_SWISS, "MS Sans Serif");
            break;
        case SYSTEM_FIXED_FONT:
            set(15, FW_NORMAL, FIXED_PITCH | FF_MODERN, "Fixedsys");
            break;
        case DEFAULT_GUI_FONT:
            set(-11, FW_NORMAL, VARIABLE_PITCH | FF_SWISS, "MS Sans Serif");
            break;
        default:  // SYSTEM_FONT, DEVICE_DEFAULT_FONT
            set(16, FW_BOLD, VARIABLE_PITCH | FF_SWISS, "System");
            break;
    }
    return MakeFont(font);
}

// Accepts 0-8, 10-17 and 18. Index 9 is none of these, so its slot in stock_handles stays null.
bool IsStockIndex(int index) {
    return (index >= WHITE_BRUSH && index <= NULL_PEN) ||
           (index >= OEM_FIXED_FONT && index <= DEFAULT_GUI_FONT) || index == kDefaultBitmap;
}

// This is one of the hooks handed to SetDrawingContextHooks. It takes the tables' mutex itself, so
// it must not be called while that mutex is held.
bool IsContext(HDC dc) {
    State& s = state();
    std::lock_guard held(s.mutex);
    return FindContext(s, dc) != nullptr;
}

// Selection counts record how many context states, current or saved, name each object. Handles
// that are not in the table, such as a null bitmap, are skipped.
void Deselect(State& s, const ContextState& selected) {
    for (HGDIOBJ handle :
         {static_cast<HGDIOBJ>(selected.pen), static_cast<HGDIOBJ>(selected.brush),
          static_cast<HGDIOBJ>(selected.font), static_cast<HGDIOBJ>(selected.bitmap),
          static_cast<HGDIOBJ>(selected.palette)})
        if (Object* object = FindObject(s, handle)) --object->selected;
}

void Select(State& s, const ContextState& selected) {
    for (HGDIOBJ handle :
         {static_cast<HGDIOBJ>(selected.pen), static_cast<HGDIOBJ>(selected.brush),
          static_cast<HGDIOBJ>(selected.font), static_cast<HGDIOBJ>(selected.bitmap),
          static_cast<HGDIOBJ>(selected.palette)})
        if (Object* object = FindObject(s, handle)) ++object->selected;
}

// Ends a memory context (DeleteDC); a window's context ends with its release only.
BOOL DeleteContext(HDC dc) {
    State& s = state();
    std::lock_guard held(s.mutex);
    const auto found = s.contexts.find(reinterpret_cast<std::uintptr_t>(dc));
    // Only memory contexts end here. A window's context gives FALSE and must go through
    // ReleaseTargetDC.
    if (found == s.contexts.end() || found->second->kind != Context::Kind::kMemory) return FALSE;
    // The current state and every saved state each counted their selections, so all of them are
    // undone before the context is erased.
    Deselect(s, found->second->state);
    for (const ContextState& saved : found->second->saved)
        Deselect(s, saved);
    s.contexts.erase(found);
    return TRUE;
}

// The bitmap is left as ContextState has it. CreateCompatibleDC puts the stock bitmap there
// afterwards.
ContextState DefaultState() {
    ContextState initial;
    initial.pen = static_cast<HPEN>(StockHandle(BLACK_PEN));
    initial.brush = static_cast<HBRUSH>(StockHandle(WHITE_BRUSH));
    initial.font = static_cast<HFONT>(StockHandle(SYSTEM_FONT));
    initial.palette = static_cast<HPALETTE>(StockHandle(DEFAULT_PALETTE));
    return initial;
}

// The initial state's selections are counted before the context is stored. The caller holds the
// mutex.
HDC AddContext(State& s, std::unique_ptr<Context> context) {
    const HDC dc = NewDeviceContextHandle();
    Select(s, context->state);
    s.contexts.emplace(reinterpret_cast<std::uintptr_t>(dc), std::move(context));
    return dc;
}

}  // namespace

// Built once, on first use, through a thread-safe function-local static. Each stock object is
// added and flagged as stock. The hooks are registered only after the tables are complete.
State& state() {
    static State* made = [] {
        auto* tables = new State;
        for (int index = 0; index <= kStockCount; ++index) {
            if (!IsStockIndex(index)) continue;
            stock_handles[index] = AddObject(*tables, StockObject(index));
            FindObject(*tables, stock_handles[index])->stock = true;
        }
        SetDrawingContextHooks({&IsContext, &DeleteContext});
        return tables;
    }();
    return *made;
}

// Calling state() first makes sure stock_handles is filled. An index outside 0-18, or 9, gives
// null.
HGDIOBJ StockHandle(int index) {
    state();
    return index >= 0 && index <= kStockCount ? stock_handles[index] : nullptr;
}

// Handles are never reused: a counter at v hands out v, then v + 4, and so on. The caller holds
// the mutex.
HGDIOBJ AddObject(State& s, Object object) {
    const std::uintptr_t value = s.next_object;
    s.next_object += 4;
    s.objects.emplace(value, std::move(object));
    return reinterpret_cast<HGDIOBJ>(value);
}

Object* FindObject(State& s, HGDIOBJ handle) {
    const auto found = s.objects.find(reinterpret_cast<std::uintptr_t>(handle));
    return found != s.objects.end() ? &found->second : nullptr;
}

Context* FindContext(State& s, HDC dc) {
    const auto found = s.contexts.find(reinterpret_cast<std::uintptr_t>(dc));
    return found != s.contexts.end() ? found->second.get() : nullptr;
}

// A window's image lock is taken unless it is the one the caller already holds, so the same mutex
// is never locked twice. The lock stays held through image_held for as long as the caller keeps
// it.
std::optional<Canvas> LockCanvas(State& s, Context& context,
                                 std::unique_lock<std::mutex>& image_held,
                                 std::mutex* already_held) {
    Canvas canvas;
    const QPoint viewport(context.state.viewport.x, context.state.viewport.y);
    if (context.kind == Context::Kind::kTarget) {
        const PaintTarget& target = context.target;
        if (target.image == nullptr) return std::nullopt;
        canvas.image = target.image;
        canvas.image_lock = target.image_lock;
        if (canvas.image_lock != nullptr && canvas.image_lock != already_held)
            image_held = std::unique_lock(*canvas.image_lock);
        // Drawing coordinates are moved first by the window's origin inside the image and then by
        // the viewport origin.
        canvas.offset = QPoint(target.origin.x, target.origin.y) + viewport;
        const RECT& clip = target.clip;
        // RECT's right and bottom are exclusive but QRect's corners are inclusive. For example,
        // {0,0,100,50} becomes (0,0)-(99,49), which is 100 x 50, and the result is then cut to the
        // image.
        canvas.clip = QRect(QPoint(clip.left, clip.top), QPoint(clip.right - 1, clip.bottom - 1)) &
                      target.image->rect();
        return canvas;
    }
    // A memory bitmap changes only under the tables' mutex, which the caller holds.
    Bitmap* bitmap = Find<Bitmap>(s, context.state.bitmap);
    if (bitmap == nullptr) return std::nullopt;
    canvas.image = &bitmap->image;
    canvas.offset = viewport;
    canvas.clip = bitmap->image.rect();
    return canvas;
}

// The clip is set before the translation, so it stays in image pixels while shapes are moved by
// the offset.
void BeginPainter(QPainter& painter, const Canvas& canvas) {
    painter.begin(canvas.image);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::TextAntialiasing, false);
    painter.setClipRect(canvas.clip);
    painter.translate(canvas.offset);
}

// A negative length reads up to the terminating zero. Each byte becomes the code point of the same
// value, except 0x80-0x9F, which go through the table. For example, 0x80 gives U+20AC, while 0x81
// has a 0 entry and stays U+0081.
QString AnsiText(const char* text, int length) {
    // Windows-1252's characters 0x80 to 0x9F; 0 where the code page has none.
    static constexpr char16_t kHigh[32] = {
        0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    if (text == nullptr) return {};
    const std::size_t size = length < 0 ? std::strlen(text) : static_cast<std::size_t>(length);
    QString result;
    result.reserve(static_cast<qsizetype>(size));
    for (std::size_t i = 0; i < size; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const char16_t high = byte >= 0x80 && byte < 0xA0 ? kHigh[byte - 0x80] : 0;
        result.append(QChar(high != 0 ? high : byte));
    }
    return result;
}

}  // namespace win::ui::gdi

namespace win::ui {

// A window's context starts with the default selections and no bitmap; its pixels come from the
// PaintTarget.
HDC CreateTargetDC(PaintTarget target) {
    using namespace gdi;
    State& s = state();
    std::lock_guard held(s.mutex);
    auto context = std::make_unique<Context>();
    context->kind = Context::Kind::kTarget;
    context->target = std::move(target);
    context->state = DefaultState();
    return AddContext(s, std::move(context));
}

// The context is removed under the mutex, but the released callback runs only after the mutex is
// let go. The callback can therefore make drawing calls.
bool ReleaseTargetDC(HDC dc) {
    using namespace gdi;
    State& s = state();
    PaintTarget target;
    QRect touched;
    {
        std::lock_guard held(s.mutex);
        const auto found = s.contexts.find(reinterpret_cast<std::uintptr_t>(dc));
        if (found == s.contexts.end() || found->second->kind != Context::Kind::kTarget)
            return false;
        Deselect(s, found->second->state);
        for (const ContextState& saved : found->second->saved)
            Deselect(s, saved);
        target = std::move(found->second->target);
        touched = found->second->touched;
        s.contexts.erase(found);
    }
    RECT rect{};
    if (!touched.isEmpty())
        rect = {touched.left(), touched.top(), touched.right() + 1, touched.bottom() + 1};
    if (target.released) target.released(rect);
    return true;
}

QImage ContextImage(HDC dc) {
    using namespace gdi;
    State& s = state();
    std::lock_guard held(s.mutex);
    Context* context = FindContext(s, dc);
    if (context == nullptr) return {};
    std::unique_lock<std::mutex> image_held;
    const std::optional<Canvas> canvas = LockCanvas(s, *context, image_held);
    if (!canvas) return {};
    // The copy is made while both the tables' mutex and any image lock are held.
    return canvas->image->copy();
}

}  // namespace win::ui

namespace win {

using namespace ui::gdi;

HDC CreateCompatibleDC(HDC /*dc*/) {
    // Every context draws 32-bit pixels, so any context (or none: the screen) is as good.
    State& s = state();
    std::lock_guard held(s.mutex);
    auto context = std::make_unique<Context>();
    context->kind = Context::Kind::kMemory;
    context->state = DefaultState();
    // The stock 1 x 1 bitmap goes in before AddContext, so it is counted as selected.
    context->state.bitmap = static_cast<HBITMAP>(StockHandle(kDefaultBitmap));
    return AddContext(s, std::move(context));
}

int SaveDC(HDC dc) {
    State& s = state();
    std::lock_guard held(s.mutex);
    Context* context = FindContext(s, dc);
    if (context == nullptr) return 0;
    // The saved copy names the same objects as the current state, so they are counted once more.
    // The result is the new depth, which is 1 after the first save, and 0 means an unknown
    // context.
    context->saved.push_back(context->state);
    Select(s, context->state);
    return static_cast<int>(context->saved.size());
}

BOOL RestoreDC(HDC dc, int saved) {
    State& s = state();
    std::lock_guard held(s.mutex);
    Context* context = FindContext(s, dc);
    if (context == nullptr) return FALSE;
    const int count = static_cast<int>(context->saved.size());
    // A negative value counts back from the latest save. With 3 saves, -1 gives 3, -3 gives 1, and
    // -4 gives 0, which fails.
    const int level = saved < 0 ? count + 1 + saved : saved;
    if (level < 1 || level > count) return FALSE;
    // The current state's counts are undone. The restored state's own counts then pass to the
    // context unchanged. For example, with 3 saves and level 2, the state becomes saved[1],
    // saved[2] is deselected, and one save is left.
    Deselect(s, context->state);
    context->state = context->saved[static_cast<std::size_t>(level - 1)];
    // The states saved after it are dropped; the restored one's selections move to the context.
    for (int i = level; i < count; ++i)
        Deselect(s, context->saved[static_cast<std::size_t>(i)]);
    context->saved.resize(static_cast<std::size_t>(level - 1));
    return TRUE;
}

BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* previous) {
    State& s = state();
    std::lock_guard held(s.mutex);
    Context* context = FindContext(s, dc);
    if (context == nullptr) return FALSE;
    if (previous != nullptr) *previous = context->state.viewport;
    // Only stored here; LockCanvas adds it to the drawing offset.
    context->state.viewport = {x, y};
    return TRUE;
}

BOOL GetViewportOrgEx(HDC dc, POINT* origin) {
    State& s = state();
    std::lock_guard held(s.mutex);
    Context* context = FindContext(s, dc);
    if (context == nullptr || origin == nullptr) return FALSE;
    *origin = context->state.viewport;
    return TRUE;
}

DWORD GetObjectType(HGDIOBJ object) {
    State& s = state();
    std::lock_guard held(s.mutex);
    // Contexts and objects share one handle space, so contexts are tried first.
    if (Context* context = FindContext(s, reinterpret_cast<HDC>(object)))
        return context->kind == Context::Kind::kMemory ? OBJ_MEMDC : OBJ_DC;
    Object* found = FindObject(s, object);
    if (found == nullptr) return 0;
    static constexpr DWORD kTypes[] = {OBJ_PEN, OBJ_BRUSH, OBJ_FONT, OBJ_BITMAP, OBJ_PAL};
    // Depends on the alternatives of Object's data being in the order pen, brush, font, bitmap,
    // palette.
    return kTypes[found->data.index()];
}

}  // namespace win
