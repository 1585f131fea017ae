// The four readers of the parameter set: defaults, ranges, the reading rules and the order in
// which user values are looked up.
#include "engine/params/parameter_reader.h"

#include <gtest/gtest.h>

#include "engine/params/key_paths.h"
#include "testing/registry_layout.h"

namespace engine {
namespace {

using testing_support::Dword;
using testing_support::LayoutParameterSource;
using testing_support::LayoutValue;
using testing_support::Raw;
using testing_support::RegistryLayout;
using testing_support::Text;

// Builds a source over the layout that reads as the given user, then reads with the reader's own
// default base key. Most tests rely on the defaults: instance "0000" and the ".DEFAULT" user.
ParameterSet Read(const RegistryLayout& layout, ParameterReader reader,
                  std::string_view instance = "0000", std::string user = ".DEFAULT") {
    // The source is local to this call; the ParameterSet comes back by value.
    LayoutParameterSource source(layout, std::move(user));
    return ReadParameterSet(source, {reader, DefaultBaseKey(reader), instance});
}

// Scans every report and keeps the last one with a matching name, so if a name is reported more
// than once the later report is the one checked. Returns nullptr when the reader made no report
// for that name.
const ValueReport* FindReport(const ParameterSet& set, std::string_view name) {
    const ValueReport* last = nullptr;
    for (const auto& r : set.reports) {
        if (r.name == name) last = &r;
    }
    return last;
}

// Reads an empty layout with each reader. Each case holds the values that differ between readers;
// the expectations written inline hold for all four.
TEST(ParameterReader, EmptyStoreGivesEachReadersDefaults) {
    struct Case {
        const char* name;
        ParameterReader reader;
        std::uint32_t ts_number, touch_mode, audible_click;
        const char* video_mode;
    };
    // The serial readers default TSNumber and AudibleClick to 1, and the USB readers default them
    // to 0. The blank VideoMode default is longer for the serial readers than for the USB ones.
    const Case cases[] = {
        {"nt", ParameterReader::NtSerial, 1, 1, 1, "             "},
        {"9x", ParameterReader::Win9xSerial, 1, 1, 1, "             "},
        {"usb2000", ParameterReader::Usb2000, 0, 1, 0, "           "},
        {"usb98", ParameterReader::Usb98, 0, 1, 0, "           "},
    };
    for (const Case& c : cases) {
        // Names the reader in any failure message from this iteration.
        SCOPED_TRACE(c.name);
        const ParameterSet set = Read(RegistryLayout{}, c.reader);
        EXPECT_EQ(set.base.ts_number, c.ts_number);
        // Right 65535, TouchRange 4, AudibleFreq 1500, PenMode 2, URcalX 65535 and AlignEnable 0
        // are expected to be the same for every reader.
        EXPECT_EQ(set.instance.right, 65535u);
        EXPECT_EQ(set.instance.touch_range, 4u);
        EXPECT_EQ(set.user.touch_mode, c.touch_mode);
        EXPECT_EQ(set.user.audible_click, c.audible_click);
        EXPECT_EQ(set.user.audible_freq, 1500u);
        EXPECT_EQ(set.user.pen_mode, 2u);
        EXPECT_EQ(set.instance.video_mode, c.video_mode);
        EXPECT_EQ(set.video_mode.ur_cal_x, 65535u);
        EXPECT_EQ(set.video_mode.align_enable, 0u);
        // With nothing stored, no value may be reported as Store, Clamped or Forced.
        for (const auto& r : set.reports) {
            EXPECT_EQ(r.origin, ValueOrigin::Default) << r.name;
        }
    }
    // Only the serial drivers have a port, and the Windows 2000 USB driver reads no mouse
    // settings: its double-click time and area are fixed.
    for (const ParameterReader reader : {ParameterReader::Usb2000, ParameterReader::Usb98}) {
        // The USB readers must make no report at all for the serial-only values, not even a
        // default one.
        const ParameterSet set = Read(RegistryLayout{}, reader);
        EXPECT_EQ(FindReport(set, "PortName"), nullptr);
        EXPECT_EQ(FindReport(set, "Baudrate"), nullptr);
    }
    const ParameterSet nt = Read(RegistryLayout{}, ParameterReader::NtSerial);
    // Only the NT serial defaults are checked here: 9600 baud, an empty port name, 500 ms and a
    // height of 4.
    EXPECT_EQ(nt.instance.baudrate, 9600u);
    EXPECT_EQ(nt.instance.port_name, "");
    EXPECT_EQ(nt.mouse.double_click_speed_ms, 500u);
    EXPECT_EQ(nt.mouse.double_click_height, 4u);
    // The Windows 2000 USB reader reports no double-click values.
    EXPECT_EQ(FindReport(Read(RegistryLayout{}, ParameterReader::Usb2000), "DoubleClickSpeed"),
              nullptr);
    // The Windows 9x serial reader defaults the double-click height to 20, where NT defaults it to
    // 4.
    EXPECT_EQ(Read(RegistryLayout{}, ParameterReader::Win9xSerial).mouse.double_click_height, 20u);
}

// TSNumber 2 is stored under the layout's default base key. The NT serial reader then defaults
// TouchMode to 3, while the other two readers yield 1 for the same layout.
TEST(ParameterReader, NtTouchModeDefaultDependsOnTheNumberOfTouchscreens) {
    RegistryLayout two;
    two.base({Dword("TSNumber", 2)});
    EXPECT_EQ(Read(two, ParameterReader::NtSerial).user.touch_mode, 3u);
    EXPECT_EQ(Read(two, ParameterReader::Win9xSerial).user.touch_mode, 1u);
    EXPECT_EQ(Read(two, ParameterReader::Usb2000).user.touch_mode, 1u);
}

// Each case stores one out-of-range number and expects the reported text of the clamped value with
// origin Clamped.
TEST(ParameterReader, ValuesOutsideTheirRangeAreClampedPerReader) {
    struct Case {
        const char* name;
        ParameterReader reader;
        LayoutValue stored;
        std::string expected;  // the value reported
    };
    // The expected "0" for Left 0xFFFFFFFF shows that the DWORD is taken as signed (-1) and
    // clamped up to the minimum 0, not taken as 4294967295 and clamped down to 65535. BottomPixel
    // -20000 is stored as its 32-bit two's-complement form.
    const Case cases[] = {
        {"TouchRange above 50", ParameterReader::NtSerial, Dword("TouchRange", 80), "50"},
        {"Baudrate below 1200", ParameterReader::NtSerial, Dword("Baudrate", 300), "1200"},
        {"Right below 256 on 2000 USB", ParameterReader::Usb2000, Dword("Right", 100), "256"},
        {"negative Left", ParameterReader::NtSerial, Dword("Left", 0xFFFFFFFF), "0"},
        {"RightPixel above 10000", ParameterReader::Usb98, Dword("RightPixel", 20000), "10000"},
        {"BottomPixel below -10000", ParameterReader::Usb98,
         Dword("BottomPixel", static_cast<std::uint32_t>(-20000)), "-10000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RegistryLayout layout;
        // The layout is given the reader's base key so that the instance key lands where the
        // reader looks. The only serial case is NT, so every other reader uses the USB instance
        // name.
        layout.with_base_key(std::string(DefaultBaseKey(c.reader)))
            .instance(c.reader == ParameterReader::NtSerial ? "0000" : "USB0000abcd", {c.stored});
        // The instance name passed here must match the one the layout was written with, or the
        // reader would find nothing and report a default.
        const auto set =
            Read(layout, c.reader, c.reader == ParameterReader::NtSerial ? "0000" : "USB0000abcd");
        // The report is looked up by the stored value's own name, which is the same name the
        // reader reports under.
        const ValueReport* r = FindReport(set, c.stored.name);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->value, c.expected);
        // A clamped value is reported as Clamped, not as Store.
        EXPECT_EQ(r->origin, ValueOrigin::Clamped);
    }
}

// Every bad value below falls back to its default. The one valid Baudrate is still read, so one
// failed value does not spoil the others in the same key.
TEST(ParameterReader, WrongTypesAndSizesGiveTheDefault) {
    RegistryLayout layout;
    // A DWORD must be exactly four bytes: both the two-byte and the five-byte values fail. A
    // number where a text is expected, or a text that is too long, also fails.
    layout.instance("0000", {
                                Text("TouchRange", "9"),                         // a text
                                Raw("LiftOffTime", kRegDword, {5, 0}),           // two bytes
                                Raw("Flip_X", 3, {1, 0, 0, 0}),                  // REG_BINARY
                                Raw("DriverDebug", kRegDword, {1, 0, 0, 0, 0}),  // five bytes
                                Dword("PortName", 1),                            // a number
                                Text("VideoMode", std::string(50, 'x')),         // too long
                                Dword("Baudrate", 19200),
                            });
    const auto set = Read(layout, ParameterReader::NtSerial);
    EXPECT_EQ(set.instance.touch_range, 4u);
    EXPECT_EQ(set.instance.liftoff_time, 2u);
    EXPECT_EQ(set.instance.flip_x, 0u);
    EXPECT_EQ(set.instance.driver_debug, 0u);
    EXPECT_EQ(set.instance.port_name, "");
    EXPECT_EQ(set.instance.video_mode, "             ");
    EXPECT_EQ(set.instance.baudrate, 19200u);
    // A value read from the store is reported as Store. One that failed its type check is reported
    // as Default, not as an error of its own.
    EXPECT_EQ(FindReport(set, "Baudrate")->origin, ValueOrigin::Store);
    EXPECT_EQ(FindReport(set, "TouchRange")->origin, ValueOrigin::Default);
}

// PortName has 32 places and VideoMode 50, each counting the terminator. So 31 and 49 characters
// are the longest texts accepted.
TEST(ParameterReader, TextsFillTheirFieldExactly) {
    RegistryLayout layout;
    layout.instance(
        "0000", {Text("PortName", std::string(31, 'C')), Text("VideoMode", std::string(49, 'v'))});
    auto set = Read(layout, ParameterReader::NtSerial);
    // A 31-character PortName is taken whole.
    EXPECT_EQ(set.instance.port_name, std::string(31, 'C'));  // 31 characters and the terminator
    EXPECT_EQ(set.instance.video_mode, std::string(49, 'v'));
    // The PortName stored again under the same instance now has 32 characters. That leaves no room
    // for the terminator, so the read gives the empty default.
    layout.instance("0000", {Text("PortName", std::string(32, 'C'))});
    EXPECT_EQ(Read(layout, ParameterReader::NtSerial).instance.port_name, "");
}

// Stored names differ only in letter case from the names the reader asks for, and they are still
// found.
TEST(ParameterReader, NamesMatchWithoutRegardToCase) {
    RegistryLayout layout;
    layout.instance("0000", {Dword("liftofftime", 7)})
        .user(".DEFAULT", "0000", {Dword("HorizontaloffsetOn", 1), Dword("VerticaloffsetOn", 1)});
    const auto set = Read(layout, ParameterReader::NtSerial);
    EXPECT_EQ(set.instance.liftoff_time, 7u);
    EXPECT_EQ(set.user.horizontal_offset_on, 1u);
    EXPECT_EQ(set.user.vertical_offset_on, 1u);
}

// Alignment is kept on only when AlignEnable is 1 and all ten alignment values read cleanly. A
// missing value, or one that had to be clamped, forces AlignEnable to 0 with origin Forced.
TEST(ParameterReader, AlignmentIsSwitchedOffWhenAnyAlignmentValueFails) {
    const char* kMode = "1024x768x32x60";
    // The helper stores VideoMode and every alignment value except AlignCenter_Y under the key
    // named by that VideoMode.
    auto full_set = [&](RegistryLayout& layout) {
        layout.instance("0000", {Text("VideoMode", kMode)})
            .video_mode("0000", kMode,
                        {Dword("AlignEnable", 1), Dword("AlignUL_X", 3), Dword("AlignUL_Y", 4),
                         Dword("AlignLL_X", 5), Dword("AlignLL_Y", 6), Dword("AlignLR_X", 7),
                         Dword("AlignLR_Y", 8), Dword("AlignUR_X", 9), Dword("AlignUR_Y", 10),
                         Dword("AlignCenter_X", 11)});
    };
    RegistryLayout complete;
    full_set(complete);
    // A second call on the same video-mode key adds AlignCenter_Y beside the values already there.
    // -12 is stored as its two's-complement DWORD and read back signed.
    complete.video_mode("0000", kMode, {Dword("AlignCenter_Y", static_cast<std::uint32_t>(-12))});
    auto set = Read(complete, ParameterReader::NtSerial);
    EXPECT_EQ(set.video_mode.align_enable, 1u);
    EXPECT_EQ(set.video_mode.align.lr_y, 8);
    EXPECT_EQ(set.video_mode.align.center_y, -12);

    // Nine of the ten offsets are present, which is enough to force AlignEnable off.
    RegistryLayout missing_center_y;  // AlignCenter_Y missing
    full_set(missing_center_y);
    set = Read(missing_center_y, ParameterReader::NtSerial);
    EXPECT_EQ(set.video_mode.align_enable, 0u);
    EXPECT_EQ(FindReport(set, "AlignEnable")->origin, ValueOrigin::Forced);

    RegistryLayout out_of_range;  // AlignUR_X 3000: clamped to 2048, alignment off
    full_set(out_of_range);
    // AlignCenter_Y is supplied as 0 so that the clamp of AlignUR_X (3000 to 2048) is the only
    // cause of alignment being switched off.
    out_of_range.video_mode("0000", kMode, {Dword("AlignUR_X", 3000), Dword("AlignCenter_Y", 0)});
    set = Read(out_of_range, ParameterReader::NtSerial);
    EXPECT_EQ(set.video_mode.align.ur_x, 2048);
    EXPECT_EQ(set.video_mode.align_enable, 0u);
}

// With no VideoMode stored, the default blank text itself is used as the subkey name under the
// instance key. The reported key shows those blanks.
TEST(ParameterReader, MissingVideoModeReadsTheKeyNamedByThirteenSpaces) {
    RegistryLayout layout;
    layout.video_mode("0000", "             ", {Dword("LLcalX", 77), Dword("AlignEnable", 1)});
    const auto set = Read(layout, ParameterReader::NtSerial);
    EXPECT_EQ(set.video_mode.ll_cal_x, 77u);
    const ValueReport* r = FindReport(set, "LLcalX");
    EXPECT_EQ(r->key,
              "HKLM\\System\\CurrentControlSet\\Services\\QvxTch\\Parameters\\0000\\"
              "             ");
}

// For NT the order is the user's own key, then .DEFAULT, then the built-in default. Clamping still
// applies to a value found in the user's own key.
TEST(ParameterReader, UserValuesComeFromTheOwnKeyThenDefaultThenTheBuiltInDefault) {
    RegistryLayout layout;
    layout.user("alice", "0000", {Dword("TouchMode", 4), Dword("AudibleFreq", 9000)})
        .user(".DEFAULT", "0000", {Dword("TouchMode", 2), Dword("SteadyTime", 9)});
    struct Case {
        const char* user;
        std::uint32_t touch_mode, steady_time, audible_freq;
    };
    // For alice, AudibleFreq 9000 comes from her own key and is clamped to the maximum 5000. bob
    // has no key of his own, so TouchMode and SteadyTime come from .DEFAULT and AudibleFreq from
    // the built-in 1500.
    const Case cases[] = {
        {"alice", 4, 9, 5000},     // own, .DEFAULT, own clamped to 5000
        {"bob", 2, 9, 1500},       // no own key: .DEFAULT, .DEFAULT, built-in
        {".DEFAULT", 2, 9, 1500},  // start-up runs as the system
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user);
        const auto set = Read(layout, ParameterReader::NtSerial, "0000", c.user);
        EXPECT_EQ(set.user.touch_mode, c.touch_mode);
        EXPECT_EQ(set.user.steady_time, c.steady_time);
        EXPECT_EQ(set.user.audible_freq, c.audible_freq);
    }
    // The Windows 9x driver has no fallback: only the current user's key counts.
    EXPECT_EQ(Read(layout, ParameterReader::Win9xSerial, "0000", "bob").user.touch_mode, 1u);
}

// A reload requested by a user program reads as that user: a value under the user's own key
// wins, and on NT and Windows 2000 a value the user's key lacks comes from .DEFAULT (reported
// with the key it came from); the Windows 9x and 98 drivers look under the user's key only.
TEST(ParameterReader, ReloadAsTheCallingUserPerReader) {
    // The own key holds only TouchMode 2; .DEFAULT holds TouchMode 3 and SteadyTime 9. A
    // steady_time of 4 is the built-in default, which the readers without a fallback end up with.
    struct Case {
        const char* name;
        ParameterReader reader;
        const char* instance;
        std::uint32_t touch_mode;   // own key 2, .DEFAULT 3
        std::uint32_t steady_time;  // .DEFAULT only: 9
        const char* steady_key;
    };
    const Case cases[] = {
        {"nt", ParameterReader::NtSerial, "0000", 2, 9,
         "HKU\\.DEFAULT\\Control Panel\\QvxTch\\0000"},
        {"9x", ParameterReader::Win9xSerial, "0000", 2, 4, "HKCU\\Control Panel\\QvxTch\\0000"},
        {"usb2000", ParameterReader::Usb2000, "USB0000abcd", 2, 9,
         "HKU\\.DEFAULT\\Control Panel\\QvxTch\\USB0000abcd"},
        {"usb98", ParameterReader::Usb98, "USB0000abcd", 2, 4,
         "HKCU\\Control Panel\\QvxTch\\USB0000abcd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RegistryLayout layout;
        // The user's own key and the .DEFAULT key are written under the same instance name the
        // reader reads.
        layout.with_base_key(std::string(DefaultBaseKey(c.reader)))
            .user("S-1-5-21-7-7-7-1001", c.instance, {Dword("TouchMode", 2)})
            .user(".DEFAULT", c.instance, {Dword("TouchMode", 3), Dword("SteadyTime", 9)});
        const auto set = Read(layout, c.reader, c.instance, "S-1-5-21-7-7-7-1001");
        EXPECT_EQ(set.user.touch_mode, c.touch_mode);
        EXPECT_EQ(set.user.steady_time, c.steady_time);
        // A value from the calling user's own key is reported under HKCU, whatever the user's
        // name. Only values taken from .DEFAULT name HKU\.DEFAULT.
        EXPECT_EQ(FindReport(set, "TouchMode")->key,
                  std::string("HKCU\\Control Panel\\QvxTch\\") + c.instance);
        // For the readers without a fallback, the unread SteadyTime is still reported with the
        // user's HKCU key, even though its value is the built-in default.
        EXPECT_EQ(FindReport(set, "SteadyTime")->key, c.steady_key);
    }
}

TEST(ParameterReader, ReaderSpecificValuesAndRanges) {
    RegistryLayout layout;
    // The instance name is built from a 16-bit number; the last check pins its exact form.
    const std::string usb = UsbInstanceName(0x12ab);
    layout.with_base_key(std::string(kNtBaseKey))
        .base({Dword("TSMaximum", 500)})
        .instance(usb, {Dword("Right", 100), Dword("RightPixel", 1279)})
        .video_mode(usb, "           ", {Dword("FN", 0x80000)})
        .user(".DEFAULT", usb, {Dword("TouchMode", 5)});
    // Windows 2000 USB clamps TSMaximum 500 to 256 and Right 100 up to 256. It accepts FN 0x80000
    // (524288), because its FN range reaches 1048575. TouchMode 5 is taken from .DEFAULT
    // unchanged.
    auto set = Read(layout, ParameterReader::Usb2000, usb);
    EXPECT_EQ(set.base.ts_maximum, 256u);
    EXPECT_EQ(set.instance.right, 256u);
    EXPECT_EQ(set.video_mode.fn, 0x80000u);
    EXPECT_EQ(set.user.touch_mode, 5u);

    // The same values are written again under the 9x base key; the NT-keyed copies stay in the
    // layout. The .DEFAULT user key, holding TouchMode 5, is shared by both reads.
    layout.with_base_key(std::string(kWin9xBaseKey))
        .base({Dword("TSMaximum", 500)})
        .instance(usb, {Dword("Right", 100), Dword("RightPixel", 1279)})
        .video_mode(usb, "           ", {Dword("FN", 0x80000)});
    // Windows 98 USB accepts TSMaximum 500 (range up to 1000000), Right 100 (minimum 0) and
    // RightPixel 1279. It clamps FN 524288 to 65535 and TouchMode 5 to 3.
    set = Read(layout, ParameterReader::Usb98, usb);
    EXPECT_EQ(set.base.ts_maximum, 500u);
    EXPECT_EQ(set.instance.right, 100u);
    EXPECT_EQ(set.instance.right_pixel, 1279);
    EXPECT_EQ(set.video_mode.fn, 65535u);
    EXPECT_EQ(set.user.touch_mode, 3u);  // the Windows 98 driver knows modes 0 to 3
    EXPECT_EQ(usb, "USB000012ab");
}

// Values are stored, but the source is marked unusable, so every value must come out as its
// default.
TEST(ParameterReader, RegistryThatCannotBeUsedGivesEveryDefault) {
    RegistryLayout layout;
    layout.instance("0000", {Dword("Baudrate", 19200), Text("PortName", "COM2")});
    LayoutParameterSource source(layout);
    source.set_registry_usable(false);
    // The base key is passed as kNtBaseKey directly instead of through DefaultBaseKey.
    const auto set = ReadParameterSet(source, {ParameterReader::NtSerial, kNtBaseKey, "0000"});
    EXPECT_EQ(set.instance.baudrate, 9600u);
    EXPECT_EQ(set.instance.port_name, "");
}

// The mouse settings are decimal texts, not DWORDs. " 8" is read because leading blanks are
// skipped. "wide" fails and leaves the default 4.
TEST(ParameterReader, SystemMouseSettingsAreDecimalTexts) {
    RegistryLayout layout;
    layout
        .mouse(".DEFAULT", {Text("DoubleClickSpeed", "660"), Text("DoubleClickHeight", " 8"),
                            Text("DoubleClickWidth", "wide")})
        .add("HKU\\.DEFAULT\\Control Panel\\Desktop", {Text("DoubleClickHeight", "30")});
    auto set = Read(layout, ParameterReader::NtSerial);
    EXPECT_EQ(set.mouse.double_click_speed_ms, 660u);
    EXPECT_EQ(set.mouse.double_click_height, 8u);
    EXPECT_EQ(set.mouse.double_click_width, 4u);
    set = Read(layout, ParameterReader::Win9xSerial);
    EXPECT_EQ(set.mouse.double_click_height, 30u);  // from Control Panel\Desktop
}

// Only a plain non-negative decimal that fits a signed 32-bit value is read; anything else is a
// failed read and the default (500 ms) applies.
TEST(ParameterReader, DoubleClickTextsThatAreNotPlainDecimalsFail) {
    // Each case stores DoubleClickSpeed alone and expects either the parsed number with Store, or
    // 500 with Default.
    struct Case {
        const char* text;
        std::uint32_t expected;
        ValueOrigin origin;
    };
    // 2147483647 is the largest value accepted, and 2147483648 is one above it. A sign, trailing
    // characters, an inner blank, an empty text or blanks alone each fail the read.
    const Case cases[] = {
        {"660", 660, ValueOrigin::Store},
        {"  660", 660, ValueOrigin::Store},  // leading blanks are skipped
        {"0", 0, ValueOrigin::Store},
        {"2147483647", 2147483647, ValueOrigin::Store},
        {"2147483648", 500, ValueOrigin::Default},
        {"4294967293", 500, ValueOrigin::Default},
        {"99999999999", 500, ValueOrigin::Default},
        {"-3", 500, ValueOrigin::Default},
        {"+3", 500, ValueOrigin::Default},
        {"660ms", 500, ValueOrigin::Default},
        {"66 0", 500, ValueOrigin::Default},
        {"", 500, ValueOrigin::Default},
        {"   ", 500, ValueOrigin::Default},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        RegistryLayout layout;
        layout.mouse(".DEFAULT", {Text("DoubleClickSpeed", c.text)});
        const auto set = Read(layout, ParameterReader::NtSerial);
        EXPECT_EQ(set.mouse.double_click_speed_ms, c.expected);
        EXPECT_EQ(FindReport(set, "DoubleClickSpeed")->origin, c.origin);
    }
}

// The kernel's registry returns UTF-16 texts: their stored length counts two bytes a character.
TEST(ParameterReader, WideTextsAreMeasuredInCharacters) {
    // Builds a REG_SZ from raw bytes, two per character plus a two-byte terminator. It sets the
    // text and char_bytes 2 so the source reports the value as UTF-16.
    auto wide = [](std::string name, std::size_t chars) {
        LayoutValue v = Raw(std::move(name), kRegSz, {});
        for (std::size_t i = 0; i < chars; ++i) {
            v.value.data.insert(v.value.data.end(), {'C', 0});
        }
        v.value.data.insert(v.value.data.end(), {0, 0});  // the terminator
        // The text mirrors the raw bytes, so both forms describe the same value.
        v.value.text = std::string(chars, 'C');
        v.value.char_bytes = 2;
        return v;
    };
    RegistryLayout fits;
    fits.instance("0000", {wide("PortName", 31)});  // 64 bytes: 31 characters and the terminator
    EXPECT_EQ(Read(fits, ParameterReader::NtSerial).instance.port_name, std::string(31, 'C'));
    RegistryLayout too_long;
    // 32 characters plus the terminator need 33 places, or 66 bytes, one place more than PortName
    // holds, so the default empty text is read.
    too_long.instance("0000", {wide("PortName", 32)});
    EXPECT_EQ(Read(too_long, ParameterReader::NtSerial).instance.port_name, "");
}

}  // namespace
}  // namespace engine
