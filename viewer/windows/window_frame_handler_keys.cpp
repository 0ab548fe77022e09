// A monitor window's keyboard: its keys go to the host as the session window's do, the viewer's own
// Ctrl+Alt shortcuts act on the session (posted to the session frame, on its own thread), and the
// keys the keyboard hook posts as system commands are sent to the host.
#include "base/ini.h"
#include "base/logger.h"
#include "platform/ui/ui.h"
#include "viewer/commands/menu_edit.h"
#include "viewer/input/input_event_sender.h"
#include "viewer/windows/frame_commands.h"
#include "viewer/windows/window_frame_handler.h"

namespace viewer {

using namespace ui;

namespace {

struct MacShortcut {
  UINT code;
  uint32_t keysym;
  const char* log;
};
constexpr MacShortcut kMacShortcuts[] = {
    {50301, 0xFF60, "WindowFrameHandler: ID_SELECTALL msg : sent for mac"},
    {50302, 0xFFCB, "WindowFrameHandler: ID_COPYTEXT msg : sent for mac"},
    {50303, 0xFFCC, "WindowFrameHandler: ID_PASTE msg : sent for mac"},
    {50304, 0xFFCD, "WindowFrameHandler: ID_UNDO msg : sent for mac"},
    {50305, 0xFFCE, "WindowFrameHandler: ID_CUT msg : sent for mac"},
    {50306, 0xFFCF, "WindowFrameHandler: ID_SAVE msg : sent for mac"},
    {50307, 0xFFD0, "WindowFrameHandler: ID_FIND msg : sent for mac"},
    {50308, 0xFF61, "WindowFrameHandler: ID_PRINT msg : sent for mac"},
    {50309, 0xFFD1, "WindowFrameHandler: ID_OPENFILE msg : sent for mac"},
    {50310, 0xFFD2, "WindowFrameHandler: ID_NEWWINDOW msg : sent for mac"},
    {50311, 0xFFD3, "WindowFrameHandler: ID_CLOSEWINDOW msg : sent for mac"},
    {50312, 0xFFD4, "WindowFrameHandler: ID_NEWTAB msg : sent for mac"},
};

void SendKeyTo(InputEventSender& in, WPARAM vk, LPARAM lp) {
  if (in.UsesNewKeyPath()) in.ProcessKeyEvent(static_cast<uint32_t>(vk), static_cast<uint32_t>(lp));
  else in.ProcessKeyEventLegacy(static_cast<uint32_t>(vk), static_cast<uint32_t>(lp));
}

}  // namespace

bool WindowFrameHandler::SessionViewItemChecked(int id) {
  ToolBar* t = host_.SessionToolBar();
  return t && t->view_menu() && IsMenuItemChecked(t->view_menu(), id);
}

LRESULT WindowFrameHandler::OnFrameKey(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  const MonitorKeyFacts f = host_.KeyFacts();
  auto send = [&] {
    if (!host_.IsConnected()) return;
    host_.WithInputSender([&](InputEventSender& in) {
      SendKeyTo(in, wp, lp);
      return 1;
    });
  };
  switch (msg) {
    case WM_KEYDOWN:
    case WM_KEYUP: {
      const bool down = msg == WM_KEYDOWN;
      if (wp == VK_CONTROL) {
        keys_.ctrl = down;
        base::WriteLog(1, "WindowsFrameHandler: CTRL %s", down ? "DOWN" : "UP");
      }
      if (wp == VK_MENU) {
        keys_.alt = down;
        base::WriteLog(1, "WindowsFrameHandler: ALT (KEY) %s", down ? "DOWN" : "UP");
        if (keys_.release_armed && !keys_.shortcut_used && !keys_.alt && f.input_release_shortcuts) {
          base::WriteLog(1, "WindowsFrameHandler: CTRL + ALT RELEASED(KEY) : LOSING FOCUS");
          keys_.release_armed = keys_.shortcut_used = false;
          SetForegroundWindow(GetDesktopWindow());
        }
      }
      const bool ctrl_alt = keys_.ctrl && keys_.alt;
      if (down && ctrl_alt && f.input_release_shortcuts) {
        keys_.release_armed = true;
        keys_.shortcut_used = false;
      }
      if (down && ctrl_alt && f.zav_shortcuts) {
        const char key = static_cast<char>(wp);
        if (const std::optional<int> monitor_item = MonitorMenuIdFromKey(static_cast<int>(wp))) {
          base::WriteLog(1, "WindowsFrameHandler: WM_KEYDOWN/WM_KEYUP:  CTRL + ALT + %c", key);
          keys_.release_armed = false;
          keys_.shortcut_used = true;
          const int item = *monitor_item;
          if (!SessionViewItemChecked(item)) {
            base::WriteLog(1, "WindowsFrameHandler: WM_KEYDOWN/WM_KEYUP: Calling OnAllMonitorsinOne for monitor %c", key);
            // The session switches on its own thread; this window set goes with the mode.
            PostToSessionFrame(WM_COMMAND, static_cast<WPARAM>(item), 0);
            return 0;
          }
        } else if (wp == 'F') {
          base::WriteLog(1, "WindowsFrameHandler: WM_KEYDOWN/WM_KEYUP: CTRL + ALT + F pressed");
          keys_.release_armed = false;
          keys_.shortcut_used = true;
          // The session window's full screen, not this window's.
          PostToSessionFrame(WM_COMMAND, kCmdFullScreen, 0);
        } else if (wp == 'V' && f.clipboard_keystrokes) {
          base::WriteLog(1, "WindowsFrameHandler: WM_KEYDOWN/WM_KEYUP: CTRL + ALT + V pressed");
          keys_.release_armed = false;
          keys_.shortcut_used = true;
          OnSendClipboardAsKeystrokes();
        }
      }
      if (wp == VK_SNAPSHOT) return 1;  // Print Screen comes from the hook as code 611
      send();
      return 1;
    }
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
      if (wp == VK_MENU) keys_.alt = keys_.alt_system = msg == WM_SYSKEYDOWN;
      if (base::ReadIniString(host_.SettingsPath(), "General Settings", "KeyC", {}, 64) == "0")
        return DefWindowProc(hwnd, msg, wp, lp);
      send();
      return 1;
    case WM_CHAR:
    case WM_SYSCHAR:
      if (keys_.alt_system && f.zav_shortcuts && f.whiteboard_open && wp == '/') {
        base::WriteLog(1, "WindowsFrameHandler: WM_CHAR/WM_SYSCHAR : Alt + /");
        host_.SendWhiteboardBroadcastSettings();
      }
      if (host_.IsConnected()) {
        host_.WithInputSender([&](InputEventSender& in) {
          const char16_t ch = static_cast<char16_t>(wp & 0xFFFF);
          return in.UsesNewKeyPath() ? in.SendLayoutCharAsKeys(ch) : in.SendCharAsKeys(ch);
        });
      }
      return 1;
    default:  // WM_DEADCHAR, WM_SYSDEADCHAR
      return 1;
  }
}

bool WindowFrameHandler::OnKeySysCommand(UINT code) {
  const MonitorKeyFacts f = host_.KeyFacts();
  for (const MacShortcut& m : kMacShortcuts) {
    if (m.code != code) continue;
    if (f.host_os == 2 && host_.IsConnected()) {
      host_.WithInputSender([&](InputEventSender& in) { return in.SendKeyEventWithVk(m.keysym, true, static_cast<uint16_t>(m.keysym)); });
      if (f.debug_log) base::WriteLog(1, "%s", m.log);
    }
    return true;
  }
  auto with_sender = [&](const std::function<void(InputEventSender&)>& fn) {
    if (!host_.IsConnected()) return;
    host_.WithInputSender([&](InputEventSender& in) {
      fn(in);
      return 1;
    });
  };
  switch (code) {
    case 104:
    case 105:
      with_sender([&](InputEventSender& in) {
        in.SendKeyEvent(0xFFE3, code == 104);
        if (!f.send_key_combinations) in.SendKeyEvent(0xFFE4, code == 104);
      });
      return true;
    case 137:
    case 138:
      with_sender([&](InputEventSender& in) { in.SendKeyEvent(0xFFC7, code == 138); });
      return true;
    case 605:
    case 606:
    case 608:
    case 609:
      with_sender([&](InputEventSender& in) {
        const bool down = code == 605 || code == 606;
        in.SetWinKeyHeld(down);
        // A monitor window sends Alt for every host but Windows, Linux included.
        if (f.host_os == 1) in.SendKeyEvent((code == 605 || code == 608) ? 0xFFEB : 0xFFEC, down);
        else in.SendKeyEventWithVk(0xFFE9, down, 0xFFE9);
      });
      return true;
    case 607:
    case 610:
      with_sender([&](InputEventSender& in) { in.SendKeyEvent(0xFF67, code == 607); });
      return true;
    default:
      return false;
  }
}

void WindowFrameHandler::OnFrameActivate(WPARAM wp) {
  if (LOWORD(wp) == WA_INACTIVE) {
    // Keys held when the keyboard left this window are let go on the host.
    if (host_.IsConnected()) {
      host_.WithInputSender([](InputEventSender& in) {
        in.ReleaseHeldModifiers();
        return 1;
      });
    }
    keys_ = KeyState{};
    host_.SignalWindowEvent("TBDeActiveEvent");
  } else {
    host_.SignalWindowEvent("TBActiveEvent");
  }
}

}  // namespace viewer
