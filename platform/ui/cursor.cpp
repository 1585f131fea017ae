// Cursors: the standard cursors drawn simply under their numbers, cursors read from files, each
// thread's cursor and display count, and the table of standard cursors.
#include "platform/ui/cursor.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/registry/registry_types.h"
#include "platform/ui/gdi.h"
#include "platform/ui/process_windows.h"
#include "platform/ui/window_api.h"
#include "platform/ui/window_system.h"
#include "platform/win32/files.h"
#include "platform/win32/last_error.h"
#include "platform/win32/process.h"
#include "platform/win32/registry_api.h"
#include "platform/win32/thread.h"

namespace win {
namespace {

constexpr int kCursorSize = 32;

// The standard cursors: their numbers and their names under HKCU\Control Panel\Cursors.
struct StandardCursor {
    WORD id;
    const char* setting;  // nullptr: not one SetSystemCursor replaces
};
constexpr StandardCursor kStandardCursors[] = {
    {32512, "Arrow"},    {32513, "IBeam"},       {32514, "Wait"},   {32515, "Crosshair"},
    {32516, "UpArrow"},  {32640, "Size"},        {32641, "Icon"},   {32642, "SizeNWSE"},
    {32643, "SizeNESW"}, {32644, "SizeWE"},      {32645, "SizeNS"}, {32646, "SizeAll"},
    {32648, "No"},       {32650, "AppStarting"}, {32651, nullptr},  // IDC_HELP
};

const StandardCursor* FindStandard(DWORD id) {
    for (const StandardCursor& entry : kStandardCursors)
        if (entry.id == id) return &entry;
    return nullptr;
}

HCURSOR HandleOf(WORD id) {
    return reinterpret_cast<HCURSOR>(static_cast<std::uintptr_t>(id));
}

// The arrow: black outline, white inside, its tip on the hot spot at (0, 0).
void DrawArrow(QPainter& painter) {
    const QPoint outline[] = {{0, 0}, {0, 16}, {4, 12}, {7, 19}, {9, 18}, {6, 11}, {11, 11}};
    painter.setPen(Qt::black);
    painter.setBrush(Qt::white);
    painter.drawPolygon(outline, 7);
}

// A double-headed arrow from `from` to `to`.
void DrawDoubleArrow(QPainter& painter, QPointF from, QPointF to) {
    painter.setPen(QPen(Qt::black, 2));
    painter.drawLine(from, to);
    const QPointF along = (to - from) / std::hypot(to.x() - from.x(), to.y() - from.y());
    const QPointF across(-along.y(), along.x());
    for (const auto& [tip, back] : {std::pair{to, -along}, std::pair{from, along}}) {
        const QPointF head[] = {tip, tip + back * 5 + across * 4, tip + back * 5 - across * 4};
        painter.setBrush(Qt::black);
        painter.drawPolygon(head, 3);
    }
}

// The system's picture of a standard cursor, and its hot spot.
QImage StandardImage(WORD id, POINT* hot_spot) {
    QImage image(kCursorSize, kCursorSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    *hot_spot = POINT{16, 16};
    switch (id) {
        case 32512:  // the arrow
            DrawArrow(painter);
            *hot_spot = POINT{0, 0};
            break;
        case 32513:  // the I-beam
            painter.setPen(QPen(Qt::black, 2));
            painter.drawLine(16, 6, 16, 26);
            painter.drawLine(12, 6, 20, 6);
            painter.drawLine(12, 26, 20, 26);
            break;
        case 32514:    // the hourglass
        case 32650: {  // the arrow with a small hourglass
            const bool small = id == 32650;
            if (small) {
                DrawArrow(painter);
                *hot_spot = POINT{0, 0};
            }
            const QRectF box = small ? QRectF(14, 14, 12, 16) : QRectF(8, 4, 16, 24);
            painter.setPen(Qt::black);
            painter.setBrush(Qt::white);
            const QPointF glass[] = {box.topLeft(),     box.topRight(),   box.center(),
                                     box.bottomRight(), box.bottomLeft(), box.center()};
            painter.drawPolygon(glass, 6);
            painter.drawLine(box.topLeft(), box.topRight());
            painter.drawLine(box.bottomLeft(), box.bottomRight());
            break;
        }
        case 32515:  // the cross
            painter.setPen(Qt::black);
            painter.drawLine(16, 2, 16, 30);
            painter.drawLine(2, 16, 30, 16);
            break;
        case 32516: {  // the up arrow
            painter.setPen(Qt::black);
            painter.setBrush(Qt::white);
            const QPoint up[] = {{16, 0},  {24, 10}, {19, 10}, {19, 30},
                                 {13, 30}, {13, 10}, {8, 10}};
            painter.drawPolygon(up, 7);
            *hot_spot = POINT{16, 0};
            break;
        }
        case 32640:  // the four arrows
        case 32646:
            DrawDoubleArrow(painter, {16, 2}, {16, 30});
            DrawDoubleArrow(painter, {2, 16}, {30, 16});
            break;
        case 32641:  // the icon: a small framed square
            painter.setPen(Qt::black);
            painter.setBrush(Qt::white);
            painter.drawRect(8, 8, 16, 16);
            break;
        case 32642:
            DrawDoubleArrow(painter, {4, 4}, {28, 28});
            break;
        case 32643:
            DrawDoubleArrow(painter, {28, 4}, {4, 28});
            break;
        case 32644:
            DrawDoubleArrow(painter, {2, 16}, {30, 16});
            break;
        case 32645:
            DrawDoubleArrow(painter, {16, 2}, {16, 30});
            break;
        case 32648:  // the ring with a stroke through it
            painter.setRenderHint(QPainter::Antialiasing, true);
            painter.setPen(QPen(QColor(255, 0, 0), 3));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(QRectF(5, 5, 22, 22));
            painter.drawLine(QPointF(8.5, 8.5), QPointF(23.5, 23.5));
            break;
        case 32651: {  // the arrow with a question mark
            DrawArrow(painter);
            *hot_spot = POINT{0, 0};
            painter.setPen(QPen(Qt::black, 2));
            QPainterPath hook;
            hook.moveTo(16, 8);
            hook.cubicTo(16, 3, 26, 3, 25, 8);
            hook.cubicTo(24, 12, 21, 11, 21, 16);
            painter.drawPath(hook);
            painter.drawPoint(21, 20);
            break;
        }
    }
    return image;
}

void PutStandard(WORD id) {
    POINT hot_spot{};
    const QImage image = StandardImage(id, &hot_spot);
    ui::PutSharedIcon(HandleOf(id), image, hot_spot, false);
}

// The standard cursors are put in the table of icons under their numbers once in this OS
// process. FIXME: the host will keep the table for the machine; for now every process of this OS
// process shares it (SetSystemCursor in one shows in all of them, as on the machine).
void EnsureStandardCursors() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (const StandardCursor& entry : kStandardCursors)
            PutStandard(entry.id);
    });
}

