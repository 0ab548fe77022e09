// The session's calls into its monitor windows (one window per further host monitor).
#include "base/logger.h"
#include "platform/ui/menu.h"
#include "viewer/windows/monitor_names.h"
#include "viewer/session/session_monitor_windows.h"
#include "viewer/session/zav_client_connection.h"
#include "viewer/session/zav_msg_handler.h"

namespace viewer {

void ZAVClientConnection::FreeMonitorWindowSets(bool log_deletes) {
  if (parts_.monitor_windows) parts_.monitor_windows->Stop(log_deletes);
  ctx_.services.windows->DeleteMonitorWindows();
}

void ZAVClientConnection::CreateMultipleWindowThread() {
  {
    // A table read by a reader started ahead of the hand-over waits for it. Dropped, the mode would
    // be entered only at the first picture by asking the host again, whose answer can come after so
    // many pictures that the session is given up as out of step.
    std::lock_guard<base::WatchedMutex> lock(connection_mu_);
    if (!connection_ || !connection_->handler) {
      monitor_windows_wanted_ = true;
      base::WriteLog(1, "ALL_MONITOR_MULTIPLE_WINDOW : monitor table before the connection is taken: windows wait for it.");
      return;
    }
  }
  if (parts_.monitor_windows) parts_.monitor_windows->CreateMultipleWindowThread();
}

bool ZAVClientConnection::RenderToAllMonitorWindows(AVFrame* frame) {
  return frame && parts_.monitor_windows && parts_.monitor_windows->DistributeFrameToMonitorWindows(*frame) > 0;
}

void ZAVClientConnection::UpdateMonitorSubmenu(const std::string& names_text) {
  const std::vector<std::string> names = SplitMonitorNames(names_text);
  SetMonitorNames(names);
  // The session frame has no menu bar: only the monitor windows' menus change.
  std::vector<ui::HWND> frames;
  if (parts_.monitor_windows)
    parts_.monitor_windows->windows().ForEach([&](WindowFrameHandler& w) {
      if (w.frame()) frames.push_back(w.frame());
    });
  std::vector<ui::HMENU> menus;
  for (ui::HWND f : frames)
    if (ui::HMENU m = ui::GetMenu(f)) menus.push_back(m);
  auto h = GetHandler();
  RenameMonitorItems(menus, names, h ? h->monitors().monitor_count.load() : 0);
  for (ui::HWND f : frames) ui::DrawMenuBar(f);
}

}  // namespace viewer
