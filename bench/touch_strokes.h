// Finger strokes for the driver benchmarks as the controller's five-byte reports: a touch-down,
// stream reports that move a few raw units each (so that the engine's dead zone and duplicate
// check let every one through), and a lift-off, over and over.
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
    // reports_per_stroke counts the touch-down and the lift-off (at least 2).
    explicit TouchStrokes(std::size_t reports_per_stroke);

    std::vector<std::uint8_t> report(std::size_t index) const;
    bool touching(std::size_t index) const;
    // The reports whose pointer records the write of report `index` completes, in the order
    // the records come.
    std::vector<std::size_t> completed_by(std::size_t index) const;

  private:
    std::size_t reports_per_stroke_;
};

}  // namespace qvx::bench
