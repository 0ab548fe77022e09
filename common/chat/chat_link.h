#pragma once
// Links clicked in either chat window: only web addresses are opened, with the desktop's opener
// started from its absolute path with the address as its one argument. Anything else a chat partner
// types that looks like a link (files, other programs' schemes) is ignored.
#include <string>
#include <string_view>

namespace chat {

inline constexpr char kLinkOpener[] = "/usr/bin/xdg-open";

// The address to open for a clicked link text: http and https as they are, "www." given "http://";
// empty for anything else (other schemes, spaces or control characters inside).
std::string WebAddressForLink(std::string_view link);
// Opens the link when it is a web address; false when it was refused or could not be started.
bool OpenChatLink(std::string_view link);

}  // namespace chat
