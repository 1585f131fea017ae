// The model table. Identity and unit-type replies are chosen so that the controller search's
// identification rules give each model its type, version and option bits.
#include "sim/models.h"

#include <array>
#include <cctype>

namespace sim {
namespace {

// A corner record gives the data positions of the four words and the offset added before storing:
// with this record, a raw left of 0 is stored as 1024 in the word at data position 0.
constexpr CornerWords kCornersPlus1024{0, 4, 2, 6, 1024};
constexpr CornerWords kCornersKR{0, 6, 2, 8, 0};
// The pen-mode record uses the words at 32..38, the run the kVQ4 layout ends with; only the VQ4
// row names it as pen corners.
constexpr CornerWords kCornersPen{32, 36, 34, 38, 0};
// Every row that uses this empty record also has layout kNone.
constexpr CornerWords kNoCorners{};

using enum BlockLayout;
using enum WordOrder;
using enum FrequencyPlace;
using enum ReportFormat;

// clang-format off
constexpr std::array kModels = {
    //        id                 name        OI   version  UT/UV       NM     layout  letter order       corners           pen corners   frequency      reports  p+f    reset  dw     silent
    ModelTraits{ModelId::kKR3,     "KR3",      "Q1", 620, "QM****00", true,  kKR3,    'A', kHighFirst, kCornersPlus1024, std::nullopt, kBytes11And14, kFiveByte, false, true,  false, false},
    ModelTraits{ModelId::kKR3V,    "KR3V",     "Q1", 600, "QMV***00", true,  kKR3,    'A', kHighFirst, kCornersPlus1024, std::nullopt, kBytes11And14, kFiveByte, false, true,  false, false},
    ModelTraits{ModelId::kKR,      "KR",       "A3", 520, "",         false, kE,      'E', kLowFirst,  kCornersKR,       std::nullopt, kByte21Low6,   kFiveByte, false, true,  false, false},
    ModelTraits{ModelId::kVQ4,     "VQ4",      "T1", 210, "TP****00", true,  kVQ4,    'A', kLowFirst,  kCornersKR,       kCornersPen,  kByte27Low6,   kFiveByte, true,  true,  false, false},
    ModelTraits{ModelId::kJ0,      "J0",       "A1", 400, "",         false, kNone,   'A', kLowFirst,  kNoCorners,       std::nullopt, kNoFrequency,  kFiveByte, false, true,  false, false},
    ModelTraits{ModelId::kJ1,      "J1",       "A2", 400, "",         false, kNone,   'A', kLowFirst,  kNoCorners,       std::nullopt, kNoFrequency,  kFiveByte, false, true,  false, false},
    ModelTraits{ModelId::kJ4,      "J4",       "A4", 610, "",         false, kA,      'A', kLowFirst,  kCornersKR,       std::nullopt, kByte21Low6,   kFiveByte, false, true,  false, false},
    ModelTraits{ModelId::kBravox,  "BRAVOX",   "M1", 300, "MT****00", true,  kBravox, 'A', kHighFirst, kCornersPlus1024, std::nullopt, kNoFrequency,  kFiveByte, false, true,  false, false},
    ModelTraits{ModelId::kPolyte4, "Polyte4",  "R4", 100, "R4R***00", false, kNone,   'A', kLowFirst,  kNoCorners,       std::nullopt, kNoFrequency,  kPolyte4,  false, true,  false, false},
    ModelTraits{ModelId::kPolyte5, "Polyte5",  "R5", 100, "R5R***00", false, kNone,   'A', kLowFirst,  kNoCorners,       std::nullopt, kNoFrequency,  kPolyte5,  false, true,  false, false},
    ModelTraits{ModelId::kDeepwell,"DEEPWELL", "D1", 100, "TG****00", true,  kNone,   'A', kLowFirst,  kNoCorners,       std::nullopt, kNoFrequency,  kFiveByte, false, true,  true,  false},
    ModelTraits{ModelId::kR7501,   "R7501",    "F1", 100, "",         false, kNone,   'A', kLowFirst,  kNoCorners,       std::nullopt, kNoFrequency,  kFiveByte, false, true,  false, false},
    ModelTraits{ModelId::kR7500,   "R7500",    "",   0,   "",         false, kNone,   'A', kLowFirst,  kNoCorners,       std::nullopt, kNoFrequency,  kFiveByte, false, false, false, false},
    ModelTraits{ModelId::kR7800,   "R7800",    "",   0,   "",         false, kNone,   'A', kLowFirst,  kNoCorners,       std::nullopt, kNoFrequency,  kFiveByte, false, true,  false, false},
    ModelTraits{ModelId::kSilent,  "silent",   "",   0,   "",         false, kNone,   'A', kLowFirst,  kNoCorners,       std::nullopt, kNoFrequency,  kFiveByte, false, false, false, true},
};
// clang-format on

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Each byte is cast to unsigned char before std::tolower, because tolower is undefined for
        // negative values other than EOF; the size check above rejects texts of different lengths
        // before any byte is compared.
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Lengths count data bytes, not hex digits: the 26 bytes of kKR3 are 52 hex characters on the
// wire, since EncodeHex writes two per byte. A length of 0 is what makes ParameterBlocks keep no
// blocks.
int BlockLength(BlockLayout layout) {
    switch (layout) {
        case kNone:
            return 0;
        case kKR3:
            return 26;  // 0..7 words, 8..11 bytes, 12..13 word, 14..25 bytes
        case kVQ4:
            return 40;  // ends with the words 32..39
        case kE:
            return 38;  // ends with the words 34..37
        case kB:
            return 38;  // ends with the words 32..37
        case kA:
            return 24;  // ends with the bytes 18..23
        case kBravox:
            return 26;  // ends with the bytes 16..25
    }
    // Reached only for a value outside the enumerators, such as one made by a cast; it is treated
    // like kNone.
    return 0;
}

// The span views the static table, so it stays valid for the whole program and lists the models in
// table order.
std::span<const ModelTraits> Models() {
    return kModels;
}

// Linear search in table order; the first name equal without regard to case wins, and nullptr
// means no row has that name, so callers must check before use.
const ModelTraits* FindModel(std::string_view name) {
    for (const ModelTraits& model : kModels) {
        if (SameIgnoringCase(model.name, name)) return &model;
    }
    return nullptr;
}

// Unlike FindModel this never returns null. Every enumerator has a row, so the fallback to the
// last row, the silent model, is reached only for an id outside the enum.
const ModelTraits& Model(ModelId id) {
    for (const ModelTraits& model : kModels) {
        if (model.id == id) return model;
    }
    return kModels.back();
}

}  // namespace sim
