#pragma once
// The session's toolbar and menus: its own toolbar and the monitor windows' bars registered while
// their windows exist, the Actions and Utilities items the menu set-up holds disabled, the host's
// remote-desktop session list in the Actions menu with its "Connecting..." notice, the monitor menu's
// lock, the last tooltip made and the frame's title.
//
// Threads: the toolbar, the tooltip and the title are the window (main) thread's. monitor_bars_mu_
// guards the monitor bars (registered by the monitor windows' thread); held_mu_ the held items;
// rdp_mu_ the session list, its menu ids, the chosen session and a list that came before the menu
// (written by the message handler's reader, read by the commands of the toolbar and the frame).
// monitor_menu_mutex_ is the monitor menu's lock the handler's readers take (waited for at most 10 s).
//
// The session object owns the part, declared before its context, which holds a reference to the
// toolbar; the session forwards its menu overrides here and other parts reach the part through the
// session's menus().
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/event.h"
#include "platform/ui/ui_types.h"
#include "viewer/commands/rdp_connect_dlg.h"
#include "viewer/commands/tool_bar.h"

namespace viewer {

class ZAVMsgHandler;
struct SessionContext;

// What the part asks of the session it belongs to.
class ISessionMenusHost {
 public:
  virtual ~ISessionMenusHost() = default;
  virtual std::shared_ptr<ZAVMsgHandler> GetHandler() = 0;
  // A failed write: the connection is given up on a thread of its own, as a closed channel is.
  virtual void OnWebSocketClose(int32_t channel_kind) = 0;
  virtual bool IsReconnecting() const = 0;
  // The launcher renamed the session window.
  virtual bool WasRenamed() const = 0;
  virtual std::string GetHostDescription() = 0;
  virtual std::string HostSection() const = 0;
};

class SessionMenus {
 public:
  // `ctx` and `session` outlive the part; the constructor only keeps them (ctx is made after it).
  // `clock` times the monitor menu's lock; null: the process's clock.
  SessionMenus(SessionContext& ctx, ISessionMenusHost& session, base::Clock* clock);
  SessionMenus(const SessionMenus&) = delete;
  SessionMenus& operator=(const SessionMenus&) = delete;

  // The session's own toolbar; monitor windows register theirs while their windows exist, for the
  // steps that reach every monitor window's menus.
  ToolBar& tool_bar() { return tool_bar_; }
  void RegisterMonitorToolBar(ToolBar* bar);
  void UnregisterMonitorToolBar(ToolBar* bar);
  void ForEachMonitorToolBar(const std::function<void(ToolBar&)>& fn);
  // The session's toolbar and every monitor window's.
  void ForEachToolBar(const std::function<void(ToolBar&)>& fn);
  // The monitor windows' View menus take the session toolbar's check marks of `ids`.
  void CopyViewChecksToMonitorWindows(std::initializer_list<int> ids);

  // The held-disabled flag of an Actions or Utilities item: leaving view-only mode keeps it grey.
  bool IsItemHeldDisabled(int id);
  // Re-enables the Actions and Utilities items whose held flag is clear (leaving view-only mode).
  void EnableUnheldItems();
  void Hold(std::initializer_list<int> ids);
  void DisableAndHold(ui::HMENU menu, std::initializer_list<int> ids);

  void SetFrameTitle();
  bool IsViewMenuItemChecked(int item);
  void UpdateMonitorMenuChecks() { tool_bar_.UpdateMonitorMenuChecks(); }
  // Host monitor count, position and show, once the first picture came and while connected.
  // False when nothing was placed (no toolbar, no picture or monitor count yet, or reconnecting).
  bool RefreshToolBar();
  // A tooltip over the whole client area of `window`; the part keeps one, the last made.
  void AddToolTip(ui::HWND__* window, const std::string& text);
  bool LockMonitorMenu(bool lock);

  // The host's remote-desktop sessions ("[id]name"), shown as the Actions menu's first submenu.
  void SetRDPMenuItem(std::vector<std::string> entries);
  int32_t GetRDPSessionCount();
  // An RDP session of the host's list chosen, with or without moving the toolbar's check marks.
  void SelectRDPSession(int32_t id, bool check_marks);
  // Message 145: the chosen remote-desktop session's id, a decimal number sent as 4 big-endian bytes.
  void SendSelectedRDPSession(const std::string& id);
  void OnRDPSessionInactive();
  // The list that came before the toolbar had its Actions menu, taken once (empty when none waits).
  std::vector<std::string> TakePendingRdpEntries();
  // The toolbar's window closed: the session menu is built anew with the next list.
  void ForgetRdpMenu();
  const RDPConnectDlg& rdp_connect_dialog() const { return rdp_connect_dlg_; }
  void UpdateRDPConnectDlg() { rdp_connect_dlg_.UpdateRDPConnectDlg(); }
  void CloseRDPConnectDlgIfOpen();
  // The chosen session's picture came: its "Connecting..." notice goes, and its thread.
  void ClosePopupWindow();

 private:
  SessionContext& ctx_;
  ISessionMenusHost& session_;
  ToolBar tool_bar_;
  std::mutex monitor_bars_mu_;
  std::vector<ToolBar*> monitor_bars_;
  std::mutex held_mu_;
  std::vector<int> held_;
  ui::HWND__* tool_tip_ = nullptr;  // the last AddToolTip made, on the window thread
  base::TimedRecursiveMutex monitor_menu_mutex_;
  std::mutex rdp_mu_;
  std::string selected_rdp_session_;
  std::vector<std::string> rdp_entries_;  // the host's last list; menu id 25001 + i shows entry i
  std::map<int, std::string> rdp_session_ids_;  // menu id -> session id
  bool rdp_menu_exists_ = false;
  std::vector<std::string> pending_rdp_entries_;
  bool rdp_list_pending_ = false;
  RDPConnectDlg rdp_connect_dlg_;  // "Connecting..." after a remote-desktop session was chosen
};

}  // namespace viewer
