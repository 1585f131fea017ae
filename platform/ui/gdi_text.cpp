// Fonts and text: logical fonts as Qt fonts at 96 dots per inch, their metrics, and text drawn
// without smoothing in the context's colours, modes and alignment.
#include <QFontMetrics>
#include <QGuiApplication>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "platform/ui/gdi_state.h"
#include "platform/win32/last_error.h"

namespace win::ui::gdi {
namespace {

// A cell height (ascent + descent) the platform takes when a font asks for none.
constexpr int kDefaultCellHeight = 16;

// The platform's faces by kind: fixed-pitch and serif faces; every other face is sans-serif.
bool IsFace(const QString& face, std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (face.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) return true;
    return false;
}

// The platform's faces are drawn with the DejaVu family of the set-up script, whatever other
// fonts the machine has, so that text measures the same everywhere: fixed-pitch faces (and
// FF_MODERN) with DejaVu Sans Mono, serif ones (and FF_ROMAN) with DejaVu Serif, the rest
// ("Arial", "MS Sans Serif", "System"...) with DejaVu Sans.
QFont QtFont(const LOGFONTA& logical, int pixel_size) {
    QFont font;
    const QString face =
        QString::fromLatin1(logical.lfFaceName, strnlen(logical.lfFaceName, LF_FACESIZE));
    const int family = logical.lfPitchAndFamily & 0xF0;
    if ((logical.lfPitchAndFamily & 0x03) == FIXED_PITCH || family == FF_MODERN ||
        IsFace(face, {"Courier", "Courier New", "Terminal", "Fixedsys", "Lucida Console"})) {
        font.setFamily(QStringLiteral("DejaVu Sans Mono"));
        font.setStyleHint(QFont::Monospace);
    } else if (family == FF_ROMAN ||
               IsFace(face, {"Times New Roman", "Times", "MS Serif", "Georgia"})) {
        font.setFamily(QStringLiteral("DejaVu Serif"));
        font.setStyleHint(QFont::Serif);
    } else {
        font.setFamily(QStringLiteral("DejaVu Sans"));
        font.setStyleHint(QFont::SansSerif);
    }
    // The platform's fonts of the time are drawn without smoothing, and without kerning.
    font.setStyleStrategy(QFont::StyleStrategy(QFont::NoAntialias | QFont::PreferMatch));
    font.setKerning(false);
    const int weight = logical.lfWeight == FW_DONTCARE ? FW_NORMAL : logical.lfWeight;
    font.setWeight(static_cast<QFont::Weight>(std::clamp(weight, 100, 900)));
    font.setItalic(logical.lfItalic != 0);
    font.setUnderline(logical.lfUnderline != 0);
    font.setStrikeOut(logical.lfStrikeOut != 0);
    font.setPixelSize(std::max(pixel_size, 1));
    return font;
}

// The character height for the font's lfHeight: itself when negative; for a cell height, the
// size whose ascent and descent fill that cell.
int PixelSize(const LOGFONTA& logical) {
    if (logical.lfHeight < 0) return -logical.lfHeight;
    const int cell = logical.lfHeight == 0 ? kDefaultCellHeight : logical.lfHeight;
    constexpr int kProbe = 1000;
    const QFontMetrics probe(QtFont(logical, kProbe));
    const int probe_cell = std::max(probe.ascent() + probe.descent(), 1);
    return std::max(1, static_cast<int>(std::lround(double(cell) * kProbe / probe_cell)));
}

}  // namespace

std::shared_ptr<const Font> MakeFont(const LOGFONTA& logical) {
    auto font = std::make_shared<Font>();
    font->logical = logical;
    return font;
}

bool ResolveFont(const Font& font) {
    if (font.resolved) return true;
    if (QGuiApplication::instance() == nullptr) return false;
    const LOGFONTA& logical = font.logical;
    const int pixel_size = PixelSize(logical);
    font.qt = QtFont(logical, pixel_size);
    const QFontMetrics metrics(font.qt);
    TEXTMETRICA& tm = font.metrics;
    tm = {};
    tm.tmAscent = metrics.ascent();
    tm.tmDescent = metrics.descent();
    tm.tmHeight = tm.tmAscent + tm.tmDescent;
    tm.tmInternalLeading = std::max(0, tm.tmHeight - pixel_size);
    tm.tmExternalLeading = std::max(0, metrics.leading());
    tm.tmAveCharWidth = metrics.averageCharWidth();
    tm.tmMaxCharWidth = metrics.maxWidth();
    tm.tmWeight = logical.lfWeight == FW_DONTCARE ? FW_NORMAL : logical.lfWeight;
    tm.tmDigitizedAspectX = 96;
    tm.tmDigitizedAspectY = 96;
    tm.tmFirstChar = 0x20;
    tm.tmLastChar = 0xFF;
    tm.tmDefaultChar = 0x1F;
    tm.tmBreakChar = 0x20;
    tm.tmItalic = logical.lfItalic != 0 ? 0xFF : 0;
    tm.tmUnderlined = logical.lfUnderline != 0 ? 0xFF : 0;
    tm.tmStruckOut = logical.lfStrikeOut != 0 ? 0xFF : 0;
    const bool fixed = (logical.lfPitchAndFamily & 0x03) == FIXED_PITCH;
    // TMPF_FIXED_PITCH set means a variable pitch, as on the platform.
    tm.tmPitchAndFamily = static_cast<BYTE>((logical.lfPitchAndFamily & 0xF0) | TMPF_TRUETYPE |
                                            TMPF_VECTOR | (fixed ? 0 : TMPF_FIXED_PITCH));
    tm.tmCharSet = logical.lfCharSet;
    font.resolved = true;
    return true;
}

}  // namespace win::ui::gdi

