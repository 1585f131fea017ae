// The drawing calls read back as pixels: shapes by the platform's pixel rules, objects and their
// selection, blits, text, icons, the system colours, and what a window's context reports.
#include "platform/ui/gdi.h"

#include <gtest/gtest.h>

#include <QImage>
#include <mutex>
#include <string>

#include "platform/registry/registry_types.h"
#include "platform/ui/paint_target.h"
#include "platform/ui/window_api.h"
#include "platform/win32/registry_api.h"
#include "platform/win32/tests/win32_test_support.h"

namespace win {
namespace {

constexpr COLORREF kGrey = RGB(100, 100, 100);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);

// A window's image (200 x 150, grey) with a context over all of it, its origin at (0, 0); a
// process of a plain user is bound to the thread.
class GdiTest : public ::testing::Test {
  protected:
    GdiTest() : process_(machine_.UserProcess()), scope_(*process_) {
        image_.fill(QColor(100, 100, 100));
        dc_ = Target({0, 0}, {0, 0, 200, 150});
    }
    ~GdiTest() override {
        if (dc_ != nullptr) ui::ReleaseTargetDC(dc_);
    }

    HDC Target(POINT origin, RECT clip) {
        ui::PaintTarget target;
        target.image = &image_;
        target.image_lock = &image_lock_;
        target.origin = origin;
        target.clip = clip;
        target.released = [this](const RECT& touched) { released_.push_back(touched); };
        return ui::CreateTargetDC(std::move(target));
    }

    struct PixelCase {
        const char* name;
        int x, y;
        COLORREF colour;
    };
    void ExpectPixels(const std::vector<PixelCase>& cases) const {
        for (const PixelCase& c : cases)
            EXPECT_EQ(Pixel(c.x, c.y), c.colour) << c.name << " at " << c.x << "," << c.y;
    }

    COLORREF Pixel(int x, int y) const {
        const QRgb pixel = image_.pixel(x, y);
        return RGB(static_cast<BYTE>(qRed(pixel)), static_cast<BYTE>(qGreen(pixel)),
                   static_cast<BYTE>(qBlue(pixel)));
    }

    testing::TestMachine machine_;
    std::unique_ptr<Process> process_;
    ProcessScope scope_;
    QImage image_{200, 150, QImage::Format_ARGB32_Premultiplied};
    std::mutex image_lock_;
    std::vector<RECT> released_;
    HDC dc_ = nullptr;
};

// The box that the pixels of `colour` take within `area` (empty when none has it).
QRect PixelsOf(const QImage& image, const QRect& area, COLORREF colour) {
    QRect found;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (RGB(qRed(p), qGreen(p), qBlue(p)) == colour) found |= QRect(x, y, 1, 1);
        }
    return found;
}

TEST_F(GdiTest, LinesLeaveTheirLastPixelOut) {
    const HPEN pen = CreatePen(PS_SOLID, 1, kRed);
    SelectObject(dc_, pen);
    struct Line {
        const char* name;
        POINT from, to;
        POINT last_drawn;  // the pixel before the end
    };
    const Line lines[] = {
        {"rightwards", {10, 10}, {20, 10}, {19, 10}},
        {"leftwards", {40, 20}, {30, 20}, {31, 20}},
        {"downwards", {50, 10}, {50, 30}, {50, 29}},
        {"diagonal", {60, 10}, {70, 20}, {69, 19}},
    };
    for (const Line& line : lines) {
        SCOPED_TRACE(line.name);
        EXPECT_EQ(MoveToEx(dc_, line.from.x, line.from.y, nullptr), TRUE);
        EXPECT_EQ(LineTo(dc_, line.to.x, line.to.y), TRUE);
        EXPECT_EQ(Pixel(line.from.x, line.from.y), kRed);
        EXPECT_EQ(Pixel(line.last_drawn.x, line.last_drawn.y), kRed);
        EXPECT_EQ(Pixel(line.to.x, line.to.y), kGrey);
        // LineTo moved the current position to the end.
        POINT position{};
        MoveToEx(dc_, 0, 0, &position);
        EXPECT_EQ(position.x, line.to.x);
        EXPECT_EQ(position.y, line.to.y);
    }
    // A dotted pen: three pixels drawn, three left out.
    SelectObject(dc_, CreatePen(PS_DOT, 1, kBlue));
    MoveToEx(dc_, 10, 40, nullptr);
    LineTo(dc_, 30, 40);
    const std::vector<PixelCase> dots = {
        {"first dot", 10, 40, kBlue},  {"first dot end", 12, 40, kBlue},
        {"first gap", 13, 40, kGrey},  {"first gap end", 15, 40, kGrey},
        {"second dot", 16, 40, kBlue},
    };
    ExpectPixels(dots);
}

