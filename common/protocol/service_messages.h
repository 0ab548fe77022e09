#pragma once
// The host's link to the session service. The service relays every viewer message unchanged (the
// viewer catalogue applies) and adds messages of its own on the same stream; the host tells them apart
// by the type byte alone. There is no length field: each body's layout follows from its type, and a
// reader that meets a type it does not know cannot find the next message.
#include <cstddef>
#include <cstdint>

#include "common/protocol/message_types.h"

namespace protocol {

// Types the service makes itself (the viewer's own types are ViewerMsg). Where the service reuses a
// viewer number with another body (200, 240) the viewer's name stands and the layout below is the
// service's.
enum class ServiceMsg : uint8_t {
  kBlankHostHelperState = 12,
  kShutdown = 15,
  kDesktopSwitch = 16,  // '1' Winlogon, '2' Default, '3' exit
  kPauseCapture = 22,
  kLeftClick = 32,
  kSoundServerBlock = 64,
  kIdleTimeoutNotice = 70,
  kUsernamePassEmpty = 72,
  kBlankHostStatus = 74,
  kSystemLocked = 78,
  kMoreClipboardData = 83,  // zavP2PMoreChunkData
  kChatOpenFromHost = 84,   // zavP2PChatOpenFromHost
  kBlockInputStatus = 85,
  kLoginUserName = 86,      // zavLoginUserName
  kRedirectMicState = 87,
  kRecordingStatus = 88,
  kShowLoginScreen = 89,    // zavShowLoginScreen
  kBlankHostLaunched = 110,
  kHostClipboard = 111,     // rfbcopypaste_serverToclient
  kBlankScreenOffNotice = 115,
  kBlankScreenOnNotice = 119,
  kNotice122 = 122,
  kUacPromptStart = 132,
  kUacPromptEnd = 133,
  kUacYesBanner = 134,
  kUacNoBanner = 135,
  kUsbMenuStatus = 147,
  kRestoreWallpaper = 149,
  kLidState = 153,
  kUsbVhceInstall = 171,    // zavUSBVHCEInstall
  kIgnoredResolutionChange = 201,
  kClipboardChangedNotice = 203,
  kSessionState = 205,
  kMouseConnected = 206,
};

constexpr uint8_t ToByte(ServiceMsg t) { return static_cast<uint8_t>(t); }

// Notices the host writes for the service itself (everything else it writes is a HostMsg for the
// viewer, relayed unchanged).
enum class ServiceNotice : uint8_t {
  kHostToViewerCopyDone = 36,  // '$'; the viewer's 36 of the same number carries paths, this none
  kP2PRouteState = 73,
  kComputerName = 76,          // text: the desktop name the service describes the host by
  kCurrentMonitorText = 92,    // text: the current monitor's resolution list, as message 18 carries it
  kCopiedFilePathSent = 77,   // 'M'
  kPrintNoticeSent = 79,      // 'O'
  kPasteRequestSent = 82,     // 'R'
  kStatistics93 = 93,
  kStatistics94 = 94,
  kStatistics95 = 95,
  kStatistics98 = 98,
  kRelaunchBlankHostHelper = 199,
  kP2PBodyReadFailed = 207,
  // The viewer's commands as the host passes them on from the peer-to-peer channel, the state as u32
  // LE. The host never writes the host-to-viewer messages of these numbers here: those come from the
  // service, so on this stream the numbers are the host's.
  kForwardedLockOnSessionEnd = 124,
  kForwardedBlockRemoteInput = 128,
};
// Further viewer messages the host passes on from the channel are notices too: 35, 80, 113, 114, 116,
// 123, 125, 131, 140 and 204 alone; 14, 66, 88 (the viewer's 240), 109 (its 121), 117, 118, 127 and
// 173 with one byte; 10 with two; 62 and 145 with four; 90, 119 and 129 with a u32 LE length and the
// text. Of the numbers the viewer's catalogue also has, the host writes 62, 66, 119, 131, 140 and 145
// here only as these forwards; 9, 97 and 115 keep the viewer's reading, and the clipboard form 112
// is told apart by the reader.

// How the body after a type byte is laid out on the service stream.
enum class ServiceBodyKind : uint8_t {
  kUnknown,        // not in the catalogue: the stream cannot be followed further
  kNone,           // no body
  kFixed,          // `fixed` bytes
  kLengthBE,       // u32 BE length, then that many bytes
  kLengthLE,       // u32 LE length, then that many bytes
  kLoginName,      // u32 BE length; only a positive length is followed by text (86)
  kClipboardText,  // 8 bytes, BE length in bytes 4..7, then the text (6)
  kChat,           // 8 bytes, signed BE length in 4..7; a negative length is a code without text (11)
  kHostClipboard,  // 1 byte, 12-byte header; header byte 10 == 0: LE length in 0..3 and data (111)
  kRecording,      // i32 LE count; a count other than 0 is followed by width and height, i32 LE (240)
  kFileTransfer,   // 12-byte header; the file-transfer dispatch reads what follows (7)
};

struct ServiceBodyLayout {
  ServiceBodyKind kind = ServiceBodyKind::kUnknown;
  size_t fixed = 0;  // kFixed: the body; length kinds: 0
  size_t cap = 0;    // largest announced length accepted (a larger one ends the link)
};

// Caps of the announced lengths on the service stream.
inline constexpr size_t kMaxSoundServerBlock = 1'284;  // 64
inline constexpr size_t kMaxShortServiceText = 99;     // 90 machine name, 131 session id
inline constexpr size_t kMaxPairInfo = 4'096;          // 137, 143, 148
inline constexpr size_t kMaxLoginName = 1'024;         // 86
inline constexpr size_t kStylusRecordSize = 357;       // 174
inline constexpr size_t kResolutionRequestSize = 24;   // 200

// The layout of `type`'s body. Session alive (60) carries two bytes only for viewers that are not
// current (`session_alive_has_body`).
ServiceBodyLayout ServiceBodyFor(uint8_t type, bool session_alive_has_body);

// The body of a notice the host writes for the service (kUnknown for a type that is not a notice).
ServiceBodyLayout ServiceNoticeBodyFor(uint8_t type);
inline constexpr size_t kMaxMonitorText = 102'400;  // 76, 92: the viewer parses them in this much
inline constexpr size_t kMaxForwardedWhiteboardText = 1'000'000;  // 129: as much as the host reads of it
inline constexpr size_t kMaxForwardedOtherHostInfo = 9'999;       // 119: the host's 10,000-byte buffer

// Every type the host reads on the service stream, in ascending order (for tests and tools).
const uint8_t* ServiceCatalogue(size_t* count);

// The types the older release's loop knows; any other ends its session, as it cannot skip the body.
bool OlderHostReadsType(uint8_t type);
// What the older release reads of 200: height, width, mode and screen, without the viewer's area.
inline constexpr size_t kOlderResolutionRequestSize = 16;

}  // namespace protocol
