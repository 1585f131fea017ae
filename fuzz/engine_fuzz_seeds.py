#!/usr/bin/env python3
"""Writes the seed corpus of engine_fuzz, fuzz/corpus/engine_fuzz/, as readable steps.

engine_fuzz reads its input through libFuzzer's FuzzedDataProvider: numbers and choices are taken
from the END of the input (most significant byte first, as few bytes as the range needs), byte
strings from the FRONT. A seed is therefore built as two streams, the bytes fed to the decoder at
the front and the choices, in the order the target takes them, reversed at the back. Each helper
below mirrors one call of engine_fuzz.cpp; keep them in step with it.

Run from the repository root: python3 fuzz/engine_fuzz_seeds.py
"""

import pathlib
import random

INT32_MIN, INT32_MAX = -(2**31), 2**31 - 1
UINT32_MAX = 2**32 - 1


class Seed:
    def __init__(self):
        self.front = bytearray()  # decoder bytes, in order
        self.back = bytearray()  # choices, in the order they are taken

    # FuzzedDataProvider::ConsumeIntegralInRange(low, high) answering value.
    def integral(self, low, high, value):
        assert low <= value <= high, (low, value, high)
        span = high - low
        size = 0
        while size < 8 and span >> (8 * size) > 0:
            size += 1
        offset = value - low
        self.back += offset.to_bytes(size, "big") if size else b""

    def boolean(self, value):  # ConsumeBool: one byte, its low bit
        self.integral(0, 255, 1 if value else 0)

    def int32(self, value):  # ConsumeIntegral<int32_t>
        self.integral(INT32_MIN, INT32_MAX, value)

    def uint32(self, value):  # ConsumeIntegral<uint32_t>
        self.integral(0, UINT32_MAX, value)

    def data(self):
        return bytes(self.front) + bytes(reversed(self.back))

    # Value(): a plausible value in [low, high], or any 32-bit one.
    def value(self, low, high, value):
        if low <= value <= high:
            self.boolean(False)
            self.integral(low, high, value)
        else:
            self.boolean(True)
            self.int32(value)

    # RandomConfig(): the fields in the order the target takes them.
    def config(self, c):
        self.integral(-1, 7, c["touch_mode"])
        self.value(0, 60, c["jitter_range"])
        self.boolean(c["vertical_offset_on"])
        self.value(-600, 600, c["vertical_cursor_offset"])
        self.boolean(c["horizontal_offset_on"])
        self.boolean(c["x_is_horizontal"])
        self.boolean(c["flip_x"])
        self.boolean(c["flip_y"])
        self.boolean(c["kind_passes"])
        self.uint32(c["extent_left_right"])
        self.uint32(c["extent_top_bottom"])
        self.boolean(c["click_at_touchdown"])
        self.boolean(c["click_at_liftoff"])
        self.uint32(c["click_frequency_hz"])
        self.uint32(c["click_duration_ms"])
        self.value(0, 20, c["double_click_ticks"])
        self.value(0, 30, c["double_click_area"])
        self.value(0, 25, c["steady_ticks"])
        self.value(0, 25, c["liftoff_ticks"])
        self.boolean(c["align_enable"])
        for e in c["align"]:  # UL x, y; LL x, y; LR x, y; UR x, y
            self.value(-2048, 2048, e)
        self.value(0, 10, c["touchdown_press_ticks"])
        self.value(0, 10, c["liftoff_press_ticks"])

    # The steps of Step(), by their choice number.
    def decode(self, payload):  # 0 (or 1): one read's bytes, at most 64
        for at in range(0, len(payload), 64):
            chunk = payload[at : at + 64]
            self.integral(0, 7, 0)
            self.integral(0, 64, len(chunk))
            self.front += bytes(chunk)

    def ticks(self, count):  # 2: one to eight ticks per step
        while count > 0:
            n = min(count, 8)
            self.integral(0, 7, 2)
            self.integral(1, 8, n)
            count -= n

    def arm_capture(self, size, wait_ms):  # 3: a reply buffer of 0..128 bytes, 0..3000 ms
        self.integral(0, 7, 3)
        self.integral(0, 128, size)
        self.integral(0, 3000, wait_ms)

    def apply(self, c):  # 4
        self.integral(0, 7, 4)
        self.config(c)

    def reset(self):  # 5
        self.integral(0, 7, 5)

    def report(self, x, y, touching, kind):  # 6: a report straight to the engine
        self.integral(0, 7, 6)
        self.integral(0, 2047, x)
        self.integral(0, 2047, y)
        self.boolean(touching)
        self.integral(0, 1, kind)

    def disarm(self):  # 7
        self.integral(0, 7, 7)