TEST_F(GdiTest, EllipseWithAThreePixelPenHasItsRimAroundTheBoxEdges) {
    // The calibration target's circle: centre (100, 75), radius 20, as Ellipse(c - r, c + r).
    SelectObject(dc_, CreatePen(PS_SOLID, 3, kBlue));
    SelectObject(dc_, CreateSolidBrush(kRed));
    ASSERT_EQ(Ellipse(dc_, 80, 55, 120, 95), TRUE);
    // The path runs through the box's first and last columns and rows (80 and 119, 55 and 94);
    // the pen covers one pixel either side of it.
    const std::vector<PixelCase> cases = {
        {"centre", 100, 75, kRed},          {"left outside", 78, 75, kGrey},
        {"left rim outer", 79, 75, kBlue},  {"left rim", 80, 75, kBlue},
        {"left rim inner", 81, 75, kBlue},  {"left inside", 82, 75, kRed},
        {"right inside", 117, 75, kRed},    {"right rim inner", 118, 75, kBlue},
        {"right rim", 119, 75, kBlue},      {"right rim outer", 120, 75, kBlue},
        {"right outside", 121, 75, kGrey},  {"top outside", 100, 53, kGrey},
        {"top rim outer", 100, 54, kBlue},  {"top rim inner", 100, 56, kBlue},
        {"top inside", 100, 57, kRed},      {"bottom rim outer", 100, 95, kBlue},
        {"bottom outside", 100, 96, kGrey}, {"box corner", 81, 56, kGrey},
    };
    ExpectPixels(cases);
}

TEST_F(GdiTest, RectangleAndFillRectExcludeTheirRightAndBottomEdges) {
    const RECT fill{10, 10, 20, 15};
    EXPECT_NE(FillRect(dc_, &fill, CreateSolidBrush(kRed)), 0);
    // A system colour index + 1 is a brush of that colour: the window colour, white.
    const RECT window{30, 10, 35, 12};
    EXPECT_NE(FillRect(dc_, &window, reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1)), 0);
    // The default pen (black) and brush (white): the outline on columns 50 and 59.
    EXPECT_EQ(Rectangle(dc_, 50, 10, 60, 20), TRUE);
    // With no pen the brush stops one pixel short on the right and bottom.
    SelectObject(dc_, GetStockObject(NULL_PEN));
    SelectObject(dc_, GetStockObject(BLACK_BRUSH));
    EXPECT_EQ(Rectangle(dc_, 70, 10, 80, 20), TRUE);
    const std::vector<PixelCase> cases = {
        {"fill first", 10, 10, kRed},         {"fill last", 19, 14, kRed},
        {"fill right edge", 20, 10, kGrey},   {"fill bottom edge", 10, 15, kGrey},
        {"fill before", 9, 10, kGrey},        {"window colour", 34, 11, kWhite},
        {"window right edge", 35, 11, kGrey}, {"outline left", 50, 15, kBlack},
        {"outline right", 59, 15, kBlack},    {"past outline", 60, 15, kGrey},
        {"outline bottom", 55, 19, kBlack},   {"inside", 55, 15, kWhite},
        {"no pen first", 70, 10, kBlack},     {"no pen last", 78, 18, kBlack},
        {"no pen short", 79, 15, kGrey},      {"no pen short below", 75, 19, kGrey},
    };
    ExpectPixels(cases);
}

TEST_F(GdiTest, StockBrushUntilAnotherIsSelected) {
    // A fresh context draws with the white stock brush; SelectObject hands back what it
    // replaced, and the null brush leaves the inside as it was.
    EXPECT_EQ(Rectangle(dc_, 10, 10, 20, 20), TRUE);
    const HBRUSH red = CreateSolidBrush(kRed);
    EXPECT_EQ(SelectObject(dc_, red), GetStockObject(WHITE_BRUSH));
    EXPECT_EQ(Rectangle(dc_, 30, 10, 40, 20), TRUE);
    EXPECT_EQ(SelectObject(dc_, GetStockObject(NULL_BRUSH)), red);
    EXPECT_EQ(Rectangle(dc_, 50, 10, 60, 20), TRUE);
    EXPECT_EQ(Pixel(15, 15), kWhite);
    EXPECT_EQ(Pixel(35, 15), kRed);
    EXPECT_EQ(Pixel(55, 15), kGrey);
    EXPECT_EQ(Pixel(50, 15), kBlack);  // the pen drew the outline all the same
}

