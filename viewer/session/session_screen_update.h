#pragma once
// Connects the listener threads to the session object: every notification of ScreenUpdateSink goes to
// the session's IOnScreenUpdate slot of the same name, or to its chat, abort and file-transfer
// interfaces.
#include <atomic>

#include "viewer/session/file_transfer_route.h"
#include "viewer/ports/on_screen_update.h"
#include "viewer/ports/screen_update_sink.h"
#include "viewer/ports/session_callbacks.h"
#include "viewer/session/video_bitmap_rows.h"

namespace viewer {

class SessionScreenUpdate final : public ScreenUpdateSink {
 public:
  SessionScreenUpdate(IOnScreenUpdate& screen, IOnChatMessage* chat, IOnAbortConnection* abort,
                      IFileTransferStatus* file_transfer, IVideoBitmapRows* bitmap_rows = nullptr)
      : s_(screen), chat_(chat), abort_(abort), ft_(file_transfer), bitmap_rows_(bitmap_rows) {}

  void OnDisconnect() override { s_.OnDisconnect(); }
  void OnAbortConnection() override {
    if (abort_) abort_->OnAbortConnection();
  }
  void OnDisconnectViewer() override {
    if (abort_) abort_->OnDisconnectViewer();
  }
  void CloseAllExesAndExit() override { s_.CloseAllExesAndExit(); }
  void ShowSessionFailure(const std::string& text) override;
  void UpdateVideoBitmap(const AVFrame& bgra, int byte_count, int line_size) override;
  void UpdateVideoBitmapRows(BgraRowSource& rows) override;
  void RenderFrame(const AVFrame& frame, int byte_count) override;
  bool IsHardwareRendering() override { return s_.IsHardwareRendering(); }
  void RenderToAllMonitorWindows(const AVFrame& frame) override;
  int GetRenderType() override { return s_.GetRenderType(); }
  void SetRenderType(int type) override { s_.SetRenderType(type); }
  bool IsDecoderEnabled(int decoder) override { return s_.IsDecoderEnabled(decoder); }
  void UpdateDecodeType(int decoder, bool state) override { s_.UpdateDecodeType(decoder, state); }
  int DecodeWithIntel(const uint8_t* data, size_t size, int* width, int* height) override {
    return s_.DecodeWithIntel(data, size, *width, *height);
  }
  void ReinitializeDecoders(int w, int h, int profile, bool force) override { s_.ReinitializeDecoders(w, h, profile, force); }
  void SignalRenderThread() override { s_.SignalRenderThread(); }
  bool IsScreenshotRequested() override { return s_.IsScreenshotRequested(); }
  void SaveScreenshot(int kind) override { s_.SaveScreenshot(kind); }
  void CopyDataForRecording(const AVFrame& frame) override { s_.CopyDataForRecording(frame); }
  bool IsHEVCProfile() override { return s_.IsHEVCProfile(); }
  int GetSelectedResolutionWidth() override { return s_.GetSelectedResolutionWidth(); }
  int GetSelectedResolutionHeight() override { return s_.GetSelectedResolutionHeight(); }
  void OnMonitorChanged(int w, int h) override { s_.OnMonitorChanged(w, h); }
  void ApplyPendingViewChange() override { s_.ApplyPendingViewChange(); }
  void OnFirstframeReceived() override { s_.OnFirstframeReceived(); }
  void ApplyRemoteCursorPolicy() override { s_.ApplyRemoteCursorPolicy(); }
  void SetRemoteCursorShape(bool valid, ui::HCURSOR__* cursor) override { s_.SetRemoteCursorShape(valid, cursor); }
  void SentViewerPairInfoIfNotSent() override { s_.SentViewerPairInfoIfNotSent(); }
  void UpdateFrameRate(int frames) override { s_.UpdateFrameRate(frames); }
  void OnVideoFlowing() override { s_.OnVideoFlowing(); }
  void ClosePopupWindow() override { s_.ClosePopupWindow(); }
  void SendQualityMessage(char q) override { s_.SendQualityMessage(q); }
  void SendQualityOverP2P(char q) override { s_.SendQualityOverP2P(q); }
  void SetPlayerTimestamp(int v) override { s_.SetPlayerTimestamp(v); }
  bool IsPlayerInitialized() override { return s_.IsPlayerInitialized(); }
  void InitializeAudioVideoCodec(int w, int h, const std::array<int32_t, 8>& p) override {
    s_.InitializeAudioVideoCodec(PlayerParameters(w, h, p));
  }
  void ReinitializeAudioVideoCodec(int w, int h, const std::array<int32_t, 8>& p) override {
    s_.ReinitializeAudioVideoCodec(PlayerParameters(w, h, p));
  }
  void QueueVideoPacket(const protocol::MediaPacketRecord& record, std::vector<uint8_t> data) override {
    s_.QueueVideoPacket(MediaPacket{record, std::move(data)});
  }
  void ShowSoundAllowDenyPopup() override { s_.ShowSoundAllowDenyPopup(); }
  bool IsSoundResumed() override { return s_.IsSoundResumed(); }
  bool IsSoundChannelEstablished() override { return s_.IsSoundChannelEstablished(); }
  bool IsAudioVideoCodecInitialized() override { return s_.IsAudioVideoCodecInitialized(); }
  bool InitializeAudioCodecSession() override { return s_.InitializeAudioCodecSession(); }
  void QueueAudioPacket(const protocol::MediaPacketRecord& record, std::vector<uint8_t> data) override {
    s_.QueueAudioPacket(MediaPacket{record, std::move(data)});
  }
  void ClearMonitorSwitchInProgress() override { s_.ClearMonitorSwitchInProgress(); }
  void DeleteMonitorWindowObjects() override { s_.DeleteMonitorWindowObjects(); }
  void CreateMultipleWindowThread() override { s_.CreateMultipleWindowThread(); }
  void ParseResolutionList(const std::string& list, int count) override { s_.ParseResolutionList(list, count); }
  void SetMultiMonitorHost(int count) override { s_.SetMultiMonitorHost(count); }
  void OnMonitorUpdate() override { s_.OnMonitorUpdate(); }
  void UpdateMonitorChangeInfoToIni(int monitor, const std::string& e) override { s_.UpdateMonitorChangeInfoToIni(monitor, e); }
  bool IsInstantOrNonDesktopHost() override { return s_.IsInstantOrNonDesktopHost(); }
  void SwitchMonitorIfStarted() override { s_.SwitchMonitorIfStarted(); }
  bool IsViewOnlyPolicy() override { return s_.IsViewOnlyPolicy(); }
  void SetMicOption(bool on) override { s_.SetMicOption(on); }
  void OnBlankHostScreenState(bool on) override { s_.OnBlankHostScreenState(on ? 1 : 0); }
  void OnBlankHostScreenMenuState(bool on) override { s_.OnBlankHostScreenMenuState(on); }
  void OnBlockRemoteInputState(bool on) override { s_.OnBlockRemoteInputState(on); }
  void OnLockOnSessionEndState(int v) override { s_.OnLockOnSessionEndState(static_cast<uint8_t>(v)); }
  void UpdateAdminPopup(int state) override { s_.UpdateAdminPopup(state); }
  bool IsAdminPopupPending() override { return s_.IsAdminPopupPending(); }
  void SetAdminPopupFlag(int v) override { s_.SetAdminPopupFlag(v != 0); }
  void SetChannelPairInfo(const std::string& info, int channel) override { s_.SetChannelPairInfo(info, channel); }
  void SetRDPMenuItem(const std::vector<std::string>& sessions) override { s_.SetRDPMenuItem(sessions); }
  void OnRDPSessionInactive() override { s_.OnRDPSessionInactive(); }
  void SetRedirectUSBOption(bool on) override { s_.SetRedirectUSBOption(on); }
  void OnVHCEInstallationDone() override { s_.OnVHCEInstallationDone(); }
  void SetMouseConnected(bool on) override { s_.SetMouseConnected(on); }
  void OnHostRecordingStatus(bool on) override { s_.OnHostRecordingStatus(on); }
  void StartFileTransferLaunchThread(int allowed) override { s_.StartFileTransferLaunchThread(allowed); }
  void SendSystemLockStatusAndUsernameToSuite(bool lock, bool auth, const std::string& m) override {
    s_.SendSystemLockStatusAndUsernameToSuite(lock, auth, m);
  }
  void SendLauncherCode2027() override { s_.SendLauncherCode2027(); }
  void OnDraggedPathsReceived() override { s_.OnDraggedPathsReceived(); }
  void OnSessionIdReceived(const std::string& session_id) override;
  void OnChatMessage(int32_t code, const std::string& text) override {
    if (chat_) chat_->OnChatMessage(code, text);
  }
  void StartRemotePrintThread() override {
    if (ft_) ft_->StartRemotePrintThread();
  }
  void StartPasteToHostThread() override {
    if (ft_) ft_->StartPasteToHostThread();
  }
  void StartCopyFilesToHostThread() override {
    if (ft_) ft_->StartCopyFilesToHostThread();
  }
  void OpenFileTransferWindow() override;
  void SendFileTransferPacketMessage(const protocol::HostMessage& message) override;
  void SetFileTransferRoute(FileTransferRoute* route) { ft_route_ = route; }

  // p6, p7, p0, p1, p3, p2, p5, p4: the order in which the player takes message 62's values.
  static StreamParameters PlayerParameters(int width, int height, const std::array<int32_t, 8>& p);

 private:
  IOnScreenUpdate& s_;
  IOnChatMessage* chat_;
  IOnAbortConnection* abort_;
  IFileTransferStatus* ft_;
  IVideoBitmapRows* bitmap_rows_;  // null: the bands are put together for the whole-picture slot
  std::atomic<FileTransferRoute*> ft_route_{nullptr};
};

}  // namespace viewer
