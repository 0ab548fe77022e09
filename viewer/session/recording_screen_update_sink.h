#pragma once
// A session stand-in for tests: records every notification as one line of text ("Name(args)") in call
// order, answers questions from settable values, and keeps the last picture drawn.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "viewer/ports/screen_update_sink.h"
#include "viewer/session/video_bitmap_rows.h"

namespace viewer {

class RecordingScreenUpdateSink : public ScreenUpdateSink {
 public:
  struct Answers {
    bool hardware_rendering = false;
    int render_type = 0;
    bool ffmpeg_enabled = true;
    bool intel_enabled = false;
    int intel_result = 4;
    int intel_width = 0, intel_height = 0;
    bool screenshot_requested = false;
    bool hevc = false;
    int selected_width = 1280, selected_height = 720;
    bool instant_or_non_desktop = false;
    bool view_only = false;
    bool admin_popup_pending = false;
    bool sound_resumed = true;
    bool sound_channel = true;
    bool audio_session_starts = true;  // InitializeAudioCodecSession's answer
  };

  std::vector<std::string> Trace() const;
  // Lines that start with `prefix`.
  std::vector<std::string> TraceOf(const std::string& prefix) const;
  size_t Count(const std::string& prefix) const { return TraceOf(prefix).size(); }
  void Clear();
  // The last BGRA picture given to UpdateVideoBitmap, rows packed (width * 4 bytes each).
  std::vector<uint8_t> LastPicture(int* width, int* height) const;
  // Every picture given to UpdateVideoBitmap, in order (same packing).
  std::vector<std::vector<uint8_t>> Pictures() const;
  // A notification that lets a test wait for the reader to get somewhere.
  bool WaitFor(const std::string& prefix, size_t count, int timeout_ms) const;

  Answers answers;
  // Runs inside ReinitializeDecoders, as a session's decoder manager would.
  std::function<void(int width, int height)> on_reinitialize;
  // Runs inside UpdateVideoBitmap, for a test that shows the pictures.
  std::function<void(const AVFrame& bgra, int byte_count, int line_size)> on_video_bitmap;
  // Set: runs inside UpdateVideoBitmapRows in place of putting the bands together for UpdateVideoBitmap.
  std::function<void(BgraRowSource& rows)> on_video_rows;
  // Pictures handed to a recording.
  size_t recorded_pictures() const {
    std::lock_guard lock(mu_);
    return recorded_;
  }

