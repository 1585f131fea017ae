// Top-level windows as Qt widgets: every change a window's thread makes is queued to the GUI
// thread, and the widgets hand the user's input straight to the window layer's input.
#include "platform/ui/qt_surface.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QWindow>
#include <atomic>
#include <map>

#include "platform/ui/messages.h"
#include "platform/ui/qt_gui_thread.h"
#include "platform/ui/window_api.h"

namespace win::ui {

// A factory's widgets by window: GUI thread only.
class SurfaceRegistry {
  public:
    std::map<HWND, QPointer<SurfaceWidget>> by_window;
    // CloseAll ran (the program's end): tasks of surfaces queued before or after make no widget
    // and change none.
    bool closed = false;

    SurfaceWidget* Find(HWND window) const {
        auto found = by_window.find(window);
        return found == by_window.end() ? nullptr : found->second.data();
    }
};

// What a surface (any thread) and its widget (GUI thread) share.
class SurfaceLink {
  public:
    SurfaceLink(std::shared_ptr<SurfaceInput> input, std::shared_ptr<SurfaceRegistry> registry,
                HWND window)
        : input(std::move(input)), registry(std::move(registry)), window(window) {}
    // Kept alive here: the widget may hand on input after the surface and even its process
    // went (the process's entry then does nothing).
    const std::shared_ptr<SurfaceInput> input;
    const std::shared_ptr<SurfaceRegistry> registry;
    const HWND window;
    // The surface went (or the factory closed its widgets): the widget hands on no more input.
    std::atomic<bool> detached{false};
    QPointer<SurfaceWidget> widget;  // GUI thread only; null until made, and once deleted
};

namespace {

// The system cursors by the numbers their handles carry (the IDC_ resource numbers).
struct CursorShapeEntry {
    std::uintptr_t number;
    Qt::CursorShape shape;
};
constexpr CursorShapeEntry kSystemCursors[] = {
    {32512, Qt::ArrowCursor},         // IDC_ARROW
    {32513, Qt::IBeamCursor},         // IDC_IBEAM
    {32514, Qt::WaitCursor},          // IDC_WAIT
    {32515, Qt::CrossCursor},         // IDC_CROSS
    {32516, Qt::UpArrowCursor},       // IDC_UPARROW
    {32642, Qt::SizeFDiagCursor},     // IDC_SIZENWSE
    {32643, Qt::SizeBDiagCursor},     // IDC_SIZENESW
    {32644, Qt::SizeHorCursor},       // IDC_SIZEWE
    {32645, Qt::SizeVerCursor},       // IDC_SIZENS
    {32646, Qt::SizeAllCursor},       // IDC_SIZEALL
    {32648, Qt::ForbiddenCursor},     // IDC_NO
    {32649, Qt::PointingHandCursor},  // IDC_HAND
    {32650, Qt::BusyCursor},          // IDC_APPSTARTING
    {32651, Qt::WhatsThisCursor},     // IDC_HELP
};

// Qt keys whose virtual key is not their own value (letters and digits are: Qt::Key_A is 'A').
struct VirtualKeyEntry {
    int qt_key;
    WPARAM virtual_key;
};
constexpr VirtualKeyEntry kVirtualKeys[] = {
    {Qt::Key_Backspace, VK_BACK},  {Qt::Key_Tab, VK_TAB},      {Qt::Key_Backtab, VK_TAB},
    {Qt::Key_Return, VK_RETURN},   {Qt::Key_Enter, VK_RETURN}, {Qt::Key_Shift, VK_SHIFT},
    {Qt::Key_Control, VK_CONTROL}, {Qt::Key_Alt, 0x12},                                 // VK_MENU
    {Qt::Key_Escape, VK_ESCAPE},   {Qt::Key_Space, VK_SPACE},  {Qt::Key_PageUp, 0x21},  // VK_PRIOR
    {Qt::Key_PageDown, 0x22},                                                           // VK_NEXT
    {Qt::Key_End, 0x23},           {Qt::Key_Home, 0x24},       {Qt::Key_Left, VK_LEFT},
    {Qt::Key_Up, VK_UP},           {Qt::Key_Right, VK_RIGHT},  {Qt::Key_Down, VK_DOWN},
    {Qt::Key_Insert, 0x2D},        {Qt::Key_Delete, 0x2E},
};

// Screen pixels of the display model are measured from the primary screen's top-left corner.
QPoint DesktopOrigin() {
    QScreen* primary = QGuiApplication::primaryScreen();
    return primary == nullptr ? QPoint() : primary->geometry().topLeft();
}

// A pop-up window without a caption has no frame: Qt shows its whole window rectangle. Every
// other top-level window has its caption and frame from the window manager around its client
// rectangle.
bool Frameless(const SurfaceState& state) {
    return (state.style & WS_POPUP) != 0 && (state.style & WS_CAPTION) != WS_CAPTION;
}

Qt::WindowFlags FlagsFor(const SurfaceState& state) {
    Qt::WindowFlags flags = (state.ex_style & WS_EX_TOOLWINDOW) != 0 ? Qt::Tool : Qt::Window;
    if (Frameless(state)) {
        flags |= Qt::FramelessWindowHint;
    } else {
        // Only the title bar's buttons that the window's style asks for.
        flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        if ((state.style & WS_SYSMENU) != 0)
            flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        if ((state.style & WS_MINIMIZEBOX) != 0) flags |= Qt::WindowMinimizeButtonHint;
        if ((state.style & WS_MAXIMIZEBOX) != 0) flags |= Qt::WindowMaximizeButtonHint;
    }
    if (state.topmost) flags |= Qt::WindowStaysOnTopHint;
    return flags;
}

QRect ToQRect(const RECT& rect) {
    return QRect(QPoint(rect.left, rect.top), QPoint(rect.right - 1, rect.bottom - 1));
}

// Until the window's pixels come: what its image holds before anything is painted.
QImage BlankBuffer(QSize size) {
    QImage buffer(size, QImage::Format_ARGB32_Premultiplied);
    buffer.fill(QColor::fromRgba(kFaceColour));
    return buffer;
}

// A window's surface: its calls queue work for its widget on the GUI thread and return at once.
class QtSurface : public WindowSurface {
  public:
    explicit QtSurface(std::shared_ptr<SurfaceLink> link) : link_(std::move(link)) {}
    ~QtSurface() override {
        link_->detached.store(true);
        PostToGui([link = link_] {
            link->registry->by_window.erase(link->window);
            delete link->widget.data();
        });
    }

