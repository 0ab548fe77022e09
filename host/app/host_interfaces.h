#pragma once
// The entry points the host frame offers to, and needs from, the parts built beside it: key and
// pointer injection, the encoding object, file transfer, chat, sound, microphone, stylus, clipboard and
// recording. The frame holds each as an interface; a missing part is a null pointer, and the frame
// then reads the part's messages and does nothing else with them.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/protocol/records.h"
#include "host/app/service_socket.h"
#include "host/encoding/encoding_host.h"

namespace host {

namespace input {
class InputMailslot;
}

// Key and pointer injection (the host-input part).
class IInputInjector {
 public:
  virtual ~IInputInjector() = default;
  // The viewer kind and build the keyboard processor follows.
  virtual void SetViewer(int viewer_type, int viewer_build) = 0;
  // One key event for an X11 keysym through the process-wide key injector.
  virtual void SendKeysymEvent(uint32_t keysym, bool down) = 0;
  // Key kinds 4 and 6, and the layout-aware kind 5.
  virtual void ProcessKeyEvent(uint32_t keysym, bool down) = 0;
  virtual void ProcessKeyEventByLayout(uint32_t keysym, bool down) = 0;
  virtual void InjectPointerEvent(const protocol::PointerEventRecord& record) = 0;
  virtual void ReleaseModifierKeys() = 0;
  // The process-wide blocked state the key injection reads.
  virtual void SetInputBlocked(bool blocked) = 0;
  // Blocks or unblocks the host's local input; false when the system refused.
  virtual bool BlockInput(bool block) = 0;
  // One UTF-16 unit typed as a character.
  virtual bool InjectUnicodeChar(char16_t ch, bool down) = 0;
  virtual bool GetCursorPosition(int& x, int& y) = 0;
  virtual void MoveRelative(int dx, int dy) = 0;

  // A pixel there and back: a screen that has just come up (the secure-attention screen) wakes at once.
  void NudgeMouse() {
    MoveRelative(1, 1);
    MoveRelative(-1, -1);
  }
};

// The session statistics the shutdown logs.
struct SessionStatistics {
  int codec_type = 0;
  int viewer_type = 0;
  int viewer_version = 0;
  bool p2p_route = false;
  int encode_type = 0;
  uint64_t capture_scale_frames = 0;
  uint64_t encoded_frames = 0;
  uint64_t sent_frames = 0;
  uint64_t sent_bytes = 0;
  uint64_t total_encode_ms = 0;
  uint64_t total_frame_ms = 0;
  uint64_t total_capture_ms = 0;
  uint64_t total_scale_ms = 0;
  uint64_t rtt_count = 0;
  double average_rtt = 0;
};

// The six session-state bytes of service message 205: logon, logoff, lock, unlock, disconnect, connect.
using SessionStateRecord = std::array<uint8_t, 6>;

// What the receive loop and the receiver need of the encoding object (capture, encode and send).
class IVideoEncodingControl {
 public:
  virtual ~IVideoEncodingControl() = default;
  virtual int GetViewerType() = 0;
  virtual int ViewerBuild() = 0;
  // The message receiver hands itself over when it is made; the capture paths block remote input
  // again through it.
  virtual void SetMsgReceiverCallback(IRemoteInputBlock* receiver) = 0;
  virtual bool IsP2PActive() = 0;
  virtual void SetLastInputTime(int64_t ms) = 0;

  // Desktop the next input goes to (0 none, 1 Winlogon, 2 Default) after a service switch notice.
  virtual int PendingDesktop() = 0;
  virtual bool HasToShiftDesktop() = 0;
  virtual void SetPendingDesktop(int desktop) = 0;  // also raises the shift flag
  virtual void SetDesktopAccessible(bool accessible) = 0;

  virtual void PauseScreenCapture() = 0;
  virtual void ResumeScreenCapture() = 0;
  virtual void SetBlankScreenRequest(bool blank) = 0;
  virtual void SetBitBltCapture(bool enable) = 0;
  virtual void SetMagnifierCapture(bool enable) = 0;
  virtual bool IsMagnifierCaptureEnabled() = 0;

