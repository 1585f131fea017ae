// A controller's parameter blocks 1 to 4 as it keeps them: the bytes in the order of their hex
// text on the wire, read and written as one line of upper-case hex digits. Block 1 also holds
// the calibration corners and the operating frequency, at the model's positions.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/models.h"

namespace sim {

struct Block {
    char letter = 'A';
    std::vector<std::uint8_t> data;  // wire order: data position p is hex digits 2p, 2p+1
};

// Calibration bounds in raw units (without the model's stored offset).
struct Corners {
    int left = 0;
    int bottom = 0;
    int right = 2047;
    int top = 2047;
    friend bool operator==(const Corners&, const Corners&) = default;
};

struct FrequencyCodes {
    std::uint8_t code0 = 0;
    std::uint8_t code1 = 0;
    friend bool operator==(const FrequencyCodes&, const FrequencyCodes&) = default;
};

// Block lengths beyond block 1: the 25-point linearisation table, a short block 3, block 4.
inline constexpr std::array<int, 3> kOtherBlockLengths = {50, 3, 32};

class ParameterBlocks {
  public:
    // Factory contents: identity calibration, frequency codes 0x0F / 0x0A. Models without a
    // block-1 layout keep no blocks.
    ParameterBlocks(const ModelTraits& model, BlockLayout layout, char block1_letter);

    bool has(int number) const;
    // image 1 is the pen-mode copy of block 1 (pen-and-finger models); other blocks have one.
    Block& block(int number, int image = 0);
    const Block& block(int number, int image = 0) const;

    std::uint16_t word(const Block& block, int position) const;
    void set_word(Block& block, int position, std::uint16_t value) const;

    Corners corners(int image) const;
    void set_corners(int image, const Corners& corners);
    FrequencyCodes frequency(int image) const;
    void set_frequency(int image, FrequencyCodes codes);

  private:
    const CornerWords& corner_words(int image) const;

    const ModelTraits* model_;
    Block block1_[2];
    Block others_[3];
};

// "%02X" per byte.
std::string EncodeHex(const std::vector<std::uint8_t>& data);
// Exactly `length` bytes of upper-case hex digits, or nothing.
std::optional<std::vector<std::uint8_t>> DecodeHex(std::string_view text, std::size_t length);

}  // namespace sim
