// View-only mode: the user watches without control. The display and monitor windows take no input,
// the pointer shows the view-only image, the commands that act on the remote computer are greyed, and
// the senders refuse input on their own as well. Leaving the mode asks first; the host's preference
// may fix the mode for the session.
#include "viewer/session/session_view_only.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/ini.h"
#include "base/logger.h"
#include "platform/ui/image_resources.h"
#include "platform/ui/menu.h"
#include "platform/ui/surface.h"
#include "platform/ui/ui.h"
#include "viewer/app/language_library.h"
#include "viewer/commands/menu_edit.h"
#include "viewer/commands/menu_ids.h"
#include "viewer/commands/tool_bar.h"
#include "viewer/commands/view_only_confirm_dlg.h"
#include "viewer/commands/view_only_policy.h"
#include "viewer/commands/viewer_resources.h"
#include "viewer/session/session_context.h"
#include "viewer/session/zav_client_connection.h"

namespace viewer {
namespace {

constexpr int kQuestionText = 168;
constexpr uint32_t kViewOnlyPointer = 1017;

// A fresh cursor each time: the remote-cursor slot frees the one it replaces.
ui::HCURSOR MakeViewOnlyCursor() {
  std::unique_ptr<ui::Surface> picture = ui::LoadPngResource(kViewOnlyPointer, "PNG", ViewerResources());
  if (!picture) {
    base::WriteLog(1, "VIEW_ONLY : pointer image %u missing", kViewOnlyPointer);
    return nullptr;
  }
  return ui::CreateCursorFromPicture(*picture, ui::POINT{1, 1});
}

constexpr int kActionsGreyed[] = {menu::kForceQuit,  menu::kBlockRemoteInput, menu::kBlankHostScreen,
                                  menu::kLockNow,    menu::kLockOnSessionEnd, menu::kSignOut,
                                  menu::kRestart,    menu::kRestartSafeMode,  menu::kClipboardLocalToRemote,
                                  menu::kClipboardRemoteToLocal, menu::kClipboardAsKeystrokes, menu::kTakeScreenshot};
constexpr int kUtilitiesGreyed[] = {menu::kStickyNote, menu::kWhiteboard};

}  // namespace

SessionViewOnly::SessionViewOnly(SessionContext& ctx, ZAVClientConnection& session) : ctx_(ctx), session_(session) {}

bool SessionViewOnly::IsViewOnlyPolicy() const { return ctx_.view_only.load(); }

void SessionViewOnly::SetViewOnlyConfirmation(std::function<int(ui::HWND__*)> ask) {
  std::lock_guard<std::mutex> lock(view_only_mu_);
  view_only_ask_ = std::move(ask);
}

bool SessionViewOnly::IsViewOnly() {
  if (ctx_.facts.instant) return false;
  return base::ReadIniString(ctx_.facts.settings_path, session_.HostSection(), "ViewOnly", "", 8) == "1";
}

void SessionViewOnly::OnViewOnly() {
  if (view_only_policy_locked_.load()) {
    session_.ShowPolicyMessageBox("VIEW ONLY");
    return;
  }
  if (!view_only_policy_applying_.load()) {
    if (!ctx_.view_only.load()) {
      ctx_.view_only.store(true);
    } else {
      int32_t idle = -1;
      if (view_only_confirm_state_.compare_exchange_strong(idle, 0)) {
        std::function<int(ui::HWND__*)> ask;
        {
          std::lock_guard<std::mutex> lock(view_only_mu_);
          ask = view_only_ask_;
        }
        const std::string question = GetUiTextTable().TextUtf8(kQuestionText);
        const int answer = ask ? ask(ctx_.frame_window.load())
                               : ViewOnlyConfirmDlg::Show(nullptr, ctx_.frame_window.load(), question);
        view_only_confirm_state_.store(-1);
        base::WriteLog(1, "VIEW_ONLY : confirmation answered %d", answer);
        if (answer == ViewOnlyConfirmDlg::kYes) ctx_.view_only.store(false);
      }
    }
  }
  ApplyViewOnlyState(!view_only_policy_applying_.load());
}

void SessionViewOnly::ApplyViewOnlyState(bool store_choice) {
  const bool on = ctx_.view_only.load();
  std::vector<ui::HWND> windows = session_.parts().drag_drop.MonitorViewWindows();
  if (ui::HWND display = ctx_.display_window.load()) windows.push_back(display);
  if (on) {
    session_.SetRemoteCursorShape(true, MakeViewOnlyCursor());
    for (ui::HWND w : windows) ui::EnableWindow(w, false);
  } else {
    session_.SetRemoteCursorShape(false, nullptr);
    for (ui::HWND w : windows) {
      ui::EnableWindow(w, true);
      ui::InvalidateRect(w, nullptr, false);
    }
  }
  if (store_choice && !ctx_.facts.instant)
    base::WriteIniString(ctx_.facts.settings_path, session_.HostSection(), "ViewOnly", on ? "1" : "0");
  if (on) {
    session_.menus().ForEachToolBar([](ToolBar& bar) {
      for (int id : kUtilitiesGreyed) EnableItem(bar.utilities_menu(), id, false);
      for (int id : kActionsGreyed) EnableItem(bar.actions_menu(), id, false);
    });
  } else {
    session_.menus().EnableUnheldItems();
  }
  session_.menus().ForEachToolBar([on](ToolBar& bar) { CheckItem(bar.view_menu(), menu::kViewOnly, on); });
}

void SessionViewOnly::ApplyViewOnlyPolicies() {
  const std::string& ini = ctx_.facts.settings_path;
  if (ctx_.facts.instant) return;
  const std::string mode = base::ReadIniString(ini, session_.HostSection(), "incoming_view_only_mode", "", 10);
  base::WriteLog(1, "PREFERENCE POLICY: View Only: Host mac id is: %s", ctx_.facts.host_mac_id.c_str());
  base::WriteLog(1, "PREFERENCE POLICY: View Only: p_incoming_view_only_mode: %s", mode.c_str());
  const std::string web = base::ReadIniString(ini, session_.PolicySection(), "access_control_viewonly", "", 10);
  base::WriteLog(1, "WEB SETTINGS : View Only: Web_ViewOnly: %s", web.c_str());
  const ViewOnlyPolicyPlan plan = PlanViewOnlyPolicies(mode, web, ctx_.facts.instant);
  if (mode == "3" || mode == "2")
    base::WriteLog(1, "PREFERENCE POLICY: View Only: p_incoming_view_only_mode is %s", mode.c_str());
  if (plan.write_policy_flag) base::WriteIniString(ini, "General Settings", "ViewOnlyPolicyFlag", "1");
  if (plan.write_web) {
    base::WriteLog(1, "WEB SETTINGS : View Only: Web_ViewOnly is 1");
    base::WriteIniString(ini, "General Settings", "ViewOnlyWeb", "1");
  }
  // A policy sets the state itself: the user's lock and the question do not stand in its way, and the
  // user's stored choice is left alone.
  for (bool state : plan.applied) {
    view_only_policy_applying_.store(true);
    ctx_.view_only.store(state);
    ApplyViewOnlyState(false);
  }
  if (plan.changed()) {
    view_only_policy_locked_.store(plan.locked);
    // A fixed mode stays the policy's; a web start is the user's from here on.
    view_only_policy_applying_.store(plan.locked);
  }
}

}  // namespace viewer