    void Update(const SurfaceState& state) override {
        PostToGui([link = link_, state] {
            if (link->widget && !link->registry->closed)
                link->widget->Apply(state, link->registry->Find(state.owner));
        });
    }

    void Present(const QImage& pixels, const RECT& dirty) override {
        QRect part = ToQRect(dirty).intersected(pixels.rect());
        if (part.isEmpty()) return;
        // A copy now: the window's thread paints its image again as soon as this returns.
        PostToGui(
            [link = link_, piece = pixels.copy(part), at = part.topLeft(), full = pixels.size()] {
                if (link->widget && !link->registry->closed)
                    link->widget->TakePixels(piece, at, full);
            });
    }

  private:
    std::shared_ptr<SurfaceLink> link_;
};

}  // namespace

Qt::CursorShape CursorShapeFor(HCURSOR cursor) {
    auto number = reinterpret_cast<std::uintptr_t>(cursor);
    for (const CursorShapeEntry& entry : kSystemCursors) {
        if (entry.number == number) return entry.shape;
    }
    // FIXME: picture cursors of a program's resources show as the arrow.
    return Qt::ArrowCursor;
}

WPARAM VirtualKeyFor(int qt_key) {
    if ((qt_key >= Qt::Key_A && qt_key <= Qt::Key_Z) ||
        (qt_key >= Qt::Key_0 && qt_key <= Qt::Key_9))
        return static_cast<WPARAM>(qt_key);
    if (qt_key >= Qt::Key_F1 && qt_key <= Qt::Key_F12)
        return static_cast<WPARAM>(VK_F1 + (qt_key - Qt::Key_F1));
    for (const VirtualKeyEntry& entry : kVirtualKeys) {
        if (entry.qt_key == qt_key) return entry.virtual_key;
    }
    return 0;
}

SurfaceWidget::SurfaceWidget(std::shared_ptr<SurfaceLink> link, HWND window)
    : link_(std::move(link)), window_(window) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(true);  // moves without a button pressed are input too
    setFocusPolicy(Qt::StrongFocus);
}

