#!/usr/bin/env python3
"""Writes the seed inputs of the host link's fuzz targets: client streams of frames in the host
link's layout (platform/win32/host_protocol.h) for host_server_fuzz. Run from the repository's
root: python3 fuzz/host_link_seeds.py"""
import os
import struct

VERSION = 2
HELLO, OPEN, CONTROL, READ, WRITE, CLOSE, CANCEL, QUERY, SUBSCRIBE = 1, 3, 5, 7, 9, 11, 13, 15, 17
EVENT_REPLY = 20
WINDOW, WINDOW_ANSWER = 21, 24
# QvxTch's control codes: CTL_CODE(0x1A, function, buffered, any access).
GET_VERSION = (0x1A << 16) | (0x831 << 2)
OPEN_SESSION = (0x1A << 16) | (0x817 << 2)
SEND_COMMAND = (0x1A << 16) | (0x815 << 2)
READ_REPLY = (0x1A << 16) | (0x816 << 2)
RAW_READ = (0x1A << 16) | (0x823 << 2)
GENERIC_READ_WRITE = 0xC0000000


def frame(kind, request_id, body, version=VERSION, thread_id=7):
    payload = struct.pack("<HHII", version, kind, request_id, thread_id) + body
    return struct.pack("<I", len(payload)) + payload


def hello(request_id=1, version=VERSION):
    return frame(HELLO, request_id, struct.pack("<I", 4242), version=version)


def open_device(request_id, name):
    units = name.encode("utf-16-le")
    return frame(OPEN, request_id,
                 struct.pack("<III", GENERIC_READ_WRITE, 3, len(units) // 2) + units)


def control(request_id, device, code, out_length, data=b"", thread_id=7):
    return frame(CONTROL, request_id,
                 struct.pack("<QIII", device, code, out_length, len(data)) + data,
                 thread_id=thread_id)


def window(request_id, kind, handle=0, message=0, record=b""):
    return frame(WINDOW, request_id,
                 struct.pack("<IIIQqIII", kind, handle, message, 0, 0, 1000, 0, len(record))
                 + record)


# The host's first handle number in a new connection's process.
FIRST_DEVICE = 4

SEEDS = {
    "version_then_close": hello() + open_device(2, "\\\\.\\QvxTch0")
    + control(3, FIRST_DEVICE, GET_VERSION, 8)
    + frame(CLOSE, 4, struct.pack("<Q", FIRST_DEVICE)),
    "session_command": hello() + open_device(2, "\\\\.\\QvxTch0")
    + control(3, FIRST_DEVICE, OPEN_SESSION, 0)
    + control(4, FIRST_DEVICE, SEND_COMMAND, 0, b"\x01Z\r")
    + control(5, FIRST_DEVICE, READ_REPLY, 64),
    "raw_read_left_pending": hello() + open_device(2, "\\\\.\\QvxTch0")
    + control(3, FIRST_DEVICE, RAW_READ, 16, thread_id=8)
    + frame(CANCEL, 4, struct.pack("<Q", FIRST_DEVICE)),
    "com_port_and_absent": hello() + open_device(2, "\\\\.\\COM1") + open_device(3, "\\\\.\\COM9")
    + frame(READ, 4, struct.pack("<QI", FIRST_DEVICE, 4)),
    "query_and_subscribe": hello() + frame(QUERY, 2, struct.pack("<II", 3, 0))
    + frame(SUBSCRIBE, 3, struct.pack("<IQ", 1, 0))
    + frame(EVENT_REPLY, 9, struct.pack("<I", 0)),
    "device_not_held": hello() + frame(WRITE, 2, struct.pack("<QI", 99, 1) + b"x"),
    "device_handle_events": hello() + open_device(2, "\\\\.\\QvxTch0")
    + frame(SUBSCRIBE, 3, struct.pack("<IQ", 1 << 3, FIRST_DEVICE))
    + frame(SUBSCRIBE, 4, struct.pack("<IQ", 1 << 1 | 1 << 2, 0))
    + frame(EVENT_REPLY, 77, struct.pack("<I", 0xC0000001), thread_id=0)
    + frame(SUBSCRIBE, 5, struct.pack("<IQ", 0, FIRST_DEVICE))
    + frame(SUBSCRIBE, 6, struct.pack("<IQ", 1 << 4, 0))
    + frame(SUBSCRIBE, 7, struct.pack("<IQ", 1 << 3, 99))
    + frame(CLOSE, 8, struct.pack("<Q", FIRST_DEVICE)),
    # A block of window numbers, a window published in it, the list, a post and a send to it.
    "windows": hello() + window(2, 1) + window(3, 2, record=b"\x00" * 16)
    + window(4, 4) + window(5, 6, 0x01000000, 0x0010) + window(6, 5, 0x01000000, 0x0010)
    + frame(WINDOW_ANSWER, 1, struct.pack("<q", -1), thread_id=0),
    "other_version": hello(version=9),
    "no_hello": open_device(1, "\\\\.\\QvxTch0"),
    "truncated": hello()[:-2],
}

folder = os.path.join("fuzz", "corpus", "host_server_fuzz")
os.makedirs(folder, exist_ok=True)
for name, data in SEEDS.items():
    with open(os.path.join(folder, name), "wb") as seed:
        seed.write(data)
