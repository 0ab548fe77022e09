#include "viewer/commands/tool_bar.h"

#include "base/logger.h"
#include "platform/ui/menu.h"
#include "platform/ui/ui.h"
#include "viewer/commands/host_capabilities.h"
#include "viewer/commands/menu_edit.h"
#include "viewer/commands/menu_ids.h"
#include "viewer/commands/viewer_menu_resources.h"

namespace viewer {
namespace {
// The loaded resource's first popup is the menu shown.
ui::HMENU FirstPopup(ui::HMENU root) { return root ? ui::GetSubMenu(root, 0) : nullptr; }
}  // namespace

ToolBar::ToolBar() { base::WriteLog(1, "ToolBar : Toolbar Constructor"); }

ToolBar::~ToolBar() {
  base::WriteLog(1, "ToolBar : Toolbar Destructor");
  // The bars must not call into this object once it is gone.
  for (auto* bar : {&collapsed_bar_, &window_}) {
    if (ui::HWND h = bar->exchange(nullptr); h && ui::IsWindow(h)) {
      ui::SetWindowLongPtr(h, ui::GWLP_USERDATA, 0);
      ui::DestroyWindow(h);
    }
  }
  Destroy(view_root_);
  Destroy(actions_root_);
  Destroy(utilities_root_);
  if (ui::HMENU r = resolution_menu_.exchange(nullptr)) ui::DestroyMenu(r);
}

void ToolBar::Destroy(std::atomic<ui::HMENU>& root) {
  if (ui::HMENU m = root.exchange(nullptr)) ui::DestroyMenu(m);
}

void ToolBar::SetViewerEventCallback(IViewerOptionEventHandler* handler) {
  base::WriteLog(1, "ToolBar : Setting the viewer event callback");
  handler_.store(handler);
  std::string path = handler ? handler->GetSettingsIniPath() : std::string();
  std::lock_guard<std::mutex> lock(mu_);
  settings_path_ = std::move(path);
}

std::string ToolBar::SettingsPath() const {
  std::lock_guard<std::mutex> lock(mu_);
  return settings_path_;
}

void ToolBar::InitializeToolBar(void* instance, ui::HWND, ui::HWND owner) {
  base::WriteLog(1, "ToolBar : Intializing Toolbar");
  instance_.store(instance);
  owner_.store(owner);
  if (owner) CreateBars();
  current_monitor_.store(0);
  if (view_menu_built_.load()) {
    base::WriteLog(1, "ToolBar : Creating Viewer Menu for second time");
    CreateViewerMenu();
  }
  CreateActionsMenu();
  CreateUtilitiesMenu();
  GiveKeysToOwner();
}

void ToolBar::CreateActionsMenu() {
  IViewerOptionEventHandler* h = handler_.load();
  std::lock_guard<std::mutex> lock(mu_);
  base::WriteLog(1, "ToolBar : Creation of Actions menu");
  const int actions = h && h->GetHostOSType() == kHostIos ? menu::kActionsMenuReduced : menu::kActionsMenu;
  if (ui::HMENU root = LoadMenuResource(actions)) {
    ui::HMENU old = actions_root_.exchange(root);
    actions_menu_.store(FirstPopup(root));
    if (old) ui::DestroyMenu(old);
    ui::HMENU m = actions_menu_.load();
    if (h) {
      if (h->IsInAdminMode()) {
        RemoveItem(m, menu::kReconnectAsAdmin);
        base::WriteLog(1, "Toolbar: Admin menu item is disabled for regular zav");
      }
      CheckItem(m, menu::kBlankHostScreen, h->IsBlankHostScreen());
      CheckItem(m, menu::kRedirectMic, h->IsMicRedirected());
      CheckItem(m, menu::kBlockRemoteInput, h->IsBlockRemoteInput());
      CheckItem(m, menu::kLockOnSessionEnd, h->IsLockOnSessionEnd());
    }
  }
}

void ToolBar::CreateUtilitiesMenu() {
  std::lock_guard<std::mutex> lock(mu_);
  base::WriteLog(1, "ToolBar : Creation of Utility Menu");
  if (ui::HMENU root = LoadMenuResource(menu::kUtilitiesMenu)) {
    ui::HMENU old = utilities_root_.exchange(root);
    utilities_menu_.store(FirstPopup(root));
    if (old) ui::DestroyMenu(old);
    // The menu resource ends with a separator that nothing follows.
    DropStraySeparators(utilities_menu_.load());
  }
}

void ToolBar::GiveKeysToOwner() {
  // The bar hands the keys back to the frame only when the frame is the active window: taking them
  // from the chat the user types in would send the typing to the host.
  if (ui::HWND owner = owner_.load(); owner && ui::GetWindowThreadProcessId(owner) == ui::GetCurrentThreadId() &&
                                      ui::GetActiveWindow() == owner) {
    ui::SetFocus(owner);
  }
}

void ToolBar::EnsureViewMenu() {
  if (view_menu_built_.load()) return;
  CreateViewerMenu();
  view_menu_built_.store(true);
}

void ToolBar::ShowToolBar() {
  if (ui::HWND bar = main_bar()) {
    ArrangeToolBar();
    ui::EnableWindow(bar, true);
    GiveKeysToOwner();  // placed again after a paint, a move or a size
    RefreshToolTips();
    return;
  }
  if (!view_menu_built_.load()) {
    base::WriteLog(1, "ToolBar : Create viewer menu for first connection");
    CreateViewerMenu();
    view_menu_built_.store(true);
  }
}

ui::UINT ToolBar::ViewMenuState(int id) const { return MenuItemState(view_menu_.load(), id); }

void ToolBar::CreateViewerMenu() {
  ui::HMENU root = LoadMenuResource(menu::kViewMenu);
  if (!root) return;
  ui::HMENU m = FirstPopup(root);
  IViewerOptionEventHandler* h = handler_.load();
  const bool first_build = !view_menu_built_.load();
  if (h) {
    const int os = h->GetHostOSType();
    if (h->IsWaylandHost() && os == kHostLinux) {
      base::WriteLog(1, "WAYLAND : WaylandHost: %d | Host OS : %d", 1, os);
      RemoveMenuItemsByText(m, {"Show Remote Cursor"});
      ui::DeleteMenu(m, 2, ui::MF_BYPOSITION);
    }
    if (os == kHostIos) {
      RemoveItem(m, menu::kShowRemoteCursor);
      RemoveItem(m, menu::kMonitor1);
    }
    if (h->IsCliHost() && os == kHostLinux) EnableItem(m, menu::kShowRemoteCursor, false);
    CheckItem(m, menu::kShowRemoteCursor, h->IsShowRemoteCursor());
    if (h->IsInstantSession()) RemoveItem(m, menu::kViewOnly);
    CheckItem(m, menu::kViewOnly, h->IsViewOnly());
  }
  if (best_fit_chosen.load()) {
    CheckItem(m, menu::kBestFit, true);
    CheckItem(m, menu::kOriginal, false);
  }
  if (original_chosen.load()) {
    CheckItem(m, menu::kBestFit, false);
    CheckItem(m, menu::kOriginal, true);
  }
  ApplyViewMenuTextsAndPolicies(m, !first_build);
  const bool speed = first_build && h ? h->IsBetterSpeed() : better_speed.load();
  const bool quality = first_build && h ? h->IsBetterQuality() : better_quality.load();
  const bool automatic = first_build && h ? h->IsAutoQuality() : auto_quality.load();
  auto only = [m](int id) {
    for (int q : {menu::kBetterSpeed, menu::kBetterQuality, menu::kAutoQuality}) CheckItem(m, q, q == id);
  };
  if (speed) only(menu::kBetterSpeed);
  if (quality) only(menu::kBetterQuality);
  if (automatic) only(menu::kAutoQuality);
  const int monitors = host_monitor_count_.load();
  base::WriteLog(1, "ToolBar : Create viewer menu for first connection===========m_host_monitor_number=%d", monitors);
  if (monitors < 2) {
    RemoveItem(m, menu::kAllMonitorsOneWindow);
    RemoveItem(m, menu::kAllMonitorsMultipleWindow);
    for (int id = menu::kMonitor2; ui::DeleteMenu(m, static_cast<ui::UINT>(id), ui::MF_BYCOMMAND); ++id) {
    }
  } else {
    for (int i = monitors; i <= 5; ++i) RemoveItem(m, menu::kMonitor1 + i);
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    ui::HMENU old = view_root_.exchange(root);
    view_menu_.store(m);
    if (old) ui::DestroyMenu(old);
    // The old View menu owned the resolution submenu it held.
    resolution_menu_.store(nullptr);
  }
  if (h) {
    h->UpdateResolutionMenu();
    UpdateMonitorMenuChecks();
    if (!h->IsMouseConnected()) h->SetMouseConnected(false);
  }
}

void ToolBar::UpdateMonitorMenuChecks() {
  ui::HMENU m = view_menu_.load();
  if (!m) return;
  IViewerOptionEventHandler* h = handler_.load();
  if (h) current_monitor_.store(h->GetCurrentMonitorType() - 1);
  const int current = current_monitor_.load();
  std::lock_guard<std::mutex> lock(mu_);
  // The monitor item that holds the resolution submenu becomes a plain item again first.
  if (ui::HMENU old = resolution_menu_.exchange(nullptr)) {
    const auto as_command = static_cast<ui::UINT>(reinterpret_cast<uintptr_t>(old));
    const std::string text = ui::GetMenuString(m, as_command, ui::MF_BYCOMMAND);
    const int monitor = text.rfind("Monitor ", 0) == 0 ? std::atoi(text.c_str() + 8) : 0;
    if (monitor > 0) {
      ui::ModifyMenu(m, as_command, ui::MF_BYCOMMAND | ui::MF_STRING, static_cast<ui::UINT_PTR>(menu::kMonitor1 + monitor - 1), text);
      ui::DestroyMenu(old);
    }
  }
  // One mark for the one view shown: a monitor, all in one window, or all in windows of their own.
  for (int i = 0; i < host_monitor_count_.load(); ++i) CheckItem(m, menu::kMonitor1 + i, false);
  const bool multiple = h && h->IsMultipleWindowMode();
  CheckItem(m, menu::kAllMonitorsMultipleWindow, multiple);
  CheckItem(m, menu::kAllMonitorsOneWindow, !multiple && current < 0);
  if (!multiple && current >= 0) CheckItem(m, menu::kMonitor1 + current, true);
  ui::HMENU sub = BuildResolutionMenu();
  if (resolutions_.empty() || current < 0 || multiple) {
    ui::DestroyMenu(sub);
    return;
  }
  const std::string text = "Monitor " + std::to_string(current + 1);
  if (ui::ModifyMenu(m, static_cast<ui::UINT>(menu::kMonitor1 + current), ui::MF_BYCOMMAND | ui::MF_POPUP | ui::MF_CHECKED,
                     reinterpret_cast<ui::UINT_PTR>(sub), text)) {
    resolution_menu_.store(sub);
  } else {
    ui::DestroyMenu(sub);
  }
}

ui::HMENU ToolBar::BuildResolutionMenu() {
  IViewerOptionEventHandler* h = handler_.load();
  ui::HMENU sub = ui::CreatePopupMenu();
  resolutions_ = h ? h->GetResolutionList() : std::vector<std::string>{};
  const std::string current_text = h ? h->GetCurrentResolution() : std::string();
  for (size_t i = 0; i < resolutions_.size(); ++i) {
    ui::AppendMenu(sub, ui::MF_STRING | (resolutions_[i] == current_text ? ui::MF_CHECKED : 0),
                   static_cast<ui::UINT_PTR>(menu::kFirstResolutionItem + static_cast<int>(i)), resolutions_[i]);
  }
  return sub;
}

std::vector<std::string> ToolBar::resolutions() const {
  std::lock_guard<std::mutex> lock(mu_);
  return resolutions_;
}

}  // namespace viewer