// Each thread's cursor and display count, per process.
struct ThreadCursor {
    HCURSOR cursor = HandleOf(32512);
    int count = 0;
};
class ProcessCursors final : public ProcessAttachment {
  public:
    std::mutex mutex;
    std::map<DWORD, ThreadCursor> threads;  // guarded by mutex
};
const char kCursorsKey = 0;

ProcessCursors& Cursors() {
    return static_cast<ProcessCursors&>(*Process::Current().Attachment(
        &kCursorsKey, [] { return std::make_shared<ProcessCursors>(); }));
}

// The calling thread's window under the pointer, if there is one, shows `cursor`: its top-level
// window's surface is told.
void ShowInWindowUnderPointer(HCURSOR cursor) {
    POINT pointer{};
    if (!GetCursorPos(&pointer)) return;
    const HWND under = WindowFromPoint(pointer);
    if (under == nullptr) return;
    const HWND top = GetAncestor(under, GA_ROOT);
    ui::WindowDirectory& directory = ui::WindowDirectory::Get();
    {
        std::lock_guard held(directory.mutex());
        const auto window = directory.FindLocked(top);
        if (window == nullptr || window->thread_id != GetCurrentThreadId()) return;
        window->cursor = cursor;
    }
    ui::WindowChanged(top);
}

HCURSOR NoCursor(DWORD error) {
    SetLastError(error);
    return nullptr;
}

