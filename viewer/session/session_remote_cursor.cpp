// The host's cursor over the session.
#include "viewer/session/session_remote_cursor.h"

#include <string>
#include <vector>

#include "base/ini.h"
#include "base/logger.h"
#include "common/protocol/socket_stream.h"
#include "platform/ui/menu.h"
#include "platform/ui/ui.h"
#include "viewer/commands/menu_edit.h"
#include "viewer/commands/menu_ids.h"
#include "viewer/commands/tool_bar.h"
#include "viewer/session/session_context.h"
#include "viewer/session/session_menus.h"
#include "viewer/session/zav_client_connection.h"
#include "viewer/session/zav_msg_handler.h"
#include "viewer/windows/session_window_host.h"

namespace viewer {
namespace {
constexpr uint8_t kMsgShowRemoteCursor = 127;
}  // namespace

SessionRemoteCursor::SessionRemoteCursor(SessionContext& ctx, ZAVClientConnection& session, SessionMenus& menus)
    : ctx_(ctx), session_(session), menus_(menus) {}

void RemoteCursorShape::Set(bool valid, ui::HCURSOR cursor) {
  std::lock_guard<std::mutex> g(mu_);
  if (valid) {
    if (shape_ && shape_ != cursor) ui::DestroyCursor(shape_);
    shape_ = cursor;
  }
  active_ = valid;
}

ui::HCURSOR RemoteCursorShape::ForClient() {
  std::lock_guard<std::mutex> g(mu_);
  return active_ ? shape_ : nullptr;
}

void RemoteCursorShape::Free() {
  std::lock_guard<std::mutex> g(mu_);
  if (shape_) ui::DestroyCursor(shape_);
  shape_ = nullptr;
}

void SessionRemoteCursor::SetRemoteCursorShape(bool valid, ui::HCURSOR cursor) {
  shape_.Set(valid, cursor);
  // Posted rather than sent: a builder thread must never wait for the window thread, which may be
  // waiting for the builders to end.
  if (ui::HWND frame = ctx_.window_state.frame)
    ui::PostMessage(frame, ui::WM_SETCURSOR, reinterpret_cast<ui::WPARAM>(frame), ui::MAKELPARAM(ui::HTCLIENT, ui::WM_MOUSEMOVE));
}

ui::HCURSOR SessionRemoteCursor::RemoteCursorForClient() { return shape_.ForClient(); }

void SessionRemoteCursor::ApplyRemoteCursorPolicy() {
  const std::string& ini = ctx_.facts.settings_path;
  const std::string policy = base::ReadIniString(ini, session_.PolicySection(), "show_partner_cursor", "", 10);
  base::WriteLog(1, "WEB SETTINGS : Remote Cursor: policy_remotecursor : %s", policy.c_str());
  // The account's policy becomes this host's own setting, so later sessions start with it too.
  if (policy == "1") base::WriteIniString(ini, session_.HostSection(), "ShowRemoteCursor", "1");
  if (base::ReadIniString(ini, session_.HostSection(), "ShowRemoteCursor", "", 8) != "1") return;
  show_remote_cursor_.store(true);
  if (session_.GetHandler()) {
    base::WriteLog(1, "ShowRemoteCursor : Sending host to enable show remote cursor : %d", 1);
    if (ctx_.WriteMsg({kMsgShowRemoteCursor, 1}, kMsgShowRemoteCursor) < 0) session_.OnWebSocketClose(0);
  }
  ui::HMENU view = ctx_.tool_bar.view_menu();
  if (!view) base::WriteLog(1, "ShowRemoteCursor : Menu handle is null");
  else CheckItem(view, menu::kShowRemoteCursor, true);
  menus_.CopyViewChecksToMonitorWindows({menu::kShowRemoteCursor});
}

void SessionRemoteCursor::OnShowRemoteCursor() {
  const bool show = !show_remote_cursor_.load();
  show_remote_cursor_.store(show);
  CheckItem(ctx_.tool_bar.view_menu(), menu::kShowRemoteCursor, show);
  base::WriteIniString(ctx_.facts.settings_path, session_.HostSection(), "ShowRemoteCursor", show ? "1" : "0");
  if (session_.GetHandler()) {
    base::WriteLog(1, "ShowRemoteCursor : Sending : %d", show ? 1 : 0);
    session_.SendOrDisconnect(ctx_.WriteMsg({kMsgShowRemoteCursor, static_cast<uint8_t>(show ? 1 : 0)}, kMsgShowRemoteCursor));
  }
  menus_.CopyViewChecksToMonitorWindows({menu::kShowRemoteCursor});
}

bool SessionRemoteCursor::IsShowRemoteCursor() {
  return base::ReadIniString(ctx_.facts.settings_path, session_.HostSection(), "ShowRemoteCursor", "", 8) == "1";
}

void SessionRemoteCursor::ReadCursorIconSetting() {
  cursor_icon_from_host_.store(true);
  const bool cursor_icon = base::ReadIniString(ctx_.facts.settings_path, "Advanced Settings", "CursorIcon", "1", 8) != "0";
  cursor_icon_from_host_.store(cursor_icon);
  base::WriteLog(1, cursor_icon ? "IsCursorIconFromHost true" : "IsCursorIconFromHost false");
}

}  // namespace viewer
