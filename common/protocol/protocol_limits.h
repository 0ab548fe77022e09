#pragma once
// Caps on every length read from the wire. A reader checks the announced length against its cap before
// it allocates anything; a length past the cap ends the connection.
#include <cstddef>

namespace protocol {

inline constexpr size_t kMaxVideoPayload = 4'000'000;     // the host's encoded-frame buffer
inline constexpr size_t kMaxMediaPacket = 40'000'000;     // message 63 total (record + data)
inline constexpr size_t kMaxSoundFrame = 4'000'000;       // one sound frame's audio
inline constexpr size_t kMaxMicrophonePacket = 3'000'000; // the viewer's microphone send buffer
inline constexpr size_t kMaxDisplayText = 102'400;        // messages 18, 19, 20 (the parsers' work buffer)
inline constexpr size_t kMaxHostText = 1'000'000;         // other length-prefixed texts from the host
inline constexpr size_t kMaxChatText = 1'000'000;
inline constexpr size_t kMaxClipboardData = 10'000'000;   // compressed pictures are the largest item
// An item after inflation: a 32-million-character text in UTF-16, or a large picture as BMP.
inline constexpr size_t kMaxClipboardItem = 64'000'000;
// The viewer sends a compressed text, HTML or RTF item up to this size, a picture up to kMaxClipboardData.
inline constexpr size_t kMaxClipboardTextSend = 1'000'000;
inline constexpr size_t kMaxCursorBits = 70'000;          // colour or mask bits of one cursor shape
inline constexpr size_t kMaxFileTransferBody = 4'000'000; // checksum lists of files up to a few GiB
inline constexpr size_t kMaxOlderNameText = 65'536;       // 90 and 131 as the older host reads them whole
inline constexpr size_t kMaxP2PMessage = 5'242'880;       // the peer-to-peer channel's read buffer
// One websocket message holds one session message; the largest is message 63 with its record.
inline constexpr size_t kMaxWebSocketMessage = kMaxMediaPacket + 4096;

// Received bytes grow a buffer in steps of this size, so that a large announced length costs memory
// only as its bytes actually arrive.
inline constexpr size_t kReadGrowthStep = 64 * 1024;

}  // namespace protocol