// The hot spot of a .cur file's first picture (ICO files point at the middle), after checking
// the header; false when it is none.
bool CursorHeader(const std::vector<BYTE>& bytes, POINT* hot_spot) {
    if (bytes.size() < 22) return false;
    const auto word = [&](std::size_t at) {
        return static_cast<int>(bytes[at] | bytes[at + 1] << 8);
    };
    if (word(0) != 0 || (word(2) != 1 && word(2) != 2) || word(4) == 0) return false;
    if (word(2) == 2) {
        *hot_spot = POINT{word(10), word(12)};
    } else {
        const int width = bytes[6] == 0 ? 256 : bytes[6], height = bytes[7] == 0 ? 256 : bytes[7];
        *hot_spot = POINT{width / 2, height / 2};
    }
    return true;
}

// The first picture of an animated cursor: the first "icon" chunk of its "fram" list; empty
// when there is none.
std::vector<BYTE> FirstAnimationFrame(const std::vector<BYTE>& bytes) {
    const auto dword = [&](std::size_t at) {
        return static_cast<std::size_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
                                        static_cast<std::uint32_t>(bytes[at + 3]) << 24);
    };
    const auto tag = [&](std::size_t at, const char* name) {
        return std::memcmp(&bytes[at], name, 4) == 0;
    };
    std::size_t at = 12;
    std::size_t end = bytes.size();
    while (at + 8 <= end) {
        const std::size_t size = dword(at + 4);
        if (size > end - at - 8) break;
        if (tag(at, "LIST") && size >= 4 && tag(at + 8, "fram")) {
            // Step into the list: its chunks follow its type.
            end = at + 8 + size;
            at += 12;
            continue;
        }
        if (tag(at, "icon"))
            return std::vector<BYTE>(bytes.begin() + at + 8, bytes.begin() + at + 8 + size);
        at += 8 + size + (size & 1);
    }
    return {};
}

// A cursor from a file's bytes; nullptr with ERROR_INVALID_DATA when they are none.
HCURSOR CursorFromBytes(std::vector<BYTE> bytes) {
    if (bytes.size() >= 12 && std::memcmp(bytes.data(), "RIFF", 4) == 0 &&
        std::memcmp(bytes.data() + 8, "ACON", 4) == 0)
        bytes = FirstAnimationFrame(bytes);
    POINT hot_spot{};
    if (!CursorHeader(bytes, &hot_spot)) return NoCursor(ERROR_INVALID_DATA);
    // Qt's reader of icon files takes the pictures of a cursor file as an icon file's: the
    // header says icon, and the hot spot's place says one plane and the picture's own depth.
    bytes[2] = 1;
    bytes[10] = 1;
    bytes[11] = 0;
    bytes[12] = 0;
    bytes[13] = 0;
    const QImage image = QImage::fromData(bytes.data(), static_cast<int>(bytes.size()), "ICO");
    if (image.isNull()) return NoCursor(ERROR_INVALID_DATA);
    return ui::MakeCursor(image, hot_spot);
}

}  // namespace

HCURSOR LoadCursorA(HINSTANCE module, const char* name) {
    if (module == nullptr && IS_INTRESOURCE(name)) {
        const auto id = static_cast<WORD>(reinterpret_cast<std::uintptr_t>(name));
        if (FindStandard(id) != nullptr) {
            EnsureStandardCursors();
            return HandleOf(id);
        }
    }
    // FIXME: a module's own cursors come with the resource layer, which will make them with
    // ui::MakeCursor.
    return NoCursor(ERROR_RESOURCE_TYPE_NOT_FOUND);
}

