#include "viewer/session/session_menus.h"

#include <algorithm>
#include <charconv>
#include <exception>
#include <memory>
#include <system_error>
#include <thread>

#include "base/byte_order.h"
#include "base/ini.h"
#include "base/logger.h"
#include "platform/ui/menu.h"
#include "platform/ui/message_box.h"
#include "platform/ui/tooltip.h"
#include "platform/ui/ui.h"
#include "viewer/commands/menu_edit.h"
#include "viewer/commands/menu_ids.h"
#include "viewer/render/view_scale.h"
#include "viewer/session/monitor_state.h"
#include "viewer/session/rdp_session_menu.h"
#include "viewer/session/session_context.h"
#include "viewer/session/zav_msg_handler.h"
#include "viewer/windows/session_window_host.h"

namespace viewer {
namespace {

constexpr uint8_t kMsgRdpSession = 145;

int HeldKey(int id) {
  return id == menu::kClipboardRemoteToLocal || id == menu::kClipboardAsKeystrokes ? menu::kClipboardLocalToRemote : id;
}

}  // namespace

SessionMenus::SessionMenus(SessionContext& ctx, ISessionMenusHost& session, base::Clock* clock)
    : ctx_(ctx), session_(session), monitor_menu_mutex_(clock) {}

void SessionMenus::RegisterMonitorToolBar(ToolBar* bar) {
  std::lock_guard<std::mutex> lock(monitor_bars_mu_);
  monitor_bars_.push_back(bar);
}

void SessionMenus::UnregisterMonitorToolBar(ToolBar* bar) {
  std::lock_guard<std::mutex> lock(monitor_bars_mu_);
  std::erase(monitor_bars_, bar);
}

void SessionMenus::ForEachMonitorToolBar(const std::function<void(ToolBar&)>& fn) {
  std::lock_guard<std::mutex> lock(monitor_bars_mu_);
  for (ToolBar* bar : monitor_bars_) fn(*bar);
}

void SessionMenus::ForEachToolBar(const std::function<void(ToolBar&)>& fn) {
  fn(tool_bar_);
  ForEachMonitorToolBar(fn);
}

void SessionMenus::CopyViewChecksToMonitorWindows(std::initializer_list<int> ids) {
  ForEachMonitorToolBar([&](ToolBar& bar) {
    for (int id : ids) CheckItem(bar.view_menu(), id, (tool_bar_.ViewMenuState(id) & ui::MF_CHECKED) != 0);
  });
}

void SessionMenus::Hold(std::initializer_list<int> ids) {
  std::lock_guard<std::mutex> lock(held_mu_);
  for (int id : ids) {
    const int key = HeldKey(id);
    if (std::find(held_.begin(), held_.end(), key) == held_.end()) held_.push_back(key);
  }
}

void SessionMenus::DisableAndHold(ui::HMENU m, std::initializer_list<int> ids) {
  for (int id : ids) EnableItem(m, id, false);
  Hold(ids);
}

bool SessionMenus::IsItemHeldDisabled(int id) {
  std::lock_guard<std::mutex> lock(held_mu_);
  return std::find(held_.begin(), held_.end(), HeldKey(id)) != held_.end();
}

void SessionMenus::EnableUnheldItems() {
  static constexpr int kActions[] = {menu::kBlockRemoteInput, menu::kBlankHostScreen, menu::kLockNow,
                                     menu::kLockOnSessionEnd, menu::kSignOut, menu::kRestart, menu::kRestartSafeMode,
                                     menu::kForceQuit, menu::kClipboardLocalToRemote, menu::kClipboardRemoteToLocal,
                                     menu::kClipboardAsKeystrokes, menu::kTakeScreenshot};
  static constexpr int kUtilities[] = {menu::kStickyNote, menu::kWhiteboard};
  ForEachToolBar([&](ToolBar& bar) {
    for (int id : kActions)
      if (!IsItemHeldDisabled(id)) EnableItem(bar.actions_menu(), id, true);
    for (int id : kUtilities)
      if (!IsItemHeldDisabled(id)) EnableItem(bar.utilities_menu(), id, true);
  });
}

void SessionMenus::SetFrameTitle() {
  ui::HWND__* frame = ctx_.frame_window.load();
  if (!frame) return;
  // After the launcher's rename the new name stays: a view change must not bring the old one back.
  const bool renamed = session_.WasRenamed();
  ui::SetWindowText(frame, ctx_.services.commands->GetWindowTitleText(session_.GetHostDescription()));
  base::WriteLog(1, "MONITOR : title set from the %s host description", renamed ? "renamed" : "given");
}

// The toolbar's View menu once built. Until then its two view items answer from the view state, so
// that the windows lay out the view the session is in; others read as checked.
bool SessionMenus::IsViewMenuItemChecked(int item) {
  if (tool_bar_.view_menu_built()) return (tool_bar_.ViewMenuState(item) & ui::MF_CHECKED) != 0;
  if (item == kMenuOriginal) return ctx_.view_state.load() == kViewOriginal;
  if (item == kMenuBestFit) return ctx_.view_state.load() == kViewBestFit;
  return true;
}

bool SessionMenus::RefreshToolBar() {
  if (!ctx_.window_state.first_frame_received || session_.IsReconnecting() || !tool_bar_.main_bar()) return false;
  const std::shared_ptr<ZAVMsgHandler> handler = session_.GetHandler();
  const int count = handler ? handler->monitors().monitor_count.load() : 0;
  if (count <= 0) return false;
  tool_bar_.SetHostMonitorCount(count);
  tool_bar_.PositionToolBar();
  tool_bar_.ShowToolBar();
  return true;
}

void SessionMenus::AddToolTip(ui::HWND__* window, const std::string& text) {
  if (tool_tip_) ui::DestroyWindow(tool_tip_);
  tool_tip_ = ui::CreateToolTipWindow(window, ui::TTS_NOPREFIX | ui::TTS_ALWAYSTIP);
  if (!tool_tip_) return;
  ui::TOOLINFO ti;  // the tool is the window itself: its whole area
  ti.hwnd = window;
  ti.uId = reinterpret_cast<ui::UINT_PTR>(window);
  ti.text = text;
  ui::SendMessage(tool_tip_, ui::TTM_ADDTOOL, 0, reinterpret_cast<ui::LPARAM>(&ti));
}

bool SessionMenus::LockMonitorMenu(bool lock) {
  if (lock) return monitor_menu_mutex_.TryLockFor(10000);
  monitor_menu_mutex_.unlock();
  return true;
}

// The frame's command (a monitor window's or the caption bar's menu) leaves the toolbar's check marks.
void SessionMenus::SelectRDPSession(int32_t id, bool check_marks) {
  base::WriteLog(1, "ZAV : Selected RDP");
  try {
    std::string session_id;
    {
      std::lock_guard<std::mutex> lock(rdp_mu_);
      base::WriteLog(1, "ZAV : Selected Menu Id : %d", id);
      const auto it = rdp_session_ids_.find(id);
      if (it == rdp_session_ids_.end()) return;
      session_id = it->second;
      base::WriteLog(1, "ZAV : Selected Session Id : %s", session_id.c_str());
      ui::HMENU actions = tool_bar_.actions_menu();
      ui::HMENU list = actions ? ui::GetSubMenu(actions, 0) : nullptr;
      for (size_t i = 0; check_marks && list && i < rdp_entries_.size(); ++i)
        CheckItem(list, menu::kFirstRdpSession + static_cast<int>(i), menu::kFirstRdpSession + static_cast<int>(i) == id);
      selected_rdp_session_ = session_id;
    }
    SendSelectedRDPSession(session_id);
  } catch (const std::exception& e) {
    // The connecting notice's thread may fail to start.
    base::WriteLog(1, "ZAV :Exception in case of selected  RDP session id  : %s", e.what());
  }
}

void SessionMenus::SendSelectedRDPSession(const std::string& id) {
  int32_t number = 0;
  const char* end = id.data() + id.size();
  const auto [rest, error] = std::from_chars(id.data(), end, number);
  if (id.empty() || error != std::errc() || rest != end) {
    base::WriteLog(1, "ZAV :Exception while sending the selected RDP session id : %s",
                   error == std::errc::result_out_of_range ? "out of range" : "not a number");
    return;
  }
  if (auto h = session_.GetHandler()) {
    uint8_t body[4];
    base::WriteBE32(body, static_cast<uint32_t>(number));
    // A menu runs on the window thread: the loss is handed to the reconnection thread, not torn down here.
    if (h->WriteExactWithMsg(protocol::ByteView(body, 4), kMsgRdpSession, true) < 0) session_.OnWebSocketClose(0);
  }
  base::WriteLog(1, "ZAV :Sent Selected RDP session id");
  if (rdp_connect_dlg_.IsRDPConnectDlgOpen()) {
    rdp_connect_dlg_.CloseRDPConnectDlg();
    base::WriteLog(1, "ZAV : Closed popup window successfully");
  }
  // One connecting notice at a time: Start ends and joins the one before.
  rdp_connect_dlg_.Start(nullptr, ctx_.frame_window.load(), "Connecting...");
}

void SessionMenus::SetRDPMenuItem(std::vector<std::string> entries) {
  bool existed = false;
  {
    std::lock_guard<std::mutex> lock(rdp_mu_);
    rdp_entries_ = entries;
    existed = rdp_menu_exists_;
  }
  if (!existed) ctx_.clock().SleepMs(400);
  try {
    std::lock_guard<std::mutex> lock(rdp_mu_);
    ui::HMENU actions = tool_bar_.actions_menu();
    if (!actions) {
      pending_rdp_entries_ = entries;
      rdp_list_pending_ = true;
      return;
    }
    // A list left by a toolbar that was closed and opened again is replaced too, never doubled.
    if (existed || ui::GetMenuString(actions, 0, ui::MF_BYPOSITION) == "RDP Session List") {
      ui::DeleteMenu(actions, 0, ui::MF_BYPOSITION);
      rdp_session_ids_.clear();
      if (existed) base::WriteLog(1, "ZAV: SetRDPMenuItem : Deleted menu");
    }
    ui::HMENU list = ui::CreatePopupMenu();
    ui::InsertMenu(actions, 0, ui::MF_BYPOSITION | ui::MF_POPUP, reinterpret_cast<ui::UINT_PTR>(list), "RDP Session List");
    if (ui::HWND bar = tool_bar_.window()) ui::DrawMenuBar(bar);
    const RdpMenuPlan plan = PlanRdpSessionMenu(entries, existed, selected_rdp_session_);
    for (const RdpMenuItem& item : plan.items) {
      ui::AppendMenu(list, ui::MF_STRING | (item.checked ? ui::MF_CHECKED : 0u) | (item.greyed ? ui::MF_GRAYED : 0u),
                     static_cast<ui::UINT_PTR>(item.id), item.text);
    }
    for (const std::string& line : plan.log_lines) base::WriteLog(1, "%s", line.c_str());
    if (!plan.apply_state) return;
    selected_rdp_session_ = plan.selected;
    rdp_session_ids_ = plan.session_ids;
    if (plan.host_server_machine)
      base::WriteIniString(ctx_.facts.settings_path, session_.HostSection(), "IsHostServerMachine", "1");
    rdp_menu_exists_ = true;
  } catch (const std::exception&) {
    // The lock is a scoped one: a failure leaves the section free for the next list.
    base::WriteLog(1, "ZAV: Exception while adding dynamic RDP session list menu");
  }
}

int32_t SessionMenus::GetRDPSessionCount() {
  std::lock_guard<std::mutex> lock(rdp_mu_);
  return static_cast<int32_t>(rdp_entries_.size());
}

void SessionMenus::OnRDPSessionInactive() {
  // The host's reader goes on while the box waits for the user on a thread of its own.
  try {
    std::thread([owner = ctx_.frame_window.load()] {
      ui::MessageBox(owner, "Selected RDP session is  not active more.", "Zovizuvo", ui::MB_OK);
    }).detach();
  } catch (const std::exception&) {
    base::WriteLog(1, "ZAV: Exception while showing msg box");
  }
}

std::vector<std::string> SessionMenus::TakePendingRdpEntries() {
  std::vector<std::string> pending;
  std::lock_guard<std::mutex> lock(rdp_mu_);
  if (rdp_list_pending_ && !pending_rdp_entries_.empty()) {
    pending = pending_rdp_entries_;
    rdp_list_pending_ = false;
  }
  return pending;
}

void SessionMenus::ForgetRdpMenu() {
  std::lock_guard<std::mutex> lock(rdp_mu_);
  rdp_menu_exists_ = false;
}

void SessionMenus::CloseRDPConnectDlgIfOpen() {
  if (rdp_connect_dlg_.IsRDPConnectDlgOpen()) rdp_connect_dlg_.CloseRDPConnectDlg();
}

void SessionMenus::ClosePopupWindow() {
  try {
    if (rdp_connect_dlg_.IsRDPConnectDlgOpen()) {
      rdp_connect_dlg_.CloseRDPConnectDlg();
      base::WriteLog(1, "ZAV : Closed popup window successfully");
    }
    if (rdp_connect_dlg_.Stop()) base::WriteLog(1, "ZAV : Closed popup window thread handle");
  } catch (const std::exception&) {
    base::WriteLog(1, "ZAV: Exception while showing msg box");
  }
}

}  // namespace viewer
