#pragma once
// An IViewerOptionEventHandler that records every command it gets (name and arguments) and answers
// the getters from settable values.
#include <cstdint>
#include <string>
#include <vector>

#include "viewer/ports/viewer_option_event_handler.h"

namespace zvtest {

class RecordingOptionHandler : public viewer::IViewerOptionEventHandler {
 public:
  struct Answers {
    std::vector<std::string> GetResolutionList{};
    int32_t GetCurrentMonitorType{0};
    std::string GetCurrentResolution{};
    bool IsMultipleWindowMode{false};
    int32_t GetRDPSessionCount{0};
    bool IsMouseConnected{true};
    bool IsViewOnly{false};
    bool IsInstantSession{false};
    bool IsUSBRedirectRequested{false};
    int32_t IsInAdminMode{0};
    bool IsShowRemoteCursor{false};
    bool IsCliHost{false};
    bool IsWaylandHost{false};
    bool IsBlankHostScreen{false};
    bool IsResumeSound{false};
    bool IsBlockRemoteInput{false};
    bool IsLockOnSessionEnd{false};
    bool IsMicRedirected{false};
    bool IsBetterSpeed{false};
    bool IsBetterQuality{false};
    bool IsAutoQuality{false};
    bool IsFullScreen{false};
    int32_t GetHostOSType{1};
    std::string GetSettingsIniPath{};
    std::string GetUSBRedirectString{};
  };
  Answers answers;
  std::vector<std::string> calls;