def extent(first, second):
    return first | second << 16


# The engine tests' readable configuration: touch mode 1, full raw extents, clicks at 1500 Hz.
READABLE = dict(
    touch_mode=1, jitter_range=0, vertical_offset_on=False, vertical_cursor_offset=0,
    horizontal_offset_on=False, x_is_horizontal=True, flip_x=False, flip_y=False,
    kind_passes=False, extent_left_right=extent(0, 2047), extent_top_bottom=extent(0, 2047),
    click_at_touchdown=False, click_at_liftoff=False, click_frequency_hz=1500,
    click_duration_ms=200, double_click_ticks=9, double_click_area=4, steady_ticks=4,
    liftoff_ticks=25, align_enable=False, align=[0] * 8, touchdown_press_ticks=2,
    liftoff_press_ticks=2,
)


def report_bytes(touching, kind_flag, x14, y14):
    """Five report bytes: header (bit 7; bit 6 touching; bit 5 clear for kind flag 1), X, Y."""
    header = 0x80 | (0x40 if touching else 0) | (0 if kind_flag else 0x20)
    return [header, x14 & 0x7F, x14 >> 7, y14 & 0x7F, y14 >> 7]


def touch_stroke():
    """A finger stroke through the decoder: touch-down, moves, lift-off; then the lift-off
    that the tick makes up when the controller's lift-off report is lost."""
    s = Seed()
    s.config(READABLE)
    stroke = []
    for step in range(6):
        stroke += report_bytes(True, 1, 1024 + 40 * step, 1024 - 24 * step)
    stroke += report_bytes(False, 1, 1264, 880)
    s.decode(stroke)
    s.ticks(4)
    s.decode(report_bytes(True, 1, 8000, 8000) + report_bytes(True, 1, 8008, 8000))
    s.ticks(30)  # no lift-off report: the tick ends the touch after 25 ticks
    return s


def touch_modes():
    """Every touch mode, with clicks, jitter, double-click area and press times, through a
    double tap and a held touch given straight to the engine."""
    s = Seed()
    s.config(READABLE)
    for mode in range(-1, 8):
        c = dict(READABLE, touch_mode=mode, click_at_touchdown=True, click_at_liftoff=True,
                 jitter_range=8, kind_passes=mode % 2 == 0, steady_ticks=3, liftoff_ticks=5)
        s.apply(c)
        for _ in range(2):  # a double tap
            s.report(700, 900, True, 1)
            s.ticks(1)
            s.report(702, 899, False, 1)
            s.ticks(2)
        for i in range(6):  # held, then moved past the jitter range
            s.report(300 + (0 if i < 3 else 20 * i), 1500, True, i % 2)
            s.ticks(1)
        s.report(400, 1500, False, 0)
        s.ticks(8)
    return s


def command_replies():
    """Command exchanges: a complete reply, a reply longer than its buffer (skip to the
    carriage return), a silent controller given up by the tick, a disarmed wait."""
    s = Seed()
    s.config(READABLE)
    s.arm_capture(10, 1000)
    s.decode([0x01, ord("0"), 0x0D])
    s.decode(report_bytes(True, 1, 4000, 4000) + report_bytes(False, 1, 4000, 4000))
    s.arm_capture(4, 1000)  # room for three bytes
    s.decode([0x01] + list(b"0123456789") + [0x0D])
    s.ticks(20)  # (1000 + 54) / 55 + 1 = 20 ticks
    s.arm_capture(80, 100)
    s.ticks(3)
    s.arm_capture(80, 0)
    s.decode([0x01, ord("1")])
    s.disarm()
    s.decode([0x0D] + report_bytes(True, 1, 100, 100))
    s.arm_capture(128, 3000)
    s.decode([0x01] + list(b"TouchScreen Controller 123") + [0x0D])
    s.reset()
    return s