  virtual void OnFrameAcknowledged() = 0;
  virtual void OnKeyFrameRequest() = 0;
  virtual void OnP2PRestart(int udp_frames_in_advance) = 0;
  virtual void ProcessQualityRequest(int level, int udp_frames_in_advance) = 0;
  virtual int UdpFramesInAdvance() = 0;
  virtual int TcpFramesInAdvance() = 0;

  virtual void GetCaptureSize(int& width, int& height) = 0;
  virtual int GetEncodeType() = 0;
  virtual int GetCodecType() = 0;
  virtual void SetCodecType(int codec) = 0;
  virtual void SendEncoderTypeToViewer() = 0;
  virtual void OnSwitchMonitorRequest(int first, int second) = 0;
  virtual int CurrentMonitor() = 0;
  virtual void SetCurrentMonitor(int monitor) = 0;
  // The viewer's client size of a resolution request, kept whether or not the resolution may change.
  virtual void SetViewerClientSize(int width, int height) = 0;
  // The 24-byte request of message 200; true when the resolution changed.
  virtual bool ChangeResolution(const std::array<uint8_t, 24>& request) = 0;
  // Raised before a requested change, so the next capture rebuilds its duplication instead of only
  // moving it to another output.
  virtual void SetResolutionChanging(bool changing) = 0;
  virtual void ForceSystemRefresh() = 0;
  virtual void SetViewerMode(int mode) = 0;
  virtual void ShowRemoteCursor(bool show) = 0;
  virtual void SendAllMonitorsInfo() = 0;  // message 20

  // Service message 72: the user name and password of the sign-in are empty.
  virtual void SetUsernamePassEmpty(bool empty) = 0;
  virtual bool IsUsernamePassEmpty() = 0;
  virtual void SetSystemLocked(bool locked) = 0;
  virtual void SetLoggedOnUserName(const std::string& name) = 0;
  virtual void SetSessionState(const SessionStateRecord& state) = 0;
  virtual bool IsLockedOrLogonScreen() = 0;
  // The encoding object's block-input status.
  virtual void SetBlockInputState(bool blocked) = 0;
  virtual bool GetBlockInputStatus() = 0;
  virtual void SetClipboardText(const std::string& text) = 0;

  // One message (type and body) to the viewer over the main peer-to-peer channel.
  virtual void RelayToViewerOverP2P(uint8_t type, protocol::ByteView body) = 0;
  // Host clipboard text (service 111: the version byte and the 12-byte record, then the content) and
  // its further chunks (service 83: the 4 length bytes, then the data), each relayed as message 111.
  virtual void RelayCopyPasteToViewer(protocol::ByteView header, protocol::ByteView content) = 0;
  virtual void RelayCopyPasteDataToViewer(protocol::ByteView length4, protocol::ByteView data) = 0;
  virtual void StartHolePunchingThread(const std::string& pair_info, int channel) = 0;
  virtual void UpdateRemotePairInfoForChannel(int channel) = 0;
  virtual void ProcessRecording(int count, int width, int height) = 0;
  virtual void SendUsbMenuStatusToViewer(uint8_t status) = 0;
  virtual void StartVHCEInstallThread(int type) = 0;

