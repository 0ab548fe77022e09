// A host's sound channel on arbitrary bytes, as the viewer takes it: the type byte, the frame header in
// the form the host's identity gives, the length checks, the data, and an older frame's packet record.
// The first byte picks the form.
#include <cstddef>
#include <cstdint>

#include "common/audio/sound_frame.h"
#include "common/protocol/protocol_limits.h"
#include "common/protocol/records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool older = data[0] & 1;
  protocol::ByteView rest(data + 1, size - 1);
  while (!rest.empty()) {
    const uint8_t type = rest[0];
    rest = rest.subspan(1);
    if (type == zvaudio::kSoundKeepAlive) continue;
    if (type != zvaudio::kSoundFrameType) break;
    const auto head = zvaudio::ParseSoundFrameHead(rest, older);
    if (!head) break;
    rest = rest.subspan(older ? zvaudio::kOlderSoundHeaderSize : protocol::DataLengthAndTimeStampStruct::kSize);
    if (head->length == 0) continue;
    if (!zvaudio::SoundFrameLengthAcceptable(head->length, older)) break;
    if (head->length > protocol::kMaxSoundFrame) __builtin_trap();
    if (head->length > rest.size()) break;
    const protocol::ByteView frame = rest.first(head->length);
    if (older) {
      const auto record = protocol::MediaPacketRecord::Parse(frame.first(protocol::MediaPacketRecord::kSize));
      if (!record) break;
    }
    rest = rest.subspan(head->length);
  }
  return 0;
}
