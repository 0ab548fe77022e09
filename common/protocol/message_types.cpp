#include "common/protocol/message_types.h"

namespace protocol {

bool ViewerMsgWantsP2P(ViewerMsg type) {
  switch (type) {
    case ViewerMsg::kSessionAlive:
    case ViewerMsg::kMicrophonePacket:
    case ViewerMsg::kKeyFrameRequest:
    case ViewerMsg::kUnknownTypeReply:
    case ViewerMsg::kPairInfoMain:
    case ViewerMsg::kPairInfoUsb:
    case ViewerMsg::kPairInfoStylus:
    case ViewerMsg::kP2PRestartRequest:
    case ViewerMsg::kStartP2PMain:
    case ViewerMsg::kStartP2PUsb:
    case ViewerMsg::kStartP2PStylus:
    case ViewerMsg::kProxyPingResult:
    case ViewerMsg::kRemoteStylus:
    case ViewerMsg::kRedirectUsb:    // only when the USB channel itself runs peer-to-peer
    case ViewerMsg::kBusIdToAttach:  // likewise
    case ViewerMsg::kNone:
      return false;
    default:
      return true;
  }
}

bool HostMsgAcceptedOn(uint8_t type, Transport transport) {
  switch (static_cast<HostMsg>(type)) {
    case HostMsg::kMonitorNotice:
      return transport != Transport::kWebSocket;
    case HostMsg::kPairInfoMain:
    case HostMsg::kP2PRestart:
    case HostMsg::kPairInfoUsb:
    case HostMsg::kPairInfoStylus:
      return transport == Transport::kWebSocket;
    case HostMsg::kP2PStatus:
      return transport == Transport::kP2P;
    case HostMsg::kFileTransfer: case HostMsg::kBlankScreenState: case HostMsg::kTextChat:
    case HostMsg::kOtherMonitor: case HostMsg::kCurrentMonitor: case HostMsg::kDisplayChange:
    case HostMsg::kMonitorText: case HostMsg::kAllMonitorsInfo: case HostMsg::kMonitorMessage:
    case HostMsg::kCurrentScreenResolution: case HostMsg::kDraggedFilePaths: case HostMsg::kCursorShape:
    case HostMsg::kSessionAlive: case HostMsg::kSessionOverridden: case HostMsg::kStreamParameters:
    case HostMsg::kAudioVideoPacket: case HostMsg::kVideoFrame: case HostMsg::kIgnored65:
    case HostMsg::kOpenFileTransfer: case HostMsg::kPrintJobReady: case HostMsg::kFileCopyPasteReady:
    case HostMsg::kDecodeProfile: case HostMsg::kEndSession70: case HostMsg::kEndSession71:
    case HostMsg::kRedirectMicInput: case HostMsg::kCopyPaste: case HostMsg::kBlankScreenOff:
    case HostMsg::kBlankScreenOn: case HostMsg::kDragPaths: case HostMsg::kLockOnSessionEnd:
    case HostMsg::kRemoteInputBlocked: case HostMsg::kSessionId: case HostMsg::kElevationPrompt132:
    case HostMsg::kElevationPrompt133: case HostMsg::kElevationPrompt134: case HostMsg::kElevationAnswer:
    case HostMsg::kWindowsLockState: case HostMsg::kRdpSessionList: case HostMsg::kRdpSessionNotActive:
    case HostMsg::kUsbMenuState: case HostMsg::kFileCopyPasteReady168: case HostMsg::kVhceInstallationDone:
    case HostMsg::kClipboardChanged: case HostMsg::kMouseConnected: case HostMsg::kRecordingStatus:
    case HostMsg::kHostState:
      return true;
  }
  return false;
}

std::string_view ViewerMsgName(ViewerMsg type) {
  switch (type) {
    case ViewerMsg::kKeyEvent: return "key event";
    case ViewerMsg::kPointerEvent: return "pointer event";
    case ViewerMsg::kClipboardText: return "clipboard text";
    case ViewerMsg::kFileTransfer: return "file transfer";
    case ViewerMsg::kTextChat: return "rfbTextChat";
    case ViewerMsg::kSessionAlive: return "rfbSessionAlive";
    case ViewerMsg::kFrameAck: return "frame acknowledgement";
    case ViewerMsg::kMicrophonePacket: return "microphone packet";
    case ViewerMsg::kCopyPaste: return "rfbcopypaste_clientToserver";
    case ViewerMsg::kKeyFrameRequest: return "key-frame request";
    case ViewerMsg::kClipboardKeystrokes: return "clipboard as keystrokes";
    case ViewerMsg::kResolutionChange: return "resolution change";
    default: return "viewer message";
  }
}

std::string_view HostMsgName(uint8_t type) {
  switch (static_cast<HostMsg>(type)) {
    case HostMsg::kVideoFrame: return "video frame";
    case HostMsg::kAudioVideoPacket: return "audio-video packet";
    case HostMsg::kCursorShape: return "cursor shape";
    case HostMsg::kTextChat: return "rfbTextChat";
    case HostMsg::kCopyPaste: return "rfbcopypaste_serverToclient";
    case HostMsg::kSessionAlive: return "rfbSessionAlive";
    case HostMsg::kStreamParameters: return "stream parameters";
    default: return "host message";
  }
}

}  // namespace protocol
