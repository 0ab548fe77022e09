#pragma once
// What both chat windows share about their texts: the header of message 11, the curly quotes a
// partner's keyboard may type, shown as plain ones, and the header of each conversation entry.
#include <array>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace chat {

inline constexpr uint8_t kMsgTextChat = 11;
inline constexpr size_t kChatBufferSize = 16384;  // the windows' text buffers; texts are cut one short

// The eight bytes after the type byte: 11, three zero bytes, then the length of the text that follows
// or a negative control code, big-endian.
std::array<uint8_t, 8> ChatHeader(int32_t length_or_code);
// E2 80 98 and E2 80 99 become "'", E2 80 9C and E2 80 9D become '"'; every other byte stays.
std::string ReplaceCurlyQuotes(std::string text);
// "name (hh:mm AM): " at most 131 bytes.
std::string ChatEntryHeader(std::string_view name, const std::tm& local_time);

}  // namespace chat
