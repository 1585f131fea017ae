// What a UART receives when the sender's line settings differ from its own.
//
// The rule: the sender's characters are laid out as a bit stream (start bit 0, data bits least
// significant first, parity bit, stop bits 1; the line idles at 1 after the last character), and
// the receiver samples that stream as a UART does, in time, at its own baud rate:
//  - it waits for the line to be low (a start bit), checks the start bit in its middle (a high
//    level there is a false start: it looks again from that point),
//  - samples each of its data bits, its parity bit and its first stop bit in their middles,
//  - flags a parity error when the parity bit disagrees, a framing error when the stop bit is
//    low, and looks for the next start bit from the middle of that stop bit (so a low stop bit
//    is taken as the next start bit, as common UARTs resynchronise).
// Time is counted in whole fractions of both bit times, so the result is exact
// and depends only on the bytes and the two settings. Consequences:
//  - same baud, 7E1 sent to an 8N1 receiver: the parity bit becomes data bit 7 and the stop bit
//    lands on the stop bit: each byte arrives with bit 7 = its even parity, no error;
//  - same baud, 8N1 sent to a 7-bit receiver: data bit 7 lands in the receiver's parity or stop
//    position: a set bit 7 passes, a clear one is a framing (or parity) error;
//  - another baud: the samples fall on the wrong bits; a slower sender gives more, a faster
//    sender fewer characters, most with framing errors, all derived from the bytes and the
//    ratio of the rates.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "sim/line_settings.h"

namespace sim {

struct ReceivedByte {
    std::uint8_t value = 0;
    bool framing_error = false;
    bool parity_error = false;
    friend bool operator==(const ReceivedByte&, const ReceivedByte&) = default;
};

// The characters a receiver at `receiver` settings takes from `bytes` sent back to back at
// `sender` settings. Equal settings give the bytes unchanged (cut to the data bits).
std::vector<ReceivedByte> GarbleBytes(std::span<const std::uint8_t> bytes,
                                      const LineSettings& sender, const LineSettings& receiver);

// The values only, for sides that do not look at the error flags.
std::vector<std::uint8_t> ReceivedValues(const std::vector<ReceivedByte>& received);

}  // namespace sim
