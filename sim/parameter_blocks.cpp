// Parameter blocks: storage, hex text, and the block-1 fields the controller itself uses.
#include "sim/parameter_blocks.h"

namespace sim {
namespace {

// Set only in image 0 at construction, so the factory block 1 of a pen-and-finger model differs
// between its two images in this bit.
constexpr std::uint8_t kFingerModeBit = 0x40;  // data byte 4 of a pen-and-finger block 1

// Upper-case digits only: a lower-case letter gives -1, so DecodeHex rejects "0a" but accepts
// "0A".
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// A layout length of 0 leaves every block empty; has() is then false for every number, and the
// corner and frequency accessors return their defaults.
ParameterBlocks::ParameterBlocks(const ModelTraits& model, BlockLayout layout, char block1_letter)
    : model_(&model) {
    const int length = BlockLength(layout);
    if (length == 0) return;
    // Both images get the same letter and length; the other blocks are sized from
    // kOtherBlockLengths and start zeroed.
    for (int image = 0; image < 2; ++image) {
        block1_[image].letter = block1_letter;
        block1_[image].data.assign(static_cast<std::size_t>(length), 0);
        if (model.pen_and_finger && image == 0) block1_[image].data[4] = kFingerModeBit;
    }
    for (std::size_t i = 0; i < kOtherBlockLengths.size(); ++i) {
        others_[i].data.assign(static_cast<std::size_t>(kOtherBlockLengths[i]), 0);
    }
    // Factory values go through the setters so they land at the model's positions, in its word
    // order and with its offset: with kCornersKR and low-first order, right 2047 (0x07FF) is
    // stored at data bytes 2 and 3 as FF 07.
    for (int image = 0; image < 2; ++image) {
        set_corners(image, Corners{});
        set_frequency(image, FrequencyCodes{0x0F, 0x0A});
    }
}

// Blocks 2 to 4 count as present exactly when block 1 does, because the constructor sizes them all
// or none.
bool ParameterBlocks::has(int number) const {
    return number >= 1 && number <= 4 && !block1_[0].data.empty();
}

// An image other than 1 selects image 0; for blocks 2 to 4 the image is ignored and number - 2
// indexes others_.
Block& ParameterBlocks::block(int number, int image) {
    return number == 1 ? block1_[image == 1 ? 1 : 0] : others_[number - 2];
}

const Block& ParameterBlocks::block(int number, int image) const {
    return number == 1 ? block1_[image == 1 ? 1 : 0] : others_[number - 2];
}

// Returns 0 instead of reading past the end when the second byte would lie outside the block. For
// bytes 12 34 at position p, high-first gives 0x1234 and low-first gives 0x3412.
std::uint16_t ParameterBlocks::word(const Block& b, int position) const {
    const auto p = static_cast<std::size_t>(position);
    if (p + 1 >= b.data.size()) return 0;
    const std::uint16_t first = b.data[p];
    const std::uint16_t second = b.data[p + 1];
    return model_->word_order == WordOrder::kHighFirst
               ? static_cast<std::uint16_t>(first << 8 | second)
               : static_cast<std::uint16_t>(second << 8 | first);
}

// Writes nothing when the word would run off the end, like word(); the byte order is the inverse
// of word(), so a value written here reads back unchanged.
void ParameterBlocks::set_word(Block& b, int position, std::uint16_t value) const {
    const auto p = static_cast<std::size_t>(position);
    if (p + 1 >= b.data.size()) return;
    const auto high = static_cast<std::uint8_t>(value >> 8);
    const auto low = static_cast<std::uint8_t>(value & 0xFF);
    const bool high_first = model_->word_order == WordOrder::kHighFirst;
    b.data[p] = high_first ? high : low;
    b.data[p + 1] = high_first ? low : high;
}

// The pen-mode positions apply only to image 1 of a model that defines them; in every other case
// both images use the main record.
const CornerWords& ParameterBlocks::corner_words(int image) const {
    return image == 1 && model_->pen_corners ? *model_->pen_corners : model_->corners;
}

Corners ParameterBlocks::corners(int image) const {
    if (block1_[0].data.empty()) return Corners{};
    const Block& b = block(1, image);
    const CornerWords& at = corner_words(image);
    // Subtracts the stored offset, so with kCornersPlus1024 a stored word of 1024 reads back as a
    // raw 0.
    auto get = [&](int position) { return static_cast<int>(word(b, position)) - at.offset; };
    return Corners{get(at.left), get(at.bottom), get(at.right), get(at.top)};
}

void ParameterBlocks::set_corners(int image, const Corners& corners) {
    if (block1_[0].data.empty()) return;
    Block& b = block(1, image);
    const CornerWords& at = corner_words(image);
    auto put = [&](int position, int value) {
        // The model's offset is added before storing, the inverse of the subtraction in corners().
        set_word(b, position, static_cast<std::uint16_t>(value + at.offset));
    };
    put(at.left, corners.left);
    put(at.bottom, corners.bottom);
    put(at.right, corners.right);
    put(at.top, corners.top);
}

FrequencyCodes ParameterBlocks::frequency(int image) const {
    if (block1_[0].data.empty()) return FrequencyCodes{};
    const std::vector<std::uint8_t>& data = block(1, image).data;
    switch (model_->frequency) {
        case FrequencyPlace::kNoFrequency:
            return FrequencyCodes{};
        case FrequencyPlace::kBytes11And14:
            // Codes are read straight from the data bytes; the low-six places carry only code0,
            // with code1 always returned as 0.
            return FrequencyCodes{data[11], data[14]};
        case FrequencyPlace::kByte21Low6:
            return FrequencyCodes{static_cast<std::uint8_t>(data[21] & 0x3F), 0};
        case FrequencyPlace::kByte27Low6:
            return FrequencyCodes{static_cast<std::uint8_t>(data[27] & 0x3F), 0};
    }
    return FrequencyCodes{};
}

void ParameterBlocks::set_frequency(int image, FrequencyCodes codes) {
    if (block1_[0].data.empty()) return;
    std::vector<std::uint8_t>& data = block(1, image).data;
    // Keeps the top two bits of the byte and replaces only the low six with those of code0: code0
    // 0x4A stores 0x0A there.
    auto low6 = [&](std::size_t position) {
        data[position] = static_cast<std::uint8_t>((data[position] & 0xC0) | (codes.code0 & 0x3F));
    };
    // Only kBytes11And14 stores code1; the other places drop it.
    switch (model_->frequency) {
        case FrequencyPlace::kNoFrequency:
            return;
        case FrequencyPlace::kBytes11And14:
            data[11] = codes.code0;
            data[14] = codes.code1;
            return;
        case FrequencyPlace::kByte21Low6:
            low6(21);
            return;
        case FrequencyPlace::kByte27Low6:
            low6(27);
            return;
    }
}

// Two upper-case digits per byte, high nibble first, in data order: {0x0F, 0xA0} gives "0FA0".
std::string EncodeHex(const std::vector<std::uint8_t>& data) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(data.size() * 2);
    for (const std::uint8_t byte : data) {
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 0x0F]);
    }
    return text;
}

std::optional<std::vector<std::uint8_t>> DecodeHex(std::string_view text, std::size_t length) {
    // The text must be exactly twice the length, no more and no less, and one bad digit rejects
    // all of it: length 2 accepts "0FA0" but refuses "0FA" and "0fa0".
    if (text.size() != 2 * length) return std::nullopt;
    std::vector<std::uint8_t> data(length);
    for (std::size_t i = 0; i < length; ++i) {
        const int high = HexDigit(text[2 * i]);
        const int low = HexDigit(text[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        data[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return data;
}

}  // namespace sim
