#pragma once
// The chat dialog's decisions, apart from its windows: which hosts take typing notices, what a sent
// line looks like, and the window title from the language's format.
#include <cstdint>
#include <string>
#include <string_view>

namespace viewer {

// Control codes of chat message 11.
inline constexpr int32_t kChatOpened = -1, kChatClosed = -2, kChatOpenFromHost = -4, kChatTyping = -5,
                         kChatInputEmpty = -6;
inline constexpr uint32_t kChatOwnColour = 0x0078A222;   // RGB(34, 162, 120)
inline constexpr uint32_t kChatHostColour = 0x00047ED4;  // RGB(212, 126, 4)

// Windows 6.1 or later above build 7612, Mac above 766, Linux from 470.
bool HostTakesTypingNotices(int32_t host_os, int32_t host_version, int32_t win_major, int32_t win_minor);
// The typing state the input box's text reports.
int32_t TypingCode(std::string_view input);
// A sent line as it goes on the wire: the typed text and one line feed.
std::string ChatLineForWire(std::string_view typed);
// The title from language text 123, used as a format only when it holds exactly one "%s" and no other
// directive (a translated text is outside input); otherwise the English "%s - Chat". At most 149 bytes.
std::string ChatTitle(std::string_view format, std::string_view host_desc);

}  // namespace viewer