  // Session end.
  virtual void StopSession() = 0;  // the encoder threads leave their loops
  virtual void CleanupMonitorThread() = 0;
  virtual void Shutdown() = 0;
  virtual SessionStatistics GetSessionStatistics() = 0;
};

// Reads the rest of a message from the service stream, for parts that own their body's layout.
class IServiceBodyReader {
 public:
  virtual ~IServiceBodyReader() = default;
  virtual IoStatus ReadExact(void* data, size_t size) = 0;
};

// File transfer on the service link: the 12-byte header has been read; the dispatch reads the rest.
// False when the body could not be read whole (the link then ends).
class IFileTransferRequests {
 public:
  virtual ~IFileTransferRequests() = default;
  virtual bool HandleRequest(const protocol::FileTransferHeader& header, IServiceBodyReader& body) = 0;
  virtual void SetPrintFilePath(const std::string& path) = 0;
};

// The file-transfer log window.
class IFileTransferLog {
 public:
  virtual ~IFileTransferLog() = default;
  virtual bool IsShown() = 0;
  virtual void Show() = 0;
  virtual void SetStopState() = 0;
  virtual void SetCloseState() = 0;
  // `colour` (0x00BBGGRR) is the time stamp's; the event text is black.
  virtual void AppendLogLine(const std::string& text, uint32_t colour) = 0;
};

// The colour the receiver gives the file-transfer log's time stamps: pure blue.
inline constexpr uint32_t kFileTransferLogStampColour = 16711680;

class IChatWindow {
 public:
  virtual ~IChatWindow() = default;
  virtual void Open(const std::string& viewer_name) = 0;
  virtual void Close() = 0;
  virtual void SetViewerTyping(int code) = 0;  // -5 typing, -6 cleared
  virtual void AppendChatMessage(const std::string& text, const std::string& sender) = 0;
};

class ISoundModule {
 public:
  virtual ~ISoundModule() = default;
  virtual void Start() = 0;        // the acknowledgement event
  virtual void Stop() = 0;         // the stop flag
  virtual void KeepRunning() = 0;  // the host was restarted with sound running
};

class IMicrophonePlayer {
 public:
  virtual ~IMicrophonePlayer() = default;
  virtual void SetVirtualMicState(int on) = 0;
  // The virtual microphone itself, switched without touching the viewer's switch; null when there is none.
  virtual IMicrophonePlayer* Device() { return this; }
};

class IStylusChannel {
 public:
  virtual ~IStylusChannel() = default;
  virtual void SetScreenSize(int width, int height) = 0;
  virtual void Connect(const std::array<uint8_t, 357>& record) = 0;
  virtual void Disconnect() = 0;
};

// The host clipboard and the session-level system actions the receiver asks for.
class IHostSystem {
 public:
  virtual ~IHostSystem() = default;
  virtual bool SetClipboardText(const std::string& text) = 0;
  virtual void LockWorkStation() = 0;
  // The secure attention sequence (Ctrl+Alt+Del) for the interactive session.
  virtual void SendSecureAttention() = 0;
  // Starts the host-key popup helper with its argument; false when it could not be started.
  virtual bool LaunchHelper(const std::string& program, const std::string& arguments) = 0;
  // The input desktop's name ("Default" or "Winlogon").
  virtual std::string InputDesktopName() = 0;
  // Height of the desktop window (the root window, across every monitor); 0 when it cannot be read.
  virtual int DesktopWindowHeight() = 0;
};

// The older release's cursor walks, which make the next pictures differ after a key-frame request or a
// monitor change (the host redraws nothing itself).
class IOlderCursorWalks {
 public:
  virtual ~IOlderCursorWalks() = default;
  // A key frame from the active encoder, then the sender's walk on its own thread.
  virtual void SendKeyFrameDuringP2PSwitch() = 0;
  // The receiver's walk on its own thread (after 20, 136 and 200).
  virtual void StartMoseMove() = 0;
};

// The older release's monitor power switch for the blanked host screen.
class IOlderMonitorPower {
 public:
  virtual ~IOlderMonitorPower() = default;
  // True: monitors off; false: on. Returns after the switch, or after a second without it.
  virtual void SetBlankMonitor(bool blank) = 0;
};

// Parts of the host that later work plugs in; each may be null.
class OlderMonitorInventory;
class OlderDisplayUpdates;

struct HostParts {
  IInputInjector* injector = nullptr;
  IFileTransferRequests* file_transfer = nullptr;
  IFileTransferLog* file_transfer_log = nullptr;
  IChatWindow* chat = nullptr;
  ISoundModule* sound = nullptr;
  IMicrophonePlayer* microphone = nullptr;
  IStylusChannel* stylus = nullptr;
  IHostSystem* system = nullptr;
  input::InputMailslot* mailslot = nullptr;  // the input mailslot while remote input is blocked
  // The older release's own monitor inventory (it has no adapter store); null in the current host.
  OlderMonitorInventory* older_monitors = nullptr;
  // The older release's switch and display-change updates, which follow the blank-screen request (9).
  OlderDisplayUpdates* older_updates = nullptr;
  // The older release's cursor walks; without them its receiver refreshes as the current host does.
  IOlderCursorWalks* older_walks = nullptr;
  // The older release's monitor power: blank-screen requests and the end of its receive loop.
  IOlderMonitorPower* older_power = nullptr;
};

}  // namespace host