namespace win {

using namespace ui::gdi;

namespace {

// The context's font, resolved; nullptr without a Qt application.
const Font* FontOf(State& s, const Context& context) {
    const auto* font = Find<std::shared_ptr<const Font>>(s, context.state.font);
    const Font* chosen = font != nullptr ? font->get() : nullptr;
    if (chosen == nullptr) {
        font = Find<std::shared_ptr<const Font>>(s, StockHandle(SYSTEM_FONT));
        chosen = font != nullptr ? font->get() : nullptr;
    }
    return chosen != nullptr && ResolveFont(*chosen) ? chosen : nullptr;
}

int TextWidth(const Font& font, const QString& text) {
    return QFontMetrics(font.qt).horizontalAdvance(text);
}

// One line of text with its cell's top-left corner at (x, top): the background cell first in
// OPAQUE mode, then the glyphs in the text colour. Gives the cell.
QRect DrawLine(QPainter& painter, const Context& context, const Font& font, int x, int top,
               const QString& text) {
    const QRect cell(x, top, TextWidth(font, text), font.metrics.tmHeight);
    if (context.state.bk_mode == OPAQUE)
        painter.fillRect(cell, QColor(ToRgb(context.state.bk_colour)));
    painter.setFont(font.qt);
    painter.setPen(QColor(ToRgb(context.state.text_colour)));
    painter.drawText(QPoint(x, top + font.metrics.tmAscent), text);
    return cell;
}

// TextOut's and ExtTextOut's placing of one line by the context's alignment.
BOOL PlacedText(HDC dc, int x, int y, UINT options, const RECT* rect, const QString& text) {
    return DrawOn(dc, [&](State& s, Context& context, const Canvas& canvas) {
        const Font* font = FontOf(s, context);
        if (font == nullptr) return QRect();
        const UINT align = context.state.text_align;
        if (align & TA_UPDATECP) x = context.state.position.x, y = context.state.position.y;
        const int width = TextWidth(*font, text);
        int left = x;
        if ((align & TA_CENTER) == TA_CENTER)
            left = x - width / 2;
        else if (align & TA_RIGHT)
            left = x - width;
        int top = y;
        if ((align & TA_BASELINE) == TA_BASELINE)
            top = y - font->metrics.tmAscent;
        else if (align & TA_BOTTOM)
            top = y - font->metrics.tmHeight;
        if (align & TA_UPDATECP)
            context.state.position.x = (align & TA_RIGHT) ? left : left + width;
        QPainter painter;
        BeginPainter(painter, canvas);
        QRect changed;
        if (rect != nullptr) {
            const QRect box(QPoint(rect->left, rect->top),
                            QPoint(rect->right - 1, rect->bottom - 1));
            if (options & ETO_OPAQUE) {
                painter.fillRect(box, QColor(ToRgb(context.state.bk_colour)));
                changed = box;
            }
            if (options & ETO_CLIPPED) painter.setClipRect(box, Qt::IntersectClip);
        }
        return changed | DrawLine(painter, context, *font, left, top, text);
    });
}

// DrawText's text without its prefix marks: "&&" is one '&', a lone '&' goes.
QString WithoutPrefixes(const QString& text) {
    QString result;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&') {
            if (i + 1 < text.size() && text[i + 1] == u'&') result.append(u'&'), ++i;
            continue;
        }
        result.append(text[i]);
    }
    return result;
}

// The lines DrawText shows: split at line ends unless single-line, and broken between words
// to fit `width` with DT_WORDBREAK (a word wider than the line stands alone).
std::vector<QString> Lines(const Font& font, const QString& text, UINT format, int width) {
    std::vector<QString> lines;
    if (format & DT_SINGLELINE) {
        QString line = text;
        line.remove(u'\r');
        line.replace(u'\n', u' ');
        lines.push_back(line);
        return lines;
    }
    QString normalised = text;
    normalised.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    for (const QString& paragraph : normalised.split(u'\n')) {
        if (!(format & DT_WORDBREAK)) {
            lines.push_back(paragraph);
            continue;
        }
        QString line;
        for (const QString& word : paragraph.split(u' ')) {
            const QString candidate = line.isEmpty() ? word : line + u' ' + word;
            if (!line.isEmpty() && TextWidth(font, candidate) > width) {
                lines.push_back(line);
                line = word;
            } else {
                line = candidate;
            }
        }
        lines.push_back(line);
    }
    return lines;
}

}  // namespace

