#pragma once
// The session message catalogue. A message is one type byte and a body; the receiver knows each body
// from its type. The same number means different things in the two directions, so each direction has
// its own enum and the compiler keeps them apart.
#include <cstdint>
#include <string_view>

namespace protocol {

// Viewer to host, main channel (and the two sound-channel types at the end).
enum class ViewerMsg : uint8_t {
  kNone = 0,  // not a message: a writer given type 0 sends its body alone
  kKeyEvent = 4,
  kPointerEvent = 5,
  kClipboardText = 6,
  kFileTransfer = 7,
  kBlankHostScreen = 9,
  kSelectMonitor = 10,
  kTextChat = 11,  // rfbTextChat
  kFtStatus = 14,  // zavFtStatusMsg
  kAllMonitorInfoRequest = 20,
  kQuality = 30,
  kCopiedFilePaths = 35,
  kSessionAlive = 60,  // rfbSessionAlive
  kMuteSoundServer = 66,
  kFrameAck = 68,
  kCtrlAltDel = 80,
  kLockNow = 81,
  kViewerMachineName = 90,
  kRedirectMicInput = 97,
  kMicrophonePacket = 99,  // sound channel only
  kCopyPaste = 112,        // rfbcopypaste_clientToserver
  kStickyNote = 113,
  kDragHandOffMac = 114,
  kPaste = 115,
  kDragHandOff = 116,
  kMultipleDrag = 117,
  kViewerToHostCopy = 118,
  kHostToHostCopyData = 119,
  kPowerAction = 121,
  kExit = 123,
  kLockOnSessionEnd = 124,
  kHostUpdateRequest = 125,
  kKeyFrameRequest = 126,
  kShowRemoteCursor = 127,
  kBlockRemoteInput = 128,
  kWhiteboard = 129,
  kShowTaskbar = 130,
  kSessionIdRequest = 131,
  kUnknownTypeReply = 136,
  kPairInfoMain = 137,
  kP2PRestartRequest = 138,
  kStartP2PMain = 139,
  kShowAutoLogin = 140,
  kClipboardKeystrokes = 141,
  kPairInfoUsb = 143,
  kStartP2PUsb = 144,
  kSelectRdpSession = 145,
  kPairInfoStylus = 148,
  kStartP2PStylus = 150,
  kProxyPingResult = 158,
  kPasteMac = 168,
  kRedirectUsb = 169,     // zavRedirectUSB
  kBusIdToAttach = 170,   // zavBusIdToAttach
  kViewerInfo = 173,      // zavViewerInfo
  kRemoteStylus = 174,    // zavRemoteStylus
  kDragEnter = 192,
  kDragLeave = 193,
  kResolutionChange = 200,
  kDragDropFinished = 202,
  kClipboardProtocol = 204,  // rfbprotocol_clientToserver
  kRecordingStop = 240,
  kFtLockStatus = 251,  // zavFtLockStatusMsg
};

// Host to viewer, main channel.
enum class HostMsg : uint8_t {
  kFileTransfer = 7,
  kBlankScreenState = 9,
  kTextChat = 11,
  kOtherMonitor = 13,
  kCurrentMonitor = 17,  // zavCurrentMonitorMsg
  kDisplayChange = 18,
  kMonitorText = 19,
  kAllMonitorsInfo = 20,
  kMonitorMessage = 21,
  kCurrentScreenResolution = 23,  // rfbCurrentScreenResolutionMsg
  kMonitorNotice = 24,
  kDraggedFilePaths = 36,
  kCursorShape = 59,
  kSessionAlive = 60,
  kSessionOverridden = 61,
  kStreamParameters = 62,
  kAudioVideoPacket = 63,
  kVideoFrame = 64,
  kIgnored65 = 65,
  kOpenFileTransfer = 66,
  kPrintJobReady = 67,
  kFileCopyPasteReady = 68,
  kDecodeProfile = 69,
  kEndSession70 = 70,
  kEndSession71 = 71,
  kRedirectMicInput = 97,
  kCopyPaste = 111,  // rfbcopypaste_serverToclient
  kBlankScreenOff = 115,
  kBlankScreenOn = 119,
  kDragPaths = 120,
  kLockOnSessionEnd = 124,
  kRemoteInputBlocked = 128,
  kSessionId = 131,
  kElevationPrompt132 = 132,
  kElevationPrompt133 = 133,
  kElevationPrompt134 = 134,
  kElevationAnswer = 135,
  kPairInfoMain = 137,
  kP2PRestart = 138,
  kWindowsLockState = 140,
  kP2PStatus = 142,
  kPairInfoUsb = 143,
  kRdpSessionList = 145,
  kRdpSessionNotActive = 146,
  kPairInfoStylus = 148,
  kUsbMenuState = 147,
  kFileCopyPasteReady168 = 168,
  kVhceInstallationDone = 172,  // zavVHCEInstallationDone
  kClipboardChanged = 203,      // rfbprotpcol_serverToclient
  kMouseConnected = 206,
  kRecordingStatus = 240,  // zavAqRecordingStatus
  kHostState = 251,
};

// Sound channel, host to viewer.
enum class HostSoundMsg : uint8_t {
  kSessionAlive = 60,
  kSoundFrame = 65,  // 'A'
};

// The transports a host message is accepted on by the viewer's listeners.
enum class Transport : uint8_t { kWebSocket = 1, kLan = 2, kP2P = 4 };

// Whether the viewer asks for the peer-to-peer channel when it writes this type (false for the
// types that always take the websocket or socket; 169 and 170 depend on the USB channel).
bool ViewerMsgWantsP2P(ViewerMsg type);
// True when the viewer's listener on this transport knows the host type.
bool HostMsgAcceptedOn(uint8_t type, Transport transport);

std::string_view ViewerMsgName(ViewerMsg type);
std::string_view HostMsgName(uint8_t type);

constexpr uint8_t ToByte(ViewerMsg t) { return static_cast<uint8_t>(t); }
constexpr uint8_t ToByte(HostMsg t) { return static_cast<uint8_t>(t); }

}  // namespace protocol
