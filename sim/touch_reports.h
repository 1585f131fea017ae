// The byte forms of touch reports a controller sends: the 5-byte touch and lift-off report, the
// raw coordinate report of raw reporting mode, and the two foreign packet formats.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/models.h"

namespace sim {

enum class TouchKind { kFinger, kPen };

// A point in raw controller units (0..2047, X to the right, Y upwards).
struct RawPoint {
    int x = 0;
    int y = 0;
    friend bool operator==(const RawPoint&, const RawPoint&) = default;
};

// The report for a touching (touch-down or stream) or lift-off state in the model's format.
// Five-byte form: status 0x80 | touching 0x40 | pen 0x20, then X << 3 and Y << 3 as low and high
// seven bits.
std::vector<std::uint8_t> EncodeTouchReport(ReportFormat format, bool touching, TouchKind kind,
                                            RawPoint point);

// Raw reporting ("CR"): the same status byte, then X and Y as (low four bits << 3, next seven
// bits), 11 bits each.
std::vector<std::uint8_t> EncodeRawCoordinateReport(bool touching, TouchKind kind, RawPoint point);

}  // namespace sim
