// The session's keys and pointer.
#include "viewer/session/session_input.h"

#include <utility>

#include "base/logger.h"
#include "viewer/commands/menu_edit.h"
#include "viewer/commands/menu_ids.h"
#include "viewer/commands/tool_bar.h"
#include "viewer/session/session_context.h"
#include "viewer/session/session_menus.h"
#include "viewer/windows/session_window_host.h"

namespace viewer {

SessionInput::SessionInput(SessionContext& ctx, SessionMenus& menus) : ctx_(ctx), menus_(menus) {}

void SessionInput::ReleaseSender() {
  std::lock_guard lock(sender_mu_);
  sender_.reset();
}

void SessionInput::MakeSender(IHostMessageWriter* writer, const SessionWindowState& s, std::function<bool()> view_only) {
  if (!key_layout_ && ctx_.env.make_key_layout) key_layout_ = ctx_.env.make_key_layout();
  if (!key_layout_) {
    key_layout_ = platform::input::CreateXkbKeyLayout(ctx_.env.keyboard_layout, ctx_.env.keyboard_variant);
    if (!key_layout_) base::WriteLog(1, "ZAV : keyboard layout %s not loaded", ctx_.env.keyboard_layout.c_str());
  }
  static std::once_flag dead_key_probe;
  if (key_layout_) std::call_once(dead_key_probe, [this] { StartupDeadKeyProbe(*key_layout_); });
  auto sender = std::make_unique<InputEventSender>(writer, key_layout_.get(), &UiLocalKeyboard());
  {
    std::lock_guard lock(sender_mu_);
    sender_ = std::move(sender);
  }
  sender_->SetHostInfo(s.host_build, s.host_os);
  sender_->SetMacHostMode(s.host_kind);
  sender_->SetViewOnlyQuery(std::move(view_only));
  sender_->SetRemoteMachineRect(s.remote_width, s.remote_height);
}

void SessionInput::SetMouseConnected(bool connected) {
  base::WriteLog(1, connected ? "MOUSE : Connected mouse." : "MOUSE : Disconnected mouse.");
  menus_.ForEachToolBar([&](ToolBar& bar) { EnableItem(bar.view_menu(), menu::kShowRemoteCursor, connected); });
  mouse_connected_.store(connected);
}

void SessionInput::TogglePointerStyle() {
  pointer_style_arrow_ = !pointer_style_arrow_;
  base::WriteLog(1, pointer_style_arrow_ ? "ZAV : current cursor is arrow" : "ZAV : current cursor is cross");
}

}  // namespace viewer
