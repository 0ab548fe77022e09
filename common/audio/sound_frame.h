#pragma once
// The host's sound channel: 'A' frames of raw AAC behind their 16-byte length and time-stamp record,
// and the "<" keep-alive byte between frames. Older hosts put a 48-byte header and a 48-byte packet
// record in front of the AAC instead; which form a host sends follows from its identity.
#include <cstdint>
#include <optional>

#include "common/protocol/channel.h"
#include "common/protocol/peer_identity.h"
#include "common/protocol/records.h"

namespace zvaudio {

inline constexpr uint8_t kSoundFrameType = 'A';
inline constexpr uint8_t kSoundKeepAlive = '<';
// Bytes before the AAC data of a newer frame: the type byte and the record.
inline constexpr size_t kSoundFrameHeaderSize = 1 + protocol::DataLengthAndTimeStampStruct::kSize;
// The older form's header before its total length T (bytes 4-7, big-endian) and the packet record.
inline constexpr size_t kOlderSoundHeaderSize = 48;

// The 17 header bytes of one frame for `aac_size` AAC bytes with presentation time `pts`.
std::array<uint8_t, kSoundFrameHeaderSize> SoundFrameHeader(uint32_t aac_size, int64_t pts);
// Header and data as one piece (for tests and stand-ins; the host writes the pieces separately).
protocol::Bytes MakeSoundFrame(protocol::ByteView aac, int64_t pts);

// What the header in front of one frame's data says, newer form (the 16-byte record after the type byte)
// or older (the 48-byte header).
struct SoundFrameHead {
  uint32_t length = 0;  // bytes of data that follow
  int64_t pts = 0;      // newer form only; an older frame's time is in the packet record of its data
};
// Nothing when `header` is shorter than the form's header.
std::optional<SoundFrameHead> ParseSoundFrameHead(protocol::ByteView header, bool older);
// A frame's data can be taken whole: within the cap, and an older frame holds at least its packet record.
bool SoundFrameLengthAcceptable(uint32_t length, bool older);

// Whether `host` sends the newer 16-byte form on its sound channel.
bool HostSendsNewerSoundForm(const protocol::HostIdentity& host);

}  // namespace zvaudio
