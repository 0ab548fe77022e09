// Chat text from either side: the viewer's reader of message 11 from a host, the host's reader of the
// chat its service relays, and what each window makes of a received text (quotes, the entry header, the
// links it would open). The first byte picks the host and the reader.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>

#include "common/chat/chat_link.h"
#include "common/chat/chat_text.h"
#include "common/protocol/fake_channels.h"
#include "common/protocol/host_message_reader.h"
#include "host/app/service_message_reader.h"
#include "tests/fuzz/memory_body_reader.h"

using namespace protocol;

namespace {

void Show(const std::string& text) {
  const std::string shown = chat::ReplaceCurlyQuotes(text);
  std::tm t{};
  t.tm_year = 126;
  t.tm_mday = 15;
  chat::ChatEntryHeader(shown.substr(0, 64), t);
  // Every word is a possible link: only http and https addresses may come out.
  size_t b = 0;
  while (b < shown.size()) {
    size_t e = shown.find_first_of(" \n\t", b);
    if (e == std::string::npos) e = shown.size();
    std::string address = chat::WebAddressForLink(std::string_view(shown).substr(b, e - b));
    for (size_t i = 0; i < address.size() && i < 8; ++i)
      address[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(address[i])));  // schemes ignore case
    if (!address.empty() && address.rfind("http://", 0) != 0 && address.rfind("https://", 0) != 0) __builtin_trap();
    b = e + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const HostIdentity kHosts[] = {kProductHost, {HostOs::kMac, 768, 0, 0, 0}, {HostOs::kWindows, 7600, 6, 0, 0}};
  const uint8_t selector = data[0];
  if (selector & 0x80) {
    zvfuzz::MemoryBodyReader source(data + 1, size - 1);
    host::ServiceMessageReader reader(source);
    for (int i = 0; i < 32; ++i) {
      host::ServiceMessage m;
      if (reader.ReadBody(static_cast<uint8_t>(HostMsg::kTextChat), false, m) != host::ServiceReadStatus::kOk) break;
      Show(std::string(m.data.begin(), m.data.end()));
    }
    return 0;
  }
  // Every message a chat: the type byte is put in front of each body the input holds.
  FakeByteStream lan;
  Bytes stream;
  for (size_t i = 1; i < size; ++i) {
    if (i == 1 || data[i] == 0xFF) stream.push_back(static_cast<uint8_t>(HostMsg::kTextChat));
    stream.push_back(data[i]);
  }
  lan.AddInput(stream);
  StreamPieceSource source(lan);
  HostMessageReader reader(kHosts[selector % 3]);
  for (int i = 0; i < 32; ++i) {
    HostMessage m;
    if (reader.ReadMessage(source, m) != ReadStatus::kOk) break;
    if (m.type == static_cast<uint8_t>(HostMsg::kTextChat) && m.chat_code == 0) Show(std::string(m.data.begin(), m.data.end()));
  }
  return 0;
}