TEST_F(GdiTest, SelectedAndStockObjectsAreNotDeleted) {
    const HPEN pen = CreatePen(PS_DASH, 1, kBlue);
    const HBRUSH brush = CreateHatchBrush(HS_CROSS, kRed);
    const HFONT font =
        CreateFont(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Arial");
    EXPECT_EQ(SelectObject(dc_, pen), GetStockObject(BLACK_PEN));
    EXPECT_EQ(SelectObject(dc_, font), GetStockObject(SYSTEM_FONT));
    EXPECT_EQ(GetObjectType(pen), OBJ_PEN);
    EXPECT_EQ(GetObjectType(brush), OBJ_BRUSH);
    EXPECT_EQ(GetObjectType(font), OBJ_FONT);
    EXPECT_EQ(GetObjectType(dc_), OBJ_DC);

    EXPECT_EQ(DeleteObject(pen), FALSE);  // selected
    EXPECT_EQ(DeleteObject(GetStockObject(WHITE_BRUSH)), FALSE);
    EXPECT_EQ(DeleteObject(brush), TRUE);  // never selected
    EXPECT_EQ(DeleteObject(brush), FALSE);
    EXPECT_EQ(GetObjectType(brush), 0u);

    EXPECT_EQ(SelectObject(dc_, GetStockObject(BLACK_PEN)), pen);
    EXPECT_EQ(DeleteObject(pen), TRUE);
    // A saved state keeps its font selected until it is dropped.
    EXPECT_EQ(SaveDC(dc_), 1);
    SelectObject(dc_, GetStockObject(SYSTEM_FONT));
    EXPECT_EQ(DeleteObject(font), FALSE);
    EXPECT_EQ(RestoreDC(dc_, -1), TRUE);
    EXPECT_EQ(GetCurrentObject(dc_, OBJ_FONT), font);
    SelectObject(dc_, GetStockObject(SYSTEM_FONT));
    EXPECT_EQ(DeleteObject(font), TRUE);

    LOGPEN logical{};
    const HPEN wide = CreatePen(PS_SOLID, 3, kRed);
    EXPECT_EQ(GetObject(wide, sizeof logical, &logical), static_cast<int>(sizeof(LOGPEN)));
    EXPECT_EQ(logical.lopnStyle, static_cast<UINT>(PS_SOLID));
    EXPECT_EQ(logical.lopnWidth.x, 3);
    EXPECT_EQ(logical.lopnColor, kRed);
    EXPECT_EQ(DeleteObject(wide), TRUE);
}

TEST_F(GdiTest, MemoryContextsAndTheirBitmaps) {
    const HDC memory = CreateCompatibleDC(dc_);
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(GetObjectType(memory), OBJ_MEMDC);
    // One kind of context with the information contexts: DeleteDC and GetDeviceCaps take it.
    EXPECT_EQ(GetDeviceCaps(memory, LOGPIXELSX), 96);
    EXPECT_EQ(GetDeviceCaps(memory, LOGPIXELSY), 96);
    EXPECT_EQ(GetDeviceCaps(dc_, BITSPIXEL), 32);
    // Its first bitmap is monochrome, and so are the bitmaps made compatible with it then.
    BITMAP info{};
    const HBITMAP mono = CreateCompatibleBitmap(memory, 8, 8);
    ASSERT_EQ(GetObject(mono, sizeof info, &info), static_cast<int>(sizeof(BITMAP)));
    EXPECT_EQ(info.bmBitsPixel, 1);
    const HBITMAP bitmap = CreateCompatibleBitmap(dc_, 40, 30);
    ASSERT_EQ(GetObject(bitmap, sizeof info, &info), static_cast<int>(sizeof(BITMAP)));
    EXPECT_EQ(info.bmWidth, 40);
    EXPECT_EQ(info.bmHeight, 30);
    EXPECT_EQ(info.bmBitsPixel, 32);
    const HGDIOBJ first = SelectObject(memory, bitmap);
    EXPECT_EQ(GetObjectType(first), OBJ_BITMAP);
    // A bitmap goes into one context at a time, and into no window's context.
    const HDC other = CreateCompatibleDC(nullptr);
    EXPECT_EQ(SelectObject(other, bitmap), nullptr);
    EXPECT_EQ(SelectObject(dc_, mono), nullptr);
    EXPECT_EQ(DeleteDC(other), TRUE);

    // Draw there, then copy to the window: SRCCOPY, and SRCINVERT twice gives back the window.
    const RECT all{0, 0, 40, 30};
    FillRect(memory, &all, CreateSolidBrush(kBlue));
    SetPixel(memory, 5, 6, kRed);
    EXPECT_EQ(GetPixel(memory, 5, 6), kRed);
    EXPECT_EQ(BitBlt(dc_, 100, 100, 40, 30, memory, 0, 0, SRCCOPY), TRUE);
    EXPECT_EQ(Pixel(105, 106), kRed);
    EXPECT_EQ(Pixel(139, 129), kBlue);
    EXPECT_EQ(Pixel(140, 129), kGrey);
    EXPECT_EQ(BitBlt(dc_, 10, 10, 40, 30, memory, 0, 0, SRCINVERT), TRUE);
    EXPECT_EQ(Pixel(10, 10), RGB(100, 100, 100 ^ 255));
    EXPECT_EQ(BitBlt(dc_, 10, 10, 40, 30, memory, 0, 0, SRCINVERT), TRUE);
    EXPECT_EQ(Pixel(10, 10), kGrey);
    EXPECT_EQ(PatBlt(dc_, 0, 0, 2, 2, BLACKNESS), TRUE);
    EXPECT_EQ(Pixel(1, 1), kBlack);
    EXPECT_EQ(Pixel(2, 1), kGrey);

    EXPECT_EQ(DeleteObject(bitmap), FALSE);  // still selected
    EXPECT_EQ(SelectObject(memory, first), bitmap);
    EXPECT_EQ(DeleteObject(bitmap), TRUE);
    EXPECT_EQ(DeleteDC(memory), TRUE);
    EXPECT_EQ(DeleteDC(memory), FALSE);
    EXPECT_EQ(GetDeviceCaps(memory, LOGPIXELSX), 0);
    // A window's context ends with its release, not DeleteDC.
    EXPECT_EQ(DeleteDC(dc_), FALSE);
}

TEST_F(GdiTest, ABitmapGoesBackIntoItsOwnContextAfterSaveDC) {
    const HDC memory = CreateCompatibleDC(nullptr);
    const HDC other = CreateCompatibleDC(nullptr);
    const HBITMAP first = CreateCompatibleBitmap(dc_, 4, 4);
    const HBITMAP second = CreateCompatibleBitmap(dc_, 4, 4);
    const HGDIOBJ initial = SelectObject(memory, first);
    ASSERT_NE(initial, nullptr);
    ASSERT_EQ(SaveDC(memory), 1);  // the saved state holds `first` too
    EXPECT_EQ(SelectObject(memory, second), first);
    EXPECT_EQ(SelectObject(memory, first), second);
    // Another context still may not take it.
    EXPECT_EQ(SelectObject(other, first), nullptr);
    EXPECT_EQ(RestoreDC(memory, -1), TRUE);
    EXPECT_EQ(SelectObject(memory, initial), first);
    EXPECT_EQ(DeleteObject(first), TRUE);
    EXPECT_EQ(DeleteObject(second), TRUE);
    EXPECT_EQ(DeleteDC(other), TRUE);
    EXPECT_EQ(DeleteDC(memory), TRUE);
}

TEST_F(GdiTest, ReleaseDCLeavesAMemoryContextAlone) {
    const HDC memory = CreateCompatibleDC(nullptr);
    EXPECT_EQ(ReleaseDC(nullptr, memory), 0);
    EXPECT_EQ(GetObjectType(memory), static_cast<DWORD>(OBJ_MEMDC));
    EXPECT_EQ(DeleteDC(memory), TRUE);
}

TEST_F(GdiTest, TheScreensContextTakesObjectsMeasuresTextAndMakesColourBitmaps) {
    const HDC memory = CreateCompatibleDC(nullptr);
    const HGDIOBJ font = GetStockObject(DEFAULT_GUI_FONT);
    ASSERT_NE(SelectObject(memory, font), nullptr);
    SIZE expected{};
    ASSERT_EQ(GetTextExtentPoint32(memory, "Touch", 5, &expected), TRUE);
    for (const bool whole : {false, true}) {
        SCOPED_TRACE(whole ? "GetWindowDC" : "GetDC");
        const HDC screen = whole ? GetWindowDC(nullptr) : GetDC(nullptr);
        ASSERT_NE(screen, nullptr);
        EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSX), 96);
        EXPECT_NE(SelectObject(screen, font), nullptr);
        SIZE size{};
        EXPECT_EQ(GetTextExtentPoint32(screen, "Touch", 5, &size), TRUE);
        EXPECT_EQ(size.cx, expected.cx);
        EXPECT_EQ(size.cy, expected.cy);
        const HBITMAP bitmap = CreateCompatibleBitmap(screen, 8, 4);
        BITMAP info{};
        ASSERT_EQ(GetObject(bitmap, sizeof info, &info), static_cast<int>(sizeof(BITMAP)));
        EXPECT_EQ(info.bmBitsPixel, 32);
        EXPECT_EQ(DeleteObject(bitmap), TRUE);
        EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
    }
    EXPECT_EQ(DeleteDC(memory), TRUE);
}