  void OnDisconnect() override { Add("OnDisconnect()"); }
  void OnAbortConnection() override { Add("OnAbortConnection()"); }
  void OnDisconnectViewer() override { Add("OnDisconnectViewer()"); }
  void CloseAllExesAndExit() override { Add("CloseAllExesAndExit()"); }
  void UpdateVideoBitmap(const AVFrame& bgra, int byte_count, int line_size) override;
  void CopyDataForRecording(const AVFrame&) override {
    std::lock_guard lock(mu_);
    ++recorded_;
  }
  void UpdateVideoBitmapRows(BgraRowSource& rows) override;
  void RenderFrame(const AVFrame& frame, int byte_count) override;
  bool IsHardwareRendering() override { return answers.hardware_rendering; }
  void RenderToAllMonitorWindows(const AVFrame& frame) override;
  int GetRenderType() override { return answers.render_type; }
  void SetRenderType(int type) override { Add("SetRenderType(" + std::to_string(type) + ")"); }
  bool IsDecoderEnabled(int decoder) override {
    return decoder == 0 ? answers.ffmpeg_enabled : decoder == 1 ? answers.intel_enabled : false;
  }
  void UpdateDecodeType(int decoder, bool state) override;
  int DecodeWithIntel(const uint8_t* data, size_t size, int* width, int* height) override;
  void ReinitializeDecoders(int width, int height, int profile, bool force) override;
  void SignalRenderThread() override { Add("SignalRenderThread()"); }
  bool IsScreenshotRequested() override { return answers.screenshot_requested; }
  void SaveScreenshot(int kind) override { Add("SaveScreenshot(" + std::to_string(kind) + ")"); }
  bool IsHEVCProfile() override { return answers.hevc; }
  int GetSelectedResolutionWidth() override { return answers.selected_width; }
  int GetSelectedResolutionHeight() override { return answers.selected_height; }
  void OnMonitorChanged(int width, int height) override;
  void ApplyPendingViewChange() override { Add("ApplyPendingViewChange()"); }
  void OnFirstframeReceived() override { Add("OnFirstframeReceived()"); }
  void ApplyRemoteCursorPolicy() override { Add("ApplyRemoteCursorPolicy()"); }
  void SetRemoteCursorShape(bool valid, ui::HCURSOR__* cursor) override {
    Add(std::string("SetRemoteCursorShape(") + (valid ? "1" : "0") + (cursor ? ",cursor)" : ",null)"));
  }
  void SentViewerPairInfoIfNotSent() override { Add("SentViewerPairInfoIfNotSent()"); }
  void UpdateFrameRate(int frames) override { Add("UpdateFrameRate(" + std::to_string(frames) + ")"); }
  void OnVideoFlowing() override { Add("OnVideoFlowing()"); }
  void ClosePopupWindow() override { Add("ClosePopupWindow()"); }
  void ShowSessionFailure(const std::string& text) override { Add("ShowSessionFailure(" + text + ")"); }
  void SendQualityMessage(char q) override { Add(std::string("SendQualityMessage(") + q + ")"); }
  void SendQualityOverP2P(char q) override { Add(std::string("SendQualityOverP2P(") + q + ")"); }
  void SetPlayerTimestamp(int v) override { Add("SetPlayerTimestamp(" + std::to_string(v) + ")"); }
  void ClearMonitorSwitchInProgress() override { Add("ClearMonitorSwitchInProgress()"); }
  void DeleteMonitorWindowObjects() override { Add("DeleteMonitorWindowObjects()"); }
  void CreateMultipleWindowThread() override { Add("CreateMultipleWindowThread()"); }
  void ParseResolutionList(const std::string& list, int count) override;
  void SetMultiMonitorHost(int count) override { Add("SetMultiMonitorHost(" + std::to_string(count) + ")"); }
  void OnMonitorUpdate() override { Add("OnMonitorUpdate()"); }
  void UpdateMonitorChangeInfoToIni(int monitor, const std::string& entry) override;
  bool IsInstantOrNonDesktopHost() override { return answers.instant_or_non_desktop; }
  void SwitchMonitorIfStarted() override { Add("SwitchMonitorIfStarted()"); }
  bool IsViewOnlyPolicy() override { return answers.view_only; }
  void SetMicOption(bool on) override { Add(Flag("SetMicOption", on)); }
  void OnBlankHostScreenState(bool on) override { Add(Flag("OnBlankHostScreenState", on)); }
  void OnBlankHostScreenMenuState(bool on) override { Add(Flag("OnBlankHostScreenMenuState", on)); }
  void OnBlockRemoteInputState(bool on) override { Add(Flag("OnBlockRemoteInputState", on)); }
  void OnLockOnSessionEndState(int v) override { Add("OnLockOnSessionEndState(" + std::to_string(v) + ")"); }
  void UpdateAdminPopup(int state) override { Add("UpdateAdminPopup(" + std::to_string(state) + ")"); }
  bool IsAdminPopupPending() override { return answers.admin_popup_pending; }
  void SetAdminPopupFlag(int v) override { Add("SetAdminPopupFlag(" + std::to_string(v) + ")"); }
  void SetChannelPairInfo(const std::string& info, int channel) override;
  void SetRDPMenuItem(const std::vector<std::string>& sessions) override;
  void OnRDPSessionInactive() override { Add("OnRDPSessionInactive()"); }
  void SetRedirectUSBOption(bool on) override { Add(Flag("SetRedirectUSBOption", on)); }
  void OnVHCEInstallationDone() override { Add("OnVHCEInstallationDone()"); }
  void SetMouseConnected(bool on) override { Add(Flag("SetMouseConnected", on)); }
  void OnHostRecordingStatus(bool on) override { Add(Flag("OnHostRecordingStatus", on)); }
  void StartFileTransferLaunchThread(int s) override { Add("StartFileTransferLaunchThread(" + std::to_string(s) + ")"); }
  void SendSystemLockStatusAndUsernameToSuite(bool lock, bool auth, const std::string& message) override;
  void SendLauncherCode2027() override { Add("SendLauncherCode2027()"); }
  void OnDraggedPathsReceived() override { Add("OnDraggedPathsReceived()"); }
  void OnSessionIdReceived(const std::string& id) override { Add("OnSessionIdReceived(" + id + ")"); }
  void OnChatMessage(int32_t code, const std::string& text) override;
  void StartRemotePrintThread() override { Add("StartRemotePrintThread()"); }
  void StartPasteToHostThread() override { Add("StartPasteToHostThread()"); }
  void StartCopyFilesToHostThread() override { Add("StartCopyFilesToHostThread()"); }
  void OpenFileTransferWindow() override { Add("OpenFileTransferWindow()"); }
  void SendFileTransferPacketMessage(const protocol::HostMessage& m) override {
    Add("SendFileTransferPacketMessage(" + std::to_string(m.data.size()) + ")");
  }
  bool IsPlayerInitialized() override { return player_initialized_; }
  void InitializeAudioVideoCodec(int width, int height, const std::array<int32_t, 8>& p) override {
    player_initialized_ = true;
    Add("InitializeAudioVideoCodec(" + Player(width, height, p) + ")");
  }
  void ReinitializeAudioVideoCodec(int width, int height, const std::array<int32_t, 8>& p) override {
    Add("ReinitializeAudioVideoCodec(" + Player(width, height, p) + ")");
  }
  void QueueVideoPacket(const protocol::MediaPacketRecord&, std::vector<uint8_t> data) override {
    Add("QueueVideoPacket(" + std::to_string(data.size()) + ")");
  }
  void ShowSoundAllowDenyPopup() override { Add("ShowSoundAllowDenyPopup()"); }
  bool IsSoundResumed() override { return answers.sound_resumed; }
  bool IsSoundChannelEstablished() override { return answers.sound_channel; }
  bool IsAudioVideoCodecInitialized() override { return audio_session_; }
  bool InitializeAudioCodecSession() override {
    Add("InitializeAudioCodecSession()");
    audio_session_ = answers.audio_session_starts;
    return audio_session_;
  }
  void QueueAudioPacket(const protocol::MediaPacketRecord& record, std::vector<uint8_t> data) override {
    Add("QueueAudioPacket(" + std::to_string(data.size()) + "," + std::to_string(record.pts) + ")");
  }

 private:
  // The order in which the player takes them: p6, p7, p0, p1, p3, p2, p5, p4.
  static std::string Player(int w, int h, const std::array<int32_t, 8>& p) {
    std::string s = std::to_string(w) + "," + std::to_string(h);
    for (int i : {6, 7, 0, 1, 3, 2, 5, 4}) s += "," + std::to_string(p[static_cast<size_t>(i)]);
    return s;
  }
  static std::string Flag(const char* name, bool on) { return std::string(name) + (on ? "(true)" : "(false)"); }
  void Add(std::string line);
  void KeepPicture(const AVFrame& bgra);

  mutable std::mutex mu_;
  size_t recorded_ = 0;
  mutable std::condition_variable cv_;
  std::vector<std::string> trace_;
  std::vector<std::vector<uint8_t>> pictures_;
  int picture_w_ = 0, picture_h_ = 0;
  std::atomic<bool> player_initialized_{false};
  std::atomic<bool> audio_session_{false};
};

}  // namespace viewer
