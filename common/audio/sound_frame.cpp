#include "common/audio/sound_frame.h"

#include <cstring>

#include "base/byte_order.h"
#include "common/protocol/protocol_limits.h"

namespace zvaudio {

std::array<uint8_t, kSoundFrameHeaderSize> SoundFrameHeader(uint32_t aac_size, int64_t pts) {
  std::array<uint8_t, kSoundFrameHeaderSize> h{};
  h[0] = kSoundFrameType;
  const auto record = protocol::DataLengthAndTimeStampStruct{aac_size, pts}.Serialize();
  std::memcpy(h.data() + 1, record.data(), record.size());
  return h;
}

protocol::Bytes MakeSoundFrame(protocol::ByteView aac, int64_t pts) {
  const auto h = SoundFrameHeader(static_cast<uint32_t>(aac.size()), pts);
  protocol::Bytes out(h.size() + aac.size());
  std::memcpy(out.data(), h.data(), h.size());
  if (!aac.empty()) std::memcpy(out.data() + h.size(), aac.data(), aac.size());
  return out;
}

std::optional<SoundFrameHead> ParseSoundFrameHead(protocol::ByteView header, bool older) {
  const size_t size = older ? kOlderSoundHeaderSize : protocol::DataLengthAndTimeStampStruct::kSize;
  if (header.size() < size) return std::nullopt;
  if (older) return SoundFrameHead{base::ReadBE32(&header[4]), 0};
  return SoundFrameHead{base::ReadLE32(&header[0]), static_cast<int64_t>(base::ReadLE64(&header[8]))};
}

bool SoundFrameLengthAcceptable(uint32_t length, bool older) {
  return length <= protocol::kMaxSoundFrame && (!older || length >= protocol::MediaPacketRecord::kSize);
}

bool HostSendsNewerSoundForm(const protocol::HostIdentity& h) {
  using protocol::HostOs;
  switch (h.os) {
    case HostOs::kAndroid:
      if (h.build >= 119 && h.os_detail_number >= 29) return true;
      break;
    case HostOs::kLinux:
      if (h.build >= 400) return true;
      break;
    case HostOs::kMac:
      if (h.build >= 7629) return true;
      break;
    default:
      break;
  }
  return h.build >= 7643 && (h.win_major > 6 || (h.win_major == 6 && h.win_minor >= 1));
}

}  // namespace zvaudio