TEST_F(GdiTest, EdgesFocusRectanglesAndInversions) {
    // Windows 2000's colours: light 212 208 200, highlight white, shadow 128, dark shadow 64.
    const COLORREF light = RGB(212, 208, 200), shadow = RGB(128, 128, 128);
    const COLORREF dark = RGB(64, 64, 64), inverted = RGB(155, 155, 155);
    RECT raised{10, 10, 20, 20};
    ASSERT_EQ(DrawEdge(dc_, &raised, EDGE_RAISED, BF_RECT | BF_ADJUST), TRUE);
    RECT sunken{30, 10, 40, 20};
    ASSERT_EQ(DrawEdge(dc_, &sunken, EDGE_SUNKEN, BF_RECT), TRUE);
    const RECT focus{50, 10, 60, 20};
    ASSERT_EQ(DrawFocusRect(dc_, &focus), TRUE);
    const RECT invert{70, 10, 72, 12};
    ASSERT_EQ(InvertRect(dc_, &invert), TRUE);
    const std::vector<PixelCase> cases = {
        // Top and left in the first colour; bottom and right, with their corners, the second.
        {"raised outer top left", 10, 10, light},
        {"raised outer top right", 19, 10, dark},
        {"raised outer bottom left", 10, 19, dark},
        {"raised inner top left", 11, 11, kWhite},
        {"raised inner right", 18, 12, shadow},
        {"raised inside", 12, 12, kGrey},
        {"sunken outer left", 30, 15, shadow},
        {"sunken outer bottom", 35, 19, kWhite},
        {"sunken inner top", 35, 11, dark},
        {"sunken inner right", 38, 15, light},
        // Every other pixel of the focus frame, from its first corner.
        {"focus corner", 50, 10, inverted},
        {"focus skipped", 51, 10, kGrey},
        {"focus next", 52, 10, inverted},
        {"focus far corner", 59, 19, inverted},
        {"focus inside", 55, 15, kGrey},
        {"inverted", 71, 11, inverted},
        {"inverted right edge", 72, 11, kGrey},
    };
    ExpectPixels(cases);
    // BF_ADJUST leaves the rectangle inside the two borders.
    EXPECT_EQ(raised.left, 12);
    EXPECT_EQ(raised.top, 12);
    EXPECT_EQ(raised.right, 18);
    EXPECT_EQ(raised.bottom, 18);
    // A second focus rectangle takes the first away.
    ASSERT_EQ(DrawFocusRect(dc_, &focus), TRUE);
    EXPECT_EQ(Pixel(50, 10), kGrey);
    EXPECT_EQ(Pixel(59, 19), kGrey);
}

