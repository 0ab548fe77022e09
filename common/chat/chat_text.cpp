#include "common/chat/chat_text.h"

#include "base/byte_order.h"

namespace chat {
namespace {
constexpr size_t kHeaderMax = 131;
}  // namespace

std::array<uint8_t, 8> ChatHeader(int32_t length_or_code) {
  std::array<uint8_t, 8> h{kMsgTextChat, 0, 0, 0, 0, 0, 0, 0};
  base::WriteBE32(&h[4], static_cast<uint32_t>(length_or_code));
  return h;
}

std::string ReplaceCurlyQuotes(std::string text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (i + 2 < text.size() && static_cast<unsigned char>(text[i]) == 0xE2 &&
        static_cast<unsigned char>(text[i + 1]) == 0x80) {
      const unsigned char c = static_cast<unsigned char>(text[i + 2]);
      if (c == 0x98 || c == 0x99 || c == 0x9C || c == 0x9D) {
        out.push_back(c < 0x9C ? '\'' : '"');
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

std::string ChatEntryHeader(std::string_view name, const std::tm& local_time) {
  char when[32];
  std::strftime(when, sizeof when, "%I:%M %p", &local_time);
  std::string header = std::string(name) + " (" + when + "): ";
  if (header.size() > kHeaderMax) header.resize(kHeaderMax);
  return header;
}

}  // namespace chat
