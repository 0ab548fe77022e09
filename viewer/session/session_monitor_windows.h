#pragma once
// The session's side of the monitor windows: what they need of the session (its commands, windows,
// input and settings), and the session's calls that start, rebuild, feed and end them.
//
// Threads: the windows run on a thread of their own (MultipleWindowsHandler's), which reads the session's
// shared facts and permissions (atomics) and asks the session object for the rest; events_mu_ guards the
// named events. Only the session object calls it, and it is declared late there so that it ends first.
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <mutex>

#include "platform/ipc/ipc.h"
#include "viewer/windows/multiple_windows_handler.h"

struct AVFrame;

namespace viewer {

class SessionPermissions;
class ZAVClientConnection;
struct SessionContext;

class SessionMonitorWindows final : public IMonitorWindowHost {
 public:
  // `ctx` and `permissions` are the session's and outlive the windows.
  SessionMonitorWindows(ZAVClientConnection& session, SessionContext& ctx, SessionPermissions& permissions);
  ~SessionMonitorWindows() override;

  // Message 20 arrived: the set is rebuilt from the host's monitor table when the mode is on or the
  // remembered choice is all monitors in windows.
  void CreateMultipleWindowThread();
  // Every monitor window crops its own monitor out of the host's whole picture; the number served.
  int DistributeFrameToMonitorWindows(const AVFrame& picture);
  void Stop(bool log_deletes = true) { windows_.Stop(log_deletes); }
  MultipleWindowsHandler& windows() { return windows_; }

  // IMonitorWindowHost
  IViewerOptionEventHandler& Commands() override;
  ui::HWND SessionFrame() override;
  ui::HWND SessionDisplay() override;
  bool IsConnected() override;
  bool Reconnecting() override;
  bool SplitViewPaintable() override;
  std::string StatusText() override;
  bool LockRenderMutex(bool lock) override;
  int WithInputSender(const std::function<int(InputEventSender&)>& fn) override;
  void OnPointerWriteFailed() override;
  void NoteInput() override;
  bool HostDragDataWaiting() override;
  bool DisplayLeftButtonHeld() override;
  bool HostDragArmed() override;
  void DisarmHostDrag() override;
  MonitorDragFacts DragFacts() override;
  bool FileTransferAllowed() override;
  void SignalWindowEvent(const std::string& suffix) override;
  void SetMinimiseRequested(bool requested) override;
  std::string SettingsPath() override;
  std::string HostSection() override;
  ToolBar* SessionToolBar() override;
  MonitorMenuFacts MenuFacts() override;
  std::string LanguageText(int number) override;
  MonitorWindowPolicy WindowPolicy() override;
  bool UsesConnectingOverlay() override { return uses_overlay_.load(); }
  void StopUsingOverlays() { uses_overlay_.store(false); }
  MonitorKeyFacts KeyFacts() override;
  void SendWhiteboardBroadcastSettings() override;
  void DisallowRecording() override;
  bool FileTransferRunning() override;
  std::shared_ptr<ChatDlg> SessionChat() override;
  MonitorConnectionInfo ConnectionInfo() override;
  ui::HCURSOR RemoteCursor() override;
  bool RunOutgoingDrag(ui::HWND view) override;
  bool StylusReady() override;
  std::unique_ptr<Xi2PenReader> OpenPenReader(uint64_t window,
                                              std::function<void(const Xi2PenReader::PenMessage&)> on_pen) override;
  void OnMonitorPen(uint32_t message, int host_x, int host_y, const PenInfo& info) override;
  int32_t HostOS() override;
  int32_t HostBuild() override;
  int32_t RenderType() override;
  void AfterMonitorOriginalView(bool view_command) override;
  bool FileDropsAllowed() override;
  std::string RenamedHostDesc() override;
  bool HostDescUnicode() override;
  void SetRenderType(int32_t type) override;
  std::unique_ptr<ui::DropTarget> MakeDropTarget(ui::HWND view) override;
  bool FileTransferViewerRunning() override;
  void HandOverDroppedFiles(const std::string& list) override;
  int WriteOneByte(uint8_t type) override;
  bool HasHostCopyList() override;
  void LaunchCopyProgram() override;
  void PasteHostCopyList() override;

 private:
  // True when the frame took the place remembered for it.
  bool PlaceAndTitleSessionFrame(const MonitorArea& first, bool full_screen);

  ZAVClientConnection& s_;
  SessionContext& ctx_;
  SessionPermissions& permissions_;
  std::mutex events_mu_;
  std::map<std::string, std::unique_ptr<platform::ipc::NamedEvent>> events_;
  std::atomic<bool> uses_overlay_{true};
  MultipleWindowsHandler windows_;
};

}  // namespace viewer