TEST_F(GdiTest, PalettesAreKeptAndChangeNoColour) {
    struct {
        WORD version, count;
        PALETTEENTRY entries[3];
    } palette = {0x300, 3, {{255, 0, 0, 0}, {0, 255, 0, 0}, {0, 0, 255, 0}}};
    const HPALETTE made = CreatePalette(reinterpret_cast<const LOGPALETTE*>(&palette));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(SelectPalette(dc_, made, FALSE), GetStockObject(DEFAULT_PALETTE));
    EXPECT_EQ(RealizePalette(dc_), 3u);
    EXPECT_EQ(GetNearestColor(dc_, RGB(1, 2, 3)), RGB(1, 2, 3));
    EXPECT_EQ(SelectObject(dc_, made), nullptr);  // palettes go through SelectPalette only
    EXPECT_EQ(DeleteObject(made), FALSE);
    EXPECT_EQ(SelectPalette(dc_, static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), FALSE),
              made);
    EXPECT_EQ(DeleteObject(made), TRUE);
}

TEST_F(GdiTest, TextAlignmentPlacesTheCell) {
    SetBkColor(dc_, kWhite);
    SIZE extent{};
    ASSERT_EQ(GetTextExtentPoint32A(dc_, "Hello", 5, &extent), TRUE);
    TEXTMETRICA metrics{};
    ASSERT_EQ(GetTextMetricsA(dc_, &metrics), TRUE);
    EXPECT_EQ(SetTextAlign(dc_, TA_CENTER | TA_BASELINE), TA_LEFT | TA_TOP);
    ASSERT_EQ(TextOutA(dc_, 100, 100, "Hello", 5), TRUE);
    // Centred on x, its baseline on y: the cell starts half the width left, the ascent up.
    EXPECT_EQ(PixelsOf(image_, image_.rect(), kWhite),
              QRect(100 - extent.cx / 2, 100 - metrics.tmAscent, extent.cx, extent.cy));
}

TEST_F(GdiTest, StretchBltRepeatsEachPixel) {
    const HDC memory = CreateCompatibleDC(nullptr);
    const HBITMAP bitmap = CreateCompatibleBitmap(dc_, 2, 1);
    const HGDIOBJ first = SelectObject(memory, bitmap);
    SetPixel(memory, 0, 0, kRed);
    SetPixel(memory, 1, 0, kBlue);
    ASSERT_EQ(StretchBlt(dc_, 60, 30, 4, 2, memory, 0, 0, 2, 1, SRCCOPY), TRUE);
    const std::vector<PixelCase> cases = {
        {"red", 60, 30, kRed},   {"red", 61, 31, kRed},   {"blue", 62, 30, kBlue},
        {"blue", 63, 31, kBlue}, {"past", 64, 30, kGrey}, {"below", 60, 32, kGrey},
    };
    ExpectPixels(cases);
    SelectObject(memory, first);
    DeleteObject(bitmap);
    DeleteDC(memory);
}

