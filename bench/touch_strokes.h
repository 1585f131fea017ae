// Finger strokes for the driver benchmarks as the controller's five-byte reports: a touch-down,
// stream reports that move a few raw units each (so that the engine's dead zone and duplicate
// check let every one through), and a lift-off, over and over. Several touchscreens at once each
// get a lane of their own, a band of raw Y that no other lane's strokes enter, so that a pointer
// record tells which touchscreen it came from.
//
// The decoder knows a touching report is whole only when the next report's header arrives, so
// a touching report's record comes with the write of the report after it; a lift-off report's
// record comes with its own last byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qvx::bench {

class TouchStrokes {
  public:
    // reports_per_stroke counts the touch-down and the lift-off (at least 2). With one lane the
    // strokes run corner to corner; with more, lane `lane` of `lanes` keeps to its band.
    explicit TouchStrokes(std::size_t reports_per_stroke, std::size_t lane = 0,
                          std::size_t lanes = 1);

    // The lane of a record's desktop Y (0..65535), when the strokes are in `lanes` lanes and
    // the touchscreens have the default settings.
    static std::size_t LaneOf(std::int32_t desktop_y, std::size_t lanes);

    std::vector<std::uint8_t> report(std::size_t index) const;
    bool touching(std::size_t index) const;
    // The reports whose pointer records the write of report `index` completes, in the order
    // the records come.
    std::vector<std::size_t> completed_by(std::size_t index) const;

  private:
    std::size_t reports_per_stroke_;
    std::size_t lane_;
    std::size_t lanes_;
};

}  // namespace qvx::bench
