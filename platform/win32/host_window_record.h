// The record of a top-level window in the host link's window requests: what a program publishes
// of its windows and what a list of the machine's windows carries, one definition for the
// client and the host.
//
// Records: count u32, then each record: handle u32, process id u32, thread id u32, style u32,
// extended style u32, left i32, top i32, right i32, bottom i32, flags u32 (kRecordVisible,
// kRecordTopmost), class name length u32, class name bytes (ANSI), title length u32, title
// bytes (ANSI). Every field little-endian.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace win::host_link {

inline constexpr std::uint32_t kRecordVisible = 1u << 0;
inline constexpr std::uint32_t kRecordTopmost = 1u << 1;
// The longest class name (as the platform's) and title a record carries; longer ones are
// refused, so that a program's published windows cost the host a bounded amount.
inline constexpr std::size_t kMaxRecordClassName = 256;
inline constexpr std::size_t kMaxRecordTitle = 1024;

struct WindowRecord {
    std::uint32_t handle = 0;
    std::uint32_t process_id = 0;
    std::uint32_t thread_id = 0;
    std::uint32_t style = 0;
    std::uint32_t ex_style = 0;
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    std::uint32_t flags = 0;
    std::string class_name;
    std::string title;

    bool operator==(const WindowRecord&) const = default;
};

std::vector<std::uint8_t> EncodeWindowRecords(std::span<const WindowRecord> records);
// False for bytes that are not whole records (lengths that lie, names too long, bytes left over).
bool DecodeWindowRecords(std::span<const std::uint8_t> bytes, std::vector<WindowRecord>* records);

}  // namespace win::host_link