HFONT CreateFontIndirectA(const LOGFONTA* font) {
    if (font == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    State& s = state();
    std::lock_guard held(s.mutex);
    return static_cast<HFONT>(AddObject(s, Object{MakeFont(*font)}));
}

HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strike_out, DWORD char_set, DWORD out_precision,
                  DWORD clip_precision, DWORD quality, DWORD pitch_and_family,
                  const char* face_name) {
    LOGFONTA font{};
    font.lfHeight = height;
    font.lfWidth = width;
    font.lfEscapement = escapement;
    font.lfOrientation = orientation;
    font.lfWeight = weight;
    font.lfItalic = static_cast<BYTE>(italic);
    font.lfUnderline = static_cast<BYTE>(underline);
    font.lfStrikeOut = static_cast<BYTE>(strike_out);
    font.lfCharSet = static_cast<BYTE>(char_set);
    font.lfOutPrecision = static_cast<BYTE>(out_precision);
    font.lfClipPrecision = static_cast<BYTE>(clip_precision);
    font.lfQuality = static_cast<BYTE>(quality);
    font.lfPitchAndFamily = static_cast<BYTE>(pitch_and_family);
    if (face_name != nullptr)
        std::snprintf(font.lfFaceName, sizeof font.lfFaceName, "%s", face_name);
    return CreateFontIndirectA(&font);
}

BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* metrics) {
    State& s = state();
    std::lock_guard held(s.mutex);
    const Context* context = FindContext(s, dc);
    const Font* font = context != nullptr ? FontOf(s, *context) : nullptr;
    if (font == nullptr || metrics == nullptr) return FALSE;
    *metrics = font->metrics;
    return TRUE;
}

BOOL GetTextExtentPoint32A(HDC dc, const char* text, int length, SIZE* size) {
    if (size == nullptr || length < 0 || (text == nullptr && length > 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    State& s = state();
    std::lock_guard held(s.mutex);
    const Context* context = FindContext(s, dc);
    const Font* font = context != nullptr ? FontOf(s, *context) : nullptr;
    if (font == nullptr) return FALSE;
    size->cx = TextWidth(*font, AnsiText(text, length));
    size->cy = font->metrics.tmHeight;
    return TRUE;
}

BOOL TextOutA(HDC dc, int x, int y, const char* text, int length) {
    if (length < 0 || (text == nullptr && length > 0)) return FALSE;
    return PlacedText(dc, x, y, 0, nullptr, AnsiText(text, length));
}

BOOL ExtTextOutA(HDC dc, int x, int y, UINT options, const RECT* rect, const char* text,
                 UINT length, const int* /*dx*/) {
    if (text == nullptr && length > 0) return FALSE;
    return PlacedText(dc, x, y, options, rect, AnsiText(text, static_cast<int>(length)));
}

int DrawTextA(HDC dc, const char* text, int length, RECT* rect, UINT format) {
    if (rect == nullptr || (text == nullptr && length != 0)) return 0;
    QString string = AnsiText(text, length);
    if (!(format & DT_NOPREFIX)) string = WithoutPrefixes(string);
    int result = 0;
    DrawOn(dc, [&](State& s, Context& context, const Canvas& canvas) {
        const Font* font = FontOf(s, context);
        if (font == nullptr) return QRect();
        const int line_height = font->metrics.tmHeight;
        const int box_width = rect->right - rect->left;
        const std::vector<QString> lines = Lines(*font, string, format, box_width);
        const int text_height = line_height * static_cast<int>(lines.size());
        if (format & DT_CALCRECT) {
            int widest = 0;
            for (const QString& line : lines)
                widest = std::max(widest, TextWidth(*font, line));
            rect->right = rect->left + widest;
            rect->bottom = rect->top + text_height;
            result = text_height;
            return QRect();
        }
        int top = rect->top;
        if (format & DT_SINGLELINE) {
            if (format & DT_VCENTER)
                top = rect->top + (rect->bottom - rect->top - text_height) / 2;
            else if (format & DT_BOTTOM)
                top = rect->bottom - text_height;
        }
        QPainter painter;
        BeginPainter(painter, canvas);
        if (!(format & DT_NOCLIP))
            painter.setClipRect(
                QRect(QPoint(rect->left, rect->top), QPoint(rect->right - 1, rect->bottom - 1)),
                Qt::IntersectClip);
        QRect changed;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const int width = TextWidth(*font, lines[i]);
            int left = rect->left;
            if (format & DT_CENTER)
                left = rect->left + (box_width - width) / 2;
            else if (format & DT_RIGHT)
                left = rect->right - width;
            changed |= DrawLine(painter, context, *font, left,
                                top + line_height * static_cast<int>(i), lines[i]);
        }
        // With DT_VCENTER or DT_BOTTOM the result is where the text ends below the top.
        result = (format & (DT_VCENTER | DT_BOTTOM)) && (format & DT_SINGLELINE)
                     ? top - rect->top + text_height
                     : text_height;
        return changed;
    });
    return result;
}

}  // namespace win
