#pragma once
// The user's commands and the state questions the toolbar, the menus and the monitor windows put to
// the session. Operations are declared in their table order: other components hold a pointer to this
// base and call through it, and the monitor windows implement the first 71 with the same meaning.
#include <cstdint>
#include <string>
#include <vector>

namespace ui {
struct HWND__;
}

namespace viewer {

class IViewerOptionEventHandler {
 public:
  virtual void OnDisconnectViewer() = 0;                                     // 0
  virtual void OnCtrlAltDel() = 0;                                           // 1
  virtual void OnSwitchMonitor() = 0;                                        // 2
  virtual void OnEnableSound() = 0;                                          // 3
  virtual void AddToolTip(ui::HWND__* window, const std::string& text) = 0;  // 4
  virtual void UpdateResolutionMenu() = 0;                                   // 5
  virtual std::vector<std::string> GetResolutionList() = 0;                  // 6
  virtual int32_t GetCurrentMonitorType() = 0;                               // 7
  virtual std::string GetCurrentResolution() = 0;                            // 8
  virtual void OnToolbarResolutionSelected(int32_t index) = 0;               // 9
  virtual bool IsMultipleWindowMode() = 0;                                   // 10
  virtual int32_t GetRDPSessionCount() = 0;                                  // 11
  virtual bool IsMouseConnected() = 0;                                       // 12
  virtual void SetMouseConnected(bool connected) = 0;                        // 13
  virtual void ChangeView() = 0;                                             // 14
  virtual void OnBestFitMenu() = 0;                                          // 15
  virtual void OnOriginalMenu() = 0;                                         // 16
  virtual void OnShowRemoteCursor() = 0;                                     // 17
  virtual void OnViewOnly() = 0;                                             // 18
  virtual bool IsViewOnly() = 0;                                             // 19
  virtual bool IsInstantSession() = 0;                                       // 20
  virtual void OnQualityMenu(int32_t menu_id) = 0;                           // 21
  virtual void OnAllMonitorsinOne(int32_t menu_id) = 0;                      // 22
  virtual void OnAllMonitorsMultipleWindow() = 0;                            // 23
  virtual void OnFileTransfer() = 0;                                         // 24
  virtual void OnChat() = 0;                                                 // 25
  virtual void OnWhiteboard() = 0;                                           // 26
  virtual void OnPauseRecording() = 0;                                       // 27
  virtual void OnRecordNow() = 0;                                            // 28
  virtual void OnStickyNote() = 0;                                           // 29
  virtual void OnLockNow() = 0;                                              // 30
  virtual void OnLockOnSessionEnd() = 0;                                     // 31
  virtual void OnSignOut() = 0;                                              // 32
  virtual void OnBlankHostScreen() = 0;                                      // 33
  virtual void OnRedirectUSB(int32_t from_menu) = 0;                         // 34
  virtual void OnEnableRemoteStylus(bool enable) = 0;                        // 35
  virtual bool IsUSBRedirectRequested() = 0;                                 // 36
  virtual void OnSendKeyCombinations() = 0;                                  // 37
  virtual void OnRodiru() = 0;                                               // 38
  virtual void OnZAVKeyboardShortcuts() = 0;                                 // 39
  virtual void OnEnableInputReleaseShortcuts() = 0;                          // 40
  virtual void OnEnableRemapCmdShortcuts() = 0;                              // 41
  virtual void OnEnableSystemShortcuts() = 0;                                // 42
  virtual void OnTakeScreenshot() = 0;                                       // 43
  virtual void OnRestart() = 0;                                              // 44
  virtual void OnRestartInSafeMode() = 0;                                    // 45
  virtual void OnBlockRemoteInput() = 0;                                     // 46
  virtual void OnBlockH2VClipboard() = 0;                                    // 47
  virtual void OnBlockV2HClipboard() = 0;                                    // 48
  virtual void OnSendClipboardAsKeystrokes() = 0;                            // 49
  virtual void OnRedirectMic() = 0;                                          // 50
  virtual void OnReconnectAsAdmin() = 0;                                     // 51
  virtual void OnConnectionInfo() = 0;                                       // 52
  virtual void OnRDPSessionSelected(int32_t menu_id) = 0;                    // 53
  virtual int32_t IsInAdminMode() = 0;                                       // 54
  virtual bool IsShowRemoteCursor() = 0;                                     // 55
  virtual bool IsCliHost() = 0;                                              // 56
  virtual bool IsWaylandHost() = 0;                                          // 57
  virtual bool IsBlankHostScreen() = 0;                                      // 58
  virtual bool IsResumeSound() = 0;                                          // 59
  virtual bool IsBlockRemoteInput() = 0;                                     // 60
  virtual bool IsLockOnSessionEnd() = 0;                                     // 61
  virtual bool IsMicRedirected() = 0;                                        // 62
  virtual bool IsBetterSpeed() = 0;                                          // 63
  virtual bool IsBetterQuality() = 0;                                        // 64
  virtual bool IsAutoQuality() = 0;                                          // 65
  virtual void OnMinimize() = 0;                                             // 66
  virtual bool IsFullScreen() = 0;                                           // 67
  virtual int32_t GetHostOSType() = 0;                                       // 68
  virtual std::string GetSettingsIniPath() = 0;                              // 69
  virtual std::string GetUSBRedirectString() = 0;                            // 70
  // The session's own two; the monitor windows do not have them.
  virtual void StartMultiDragDropThread() = 0;                               // 71
  virtual void StartDragDropThread() = 0;                                    // 72

 protected:
  // Never deleted through this base: the one session lives until the process ends.
  ~IViewerOptionEventHandler() = default;
};

}  // namespace viewer