def framing_errors():
    """What the decoder drops: 0x01 with no command waiting (then up to 50 bytes or a carriage
    return), stray bytes, a six-byte touch report, a lift-off while not touching, a reset in the
    middle of a report."""
    s = Seed()
    s.config(READABLE)
    s.decode([0x01] + [0x55] * 10 + [0x0D] + report_bytes(True, 1, 500, 500))
    s.decode([0x01] + [0x22] * 60 + report_bytes(True, 1, 500, 500))
    s.decode([0x05, 0x7F, 0x00])
    s.decode(report_bytes(True, 1, 600, 600) + [0x11] + report_bytes(True, 0, 600, 600))
    s.decode(report_bytes(False, 0, 600, 600) + report_bytes(False, 0, 600, 600))
    s.decode(report_bytes(True, 1, 700, 700)[:3])
    s.reset()
    s.decode(report_bytes(True, 1, 700, 700)[3:] + report_bytes(False, 1, 700, 700))
    s.ticks(2)
    return s


def edge_values():
    """Values at and past their ends: extreme alignment errors and offsets, reversed and empty
    extents, the largest coordinates, a zero-size reply buffer, the longest wait."""
    s = Seed()
    c = dict(READABLE, jitter_range=INT32_MIN, vertical_offset_on=True,
             vertical_cursor_offset=INT32_MAX, horizontal_offset_on=True, flip_x=True,
             flip_y=True, extent_left_right=extent(65535, 0), extent_top_bottom=extent(7, 7),
             click_at_touchdown=True, click_frequency_hz=UINT32_MAX,
             click_duration_ms=UINT32_MAX, double_click_ticks=-1, double_click_area=INT32_MAX,
             steady_ticks=INT32_MIN, liftoff_ticks=0, align_enable=True,
             align=[2048, -2048, INT32_MIN, INT32_MAX, -2048, 2048, INT32_MAX, INT32_MIN],
             touchdown_press_ticks=INT32_MAX, liftoff_press_ticks=-5)
    s.config(c)
    s.decode(report_bytes(True, 1, 16383, 16383) + report_bytes(True, 0, 0, 0)
             + report_bytes(True, 1, 7, 16383) + report_bytes(False, 1, 16383, 0))
    s.report(2047, 0, True, 1)
    s.report(0, 2047, True, 0)
    s.ticks(8)
    s.apply(dict(c, x_is_horizontal=False, extent_left_right=0, extent_top_bottom=UINT32_MAX,
                 vertical_cursor_offset=-600, touch_mode=7))
    s.report(2047, 2047, True, 1)
    s.report(2047, 2047, False, 1)
    s.arm_capture(0, 3000)
    s.decode([0x01, ord("0"), 0x0D])
    s.arm_capture(1, 0)
    s.decode([0x01, 0x0D])
    s.ticks(2)
    s.decode([0xFF] * 64)
    return s


def reversed_extents():
    """Extents whose second edge lies before the first (Left 1500, Right 500; Top 2000,
    Bottom 100), and one of zero width: the scaled point wraps and must be kept inside."""
    s = Seed()
    s.config(dict(READABLE, extent_left_right=extent(1500, 500),
                  extent_top_bottom=extent(2000, 100)))
    for x, y in [(0, 0), (2047, 2047), (1024, 1024), (0, 2047), (2047, 0), (300, 1700)]:
        s.report(x, y, True, 1)
        s.ticks(1)
    s.report(2047, 2047, False, 1)
    s.apply(dict(READABLE, extent_left_right=extent(900, 900),
                 extent_top_bottom=extent(65535, 0)))
    s.decode(report_bytes(True, 1, 16383, 0) + report_bytes(False, 1, 0, 16383))
    return s


def garbage():
    """Bytes from a fixed pseudo-random sequence: no plan at all."""
    rng = random.Random(12)
    s = Seed()
    s.front += bytes(rng.randrange(256) for _ in range(700))
    return s


SEEDS = {
    "empty": Seed,
    "touch_stroke": touch_stroke,
    "touch_modes": touch_modes,
    "command_replies": command_replies,
    "framing_errors": framing_errors,
    "edge_values": edge_values,
    "reversed_extents": reversed_extents,
    "garbage": garbage,
}


def main():
    folder = pathlib.Path(__file__).resolve().parent / "corpus" / "engine_fuzz"
    folder.mkdir(parents=True, exist_ok=True)
    for name, make in SEEDS.items():
        (folder / name).write_bytes(make().data())


if __name__ == "__main__":
    main()
