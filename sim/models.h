// The table of simulated serial controller models: how each one identifies itself, which
// parameter-block layout it keeps, where its calibration corners and operating frequency sit in
// block 1, and in which packet format it reports touches.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace sim {

enum class ModelId {
    kKR3,
    kKR3V,
    kKR,
    kVQ4,
    kJ0,
    kJ1,
    kJ4,
    kBravox,
    kPolyte4,
    kPolyte5,
    kDeepwell,
    kR7501,
    kR7500,   // answers "OI" with "1" and refuses the reset
    kR7800,   // answers "OI" with "1" and accepts the reset
    kSilent,  // a port with nothing attached that answers
};

// Block-1 layouts; the data length is the end of the layout's last run.
enum class BlockLayout { kNone, kKR3, kVQ4, kE, kB, kA, kBravox };
int BlockLength(BlockLayout layout);

// How a 16-bit word is written in a block's hex text.
enum class WordOrder {
    kHighFirst,  // "%04X"
    kLowFirst,   // "%02X%02X" low byte, high byte
};

// Where the operating frequency codes sit in block 1.
enum class FrequencyPlace {
    kNoFrequency,
    kBytes11And14,  // code 0 in data byte 11, code 1 in data byte 14
    kByte21Low6,    // code 0 in the low six bits of data byte 21
    kByte27Low6,    // code 0 in the low six bits of data byte 27
};

enum class ReportFormat {
    kFiveByte,  // status byte with bit 7, four 7-bit bytes of 14-bit X and Y
    kPolyte4,   // 0xFF and four bytes; lift-off 0xFF 0xFE 0xFE
    kPolyte5,   // 0xC0 and four 7-bit bytes; lift-off the single byte 0x80
};

// Data positions of a calibration corner record (words) and the value added to each.
struct CornerWords {
    int left = 0;
    int bottom = 0;
    int right = 0;
    int top = 0;
    int offset = 0;
};

// What sets one controller model apart: its identity texts, parameter-block layout, corner words,
// frequency place, report format and which commands it takes.
struct ModelTraits {
    ModelId id;
    std::string_view name;             // as on the command line and in the default "NM" reply
    std::string_view identity_prefix;  // first two characters of the "OI" reply; empty: "1"
    int default_version;               // characters 2..5 of the "OI" reply
    std::string_view unit_type;        // "UT"/"UV" reply; empty: "1"
    bool answers_name;                 // "NM" gives the name; otherwise "1"
    BlockLayout layout;
    char block_letter;
    WordOrder word_order;
    CornerWords corners;
    std::optional<CornerWords> pen_corners;  // the record used in pen mode
    FrequencyPlace frequency;
    ReportFormat reports;
    bool pen_and_finger;  // "FO"/"PO"/"PF" choose what is reported; block 1 per mode
    bool accepts_reset;
    bool deepwell_commands;
    bool silent;
};

std::span<const ModelTraits> Models();
// By name, ignoring case ("KR3", "polyte4", "silent", ...).
const ModelTraits* FindModel(std::string_view name);
const ModelTraits& Model(ModelId id);

}  // namespace sim
