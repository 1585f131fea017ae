// Top-level windows shown as Qt windows: one top-level widget per window, made and changed on the
// GUI thread, showing the window's pixels and handing the user's mouse, keys and close requests
// back to the window layer; and the real pointer through Qt's cursor.
//
// Screen pixels of the display model are Qt's global coordinates measured from the primary
// screen's top-left corner (the model's primary monitor always starts at 0,0).
#pragma once

#include <QCursor>
#include <QImage>
#include <QWidget>
#include <memory>

#include "platform/ui/surface.h"

namespace win::ui {

// The Qt cursor shape for a window's cursor: the system cursors by their numbers (arrow, I-beam,
// hourglass, cross, up arrow, the sizing arrows, "no", the arrow with hourglass, hand, help).
// A null cursor, and any other (a picture cursor of a program's resources), show the arrow.
Qt::CursorShape CursorShapeFor(HCURSOR cursor);

// The virtual key for a Qt key (0 for a key that programs here never see).
WPARAM VirtualKeyFor(int qt_key);

class SurfaceLink;      // qt_surface.cpp: what a surface and its widget share across threads
class SurfaceRegistry;  // qt_surface.cpp: a factory's widgets by window

// The widget of one top-level window; lives on the GUI thread only. Tests reach it through
// QtSurfaceFactory::WidgetOf to send it Qt events and grab its pixels.
class SurfaceWidget : public QWidget {
  public:
    SurfaceWidget(std::shared_ptr<SurfaceLink> link, HWND window);
    ~SurfaceWidget() override;

    HWND window() const { return window_; }
    // `owner`: the widget of the window's owner, if it has one.
    void Apply(const SurfaceState& state, SurfaceWidget* owner);
    // Copies `piece` into the buffer at `at` (window image coordinates); the buffer takes the
    // window image's size `full` first.
    void TakePixels(const QImage& piece, QPoint at, QSize full);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    friend class QtSurfaceFactory;
    void SendMouse(MouseAction action, QMouseEvent* event);
    void SendKey(QKeyEvent* event, bool down);

    std::shared_ptr<SurfaceLink> link_;
    HWND window_;
    QImage buffer_;            // the whole window rectangle, as last presented
    QPoint client_offset_;     // where the widget's (0,0) lies in buffer_
    QPoint screen_origin_;     // where the layer placed the widget's (0,0), screen pixels
    Qt::WindowFlags flags_{};  // as last applied
    bool shown_once_ = false;
};

// Makes a QtSurface for each top-level window a process shows. Its calls come from any thread;
// it needs a running Qt application (RunGuiProgram makes one).
class QtSurfaceFactory : public SurfaceFactory {
  public:
    QtSurfaceFactory();
    ~QtSurfaceFactory() override;

    std::unique_ptr<WindowSurface> Create(const SurfaceState& state,
                                          std::shared_ptr<SurfaceInput> input) override;
    bool GetPointer(POINT* screen) override;
    bool SetPointer(POINT screen) override;

    // GUI thread only. The widget of a window (nullptr: none yet, or gone).
    SurfaceWidget* WidgetOf(HWND window) const;
    // GUI thread only. Closes every widget still shown (the program's end, before the Qt
    // application goes); later calls of their surfaces do nothing.
    void CloseAll();

  private:
    std::shared_ptr<SurfaceRegistry> widgets_;
};

}  // namespace win::ui
