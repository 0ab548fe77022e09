// The View, Actions and Utilities menus under their toolbar buttons: item texts in the user's
// language, the policies that change them, and the dispatch of the chosen command.
#include <string>
#include <utility>

#include "base/ini.h"
#include "base/logger.h"
#include "platform/ui/menu.h"
#include "platform/ui/ui.h"
#include "viewer/app/language_library.h"
#include "viewer/commands/menu_edit.h"
#include "viewer/commands/menu_ids.h"
#include "viewer/commands/tool_bar.h"

namespace viewer {
namespace {

// A language text, or the English one when the library has none.
std::string Lang(uint16_t id, const char* english) {
  std::string t = GetUiTextTable().TextUtf8(id);
  return t.empty() ? std::string(english) : t;
}

// Replaces an item's text, keeping its check and grey state; ignores ids the menu does not hold.
void SetMenuItemText(ui::HMENU menu, int id, const std::string& text) {
  const ui::UINT state = MenuItemState(menu, id);
  if (!menu || text.empty() || state == ui::kMenuQueryFailed || (state & ui::MF_POPUP)) return;
  ui::ModifyMenu(menu, static_cast<ui::UINT>(id), ui::MF_BYCOMMAND | (state & (ui::MF_CHECKED | ui::MF_GRAYED | ui::MF_DISABLED)),
                 static_cast<ui::UINT_PTR>(id), text);
}

// Gives the first top-level popup named `current` the text `text`; nothing when none is so named.
void SetPopupItemText(ui::HMENU menu, const std::string& current, const std::string& text) {
  const int n = ui::GetMenuItemCount(menu);
  for (int i = 0; i < n; ++i) {
    const auto pos = static_cast<ui::UINT>(i);
    if (ui::GetMenuString(menu, pos, ui::MF_BYPOSITION) != current) continue;
    ui::HMENU sub = ui::GetSubMenu(menu, i);
    if (!sub) return;
    const ui::UINT flags = ui::GetMenuState(menu, pos, ui::MF_BYPOSITION) & (ui::MF_CHECKED | ui::MF_GRAYED | ui::MF_DISABLED);
    ui::ModifyMenu(menu, pos, ui::MF_BYPOSITION | ui::MF_POPUP | flags, reinterpret_cast<ui::UINT_PTR>(sub), text);
    return;
  }
}

// Read at every use, at most 9 characters; missing reads as empty.
std::string GeneralSetting(const std::string& settings_path, const char* key) {
  if (settings_path.empty()) return {};
  return base::ReadIniString(settings_path, "General Settings", key, "", 10);
}

}  // namespace

void ToolBar::ApplyViewMenuTextsAndPolicies(ui::HMENU m, bool rebuild) {
  const std::pair<int, std::pair<uint16_t, const char*>> texts[] = {
      {menu::kViewOnly, {140, "View Only"}},          {menu::kBestFit, {137, "Best Fit"}},
      {menu::kOriginal, {138, "Original"}},           {menu::kShowRemoteCursor, {139, "Show Remote Cursor"}},
      {menu::kBetterSpeed, {141, "Better Speed"}},    {menu::kBetterQuality, {142, "Better Quality"}},
      {menu::kAutoQuality, {143, "Auto"}},            {menu::kAllMonitorsOneWindow, {106, "All Monitor (One Window)"}},
      {menu::kAllMonitorsMultipleWindow, {107, "All Monitor (Multiple Window)"}}};
  for (const auto& [id, text] : texts) SetMenuItemText(m, id, Lang(text.first, text.second));
  const std::string web = GeneralSetting(SettingsPath(), "ViewOnlyWeb");
  base::WriteLog(1, rebuild ? "WEB SETTINGS : View Only: ViewOnlyPolicy: %s"
                            : "WEB SETTINGS : View Only : On  first connection ViewOnlyPolicy: %s",
                 web.c_str());
  if (web == "1") {
    base::WriteLog(1, rebuild ? "PREFERENCE POLICY : View Only: p_ViewOnlyPolicy is 1"
                              : "PREFERENCE POLICY : View Only : p_ViewOnlyPolicy is 1 on  first connection, so "
                                "disabling the View Only button");
    CheckItem(m, menu::kViewOnly, true);
    EnableItem(m, menu::kViewOnly, false);
  }
  const std::string flag = GeneralSetting(SettingsPath(), "ViewOnlyPolicyFlag");
  base::WriteLog(1, "PREFERENCE POLICY : View Only : On  first connection ViewOnlyPolicy: %s", flag.c_str());
  if (flag == "1") {
    base::WriteLog(1, "PREFERENCE POLICY : View Only : p_ViewOnlyPolicy_Flag is 1 on  first connection, so checking the "
                      "View Only button");
    CheckItem(m, menu::kViewOnly, true);
  }
}

void ToolBar::RunMenu(ui::HMENU menu, int button, void (ToolBar::*dispatch)(ui::UINT)) {
  ui::HWND bar = main_bar();
  ui::UINT cmd = 0;
  if (menu && bar) {
    ui::RECT r{};
    ui::GetWindowRect(ui::GetDlgItem(bar, button), &r);
    cmd = ui::TrackPopupMenu(menu, ui::TPM_RETURNCMD | ui::TPM_VERPOSANIMATION, r.left, r.bottom, bar);
  }
  ButtonState(button).pressed = false;
  // Before the command: a modal one (Connection Info) would otherwise leave the button drawn pushed
  // for as long as its box is open.
  if (bar) ui::InvalidateRect(ui::GetDlgItem(bar, button), nullptr, false);
  if (menu && bar) (this->*dispatch)(cmd);
}

void ToolBar::ShowViewMenu() {
  UpdateMonitorMenuChecks();
  RunMenu(view_menu_.load(), kView, &ToolBar::DispatchViewCommand);
}

void ToolBar::ShowActionsMenu() {
  ui::HMENU m = actions_menu_.load();
  if (m) {
    const std::pair<int, std::pair<uint16_t, const char*>> texts[] = {
        {menu::kLockNow, {148, "Lock Now"}},
        {menu::kLockOnSessionEnd, {149, "Lock On Session End"}},
        {menu::kSignOut, {150, "Sign Out"}},
        {menu::kBlankHostScreen, {151, "Blank Host Screen"}},
        {menu::kSendKeyCombinations, {152, "Send Key Combinations"}},
        {menu::kTakeScreenshot, {153, "Take Screenshot"}},
        {menu::kShareScreen, {199, "Share Screen"}},
        {menu::kRestart, {154, "Restart"}},
        {menu::kRestartSafeMode, {155, "Restart In Safe Mode"}},
        {menu::kBlockRemoteInput, {161, "Block Remote Input"}},
        {menu::kRedirectMic, {162, "Redirect Mic Input"}},
        {menu::kRedirectUsb, {163, "Redirect USB"}},
        {menu::kRemoteStylus, {181, "Enable Remote Stylus"}},
        {menu::kReconnectAsAdmin, {156, "Reconnect As Admin"}},
        {menu::kClipboardLocalToRemote, {158, "From Local to Remote"}},
        {menu::kClipboardRemoteToLocal, {159, "From Remote to Local"}},
        {menu::kZavShortcuts, {182, "Enable Zovizuvo Shortcuts"}},
        {menu::kSystemShortcuts, {183, "Enable System Shortcuts"}},
        {menu::kInputReleaseShortcuts, {184, "Enable Input-Releasing Shortcuts"}},
        {menu::kRemapCmdShortcuts, {185, "Remap Cmd Key in Shortcuts"}},
        {menu::kClipboardAsKeystrokes, {160, "Send Clipboard as Keystrokes"}},
        {menu::kConnectionInfo, {177, "Connection Info"}}};
    for (const auto& [id, text] : texts) SetMenuItemText(m, id, Lang(text.first, text.second));
    SetPopupItemText(m, "Lock", Lang(147, "Lock"));
    SetPopupItemText(m, "Restart", Lang(154, "Restart"));
    SetPopupItemText(m, "Clipboard Sync", Lang(157, "Clipboard Sync"));
    SetPopupItemText(m, "Keyboard Shortcuts", Lang(186, "Keyboard Shortcuts"));
  }
  RunMenu(m, kActions, &ToolBar::DispatchActionsCommand);
}

void ToolBar::ShowUtilitiesMenu() {
  ui::HMENU m = utilities_menu_.load();
  if (m) {
    SetMenuItemText(m, menu::kChat, Lang(144, "Chat"));
    SetMenuItemText(m, menu::kWhiteboard, Lang(145, "Whiteboard"));
    SetMenuItemText(m, menu::kStickyNote, Lang(146, "Sticky Note"));
    SetMenuItemText(m, menu::kPauseRecording, Lang(179, "Pause Recording"));
    const std::string pause = GeneralSetting(SettingsPath(), "PauseRecordPolicy");
    base::WriteLog(1, "WEB SETTINGS : Pause Recording: Pause Recording: %s", pause.c_str());
    if (pause == "1") {
      base::WriteLog(1, "WEB SETTINGS : Pause Recording: p_AutoRecord is 1");
      EnableItem(m, menu::kPauseRecording, false);
    }
    SetPopupItemText(m, "Record Now!", Lang(101, "Record Now!"));
  }
  RunMenu(m, kUtilities, &ToolBar::DispatchUtilitiesCommand);
}

void ToolBar::DispatchViewCommand(ui::UINT id) {
  IViewerOptionEventHandler* h = handler_.load();
  if (!h || id == 0) return;
  const int c = static_cast<int>(id);
  ui::HMENU m = view_menu_.load();
  auto quality = [&](int which, const char* log) {
    base::WriteLog(1, log);
    better_speed.store(which == menu::kBetterSpeed);
    better_quality.store(which == menu::kBetterQuality);
    auto_quality.store(which == menu::kAutoQuality);
    h->OnQualityMenu(which);
  };
  if (c == menu::kBestFit) {
    base::WriteLog(1, "ToolBar : Best Fit mode clicked");
    best_fit_chosen.store(true);
    original_chosen.store(false);
    CheckItem(m, menu::kBestFit, true);
    CheckItem(m, menu::kOriginal, false);
    h->OnBestFitMenu();
  } else if (c == menu::kOriginal) {
    base::WriteLog(1, "ToolBar : Original mode clicked");
    original_chosen.store(true);
    best_fit_chosen.store(false);
    h->OnOriginalMenu();
    CheckItem(m, menu::kBestFit, false);
    CheckItem(m, menu::kOriginal, true);
  } else if (c == menu::kShowRemoteCursor) {
    base::WriteLog(1, "ToolBar : Show Remote cursor clicked");
    h->OnShowRemoteCursor();
  } else if (c == menu::kViewOnly) {
    base::WriteLog(1, "ToolBar : View Only clicked");
    h->OnViewOnly();
  } else if (c == menu::kBetterSpeed) {
    quality(c, "ToolBar : Better Speed clicked");
  } else if (c == menu::kBetterQuality) {
    quality(c, "ToolBar : Better Quality clicked ");
  } else if (c == menu::kAutoQuality) {
    quality(c, "ToolBar : Auto clicked ");
  } else if (c >= menu::kMonitor1 && c <= menu::kMonitor1 + 5) {
    base::WriteLog(1, "ToolBar : Monitor %d clicked ", c - menu::kMonitor1 + 1);
    if (!IsMenuItemChecked(m, c)) {
      UpdateMonitorMenuChecks();
      h->OnAllMonitorsinOne(c);
    }
  } else if (c == menu::kAllMonitorsOneWindow) {
    base::WriteLog(1, "ToolBar : All Monitors Single Monitor clicked ");
    UpdateMonitorMenuChecks();
    h->OnAllMonitorsinOne(c);
  } else if (c == menu::kAllMonitorsMultipleWindow) {
    base::WriteLog(1, "ToolBar : All Monitors Multiple Monitors clicked ");
    UpdateMonitorMenuChecks();
    h->OnAllMonitorsMultipleWindow();
    view_menu_built_.store(false);
  } else if (c >= menu::kFirstResolutionItem) {
    const int index = c - menu::kFirstResolutionItem;
    if (index < static_cast<int>(resolutions().size())) h->OnToolbarResolutionSelected(index);
  }
}

void ToolBar::DispatchActionsCommand(ui::UINT id) {
  IViewerOptionEventHandler* h = handler_.load();
  if (!h || id == 0) return;
  const int c = static_cast<int>(id);
  using Call = void (*)(IViewerOptionEventHandler&);
  struct Entry {
    int id;
    const char* log;
    Call call;
  };
  static const Entry table[] = {
      {menu::kBlankHostScreen, "ToolBar : BHS clicked ", [](auto& x) { x.OnBlankHostScreen(); }},
      {menu::kForceQuit, "ToolBar : Force Quit clicked ", [](auto& x) { x.OnCtrlAltDel(); }},
      {menu::kLockNow, "ToolBar : Lock Now clicked ", [](auto& x) { x.OnLockNow(); }},
      {menu::kLockOnSessionEnd, "ToolBar : Lock on session end clicked ", [](auto& x) { x.OnLockOnSessionEnd(); }},
      {menu::kSignOut, "ToolBar : Sign Out clicked ", [](auto& x) { x.OnSignOut(); }},
      {menu::kSendKeyCombinations, "ToolBar : Send key combination clicked ", [](auto& x) { x.OnSendKeyCombinations(); }},
      {menu::kTakeScreenshot, "ToolBar : Take Screenshot clicked ", [](auto& x) { x.OnTakeScreenshot(); }},
      {menu::kRestart, "ToolBar : Restart clicked ", [](auto& x) { x.OnRestart(); }},
      {menu::kRestartSafeMode, "ToolBar : Restart in Safe mode clicked ", [](auto& x) { x.OnRestartInSafeMode(); }},
      {menu::kBlockRemoteInput, "ToolBar : Block Remote Input clicked ", [](auto& x) { x.OnBlockRemoteInput(); }},
      {menu::kClipboardLocalToRemote, "TOOLBAR : CLIPBOARDSYNC : V2H CLicked.", [](auto& x) { x.OnBlockV2HClipboard(); }},
      {menu::kClipboardRemoteToLocal, "TOOLBAR : CLIPBOARDSYNC : H2V Clicked.", [](auto& x) { x.OnBlockH2VClipboard(); }},
      {menu::kShareScreen, "TOOLBAR : Rodiru clicked.", [](auto& x) { x.OnRodiru(); }},
      {menu::kZavShortcuts, "TOOLBAR : KEYBOARD SHORTCUTS : ENABLE ZAV SHORTCUTS Clicked.",
       [](auto& x) { x.OnZAVKeyboardShortcuts(); }},
      {menu::kSystemShortcuts, "TOOLBAR : KEYBOARD SHORTCUTS : ENABLE SYSTEM SHORTCUTS Clicked.",
       [](auto& x) { x.OnEnableSystemShortcuts(); }},
      {menu::kInputReleaseShortcuts, "TOOLBAR : KEYBOARD SHORTCUTS : ENABLE INPUT RELEASING SHORTCUTS Clicked.",
       [](auto& x) { x.OnEnableInputReleaseShortcuts(); }},
      {menu::kRemapCmdShortcuts, "TOOLBAR : KEYBOARD SHORTCUTS : Remap Cmd Key SHORTCUTS Clicked.",
       [](auto& x) { x.OnEnableRemapCmdShortcuts(); }},
      {menu::kClipboardAsKeystrokes, "TOOLBAR : CLIPBOKEYSTROKE : Enterd.", [](auto& x) { x.OnSendClipboardAsKeystrokes(); }},
      {menu::kRedirectMic, "ToolBar : Redirect Mic Input clicked ", [](auto& x) { x.OnRedirectMic(); }},
      {menu::kReconnectAsAdmin, "ToolBar : Reconnect as Admin clicked ", [](auto& x) { x.OnReconnectAsAdmin(); }},
      {menu::kConnectionInfo, "ToolBar : Connection Info clicked ", [](auto& x) { x.OnConnectionInfo(); }},
  };
  if (c == menu::kRedirectUsb) {
    base::WriteLog(1, "ToolBar : Redirect USB clicked ");
    if (!h->IsUSBRedirectRequested()) h->OnRedirectUSB(0);
    return;
  }
  if (c == menu::kRemoteStylus) {
    base::WriteLog(1, "ToolBar : Enable Remote Stylus clicked ");
    h->OnEnableRemoteStylus(!IsMenuItemChecked(actions_menu_.load(), c));  // the item toggles the stylus
    return;
  }
  for (const auto& e : table) {
    if (e.id == c) {
      base::WriteLog(1, e.log);
      e.call(*h);
      return;
    }
  }
  if (c >= menu::kFirstRdpSession && c < menu::kFirstRdpSession + h->GetRDPSessionCount()) {
    base::WriteLog(1, "ToolBar : RDP Session Menu Item clicked ");
    h->OnRDPSessionSelected(c);
  }
}

void ToolBar::DispatchUtilitiesCommand(ui::UINT id) {
  IViewerOptionEventHandler* h = handler_.load();
  if (!h || id == 0) return;
  switch (static_cast<int>(id)) {
    case menu::kChat: base::WriteLog(1, "ToolBar : Chat clicked "); h->OnChat(); break;
    case menu::kWhiteboard: base::WriteLog(1, "ToolBar : Whiteboard clicked "); h->OnWhiteboard(); break;
    case menu::kPauseRecording: base::WriteLog(1, "ToolBar : Pause Recording clicked "); h->OnPauseRecording(); break;
    case menu::kStartRecording: base::WriteLog(1, "ToolBar : Record Now clicked "); h->OnRecordNow(); break;
    case menu::kStickyNote: base::WriteLog(1, "ToolBar : Stickynote clicked "); h->OnStickyNote(); break;
    default: break;
  }
}

}  // namespace viewer
