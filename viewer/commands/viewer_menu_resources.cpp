#include "viewer/commands/viewer_menu_resources.h"

#include <map>

#include "platform/ui/ui.h"
#include "viewer/commands/menu_ids.h"

namespace viewer {
namespace {

using ui::MenuTemplateItem;
using Items = std::vector<MenuTemplateItem>;

MenuTemplateItem Cmd(const char* text, int id, ui::UINT flags = 0) { return {text, static_cast<ui::UINT>(id), flags, {}}; }
MenuTemplateItem Sep() { return {"", 0, ui::MF_SEPARATOR, {}}; }
MenuTemplateItem Popup(const char* text, Items items) { return {text, 0, 0, std::move(items)}; }

Items ViewMenu() {
  using namespace menu;
  return {Popup("View", {
      Cmd("Best Fit", kBestFit, ui::MF_CHECKED),
      Cmd("Original", kOriginal),
      Sep(),
      Cmd("Show Remote Cursor", kShowRemoteCursor),
      Sep(),
      Cmd("View Only", kViewOnly),
      Cmd("Better Speed", kBetterSpeed),
      Cmd("Better Quality", kBetterQuality),
      Cmd("Auto", kAutoQuality, ui::MF_CHECKED),
      Sep(),
      Cmd("Monitor 1", kMonitor1, ui::MF_CHECKED),
      Cmd("Monitor 2", kMonitor1 + 1),
      Cmd("Monitor 3", kMonitor1 + 2),
      Cmd("Monitor 4", kMonitor1 + 3),
      Cmd("Monitor 5", kMonitor1 + 4),
      Cmd("Monitor 6", kMonitor1 + 5),
      Cmd("All Monitor (One Window)", kAllMonitorsOneWindow),
      Cmd("All Monitor (Multiple Window)", kAllMonitorsMultipleWindow),
  })};
}

Items ActionsMenu() {
  using namespace menu;
  return {Popup("Actions", {
      Cmd("Force Quit", kForceQuit),
      Popup("Lock", {Cmd("Lock Now", kLockNow), Cmd("Lock on session end", kLockOnSessionEnd), Cmd("Sign Out", kSignOut)}),
      Cmd("Blank Host Screen", kBlankHostScreen),
      Cmd("Send Key Combinations", kSendKeyCombinations, ui::MF_CHECKED),
      Cmd("Take Screenshot", kTakeScreenshot),
      Cmd("Share Screen", kShareScreen),
      Popup("Restart", {Cmd("Restart", kRestart), Cmd("Restart in Safe Mode", kRestartSafeMode)}),
      // Enabled by the menu set-up for hosts that can block input.
      Cmd("Block Remote Input", kBlockRemoteInput, ui::MF_GRAYED),
      Cmd("Redirect Mic Input", kRedirectMic),
      Cmd("Redirect USB", kRedirectUsb),
      Cmd("Enable Remote Stylus", kRemoteStylus),
      Cmd("Reconnect As Admin", kReconnectAsAdmin),
      Popup("Clipboard Sync", {Cmd("From Local to Remote", kClipboardLocalToRemote, ui::MF_CHECKED),
                               Cmd("From Remote to Local", kClipboardRemoteToLocal, ui::MF_CHECKED)}),
      Popup("Keyboard Shortcuts", {Cmd("Enable Zovizuvo Shortcuts", kZavShortcuts, ui::MF_CHECKED),
                                   Cmd("Enable System Shortcuts", kSystemShortcuts),
                                   Cmd("Enable Input-Releasing Shortcuts", kInputReleaseShortcuts),
                                   Cmd("Remap Cmd Key in Shortcuts", kRemapCmdShortcuts)}),
      Cmd("Send Clipboard as Keystrokes", kClipboardAsKeystrokes),
      Sep(),
      Cmd("Connection Info", kConnectionInfo),
  })};
}

Items ReducedActionsMenu() {
  using namespace menu;
  return {Popup("Actions", {Cmd("Take Screenshot", kTakeScreenshot), Cmd("Connection Info", kConnectionInfo)})};
}

Items UtilitiesMenu() {
  using namespace menu;
  return {Popup("Utilities", {
      Cmd("Chat", kChat),
      Cmd("Whiteboard", kWhiteboard),
      Sep(),
      Popup("Record Now!", {Cmd("Start Recording", kStartRecording), Cmd("Pause Recording", kPauseRecording)}),
      Cmd("Sticky Note", kStickyNote),
      Sep(),
  })};
}

const std::map<int, Items>& Table() {
  static const std::map<int, Items> table = {
      {menu::kViewMenu, ViewMenu()},
      {menu::kActionsMenu, ActionsMenu()},
      {menu::kActionsMenuReduced, ReducedActionsMenu()},
      {menu::kUtilitiesMenu, UtilitiesMenu()},
  };
  return table;
}

}  // namespace

const std::vector<ui::MenuTemplateItem>* FindMenuResource(int number) {
  auto it = Table().find(number);
  return it == Table().end() ? nullptr : &it->second;
}

ui::HMENU LoadMenuResource(int number) {
  const auto* items = FindMenuResource(number);
  return items ? ui::LoadMenuIndirect(*items) : nullptr;
}

}  // namespace viewer