  void OnDisconnectViewer() override { calls.push_back("OnDisconnectViewer"); }
  void OnCtrlAltDel() override { calls.push_back("OnCtrlAltDel"); }
  void OnSwitchMonitor() override { calls.push_back("OnSwitchMonitor"); }
  void OnEnableSound() override { calls.push_back("OnEnableSound"); }
  void AddToolTip(ui::HWND__* window, const std::string& text) override { calls.push_back("AddToolTip" + std::string(" ") + Arg(window) + std::string(" ") + Arg(text)); }
  void UpdateResolutionMenu() override { calls.push_back("UpdateResolutionMenu"); }
  std::vector<std::string> GetResolutionList() override { return answers.GetResolutionList; }
  int32_t GetCurrentMonitorType() override { return answers.GetCurrentMonitorType; }
  std::string GetCurrentResolution() override { return answers.GetCurrentResolution; }
  void OnToolbarResolutionSelected(int32_t index) override { calls.push_back("OnToolbarResolutionSelected" + std::string(" ") + Arg(index)); }
  bool IsMultipleWindowMode() override { return answers.IsMultipleWindowMode; }
  int32_t GetRDPSessionCount() override { return answers.GetRDPSessionCount; }
  bool IsMouseConnected() override { return answers.IsMouseConnected; }
  void SetMouseConnected(bool connected) override { calls.push_back("SetMouseConnected" + std::string(" ") + Arg(connected)); }
  void ChangeView() override { calls.push_back("ChangeView"); }
  void OnBestFitMenu() override { calls.push_back("OnBestFitMenu"); }
  void OnOriginalMenu() override { calls.push_back("OnOriginalMenu"); }
  void OnShowRemoteCursor() override { calls.push_back("OnShowRemoteCursor"); }
  void OnViewOnly() override { calls.push_back("OnViewOnly"); }
  bool IsViewOnly() override { return answers.IsViewOnly; }
  bool IsInstantSession() override { return answers.IsInstantSession; }
  void OnQualityMenu(int32_t menu_id) override { calls.push_back("OnQualityMenu" + std::string(" ") + Arg(menu_id)); }
  void OnAllMonitorsinOne(int32_t menu_id) override { calls.push_back("OnAllMonitorsinOne" + std::string(" ") + Arg(menu_id)); }
  void OnAllMonitorsMultipleWindow() override { calls.push_back("OnAllMonitorsMultipleWindow"); }
  void OnFileTransfer() override { calls.push_back("OnFileTransfer"); }
  void OnChat() override { calls.push_back("OnChat"); }
  void OnWhiteboard() override { calls.push_back("OnWhiteboard"); }
  void OnPauseRecording() override { calls.push_back("OnPauseRecording"); }
  void OnRecordNow() override { calls.push_back("OnRecordNow"); }
  void OnStickyNote() override { calls.push_back("OnStickyNote"); }
  void OnLockNow() override { calls.push_back("OnLockNow"); }
  void OnLockOnSessionEnd() override { calls.push_back("OnLockOnSessionEnd"); }
  void OnSignOut() override { calls.push_back("OnSignOut"); }
  void OnBlankHostScreen() override { calls.push_back("OnBlankHostScreen"); }
  void OnRedirectUSB(int32_t from_menu) override { calls.push_back("OnRedirectUSB" + std::string(" ") + Arg(from_menu)); }
  void OnEnableRemoteStylus(bool enable) override { calls.push_back("OnEnableRemoteStylus" + std::string(" ") + Arg(enable)); }
  bool IsUSBRedirectRequested() override { return answers.IsUSBRedirectRequested; }
  void OnSendKeyCombinations() override { calls.push_back("OnSendKeyCombinations"); }
  void OnRodiru() override { calls.push_back("OnRodiru"); }
  void OnZAVKeyboardShortcuts() override { calls.push_back("OnZAVKeyboardShortcuts"); }
  void OnEnableInputReleaseShortcuts() override { calls.push_back("OnEnableInputReleaseShortcuts"); }
  void OnEnableRemapCmdShortcuts() override { calls.push_back("OnEnableRemapCmdShortcuts"); }
  void OnEnableSystemShortcuts() override { calls.push_back("OnEnableSystemShortcuts"); }
  void OnTakeScreenshot() override { calls.push_back("OnTakeScreenshot"); }
  void OnRestart() override { calls.push_back("OnRestart"); }
  void OnRestartInSafeMode() override { calls.push_back("OnRestartInSafeMode"); }
  void OnBlockRemoteInput() override { calls.push_back("OnBlockRemoteInput"); }
  void OnBlockH2VClipboard() override { calls.push_back("OnBlockH2VClipboard"); }
  void OnBlockV2HClipboard() override { calls.push_back("OnBlockV2HClipboard"); }
  void OnSendClipboardAsKeystrokes() override { calls.push_back("OnSendClipboardAsKeystrokes"); }
  void OnRedirectMic() override { calls.push_back("OnRedirectMic"); }
  void OnReconnectAsAdmin() override { calls.push_back("OnReconnectAsAdmin"); }
  void OnConnectionInfo() override { calls.push_back("OnConnectionInfo"); }
  void OnRDPSessionSelected(int32_t menu_id) override { calls.push_back("OnRDPSessionSelected" + std::string(" ") + Arg(menu_id)); }
  int32_t IsInAdminMode() override { return answers.IsInAdminMode; }
  bool IsShowRemoteCursor() override { return answers.IsShowRemoteCursor; }
  bool IsCliHost() override { return answers.IsCliHost; }
  bool IsWaylandHost() override { return answers.IsWaylandHost; }
  bool IsBlankHostScreen() override { return answers.IsBlankHostScreen; }
  bool IsResumeSound() override { return answers.IsResumeSound; }
  bool IsBlockRemoteInput() override { return answers.IsBlockRemoteInput; }
  bool IsLockOnSessionEnd() override { return answers.IsLockOnSessionEnd; }
  bool IsMicRedirected() override { return answers.IsMicRedirected; }
  bool IsBetterSpeed() override { return answers.IsBetterSpeed; }
  bool IsBetterQuality() override { return answers.IsBetterQuality; }
  bool IsAutoQuality() override { return answers.IsAutoQuality; }
  void OnMinimize() override { calls.push_back("OnMinimize"); }
  bool IsFullScreen() override { return answers.IsFullScreen; }
  int32_t GetHostOSType() override { return answers.GetHostOSType; }
  std::string GetSettingsIniPath() override { return answers.GetSettingsIniPath; }
  std::string GetUSBRedirectString() override { return answers.GetUSBRedirectString; }
  void StartMultiDragDropThread() override { calls.push_back("StartMultiDragDropThread"); }
  void StartDragDropThread() override { calls.push_back("StartDragDropThread"); }

 private:
  static std::string Arg(bool v) { return v ? "1" : "0"; }
  static std::string Arg(int32_t v) { return std::to_string(v); }
  static std::string Arg(const std::string& v) { return v; }
  static std::string Arg(const void* v) { return v ? "window" : "null"; }
};

}  // namespace zvtest