SurfaceWidget::~SurfaceWidget() = default;

void SurfaceWidget::Apply(const SurfaceState& state, SurfaceWidget* owner) {
    const bool frameless = Frameless(state);
    const QRect window_rect = ToQRect(state.window_rect);
    const QRect shown = frameless ? window_rect : ToQRect(state.client_rect);
    client_offset_ = shown.topLeft() - window_rect.topLeft();
    screen_origin_ = shown.topLeft();
    if (buffer_.size() != window_rect.size() && !window_rect.isEmpty()) {
        QImage next = BlankBuffer(window_rect.size());
        QPainter(&next).drawImage(0, 0, buffer_);
        buffer_ = next;
    }

    Qt::WindowFlags flags = FlagsFor(state);
    if (!shown_once_ || flags != flags_) {
        setWindowFlags(flags);  // hides a shown widget; shown again below
        flags_ = flags;
    }
    setWindowTitle(QString::fromUtf8(state.title));
    // The window layer decides the window's size: the user cannot resize it under the layer.
    const QSize size(std::max(shown.width(), 1), std::max(shown.height(), 1));
    setFixedSize(size);
    setGeometry(QRect(DesktopOrigin() + shown.topLeft(), size));
    setEnabled(state.enabled);
    setCursor(QCursor(CursorShapeFor(state.cursor)));
    if (state.visible) {
        if (isHidden()) show();
        shown_once_ = true;
        // An owned window stays above its owner (the window manager's transient window).
        if (owner != nullptr && windowHandle() != nullptr && owner->windowHandle() != nullptr)
            windowHandle()->setTransientParent(owner->windowHandle());
    } else if (!isHidden()) {
        hide();
    }
    update();
}

void SurfaceWidget::TakePixels(const QImage& piece, QPoint at, QSize full) {
    if (buffer_.size() != full) {
        QImage next = BlankBuffer(full);
        QPainter(&next).drawImage(0, 0, buffer_);
        buffer_ = next;
    }
    QPainter painter(&buffer_);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(at, piece);
    painter.end();
    update(QRect(at - client_offset_, piece.size()));
}

void SurfaceWidget::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    for (const QRect& part : event->region()) {
        painter.fillRect(part, QColor::fromRgba(kFaceColour));  // beyond the window's pixels
        painter.drawImage(part, buffer_, part.translated(client_offset_));
    }
}

void SurfaceWidget::SendMouse(MouseAction action, QMouseEvent* event) {
    event->accept();
    if (link_->detached.load()) return;
    MouseInput input;
    input.action = action;
    // The point in the window layer's screen pixels, from where the layer placed the window (not
    // from where the window manager may have moved it since), so that client coordinates hold.
    QPoint screen = screen_origin_ + event->position().toPoint();
    input.screen = POINT{screen.x(), screen.y()};
    input.window = window_;
    link_->input->Mouse(input);
}

