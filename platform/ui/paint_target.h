// The pixels a device context draws into: a window's image (its client area or the whole
// window), a memory bitmap, or the screen. The window layer hands these to the drawing layer
// (BeginPaint, GetDC) and hears back when drawing on a window ended, to present the pixels.
#pragma once

#include <QImage>
#include <functional>
#include <mutex>

#include "platform/ui/ui_types.h"

namespace win::ui {

struct PaintTarget {
    QImage* image = nullptr;           // ARGB32 premultiplied; the owner keeps it alive
    std::mutex* image_lock = nullptr;  // held while drawing (the surface reads the image too)
    POINT origin{};                    // where the context's (0, 0) lies in the image
    RECT clip{};                       // what may be drawn, in the image's coordinates
    // Called once when the context is released (EndPaint, ReleaseDC) with the part of the image
    // that drawing touched; may be empty.
    std::function<void(const RECT& touched)> released;
};

// The drawing layer's side: a device context over a target (BeginPaint and GetDC make theirs
// here), and its end, which calls target.released. ReleaseTargetDC is false for a context that
// is not one of these.
HDC CreateTargetDC(PaintTarget target);
bool ReleaseTargetDC(HDC dc);

}  // namespace win::ui
