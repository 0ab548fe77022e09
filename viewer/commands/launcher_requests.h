#pragma once
// What the launcher's requests put on the wire and on the keyboard, as values: the key strokes of a
// print-screen request by the host's system, the whiteboard settings (129), the host-to-host copy (35)
// and paste (119) messages.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace viewer {

struct KeyStroke {
  uint32_t keysym;
  bool down;
  bool operator==(const KeyStroke&) const = default;
};

// Types "1" and "4" take the screenshot on the remote computer: Cmd+Ctrl+Shift+3 on a Mac host (2), the
// Print key on a Windows host (1), every press followed by its release; other hosts and types none.
std::vector<KeyStroke> PrintScreenKeys(const std::string& type, int32_t host_os);

inline constexpr char kDefaultWhiteboardSettings[] =
    "{\"state\":\"1\",\"tool\":\"4\",\"pen_color\":\"0\",\"pen_width\":\"6\",\"eraser_width\":\"15\",\"shape\":\"0\","
    "\"fillShape\":\"0\",\"opacity\":\"100\",\"tBold\":\"0\",\"tItalic\":\"0\",\"tUnderline\":\"0\",\"tAlignment\":\"0\","
    "\"tFont\":\"Agency FB\",\"tSize\":\"18\",\"shortcut\":\"1\"}";
inline constexpr size_t kWhiteboardTextCap = 307100;

// The whiteboard text's big-endian length (the body after type 129), capped.
std::vector<uint8_t> WhiteboardLength(const std::string& text);
// The number after "tool":" in a whiteboard text; nullopt when there is none.
std::optional<int> WhiteboardTool(const std::string& text);
// Message 35's little-endian length before the copied paths; message 119's big-endian one.
std::vector<uint8_t> LittleEndianLength(size_t n);
std::vector<uint8_t> BigEndianLength(size_t n);

}  // namespace viewer