TEST_F(GdiTest, TransparentBltLeavesTheKeyColourOut) {
    // A 4 x 1 picture: red, the key colour 0x808000, blue, the key again; stretched to 8 x 2.
    const HDC memory = CreateCompatibleDC(nullptr);
    const HBITMAP bitmap = CreateCompatibleBitmap(dc_, 4, 1);
    const HGDIOBJ first = SelectObject(memory, bitmap);
    const COLORREF key = RGB(0x00, 0x80, 0x80);  // 0x808000 as a COLORREF
    SetPixel(memory, 0, 0, kRed);
    SetPixel(memory, 1, 0, key);
    SetPixel(memory, 2, 0, kBlue);
    SetPixel(memory, 3, 0, key);
    ASSERT_EQ(TransparentBlt(dc_, 20, 20, 8, 2, memory, 0, 0, 4, 1, key), TRUE);
    const std::vector<PixelCase> cases = {
        {"red", 20, 20, kRed},  {"red doubled", 21, 21, kRed}, {"key", 22, 20, kGrey},
        {"key", 23, 21, kGrey}, {"blue", 24, 20, kBlue},       {"blue", 25, 21, kBlue},
        {"key", 26, 20, kGrey}, {"key", 27, 21, kGrey},        {"past", 28, 20, kGrey},
    };
    ExpectPixels(cases);
    SelectObject(memory, first);
    DeleteObject(bitmap);
    DeleteDC(memory);
}

TEST_F(GdiTest, TransparentTextLeavesTheBackgroundOutsideTheGlyphs) {
    SetTextColor(dc_, kBlack);
    EXPECT_EQ(SetBkMode(dc_, TRANSPARENT), OPAQUE);
    SIZE extent{};
    ASSERT_EQ(GetTextExtentPoint32A(dc_, "Hello", 5, &extent), TRUE);
    ASSERT_EQ(TextOutA(dc_, 20, 30, "Hello", 5), TRUE);
    // Only glyph pixels changed: black ones inside the text's cell, grey everywhere else.
    const QRect cell(20, 30, extent.cx, extent.cy);
    EXPECT_EQ(PixelsOf(image_, image_.rect(), kBlack) & cell,
              PixelsOf(image_, image_.rect(), kBlack));
    EXPECT_FALSE(PixelsOf(image_, cell, kBlack).isEmpty());
    int other = 0;
    for (int y = 0; y < 150; ++y)
        for (int x = 0; x < 200; ++x)
            other += Pixel(x, y) != kGrey && Pixel(x, y) != kBlack;
    EXPECT_EQ(other, 0);
    // Opaque, the same text fills its whole cell with the background colour first.
    SetBkMode(dc_, OPAQUE);
    SetBkColor(dc_, kWhite);
    ASSERT_EQ(TextOutA(dc_, 20, 80, "Hello", 5), TRUE);
    EXPECT_EQ(Pixel(20, 80), kWhite);
    EXPECT_EQ(Pixel(20 + extent.cx - 1, 80 + extent.cy - 1), kWhite);
    EXPECT_EQ(Pixel(20 + extent.cx, 80), kGrey);
    EXPECT_EQ(Pixel(20, 80 + extent.cy), kGrey);
}

