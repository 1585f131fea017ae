// Encoding of touch reports in each format.
#include "sim/touch_reports.h"

#include <algorithm>

namespace sim {
namespace {

std::uint8_t Status(bool touching, TouchKind kind) {
    return static_cast<std::uint8_t>(0x80 | (touching ? 0x40 : 0) |
                                     (kind == TouchKind::kPen ? 0x20 : 0));
}

std::uint8_t Low7(int v) {
    return static_cast<std::uint8_t>(v & 0x7F);
}

// Low four bits shifted up by three, then the next seven bits.
void AppendEleven(std::vector<std::uint8_t>& out, int v) {
    const int bits = v & 0x7FF;
    out.push_back(static_cast<std::uint8_t>((bits & 0x0F) << 3));
    out.push_back(static_cast<std::uint8_t>(bits >> 4));
}

std::vector<std::uint8_t> FiveByte(bool touching, TouchKind kind, RawPoint point) {
    const int x14 = std::clamp(point.x, 0, 2047) << 3;
    const int y14 = std::clamp(point.y, 0, 2047) << 3;
    return {Status(touching, kind), Low7(x14), Low7(x14 >> 7), Low7(y14), Low7(y14 >> 7)};
}

// 0xFF, then X and Y as (low three bits << 5, high eight bits). 0xFF and 0xFE mark packets and
// lift-offs, so the high bits stop at 0xFD (2031).
std::vector<std::uint8_t> Polyte4(bool touching, RawPoint point) {
    if (!touching) return {0xFF, 0xFE, 0xFE};
    const int x = std::clamp(point.x, 0, 2031);
    const int y = std::clamp(point.y, 0, 2031);
    return {0xFF, static_cast<std::uint8_t>((x & 7) << 5), static_cast<std::uint8_t>(x >> 3),
            static_cast<std::uint8_t>((y & 7) << 5), static_cast<std::uint8_t>(y >> 3)};
}

std::vector<std::uint8_t> Polyte5(bool touching, RawPoint point) {
    if (!touching) return {0x80};
    std::vector<std::uint8_t> out{0xC0};
    AppendEleven(out, std::clamp(point.x, 0, 2047));
    AppendEleven(out, std::clamp(point.y, 0, 2047));
    return out;
}

}  // namespace

std::vector<std::uint8_t> EncodeTouchReport(ReportFormat format, bool touching, TouchKind kind,
                                            RawPoint point) {
    switch (format) {
        case ReportFormat::kFiveByte:
            return FiveByte(touching, kind, point);
        case ReportFormat::kPolyte4:
            return Polyte4(touching, point);
        case ReportFormat::kPolyte5:
            return Polyte5(touching, point);
    }
    return {};
}

std::vector<std::uint8_t> EncodeRawCoordinateReport(bool touching, TouchKind kind, RawPoint point) {
    std::vector<std::uint8_t> out{Status(touching, kind)};
    AppendEleven(out, point.x);
    AppendEleven(out, point.y);
    return out;
}

}  // namespace sim
