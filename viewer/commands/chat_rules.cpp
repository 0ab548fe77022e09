#include "viewer/commands/chat_rules.h"

namespace viewer {

namespace {
constexpr int kWindows = 1, kMac = 2, kLinux = 6;
constexpr size_t kTitleMax = 149;

bool IsSingleStringFormat(std::string_view f) {
  int strings = 0;
  for (size_t i = 0; i < f.size(); ++i) {
    if (f[i] != '%') continue;
    if (i + 1 < f.size() && f[i + 1] == 's') {
      ++strings;
      ++i;
    } else {
      return false;
    }
  }
  return strings == 1;
}
}  // namespace

bool HostTakesTypingNotices(int32_t host_os, int32_t host_version, int32_t win_major, int32_t win_minor) {
  switch (host_os) {
    case kWindows: return (win_major > 6 || (win_major == 6 && win_minor >= 1)) && host_version > 7612;
    case kMac: return host_version > 766;
    case kLinux: return host_version >= 470;
    default: return false;
  }
}

int32_t TypingCode(std::string_view input) { return input.empty() ? kChatInputEmpty : kChatTyping; }

std::string ChatLineForWire(std::string_view typed) { return std::string(typed) + "\n"; }

std::string ChatTitle(std::string_view format, std::string_view host_desc) {
  const std::string_view f = IsSingleStringFormat(format) ? format : std::string_view("%s - Chat");
  const size_t at = f.find("%s");
  std::string title = std::string(f.substr(0, at)) + std::string(host_desc) + std::string(f.substr(at + 2));
  if (title.size() > kTitleMax) {
    size_t n = kTitleMax;
    while (n > 0 && (static_cast<unsigned char>(title[n]) & 0xC0) == 0x80) --n;  // not inside a character
    title.resize(n);
  }
  return title;
}

}  // namespace viewer
