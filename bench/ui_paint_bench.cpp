// A full-screen repaint through the drawing calls, as a calibration window paints: the window
// colour over 1920 x 1080 pixels, 25 targets (two circles and two lines each) and three lines
// of text, into a window's image through a context made per frame as BeginPaint makes one.
// The floor, measured in the same run, is one plain fill of the whole image with Qt's painter.
//
// Counters: ms_per_frame, floor_ms_per_frame and of_floor (the frame's time over the floor's).
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <chrono>
#include <cstdlib>
#include <mutex>

#include "platform/ui/gdi.h"
#include "platform/ui/paint_target.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// Text needs Qt's application object; the bench makes one, offscreen unless told otherwise.
void EnsureApplication() {
    static int argc = 1;
    static char name[] = "qvx_bench";
    static char* argv[] = {name, nullptr};
    if (QGuiApplication::instance() != nullptr) return;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static auto* application = new QGuiApplication(argc, argv);
    (void)application;
}

void PaintFrame(QImage& image, std::mutex& lock, HPEN wide, HPEN thin) {
    win::ui::PaintTarget target;
    target.image = &image;
    target.image_lock = &lock;
    target.clip = {0, 0, kWidth, kHeight};
    const HDC dc = win::ui::CreateTargetDC(std::move(target));
    const RECT all{0, 0, kWidth, kHeight};
    win::FillRect(dc, &all, reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));
    win::SelectObject(dc, win::GetStockObject(NULL_BRUSH));
    const int r = kHeight / 32;
    for (int row = 0; row < 5; ++row)
        for (int column = 0; column < 5; ++column) {
            const int x = kWidth * (2 * column + 1) / 10;
            const int y = kHeight * (2 * row + 1) / 10;
            win::SelectObject(dc, wide);
            win::Ellipse(dc, x - r, y - r, x + r, y + r);
            win::SelectObject(dc, thin);
            win::Ellipse(dc, x - 2 * r / 3, y - 2 * r / 3, x + 2 * r / 3, y + 2 * r / 3);
            win::MoveToEx(dc, x - r, y - r, nullptr);
            win::LineTo(dc, x + r, y + r);
            win::MoveToEx(dc, x + r, y - r, nullptr);
            win::LineTo(dc, x - r, y + r);
        }
    win::SetBkMode(dc, TRANSPARENT);
    const char* lines[] = {"Touch the centre of the target.", "Hold until it moves.",
                           "Press Esc to cancel."};
    RECT line{0, kHeight / 2 - 60, kWidth, kHeight / 2 - 30};
    for (const char* text : lines) {
        win::DrawTextA(dc, text, -1, &line, DT_CENTER | DT_SINGLELINE);
        line.top += 30;
        line.bottom += 30;
    }
    win::ui::ReleaseTargetDC(dc);
}

void BM_FullScreenCalibrationRepaint(benchmark::State& state) {
    EnsureApplication();
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    std::mutex lock;
    const HPEN wide = win::CreatePen(PS_SOLID, 3, RGB(10, 36, 106));
    const HPEN thin = win::CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
    PaintFrame(image, lock, wide, thin);  // fonts and stock objects made outside the timing
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    for (auto _ : state) {
        PaintFrame(image, lock, wide, thin);
        benchmark::DoNotOptimize(image.constBits());
    }
    const double frame_ms =
        std::chrono::duration<double, std::milli>(Clock::now() - start).count() /
        static_cast<double>(state.iterations());
    // The floor: as many plain fills of the whole image.
    const Clock::time_point floor_start = Clock::now();
    for (benchmark::IterationCount i = 0; i < state.iterations(); ++i) {
        QPainter painter(&image);
        painter.fillRect(image.rect(), QColor(255, 255, 255));
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    const double floor_ms =
        std::chrono::duration<double, std::milli>(Clock::now() - floor_start).count() /
        static_cast<double>(state.iterations());
    state.counters["ms_per_frame"] = frame_ms;
    state.counters["floor_ms_per_frame"] = floor_ms;
    state.counters["of_floor"] = floor_ms > 0 ? frame_ms / floor_ms : 0;
    win::DeleteObject(wide);
    win::DeleteObject(thin);
}
BENCHMARK(BM_FullScreenCalibrationRepaint)->Unit(benchmark::kMillisecond);

}  // namespace
