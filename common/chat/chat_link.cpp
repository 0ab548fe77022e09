#include "common/chat/chat_link.h"

#include "base/logger.h"
#include "base/text.h"
#include "platform/process/process.h"

namespace chat {

std::string WebAddressForLink(std::string_view link) {
  for (unsigned char c : link)
    if (c <= 0x20 || c == 0x7F) return {};
  const std::string lower = base::ToLowerAscii(link.substr(0, 8));
  if (lower.rfind("http://", 0) == 0 && link.size() > 7) return std::string(link);
  if (lower.rfind("https://", 0) == 0 && link.size() > 8) return std::string(link);
  if (lower.rfind("www.", 0) == 0 && link.size() > 4) return "http://" + std::string(link);
  return {};
}

bool OpenChatLink(std::string_view link) {
  const std::string address = WebAddressForLink(link);
  if (address.empty()) {
    base::WriteLog(0, "CHAT : a link that is not a web address was not opened");
    return false;
  }
  platform::process::StartOptions options;
  options.hidden = true;
  return platform::process::GetProcesses().Start(kLinkOpener, {address}, options).started;
}

}  // namespace chat
