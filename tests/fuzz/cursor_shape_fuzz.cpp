// Feeds arbitrary bytes to the viewer's end of message 59: the reader takes the header and its bits
// over the LAN form, and the cursor builder makes what it can of them, icon files included. The first
// byte picks the host identity, the local cursor size and whether the display is large.
#include <cstddef>
#include <cstdint>

#include "common/cursor/icon_file.h"
#include "common/protocol/fake_channels.h"
#include "common/protocol/host_message_reader.h"
#include "viewer/session/remote_cursor_builder.h"

using namespace protocol;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const HostIdentity kHosts[] = {kProductHost, {HostOs::kMac, 768, 0, 0, 0}};
  const uint8_t selector = data[0];
  ByteView rest(data + 1, size - 1);
  // The icon reader on its own, on the raw bytes.
  cursor::ParseIconFile(rest, 32);

  FakeByteStream lan;
  Bytes message{59};
  message.insert(message.end(), rest.begin(), rest.end());
  lan.AddInput(message);
  StreamPieceSource source(lan);
  HostMessageReader reader(kHosts[selector & 1]);
  HostMessage m;
  if (reader.ReadMessage(source, m) != ReadStatus::kOk || !m.cursor) return 0;
  viewer::RemoteCursorBuilder builder;
  static const int kSizes[] = {32, 48, 64, 128};
  builder.InitRemoteCursorMetrics({kSizes[(selector >> 1) & 3], (selector & 8) != 0, (selector & 16) != 0});
  builder.SetDragOver((selector & 32) != 0);
  builder.BuildCursor(*m.cursor, m.colour_bits, m.data);
  return 0;
}
