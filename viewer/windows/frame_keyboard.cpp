// The session frame's keyboard: Ctrl and Alt bookkeeping, the viewer's own Ctrl+Alt shortcuts, the
// hand-back of the keyboard to the local desktop, the system-shortcut gate, input-method results and
// the keys the keyboard hook posts as system commands.
#include "base/ini.h"
#include "base/logger.h"
#include "platform/ui/ui.h"
#include "viewer/input/input_event_sender.h"
#include "viewer/windows/frame_commands.h"
#include "viewer/windows/session_windows.h"

namespace viewer {
namespace {

using namespace ui;

constexpr UINT kWmImeComposition = 0x010F;
constexpr LPARAM kGcsResultStr = 0x800;

int SendKey(ISessionWindowHost& host, WPARAM vk, LPARAM lp) {
  SessionWindowState& s = host.WindowState();
  InputEventSender* in = host.InputSender();
  if (!s.connected || !in) return 0;
  const uint32_t lparam = static_cast<uint32_t>(lp);
  in->SetSendKeyCombinations(s.send_key_combinations);
  return in->UsesNewKeyPath() ? in->ProcessKeyEvent(static_cast<uint32_t>(vk), lparam)
                              : in->ProcessKeyEventLegacy(static_cast<uint32_t>(vk), lparam);
}

struct HookKey {
  UINT press;
  uint32_t keysym;
};
constexpr HookKey kHookKeys[] = {
    {2020, 0x1008FF2F}, {2022, 0x1008FF1B}, {2024, 0x1008FF26}, {2026, 0x1008FF27}, {2028, 0x1008FF73},
    {2030, 0x1008FF28}, {2032, 0x1008FF30}, {2034, 0x1008FF18}, {2036, 0x1008FF12}, {2038, 0x1008FF11},
    {2040, 0x1008FF13}, {2042, 0x1008FF17}, {2044, 0x1008FF16}, {2046, 0x1008FF15}, {2048, 0x1008FF14},
    {2050, 0x1008FF19},
};

struct MacShortcut {
  UINT code;
  uint32_t keysym;
  const char* log;
};
constexpr MacShortcut kMacShortcuts[] = {
    {50301, 0xFF60, "DEBUG_LOGS : ID_SELECTALL msg : sent for mac"},
    {50302, 0xFFCB, "DEBUG_LOGS : ID_COPYTEXT msg : sent for mac"},
    {50303, 0xFFCC, "DEBUG_LOGS : ID_PASTE msg : sent for mac"},
    {50304, 0xFFCD, "DEBUG_LOGS : ID_UNDO msg : sent for mac"},
    {50305, 0xFFCE, "DEBUG_LOGS : ID_CUT msg : sent for mac"},
    {50306, 0xFFCF, "DEBUG_LOGS : ID_SAVE msg : sent for mac"},
    {50307, 0xFFD0, "DEBUG_LOGS : ID_FIND msg : sent for mac"},
    {50308, 0xFF61, "DEBUG_LOGS : ID_PRINT msg : sent for mac"},
    {50309, 0xFFD1, "DEBUG_LOGS : ID_OPENFILE msg : sent for mac"},
    {50310, 0xFFD2, "DEBUG_LOGS : ID_NEWWINDOW msg : sent for mac"},
    {50311, 0xFFD3, "DEBUG_LOGS : ID_CLOSEWINDOW msg : sent for mac"},
    {50312, 0xFFD4, "DEBUG_LOGS : ID_NEWTAB msg : sent for mac"},
};

// Keys the keyboard hook takes from the system and posts as WM_SYSCOMMAND codes. False when the
// code is not one of them.
bool HandleHookCommand(ISessionWindowHost& host, UINT code) {
  SessionWindowState& s = host.WindowState();
  InputEventSender* in = host.InputSender();
  for (const MacShortcut& m : kMacShortcuts) {
    if (m.code != code) continue;
    if (in && s.host_kind == 2) {  // the host platform of the version exchange names a Mac
      // The hook swallows the letter's release: the command's key is released here, not left held.
      in->SendKeyEventWithVk(m.keysym, true, static_cast<uint16_t>(m.keysym));
      in->SendKeyEventWithVk(m.keysym, false, static_cast<uint16_t>(m.keysym));
      if (s.debug_log) WriteLog(1, "%s", m.log);
    }
    return true;
  }
  const bool live = s.connected && in;
  for (const HookKey& k : kHookKeys) {
    if (code == k.press || code == k.press + 1) {
      if (live) in->SendKeyEvent(k.keysym, code == k.press);
      return true;
    }
  }
  switch (code) {
    case 104:
    case 105:
      if (live) {
        in->SendKeyEvent(0xFFE3, code == 104);
        if (!s.send_key_combinations) in->SendKeyEvent(0xFFE4, code == 104);
      }
      return true;
    case 137:
    case 138:
      if (live) in->SendKeyEvent(0xFFC7, code == 138);
      return true;
    case 605:
    case 606:
    case 608:
    case 609: {
      if (!live) return true;
      const bool down = code == 605 || code == 606;
      in->SetWinKeyHeld(down);
      if (s.host_kind == 2) in->SendKeyEventWithVk(0xFFE9, down, 0xFFE9);
      else in->SendKeyEvent((code == 605 || code == 608) ? 0xFFEB : 0xFFEC, down);
      return true;
    }
    case 607:
    case 610:
      if (live) in->SendKeyEvent(0xFF67, code == 607);
      return true;
    case 611:
      if (!live) return true;
      if ((s.host_os == 1 || s.host_os == 2) && !s.is_instant && host.HasLauncherPipe()) {
        host.SendLauncherPipe(2024, s.host_description + "|" + "1");
        in->ReleaseHeldModifiers();
      } else {
        // The press alone would leave Print held on the host.
        in->SendKeyEvent(0xFF61, true);
        in->SendKeyEvent(0xFF61, false);
      }
      WriteLog(1, "ZAV : ID_VK_SNAPSHOT msg : sent");
      return true;
    default:
      return false;
  }
}

LRESULT OnKeyMessage(ISessionWindowHost& host, HWND hwnd, UINT msg, WPARAM vk, LPARAM lp) {
  SessionWindowState& s = host.WindowState();
  const bool down = msg == WM_KEYDOWN;
  if (vk == VK_CONTROL) s.ctrl_down = down;
  if (vk == VK_MENU) {
    s.alt_down = down;
    if (s.release_armed && !s.shortcut_consumed && !s.alt_down && s.input_release_shortcuts) {
      s.release_armed = s.shortcut_consumed = false;
      SetForegroundWindow(GetDesktopWindow());
    }
  }
  const bool ctrl_alt = s.IsCtrlAltDown();
  if (down && (vk == VK_CONTROL || vk == VK_MENU) && ctrl_alt && s.input_release_shortcuts) {
    s.release_armed = true;
    s.shortcut_consumed = false;
  }
  if (down && ctrl_alt && s.keyboard_shortcuts_enabled) {
    if (const std::optional<int> monitor_item = MonitorMenuIdFromKey(static_cast<int>(vk))) {
      WriteLog(1, "WM_KEYUP/WM_KEYDOWN : CTRL + ALT + %c", static_cast<char>(vk));
      s.release_armed = false;
      s.shortcut_consumed = true;
      const int item = *monitor_item;
      if (!host.IsViewMenuItemChecked(item)) {
        WriteLog(1, "WM_KEYUP/WM_KEYDOWN : Calling OnAllMonitorsinOne for monitor %c", static_cast<char>(vk));
        host.UpdateMonitorMenuChecks(item);
        host.OnAllMonitorsinOne(item);
        return 0;
      }
    } else if (vk == 'F') {
      WriteLog(1, "WM_KEYUP/WM_KEYDOWN : CTRL + ALT + F pressed");
      s.release_armed = false;
      s.shortcut_consumed = true;
      host.OnFullScreenButton();
    } else if (vk == 'V' && s.copy_paste_allowed) {
      WriteLog(1, "WM_KEYUP/WM_KEYDOWN : CTRL + ALT + V pressed");
      s.release_armed = false;
      s.shortcut_consumed = true;
      host.OnSendClipboardAsKeystrokes();
    }
  }
  (void)hwnd;
  if (vk != VK_SNAPSHOT) SendKey(host, vk, lp);  // Print Screen comes from the hook as code 611
  return 1;
}

}  // namespace

LRESULT HandleFrameKeyboard(ISessionWindowHost& host, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, bool* handled) {
  *handled = true;
  SessionWindowState& s = host.WindowState();
  InputEventSender* in = host.InputSender();
  switch (msg) {
    case WM_KEYDOWN:
    case WM_KEYUP:
      return OnKeyMessage(host, hwnd, msg, wp, lp);
    case WM_CHAR:
    case WM_SYSCHAR:
      if (s.alt_system && s.keyboard_shortcuts_enabled && host.IsWhiteboardShortcut() && wp == '/') {
        host.SendWhiteboardBroadcastSettings();
      }
      if (s.connected && in) {
        const char16_t ch = static_cast<char16_t>(wp & 0xFFFF);
        in->SetSendKeyCombinations(s.send_key_combinations);
        if (in->UsesNewKeyPath()) in->SendLayoutCharAsKeys(ch);
        else in->SendCharAsKeys(ch);
      }
      return 1;
    case WM_DEADCHAR:
    case WM_SYSDEADCHAR:
      return 1;
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP: {
      if (wp == VK_MENU) s.alt_down = s.alt_system = msg == WM_SYSKEYDOWN;
      // "0" hands system shortcuts (Alt+Tab, Alt+F4 ...) to the local computer.
      if (base::ReadIniString(s.settings_path, "General Settings", "SystemShortcuts", "", 64) == "0") {
        return DefWindowProc(hwnd, msg, wp, lp);
      }
      if (wp != VK_SNAPSHOT) SendKey(host, wp, lp);
      return 1;
    }
    case kWmImeComposition:
      if (lp & kGcsResultStr) {
        std::optional<std::u16string> text = host.TakeImeResult();
        if (!text) WriteLog(1, "ZAV :WM_IME_COMPOSITION ERROR_NULLCONTEXT");
        else if (in) in->SendTextAsKeys(*text);
      }
      return DefWindowProc(hwnd, msg, wp, lp);
    case WM_SYSCOMMAND:
      if (HandleHookCommand(host, static_cast<UINT>(wp))) return 0;
      *handled = false;
      return 0;
    default:
      *handled = false;
      return 0;
  }
}

}  // namespace viewer
