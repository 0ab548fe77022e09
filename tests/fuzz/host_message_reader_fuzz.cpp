// Feeds arbitrary bytes to the host-message reader over each transport. The first byte picks the host
// identity and the transport; on the message transports the rest is cut into messages by a one-byte
// length before each.
#include <cstddef>
#include <cstdint>
#include <algorithm>

#include "common/protocol/fake_channels.h"
#include "common/protocol/host_message_reader.h"

using namespace protocol;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const HostIdentity kHosts[] = {kProductHost, {HostOs::kMac, 768, 0, 0, 0}, {HostOs::kLinux, 500, 0, 0, 0},
                                        {HostOs::kAndroid, 120, 0, 0, 30}, {HostOs::kWindows, 7600, 6, 0, 0}};
  const uint8_t selector = data[0];
  const HostIdentity& host = kHosts[selector % 5];
  const bool sound = (selector & 0x80) != 0;
  ByteView rest(data + 1, size - 1);

  FakeByteStream lan;
  FakeWebSocket ws;
  FakeP2PChannel p2p;
  StreamPieceSource lan_source(lan);
  WebSocketPieceSource ws_source(ws);
  P2PPieceSource p2p_source(p2p);
  PieceSource* source = &lan_source;
  const int transport = (selector >> 3) % 3;
  if (transport == 0) {
    lan.AddInput(rest);
  } else {
    for (size_t i = 0; i < rest.size();) {
      const size_t n = std::min<size_t>(rest[i], rest.size() - i - 1);
      ByteView piece = rest.subspan(i + 1, n);
      if (transport == 1) {
        if (selector & 0x40) ws.AddText(piece); else ws.AddBinary(piece);
      } else {
        p2p.AddMessage(piece);
      }
      i += 1 + n;
    }
    source = transport == 1 ? static_cast<PieceSource*>(&ws_source) : &p2p_source;
  }

  HostMessageReader reader(host);
  HostMessage m;
  for (int i = 0; i < 1000; ++i) {
    const ReadStatus s = sound ? reader.ReadSoundMessage(*source, m) : reader.ReadMessage(*source, m);
    if (s != ReadStatus::kOk) break;
    if (m.data.size() > 40'000'000) __builtin_trap();
  }
  return 0;
}
