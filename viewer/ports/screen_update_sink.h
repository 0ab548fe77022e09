#pragma once
// What the listener threads and the video path report to the session, and the few questions they ask
// it. The session object implements these through its notification interface; tests record them.
// Names follow the session's own slots.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/protocol/host_message_reader.h"

extern "C" {
struct AVFrame;
}

namespace ui {
struct HCURSOR__;
}

namespace viewer {

class BgraRowSource;

class ScreenUpdateSink {
 public:
  virtual ~ScreenUpdateSink() = default;

  // ---- Connection ----
  virtual void OnDisconnect() = 0;
  virtual void OnAbortConnection() = 0;   // message 71
  virtual void OnDisconnectViewer() = 0;  // message 70
  virtual void CloseAllExesAndExit() = 0;
  // The session cannot go on: tells the user why before the viewer ends (returns once they have seen it).
  virtual void ShowSessionFailure(const std::string& /*text*/) {}

  // ---- Video and rendering ----
  virtual void UpdateVideoBitmap(const AVFrame& bgra, int byte_count, int line_size) = 0;
  // The same for the decoded picture, converted band by band as it is taken.
  virtual void UpdateVideoBitmapRows(BgraRowSource& rows) = 0;
  virtual void RenderFrame(const AVFrame& frame, int byte_count) = 0;
  virtual bool IsHardwareRendering() = 0;
  virtual void RenderToAllMonitorWindows(const AVFrame& frame) = 0;
  virtual int GetRenderType() = 0;
  virtual void SetRenderType(int type) = 0;
  virtual bool IsDecoderEnabled(int decoder) = 0;
  virtual void UpdateDecodeType(int decoder, bool state) = 0;
  virtual int DecodeWithIntel(const uint8_t* data, size_t size, int* width, int* height) = 0;
  virtual void ReinitializeDecoders(int width, int height, int profile, bool force) = 0;
  virtual void SignalRenderThread() = 0;
  virtual bool IsScreenshotRequested() = 0;
  virtual void SaveScreenshot(int kind) = 0;
  virtual void CopyDataForRecording(const AVFrame&) {}
  virtual bool IsHEVCProfile() = 0;
  virtual int GetSelectedResolutionWidth() = 0;
  virtual int GetSelectedResolutionHeight() = 0;
  virtual void OnMonitorChanged(int width, int height) = 0;
  virtual void ApplyPendingViewChange() = 0;
  virtual void OnFirstframeReceived() = 0;
  virtual void ApplyRemoteCursorPolicy() = 0;
  // A cursor built from the host's shape (the sink owns it), or not valid: the default cursor.
  virtual void SetRemoteCursorShape(bool /*valid*/, ui::HCURSOR__* /*cursor*/) {}
  virtual void SentViewerPairInfoIfNotSent() = 0;
  virtual void UpdateFrameRate(int frames) = 0;
  virtual void OnVideoFlowing() = 0;
  virtual void ClosePopupWindow() = 0;
  virtual void SendQualityMessage(char quality) = 0;
  virtual void SendQualityOverP2P(char quality) = 0;
  virtual void SetPlayerTimestamp(int value) = 0;
  // The audio-video player (message 62 parameters, message 63 packets).
  virtual bool IsPlayerInitialized() = 0;
  virtual void InitializeAudioVideoCodec(int width, int height, const std::array<int32_t, 8>& params) = 0;
  virtual void ReinitializeAudioVideoCodec(int width, int height, const std::array<int32_t, 8>& params) = 0;
  virtual void QueueVideoPacket(const protocol::MediaPacketRecord& record, std::vector<uint8_t> data) = 0;
  virtual void ShowSoundAllowDenyPopup() = 0;
  // Sound of newer hosts, on the sound channel. Defaults for sinks that play no sound.
  virtual bool IsSoundResumed() { return false; }
  virtual bool IsSoundChannelEstablished() { return false; }
  virtual bool IsAudioVideoCodecInitialized() { return false; }  // the audio session exists
  virtual bool InitializeAudioCodecSession() { return false; }
  virtual void QueueAudioPacket(const protocol::MediaPacketRecord&, std::vector<uint8_t>) {}

  // ---- Monitors ----
  virtual void ClearMonitorSwitchInProgress() = 0;
  virtual void DeleteMonitorWindowObjects() = 0;
  virtual void CreateMultipleWindowThread() = 0;
  virtual void ParseResolutionList(const std::string& list, int monitor_count) = 0;
  virtual void SetMultiMonitorHost(int monitor_count) = 0;
  virtual void OnMonitorUpdate() = 0;
  virtual void UpdateMonitorChangeInfoToIni(int monitor, const std::string& entry) = 0;
  virtual bool IsInstantOrNonDesktopHost() = 0;
  virtual void SwitchMonitorIfStarted() = 0;

  // ---- Host state and small messages ----
  virtual bool IsViewOnlyPolicy() = 0;
  virtual void SetMicOption(bool on) = 0;
  virtual void OnBlankHostScreenState(bool on) = 0;
  virtual void OnBlankHostScreenMenuState(bool on) = 0;
  virtual void OnBlockRemoteInputState(bool on) = 0;
  virtual void OnLockOnSessionEndState(int value) = 0;
  virtual void UpdateAdminPopup(int state) = 0;
  virtual bool IsAdminPopupPending() = 0;
  virtual void SetAdminPopupFlag(int value) = 0;
  virtual void SetChannelPairInfo(const std::string& info, int channel) = 0;
  virtual void SetRDPMenuItem(const std::vector<std::string>& sessions) = 0;
  virtual void OnRDPSessionInactive() = 0;
  virtual void SetRedirectUSBOption(bool on) = 0;
  virtual void OnVHCEInstallationDone() = 0;
  virtual void SetMouseConnected(bool on) = 0;
  virtual void OnHostRecordingStatus(bool on) = 0;
  virtual void StartFileTransferLaunchThread(int state) = 0;
  virtual void SendSystemLockStatusAndUsernameToSuite(bool win_lock, bool allow_win_auth, const std::string& message) = 0;
  virtual void SendLauncherCode2027() = 0;
  virtual void OnDraggedPathsReceived() = 0;
  virtual void OnSessionIdReceived(const std::string& session_id) = 0;
  virtual void OnChatMessage(int32_t code, const std::string& text) = 0;

  // ---- File transfer hand-offs ----
  virtual void StartRemotePrintThread() = 0;
  virtual void StartPasteToHostThread() = 0;
  virtual void StartCopyFilesToHostThread() = 0;
  virtual void OpenFileTransferWindow() = 0;  // message 66: the main window's file-transfer command
  // Message 7, read whole, for the file-transfer code on the window thread.
  virtual void SendFileTransferPacketMessage(const protocol::HostMessage& message) = 0;
};

}  // namespace viewer