TEST_F(GdiTest, DrawTextCentresALineInItsRectangle) {
    SetBkColor(dc_, kWhite);  // opaque: the text's cell shows where it went
    SIZE extent{};
    ASSERT_EQ(GetTextExtentPoint32A(dc_, "Touch", 5, &extent), TRUE);
    TEXTMETRICA metrics{};
    ASSERT_EQ(GetTextMetricsA(dc_, &metrics), TRUE);
    EXPECT_EQ(extent.cy, metrics.tmHeight);
    RECT box{10, 20, 190, 120};
    const int height = DrawTextA(dc_, "Touch", -1, &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    const int left = 10 + (180 - extent.cx) / 2;
    const int top = 20 + (100 - extent.cy) / 2;
    EXPECT_EQ(height, top - 20 + extent.cy);
    EXPECT_EQ(PixelsOf(image_, image_.rect(), kWhite), QRect(left, top, extent.cx, extent.cy));
    // DT_CALCRECT measures without drawing; '&' marks a prefix and takes no room.
    RECT measured{0, 0, 0, 0};
    EXPECT_EQ(DrawTextA(dc_, "&Touch", -1, &measured, DT_CALCRECT | DT_SINGLELINE), extent.cy);
    EXPECT_EQ(measured.right, extent.cx);
    EXPECT_EQ(measured.bottom, extent.cy);
    // Two words in a box that holds one of them a line: broken into two lines.
    RECT narrow{0, 0, extent.cx + 5, 0};
    EXPECT_EQ(DrawTextA(dc_, "Touch Touch", -1, &narrow, DT_CALCRECT | DT_WORDBREAK),
              2 * extent.cy);
    EXPECT_EQ(narrow.right, extent.cx);
    EXPECT_EQ(narrow.bottom, 2 * extent.cy);
}

TEST_F(GdiTest, TextMetricsOfA400PixelArial) {
    // "Arial" is drawn with the machine's sans-serif font, DejaVu Sans: 2048 units to the em,
    // ascender 1901, descender 483, no line gap, average width 1038. At 400 pixels to the em,
    // rounded to whole pixels: the ascent 1901 * 400 / 2048 = 371.3, the descent 94.3.
    const HFONT font =
        CreateFont(-400, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                   CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, VARIABLE_PITCH | FF_SWISS, "Arial");
    SelectObject(dc_, font);
    TEXTMETRICA metrics{};
    ASSERT_EQ(GetTextMetrics(dc_, &metrics), TRUE);
    EXPECT_EQ(metrics.tmAscent, 371);
    EXPECT_EQ(metrics.tmDescent, 94);
    EXPECT_EQ(metrics.tmHeight, 465);
    EXPECT_EQ(metrics.tmInternalLeading, 65);  // the cell less the 400-pixel character height
    EXPECT_EQ(metrics.tmExternalLeading, 0);
    EXPECT_EQ(metrics.tmAveCharWidth, 203);  // 1038 * 400 / 2048 = 202.7
    EXPECT_EQ(metrics.tmWeight, FW_NORMAL);
    EXPECT_EQ(metrics.tmPitchAndFamily & TMPF_FIXED_PITCH, TMPF_FIXED_PITCH);  // variable
}

TEST_F(GdiTest, SystemColoursByFlavourAndFromTheUsersStore) {
    struct Case {
        const char* name;
        int index;
        COLORREF windows2000;
        COLORREF windows98;
    };
    const Case cases[] = {
        {"window", COLOR_WINDOW, RGB(255, 255, 255), RGB(255, 255, 255)},
        {"window text", COLOR_WINDOWTEXT, RGB(0, 0, 0), RGB(0, 0, 0)},
        {"active caption", COLOR_ACTIVECAPTION, RGB(10, 36, 106), RGB(0, 0, 128)},
        {"button face", COLOR_BTNFACE, RGB(212, 208, 200), RGB(192, 192, 192)},
        {"desktop", COLOR_BACKGROUND, RGB(58, 110, 165), RGB(0, 128, 128)},
        {"no such index", 40, 0, 0},
    };
    testing::TestMachine machine98(testing::TestMachine::Storage::kMemory, Flavour::kWin98);
    const std::unique_ptr<Process> process98 = machine98.UserProcess();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GetSysColor(c.index), c.windows2000);
        ProcessScope scope(*process98);
        EXPECT_EQ(GetSysColor(c.index), c.windows98);
    }
    EXPECT_EQ(GetSysColorBrush(40), nullptr);

    // The user's own active caption colour; a malformed value leaves the default.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Control Panel\\Colors", 0, nullptr, 0,
                             KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const char caption[] = "128 0 64";
    const char bad[] = "12 three";
    RegSetValueEx(key, "ActiveTitle", 0, REG_SZ, reinterpret_cast<const BYTE*>(caption),
                  sizeof caption);
    RegSetValueEx(key, "Window", 0, REG_SZ, reinterpret_cast<const BYTE*>(bad), sizeof bad);
    RegCloseKey(key);
    EXPECT_EQ(GetSysColor(COLOR_ACTIVECAPTION), RGB(128, 0, 64));
    EXPECT_EQ(GetSysColor(COLOR_WINDOW), RGB(255, 255, 255));
    // The system colour brush draws in the colour of the moment, and is never deleted.
    const HBRUSH caption_brush = GetSysColorBrush(COLOR_ACTIVECAPTION);
    const RECT spot{0, 0, 1, 1};
    FillRect(dc_, &spot, caption_brush);
    EXPECT_EQ(Pixel(0, 0), RGB(128, 0, 64));
    EXPECT_EQ(DeleteObject(caption_brush), FALSE);
    EXPECT_EQ(GetSysColorBrush(COLOR_ACTIVECAPTION), caption_brush);
}

TEST_F(GdiTest, DrawingUsesTheColoursReadBeforeUntilTheyAreReadAgain) {
    // Drawing reads the process's table of colours, not the store (which it must not wait on
    // under its locks): a change in the store shows once the colours are read again.
    const RECT spot{0, 0, 1, 1};
    const auto caption = reinterpret_cast<HBRUSH>(COLOR_ACTIVECAPTION + 1);
    FillRect(dc_, &spot, caption);
    EXPECT_EQ(Pixel(0, 0), RGB(10, 36, 106));
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Control Panel\\Colors", 0, nullptr, 0,
                             KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const char value[] = "1 2 3";
    RegSetValueEx(key, "ActiveTitle", 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                  sizeof value);
    RegCloseKey(key);
    FillRect(dc_, &spot, caption);
    EXPECT_EQ(Pixel(0, 0), RGB(10, 36, 106));
    ui::ReloadSystemColours();
    FillRect(dc_, &spot, caption);
    EXPECT_EQ(Pixel(0, 0), RGB(1, 2, 3));
}