void SurfaceWidget::mousePressEvent(QMouseEvent* event) {
    switch (event->button()) {
        case Qt::LeftButton:
            return SendMouse(MouseAction::kLeftDown, event);
        case Qt::RightButton:
            return SendMouse(MouseAction::kRightDown, event);
        case Qt::MiddleButton:
            return SendMouse(MouseAction::kMiddleDown, event);
        default:
            event->ignore();
    }
}

// Qt's double click is the second press; the window layer makes double clicks itself.
void SurfaceWidget::mouseDoubleClickEvent(QMouseEvent* event) {
    mousePressEvent(event);
}

void SurfaceWidget::mouseReleaseEvent(QMouseEvent* event) {
    switch (event->button()) {
        case Qt::LeftButton:
            return SendMouse(MouseAction::kLeftUp, event);
        case Qt::RightButton:
            return SendMouse(MouseAction::kRightUp, event);
        case Qt::MiddleButton:
            return SendMouse(MouseAction::kMiddleUp, event);
        default:
            event->ignore();
    }
}

void SurfaceWidget::mouseMoveEvent(QMouseEvent* event) {
    SendMouse(MouseAction::kMove, event);
}

void SurfaceWidget::SendKey(QKeyEvent* event, bool down) {
    event->accept();
    // A held key repeats its key-down alone, as on the platform; Qt adds a release to each.
    if (!down && event->isAutoRepeat()) return;
    if (link_->detached.load()) return;
    KeyInput input;
    input.virtual_key = VirtualKeyFor(event->key());
    input.down = down;
    const QString text = event->text();
    if (down && text.size() == 1 && text.at(0).unicode() < 0x100)
        input.character = static_cast<char>(text.at(0).unicode());
    if (input.virtual_key == 0 && input.character == 0) return;
    input.window = window_;
    link_->input->Key(input);
}

void SurfaceWidget::keyPressEvent(QKeyEvent* event) {
    SendKey(event, true);
}

void SurfaceWidget::keyReleaseEvent(QKeyEvent* event) {
    SendKey(event, false);
}

// The close button asks the window; the window layer closes it (or not) and its surface goes.
void SurfaceWidget::closeEvent(QCloseEvent* event) {
    event->ignore();
    if (!link_->detached.load()) link_->input->CloseRequested(window_);
}

QtSurfaceFactory::QtSurfaceFactory() : widgets_(std::make_shared<SurfaceRegistry>()) {}

QtSurfaceFactory::~QtSurfaceFactory() = default;

std::unique_ptr<WindowSurface> QtSurfaceFactory::Create(const SurfaceState& state,
                                                        std::shared_ptr<SurfaceInput> input) {
    auto link = std::make_shared<SurfaceLink>(std::move(input), widgets_, state.window);
    PostToGui([link, state] {
        if (link->detached.load() || link->registry->closed) return;
        auto* widget = new SurfaceWidget(link, state.window);
        link->widget = widget;
        link->registry->by_window[state.window] = widget;
        widget->Apply(state, link->registry->Find(state.owner));
    });
    return std::make_unique<QtSurface>(std::move(link));
}

bool QtSurfaceFactory::GetPointer(POINT* screen) {
    QPoint at;
    if (!RunOnGuiAndWait([&at] { at = QCursor::pos() - DesktopOrigin(); })) return false;
    *screen = POINT{at.x(), at.y()};
    return true;
}

bool QtSurfaceFactory::SetPointer(POINT screen) {
    return RunOnGuiAndWait(
        [screen] { QCursor::setPos(DesktopOrigin() + QPoint(screen.x, screen.y)); });
}

SurfaceWidget* QtSurfaceFactory::WidgetOf(HWND window) const {
    return widgets_->Find(window);
}

void QtSurfaceFactory::CloseAll() {
    widgets_->closed = true;
    for (auto& [window, widget] : widgets_->by_window) {
        if (widget) {
            widget->link_->detached.store(true);
            delete widget.data();
        }
    }
    widgets_->by_window.clear();
}

}  // namespace win::ui