HCURSOR LoadCursorFromFileA(const char* path) {
    if (path == nullptr) return NoCursor(ERROR_INVALID_PARAMETER);
    const HANDLE file =
        CreateFile(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;  // CreateFile's error
    const DWORD size = GetFileSize(file, nullptr);
    std::vector<BYTE> bytes(size);
    DWORD read = 0;
    const BOOL ok = size == 0 || ReadFile(file, bytes.data(), size, &read, nullptr);
    CloseHandle(file);
    if (!ok) return nullptr;
    bytes.resize(read);
    return CursorFromBytes(std::move(bytes));
}

HCURSOR SetCursor(HCURSOR cursor) {
    HCURSOR before = nullptr;
    {
        ProcessCursors& cursors = Cursors();
        std::lock_guard held(cursors.mutex);
        ThreadCursor& thread = cursors.threads[GetCurrentThreadId()];
        before = thread.cursor;
        thread.cursor = cursor;
    }
    ShowInWindowUnderPointer(cursor);
    return before;
}

HCURSOR GetCursor() {
    ProcessCursors& cursors = Cursors();
    std::lock_guard held(cursors.mutex);
    return cursors.threads[GetCurrentThreadId()].cursor;
}

int ShowCursor(BOOL show) {
    ProcessCursors& cursors = Cursors();
    std::lock_guard held(cursors.mutex);
    ThreadCursor& thread = cursors.threads[GetCurrentThreadId()];
    thread.count += show ? 1 : -1;
    return thread.count;
}

HCURSOR CopyCursor(HCURSOR cursor) {
    EnsureStandardCursors();
    QImage image;
    POINT hot_spot{};
    if (!ui::IconPicture(cursor, &image, &hot_spot, nullptr))
        return NoCursor(ERROR_INVALID_CURSOR_HANDLE);
    return ui::MakeCursor(image, hot_spot);
}

BOOL DestroyCursor(HCURSOR cursor) {
    EnsureStandardCursors();
    if (!ui::IconPicture(cursor, nullptr, nullptr, nullptr)) {
        SetLastError(ERROR_INVALID_CURSOR_HANDLE);
        return FALSE;
    }
    return DestroyIcon(cursor);  // the standard cursors are shared: kept
}

BOOL GetCursorInfo(CURSORINFO* info) {
    if (info == nullptr || info->cbSize != sizeof(CURSORINFO)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    {
        ProcessCursors& cursors = Cursors();
        std::lock_guard held(cursors.mutex);
        const ThreadCursor& thread = cursors.threads[GetCurrentThreadId()];
        info->flags = thread.count >= 0 ? CURSOR_SHOWING : 0;
        info->hCursor = thread.cursor;
    }
    info->ptScreenPos = POINT{};
    GetCursorPos(&info->ptScreenPos);
    return TRUE;
}

BOOL ClipCursor(const RECT* /*rect*/) {
    return TRUE;
}

BOOL SetSystemCursor(HCURSOR cursor, DWORD id) {
    EnsureStandardCursors();
    const StandardCursor* standard = FindStandard(id);
    if (standard == nullptr || standard->setting == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    QImage image;
    POINT hot_spot{};
    if (!ui::IconPicture(cursor, &image, &hot_spot, nullptr)) {
        SetLastError(ERROR_INVALID_CURSOR_HANDLE);
        return FALSE;
    }
    ui::PutSharedIcon(HandleOf(standard->id), image, hot_spot, false);
    DestroyIcon(cursor);  // the cursor is used up, as on the platform
    return TRUE;
}

BOOL SystemParametersInfoA(UINT action, UINT /*param*/, void* /*data*/, UINT /*win_ini*/) {
    if (action != SPI_SETCURSORS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    EnsureStandardCursors();
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, "Control Panel\\Cursors", 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        key = nullptr;
    for (const StandardCursor& entry : kStandardCursors) {
        if (entry.setting == nullptr) continue;
        char path[MAX_PATH] = {};
        DWORD type = 0, size = sizeof path - 1;
        const bool named = key != nullptr &&
                           RegQueryValueEx(key, entry.setting, nullptr, &type,
                                           reinterpret_cast<BYTE*>(path), &size) == ERROR_SUCCESS &&
                           (type == REG_SZ || type == REG_EXPAND_SZ) && path[0] != '\0';
        const HCURSOR loaded = named ? LoadCursorFromFileA(path) : nullptr;
        if (loaded == nullptr || !SetSystemCursor(loaded, entry.id)) PutStandard(entry.id);
    }
    if (key != nullptr) RegCloseKey(key);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

namespace ui {

HCURSOR MakeCursor(const QImage& image, POINT hot_spot) {
    return MakeIcon(image, hot_spot, false);
}

}  // namespace ui
}  // namespace win