TEST_F(GdiTest, ReleaseReportsTheTouchedPartOfTheImage) {
    // A child window's context: its (0, 0) at (30, 40) of the image, drawing clipped to the
    // child's 50 x 40 pixels.
    const HDC child = Target({30, 40}, {30, 40, 80, 80});
    SetPixel(child, 5, 6, kRed);
    const RECT fill{10, 10, 20, 15};
    FillRect(child, &fill, CreateSolidBrush(kBlue));
    const RECT beyond{45, 35, 70, 60};  // partly outside the child
    FillRect(child, &beyond, CreateSolidBrush(kBlue));
    EXPECT_EQ(Pixel(35, 46), kRed);
    EXPECT_EQ(Pixel(79, 79), kBlue);
    EXPECT_EQ(Pixel(80, 79), kGrey);
    ASSERT_TRUE(ui::ReleaseTargetDC(child));
    EXPECT_FALSE(ui::ReleaseTargetDC(child));
    ASSERT_EQ(released_.size(), 1u);
    // From the pixel at (35, 46) to the clip's right and bottom ends.
    EXPECT_EQ(released_[0].left, 35);
    EXPECT_EQ(released_[0].top, 46);
    EXPECT_EQ(released_[0].right, 80);
    EXPECT_EQ(released_[0].bottom, 80);
    // A context that drew nothing reports an empty rectangle.
    ASSERT_TRUE(ui::ReleaseTargetDC(Target({0, 0}, {0, 0, 10, 10})));
    ASSERT_EQ(released_.size(), 2u);
    EXPECT_EQ(released_[1].right - released_[1].left, 0);
}

TEST_F(GdiTest, ViewportOriginAndSavedStates) {
    EXPECT_EQ(SetViewportOrgEx(dc_, 50, 60, nullptr), TRUE);
    EXPECT_EQ(SaveDC(dc_), 1);
    SetTextColor(dc_, kRed);
    POINT previous{};
    EXPECT_EQ(SetViewportOrgEx(dc_, 0, 0, &previous), TRUE);
    EXPECT_EQ(previous.x, 50);
    EXPECT_EQ(RestoreDC(dc_, 1), TRUE);
    EXPECT_EQ(GetTextColor(dc_), kBlack);
    EXPECT_EQ(RestoreDC(dc_, 1), FALSE);  // used up
    SetPixel(dc_, 1, 2, kBlue);
    EXPECT_EQ(Pixel(51, 62), kBlue);
}

TEST_F(GdiTest, SystemIconsAreDrawnThroughTheirTransparency) {
    const HICON error = LoadIcon(nullptr, IDI_ERROR);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(LoadIcon(nullptr, IDI_HAND), error);
    EXPECT_NE(LoadIcon(nullptr, IDI_WARNING), error);
    ASSERT_EQ(DrawIcon(dc_, 100, 50, error), TRUE);
    EXPECT_EQ(Pixel(100, 50), kGrey);  // the corner is transparent
    EXPECT_EQ(Pixel(105, 66), kRed);   // the disc, left of its white cross
    ICONINFO info{};
    ASSERT_EQ(GetIconInfo(error, &info), TRUE);
    EXPECT_EQ(info.fIcon, TRUE);
    EXPECT_EQ(info.xHotspot, 16u);
    BITMAP colour{};
    ASSERT_EQ(GetObject(info.hbmColor, sizeof colour, &colour), static_cast<int>(sizeof colour));
    EXPECT_EQ(colour.bmWidth, 32);
    EXPECT_EQ(DeleteObject(info.hbmColor), TRUE);
    EXPECT_EQ(DeleteObject(info.hbmMask), TRUE);
    // Shared: DestroyIcon leaves it; a made icon goes.
    EXPECT_EQ(DestroyIcon(error), TRUE);
    EXPECT_FALSE(ui::IconImage(error).isNull());
    QImage picture(4, 4, QImage::Format_ARGB32_Premultiplied);
    picture.fill(QColor(0, 0, 255));
    const HICON made = ui::MakeIcon(picture, {0, 0});
    ASSERT_EQ(DrawIconEx(dc_, 0, 0, made, 8, 8, 0, nullptr, DI_NORMAL), TRUE);
    EXPECT_EQ(Pixel(7, 7), kBlue);
    EXPECT_EQ(Pixel(8, 7), kGrey);
    EXPECT_EQ(DestroyIcon(made), TRUE);
    EXPECT_EQ(DestroyIcon(made), FALSE);
}

}  // namespace
}  // namespace win
