// The viewer's clipboard receive path on arbitrary host bytes: the reader's message 111 (whole items
// and chunks), the chunk assembly, both decompressions, and what is made of the item's bytes (text,
// "HTML Format", pictures). The first byte picks the host.
#include <cstddef>
#include <cstdint>

#include "common/clipboard/clipboard_chunk_assembler.h"
#include "common/clipboard/clipboard_codec.h"
#include "common/clipboard/clipboard_picture.h"
#include "common/protocol/fake_channels.h"

using namespace protocol;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const HostIdentity kHosts[] = {kProductHost, {HostOs::kLinux, 500, 0, 0, 0}, {HostOs::kWindows, 7600, 6, 0, 0}};
  const HostIdentity& host = kHosts[data[0] % 3];
  FakeByteStream lan;
  lan.AddInput(ByteView(data + 1, size - 1));
  StreamPieceSource source(lan);
  HostMessageReader reader(host);
  clipboard::ClipboardChunkState assembler;
  for (int i = 0; i < 64; ++i) {
    HostMessage m;
    if (reader.ReadMessage(source, m) != ReadStatus::kOk) break;
    if (m.type != 111) continue;
    const auto item = assembler.Take(m);
    if (!item) continue;
    const auto bytes = host.os == HostOs::kWindows ? clipboard::Uncompress(item->compressed, item->uncompressed)
                                                   : clipboard::Inflate(item->compressed, item->uncompressed);
    const ByteView raw = bytes ? ByteView(*bytes) : ByteView(item->compressed);
    clipboard::Utf16LeToUtf8(raw);
    clipboard::CfHtmlUnwrap(clipboard::UpToZero(raw));
    clipboard::DecodePicture(raw);
  }
  return 0;
}
