// Icons and cursors as pictures: made from images, the system's own icons drawn simply, and
// drawn into contexts through their transparency.
#include <QPainterPath>

#include "platform/ui/gdi_state.h"
#include "platform/win32/last_error.h"

namespace win::ui {
namespace {

struct Icon {
    QImage image;  // ARGB32 premultiplied; transparent where the mask leaves the screen
    POINT hot_spot{};
    bool is_icon = true;
    bool shared = false;  // a system icon: DestroyIcon leaves it
};

// The icons of this OS process, by handle value.
struct Icons {
    std::mutex mutex;
    std::map<std::uintptr_t, Icon> by_value;  // guarded by mutex
    std::uintptr_t next = 0x10000;            // guarded by mutex
    std::map<WORD, HICON> system;             // guarded by mutex
};

Icons& icons() {
    static Icons* made = new Icons;
    return *made;
}

HICON AddIcon(Icons& table, Icon icon) {
    const std::uintptr_t value = table.next;
    table.next += 4;
    table.by_value.emplace(value, std::move(icon));
    return reinterpret_cast<HICON>(value);
}

constexpr int kIconSize = 32;

// A white sign on a coloured disc, a black one on a yellow triangle, or a small window.
QImage SystemIconImage(WORD id) {
    QImage image(kIconSize, kIconSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QColor white(255, 255, 255);
    const auto disc = [&](QColor colour) {
        painter.setPen(QPen(Qt::black, 1));
        painter.setBrush(colour);
        painter.drawEllipse(QRectF(1.5, 1.5, 28, 28));
    };
    const auto thick = [&](QColor colour) {
        painter.setPen(QPen(colour, 4, Qt::SolidLine, Qt::RoundCap));
        painter.setBrush(Qt::NoBrush);
    };
    switch (id) {
        case 32513:  // IDI_HAND: a red disc with a white cross
            disc(QColor(255, 0, 0));
            thick(white);
            painter.drawLine(QPointF(10, 10), QPointF(22, 22));
            painter.drawLine(QPointF(22, 10), QPointF(10, 22));
            break;
        case 32514: {  // IDI_QUESTION: a blue disc with a white question mark
            disc(QColor(0, 0, 255));
            thick(white);
            QPainterPath hook;
            hook.moveTo(11, 12);
            hook.cubicTo(11, 5, 22, 5, 21, 12);
            hook.cubicTo(20, 16, 16, 15, 16, 20);
            painter.drawPath(hook);
            painter.drawPoint(QPointF(16, 25));
            break;
        }
        case 32515: {  // IDI_EXCLAMATION: a yellow triangle with a black exclamation mark
            painter.setPen(QPen(Qt::black, 1));
            painter.setBrush(QColor(255, 255, 0));
            const QPointF corners[] = {{16, 1.5}, {30.5, 29.5}, {1.5, 29.5}};
            painter.drawPolygon(corners, 3);
            thick(Qt::black);
            painter.drawLine(QPointF(16, 10), QPointF(16, 19));
            painter.drawPoint(QPointF(16, 25));
            break;
        }
        case 32516:  // IDI_ASTERISK: a blue disc with a white i
            disc(QColor(0, 0, 255));
            thick(white);
            painter.drawPoint(QPointF(16, 9));
            painter.drawLine(QPointF(16, 14), QPointF(16, 24));
            break;
        default:  // IDI_APPLICATION: a white window with a blue title bar
            painter.setRenderHint(QPainter::Antialiasing, false);
            painter.setPen(Qt::black);
            painter.setBrush(white);
            painter.drawRect(2, 4, 27, 23);
            painter.fillRect(3, 5, 26, 5, QColor(0, 0, 128));
            break;
    }
    return image;
}

}  // namespace

HICON MakeIcon(const QImage& image, POINT hot_spot, bool is_icon) {
    Icons& table = icons();
    std::lock_guard held(table.mutex);
    return AddIcon(table, Icon{image.convertToFormat(QImage::Format_ARGB32_Premultiplied), hot_spot,
                               is_icon, false});
}

QImage IconImage(HICON icon) {
    Icons& table = icons();
    std::lock_guard held(table.mutex);
    const auto found = table.by_value.find(reinterpret_cast<std::uintptr_t>(icon));
    return found != table.by_value.end() ? found->second.image : QImage();
}

bool IconPicture(HICON icon, QImage* image, POINT* hot_spot, bool* is_icon) {
    Icons& table = icons();
    std::lock_guard held(table.mutex);
    const auto found = table.by_value.find(reinterpret_cast<std::uintptr_t>(icon));
    if (found == table.by_value.end()) return false;
    if (image != nullptr) *image = found->second.image;
    if (hot_spot != nullptr) *hot_spot = found->second.hot_spot;
    if (is_icon != nullptr) *is_icon = found->second.is_icon;
    return true;
}

void PutSharedIcon(HICON value, const QImage& image, POINT hot_spot, bool is_icon) {
    Icons& table = icons();
    std::lock_guard held(table.mutex);
    table.by_value[reinterpret_cast<std::uintptr_t>(value)] =
        Icon{image.convertToFormat(QImage::Format_ARGB32_Premultiplied), hot_spot, is_icon, true};
}

namespace gdi {

HICON SystemIcon(WORD id) {
    Icons& table = icons();
    std::lock_guard held(table.mutex);
    const auto found = table.system.find(id);
    if (found != table.system.end()) return found->second;
    const HICON made =
        AddIcon(table, Icon{SystemIconImage(id), {kIconSize / 2, kIconSize / 2}, true, true});
    table.system.emplace(id, made);
    return made;
}

}  // namespace gdi
}  // namespace win::ui

namespace win {

using namespace ui::gdi;

HICON LoadIconA(HINSTANCE module, const char* name) {
    const auto id = static_cast<WORD>(reinterpret_cast<std::uintptr_t>(name));
    if (module == nullptr && IS_INTRESOURCE(name) && id >= 32512 && id <= 32516)
        return SystemIcon(id);
    // The icons of a module's resources come with the resource layer.
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
}

BOOL DestroyIcon(HICON icon) {
    auto& table = ui::icons();
    std::lock_guard held(table.mutex);
    const auto found = table.by_value.find(reinterpret_cast<std::uintptr_t>(icon));
    if (found == table.by_value.end()) {
        SetLastError(ERROR_INVALID_ICON_HANDLE);
        return FALSE;
    }
    if (!found->second.shared) table.by_value.erase(found);
    return TRUE;
}

BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int width, int height, UINT /*step*/,
                HBRUSH flicker_free, UINT flags) {
    const QImage image = ui::IconImage(icon);
    if (image.isNull()) {
        SetLastError(ERROR_INVALID_ICON_HANDLE);
        return FALSE;
    }
    // Size 0: the icon's own, or the system's icon size with DI_DEFAULTSIZE.
    if (width == 0) width = (flags & DI_DEFAULTSIZE) ? 32 : image.width();
    if (height == 0) height = (flags & DI_DEFAULTSIZE) ? 32 : image.height();
    return DrawOn(dc, [&](State& s, Context&, const Canvas& canvas) {
        const QRect area(x, y, width, height);
        QPainter painter;
        BeginPainter(painter, canvas);
        if (flicker_free != nullptr)
            if (const std::optional<Brush> brush = ResolveBrush(s, flicker_free))
                painter.fillRect(area, ToQBrush(*brush));
        // Without the mask the picture covers its whole square.
        if ((flags & DI_NORMAL) == DI_IMAGE)
            painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(area, image);
        return area;
    });
}

BOOL DrawIcon(HDC dc, int x, int y, HICON icon) {
    return DrawIconEx(dc, x, y, icon, 0, 0, 0, nullptr, DI_NORMAL | DI_DEFAULTSIZE);
}

BOOL GetIconInfo(HICON icon, ICONINFO* info) {
    if (info == nullptr) return FALSE;
    POINT hot_spot{};
    bool is_icon = true;
    QImage image;
    {
        auto& table = ui::icons();
        std::lock_guard held(table.mutex);
        const auto found = table.by_value.find(reinterpret_cast<std::uintptr_t>(icon));
        if (found == table.by_value.end()) {
            SetLastError(ERROR_INVALID_ICON_HANDLE);
            return FALSE;
        }
        hot_spot = found->second.hot_spot;
        is_icon = found->second.is_icon;
        image = found->second.image;
    }
    // The colour picture over black, and the mask: white where the screen shows through.
    const int width = image.width(), height = image.height();
    std::vector<BYTE> colour(static_cast<std::size_t>(width) * height * 4);
    std::vector<BYTE> mask(static_cast<std::size_t>((width + 15) / 16 * 2) * height);
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column) {
            const QRgb pixel = image.pixel(column, row);
            BYTE* at = &colour[(static_cast<std::size_t>(row) * width + column) * 4];
            at[0] = static_cast<BYTE>(qBlue(pixel));
            at[1] = static_cast<BYTE>(qGreen(pixel));
            at[2] = static_cast<BYTE>(qRed(pixel));
            if (qAlpha(pixel) == 0)
                mask[row * ((width + 15) / 16 * 2) + column / 8] |= 0x80 >> (column % 8);
        }
    info->fIcon = is_icon ? TRUE : FALSE;
    info->xHotspot = static_cast<DWORD>(hot_spot.x);
    info->yHotspot = static_cast<DWORD>(hot_spot.y);
    info->hbmColor = CreateBitmap(width, height, 1, 32, colour.data());
    info->hbmMask = CreateBitmap(width, height, 1, 1, mask.data());
    return TRUE;
}

}  // namespace win
