#include "viewer/windows/session_windows.h"

#include <algorithm>
#include <tuple>

#include "base/clock.h"
#include "base/logger.h"
#include "platform/ui/gdi.h"
#include "platform/ui/ui.h"
#include "viewer/input/input_event_sender.h"
#include "viewer/input/keyboard_hook.h"
#include "viewer/render/view_window_layout.h"
#include "viewer/ports/host_message_writer.h"
#include "viewer/render/status_text.h"
#include "viewer/windows/android_caption_bar.h"
#include "viewer/windows/display_placement.h"
#include "viewer/windows/frame_scroll.h"
#include "viewer/windows/session_timers.h"
#include "viewer/windows/window_info.h"

namespace viewer {
namespace {

using namespace ui;

constexpr uint8_t kMsgShowTaskbar = 130;
constexpr int kPipeMinimised = 2031, kPipeRestored = 2032;
constexpr int32_t kRenderTypeDirect3D = 11;

// The last pointer position handed on, process-wide as the drop target reads it too.
POINT g_last_pointer{0, 0};

ISessionWindowHost* HostOf(HWND hwnd) {
  return reinterpret_cast<ISessionWindowHost*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
}

uint32_t SessionTimeGetTime() { return static_cast<uint32_t>(base::GetClock().NowMs()); }

// ---------------------------------------------------------------- frame

void OnActivate(ISessionWindowHost& host, WPARAM wp) {
  SessionWindowState& s = host.WindowState();
  const UINT state = LOWORD(wp);
  SetHookFrameActive(s.frame, state == WA_ACTIVE || state == WA_CLICKACTIVE);
  if (state == WA_ACTIVE || state == WA_CLICKACTIVE) {
    s.window_active = 1;
    host.SignalWindowEvent("TBActiveEvent");
  } else if (state == WA_INACTIVE) {
    s.window_active = 0;
    if (s.connected && host.InputSender()) {
      host.InputSender()->ReleaseHeldModifiers();
      s.ctrl_down = s.alt_down = s.alt_system = s.release_armed = s.shortcut_consumed = false;
    }
    host.SignalWindowEvent("TBDeActiveEvent");
  }
}

void PaintFrame(ISessionWindowHost& host, HWND hwnd) {
  SessionWindowState& s = host.WindowState();
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT client;
  GetClientRect(hwnd, &client);
  if (s.connecting_overlay_shown) {
    host.PositionConnectingGif();
    if (s.display) InvalidateRect(s.display, nullptr, true);
    FillRect(dc, client, RGB(255, 255, 255));
  } else if (s.paint_black_once) {
    s.paint_black_once = false;
    FillRect(dc, client, RGB(0, 0, 0));
  }
  if (AndroidCaptionBar* bar = s.host_os == 4 ? host.CaptionBar() : nullptr) bar->Paint(dc, client);
  EndPaint(hwnd, &ps);
}

LRESULT OnSetCursor(ISessionWindowHost& host, LPARAM lp) {
  const int hit = LOWORD(lp);
  if (hit == HTCLIENT) {
    if (HCURSOR remote = host.RemoteCursorForClient()) {
      SetCursor(remote);
      return 1;
    }
  }
  uintptr_t cursor = IDC_ARROW;
  if (host.IsViewMenuItemChecked(kMenuBestFit) && hit >= HTLEFT && hit <= HTBOTTOMRIGHT) {
    switch (hit) {
      case HTLEFT: case HTRIGHT: cursor = IDC_SIZEWE; break;
      case HTTOPLEFT: case HTBOTTOMRIGHT: cursor = IDC_SIZENWSE; break;
      case HTTOPRIGHT: case HTBOTTOMLEFT: cursor = IDC_SIZENESW; break;
      default: cursor = IDC_SIZENS; break;
    }
  }
  SetCursor(LoadCursor(nullptr, cursor));
  return 1;
}

// A Windows host above 7644 with a session that logs in for the user hears of the frame's moves and
// sizes, so its lock screen helper keeps its window over the frame.
bool WinLockReportApplies(ISessionWindowHost& host) {
  const SessionWindowState& s = host.WindowState();
  return s.host_os == 1 && s.host_build > 7644 && host.MsgHandler() && host.HasAutoLoginCredentials();
}

// Where the display goes on a restore or maximise. A restored Android frame keeps its size: sized to
// the remote screen here, it raced the session's own placement of the frame and its caption bar, and
// the display could be left showing only part of the picture.
void PlaceDisplayOnSize(ISessionWindowHost& host, HWND hwnd, WPARAM) {
  SessionWindowState& s = host.WindowState();
  PostMessage(hwnd, WM_MOVE, 0, 0);
  s.minimised = false;
  PlaceDisplayInFrame(host, true);
}

LRESULT OnFrameSize(ISessionWindowHost& host, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  SessionWindowState& s = host.WindowState();
  if (s.connecting_overlay_shown && s.display) InvalidateRect(s.display, nullptr, true);
  if (wp == SIZE_MINIMIZED) {
    RECT client{};
    if (s.display) GetClientRect(s.display, &client);
    host.SetClientWindowSize(client.Width(), client.Height());
    host.SetViewState(6);
    s.view_state = 6;
    s.minimised_reported = true;
    if (host.HasLauncherPipe()) host.SendLauncherPipe(kPipeMinimised, s.host_description);
  } else if (wp == SIZE_MAXIMIZED) {
    host.SetViewState(7);
    s.view_state = 7;
  } else if (wp == SIZE_RESTORED) {
    host.SetViewState(3);
    s.view_state = 3;
  }
  host.RefreshToolBar();
  if ((wp == SIZE_RESTORED || (wp == SIZE_MAXIMIZED && s.minimised_reported)) && s.first_frame_received) {
    if (s.minimised_reported && host.HasLauncherPipe()) host.SendLauncherPipe(kPipeRestored, s.host_description);
    s.minimised_reported = false;
  }
  if (wp == SIZE_RESTORED || wp == SIZE_MAXIMIZED) {
    PlaceDisplayOnSize(host, hwnd, wp);
  } else if (wp == SIZE_MINIMIZED) {
    s.minimised = true;
    InvalidateRect(hwnd, nullptr, false);
  }
  if (host.IsViewMenuItemChecked(kMenuOriginal) && s.host_os != 4) host.ShowScrollBarsIfNeeded();
  if (s.display) InvalidateRect(s.display, nullptr, false);
  // The launcher's sender has no text for the lock report's own codes (2021, 2022): the event alone
  // carries it.
  if (WinLockReportApplies(host)) host.SignalWindowEvent("TBWindowSizeChangeEvent");
  host.ShowAutoLoginWin();
  host.UpdateRDPConnectDlg();
  if (s.full_screen) return 0;
  return DefWindowProc(hwnd, msg, wp, lp);
}

void OnFrameMove(ISessionWindowHost& host) {
  SessionWindowState& s = host.WindowState();
  if (s.connecting_overlay_shown) host.PositionConnectingGif();
  host.SetFullScreenButtonBeforeViewMenu(s.full_screen);
  host.RefreshToolBar();
  host.ShowAutoLoginWin();
  host.CenterNetworkReconnectPopup();
  host.RememberFrameRect();
  if (WinLockReportApplies(host) && host.IsWinLockEnabled()) host.SignalWindowEvent("TBWindowSizeChangeEvent");
  host.UpdateRDPConnectDlg();
}

LRESULT OnFrameSizing(ISessionWindowHost& host, HWND hwnd, LPARAM lp) {
  SessionWindowState& s = host.WindowState();
  host.RefreshToolBar();
  if (s.full_screen && s.host_os != 4) return 1;
  if (host.IsViewMenuItemChecked(kMenuOriginal) && s.host_os != 4) {
    // The Original view keeps the frame's size.
    if (auto* r = reinterpret_cast<RECT*>(lp)) GetWindowRect(hwnd, r);
    return 0;
  }
  PlaceDisplayInFrame(host, false);
  host.RememberFrameRect();
  const bool direct3d = host.GetRenderType() == kRenderTypeDirect3D;
  if (direct3d && host.IsReconnectAsAdminRequested()) {
    WriteLog(1, "ZAV: Keep showing banner");
    if (s.display) {
      InvalidateRect(s.display, nullptr, true);
      UpdateWindow(s.display);
    }
  }
  if (direct3d) return 0;
  if (s.display) InvalidateRect(s.display, nullptr, false);
  if (s.host_os == 4) InvalidateRect(hwnd, nullptr, false);
  return 0;
}

// The pointer left the frame past its lower edge (the host's taskbar edge when the frame fills the
// screen): a Windows host of 7620 or above shows its taskbar.
void OnNcMouseLeave(ISessionWindowHost& host, HWND hwnd) {
  SessionWindowState& s = host.WindowState();
  IHostMessageWriter* h = host.MsgHandler();
  if (s.host_os != 1 || s.host_build < 7620 || !s.connected || !h) return;
  POINT cursor{};
  GetCursorPos(&cursor);
  RECT r{};
  GetWindowRect(hwnd, &r);
  if (cursor.y < r.Height()) return;
  if (h->WriteOneByteMsg(kMsgShowTaskbar, true) < 0) WriteLog(1, "Failed to send WM_NCMOUSELEAVE MSG");
}

void OnSessionChange(ISessionWindowHost& host, WPARAM code) {
  SessionWindowState& s = host.WindowState();
  InputEventSender* in = host.InputSender();
  WriteLog(1, "Msg in WndProc: WM_WTSSESSION_CHANGE %d", static_cast<int>(WM_WTSSESSION_CHANGE));
  if (code == 7) {
    WriteLog(1, "ZAV : Windows session locked");
    if (in) {
      WriteLog(1, "ZAV : Windows session locked win key released");
      in->SetWinKeyHeld(false);
      in->SendKeyEvent(0xFFEC, false);
      in->SendKeyEvent(0xFFEB, false);
    }
  } else if (code == 8 && s.send_key_combinations) {
    if (in && s.host_kind == 2) {
      in->SendKeyEventOfKind(0xFFE9, false, 0, 4);
    } else if (in) {
      in->SendKeyEventOfKind(0xFFEB, false, 108, 4);
      in->SendKeyEventOfKind(0xFF1B, false, 0, 4);
      // The Escape press is followed by its release, so the host is not left holding it.
      in->SendKeyEventOfKind(0xFF1B, true, 0, 4);
      in->SendKeyEventOfKind(0xFF1B, false, 0, 4);
    }
    WriteLog(1, "DIRECTX%d : SetRenderHardwareType : at WindProc - 12.", host.GetRenderType());
    host.SetRenderType(0);
  }
}

}  // namespace

void ResetLastPointerPosition() { g_last_pointer = POINT{0, 0}; }

namespace {
// The scroll state of one axis as the display's bar holds it (ShowScrollBarsIfNeeded sets it); no
// bar shown, nothing to scroll.
ScrollAxis AxisOf(HWND display, int bar) {
  SCROLLINFO si;
  si.fMask = SIF_ALL;
  if (!display || !GetScrollInfo(display, bar, &si) || si.nMax <= 0) return {};
  return {si.nPos, si.nMax, static_cast<int>(si.nPage)};
}
}  // namespace

void UpdateScrollBars(ISessionWindowHost& host) {
  SessionWindowState& s = host.WindowState();
  if (!s.display) return;
  for (int bar : {SB_HORZ, SB_VERT}) {
    SCROLLINFO si;
    si.fMask = SIF_ALL;
    if (!GetScrollInfo(s.display, bar, &si) || si.nMax <= 0) continue;
    si.fMask = SIF_POS;
    si.nPos = bar == SB_HORZ ? s.scroll_x : s.scroll_y;
    SetScrollInfo(s.display, bar, si, true);
  }
}

bool ScrollDisplay(ISessionWindowHost& host, int dx, int dy) {
  SessionWindowState& s = host.WindowState();
  if (!s.display) return false;
  ScrollAxis h = AxisOf(s.display, SB_HORZ), v = AxisOf(s.display, SB_VERT);
  if (!ScrollDisplayBy(h, v, dx, dy)) return false;
  s.scroll_x = h.position;
  s.scroll_y = v.position;
  // The paint draws the picture from the positions, so the whole view is drawn again.
  InvalidateRect(s.display, nullptr, false);
  UpdateScrollBars(host);
  UpdateWindow(s.display);
  return true;
}

void ScrollRequest(ISessionWindowHost& host, UINT msg, WPARAM wp) {
  SessionWindowState& s = host.WindowState();
  const bool horizontal = msg == WM_HSCROLL;
  const ScrollAxis axis = AxisOf(s.display, horizontal ? SB_HORZ : SB_VERT);
  const int d = FrameScrollStep(LOWORD(wp), HIWORD(wp), axis);
  if (horizontal) ScrollDisplay(host, d, 0);
  else ScrollDisplay(host, 0, d);
}

void PlaceDisplayInFrame(ISessionWindowHost& host, bool apply_fill_rule) {
  SessionWindowState& s = host.WindowState();
  if (!s.frame || !s.display) return;
  RECT client;
  GetClientRect(s.frame, &client);
  DisplayPlacementInput in;
  in.client_width = client.Width();
  in.client_height = client.Height();
  in.caption_height = s.host_os == 4 ? s.caption_height : 0;
  in.remote_width = s.remote_width;
  in.remote_height = s.remote_height;
  in.original_view = host.IsViewMenuItemChecked(kMenuOriginal);
  in.android = s.host_os == 4;
  in.first_size_done = s.first_size_done;
  in.full_screen = s.full_screen;
  in.apply_fill_rule = apply_fill_rule;
  const DisplayPlacement p = PlaceDisplay(in);
  s.first_size_done = apply_fill_rule;
  SetWindowPos(s.display, nullptr, p.x, p.y, p.width, p.height, 0);
  InvalidateRect(s.frame, nullptr, false);
}

PointerView BuildPointerView(ISessionWindowHost& host, HWND display) {
  SessionWindowState& s = host.WindowState();
  PointerView v;
  v.multiplier = s.scale_numerator;
  v.divisor = s.scale_denominator;
  v.scroll_x = s.scroll_x;
  v.scroll_y = s.scroll_y;
  v.remote_width = s.remote_width;
  v.remote_height = s.remote_height;
  RECT c;
  GetClientRect(display, &c);
  v.client_width = c.Width();
  v.client_height = c.Height();
  MONITORINFO mi;
  HWND parent = GetParent(display);
  if (GetMonitorInfo(MonitorFromWindow(parent ? parent : display, MONITOR_DEFAULTTONEAREST), &mi)) {
    v.monitor_width = mi.rcMonitor.Width();
    v.monitor_height = mi.rcMonitor.Height();
  }
  v.full_screen_fit = s.full_screen && s.view_state == 4;
  v.original_view = host.IsOriginalView();
  if (IHostMessageWriter* h = host.MsgHandler()) {
    const SessionPointerOffset o = h->PointerOrigin(host.IsMultipleWindowMode(), s.origin_x, s.origin_y);
    v.offset_x = o.x;
    v.offset_y = o.y;
  }
  return v;
}

LRESULT SessionFrameWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  ISessionWindowHost* host = HostOf(hwnd);
  if (!host) {
    if (msg == WM_CREATE) WriteLog(1, "ZAV: WndProc: Create");
    return DefWindowProc(hwnd, msg, wp, lp);
  }
  static const UINT file_transfer_packet = RegisterWindowMessage(kFileTransferPacketMessage);
  if (msg == file_transfer_packet) {
    if (!host->HasFileTransfer()) return DefWindowProc(hwnd, msg, wp, lp);
    if (LOWORD(wp) == 0) host->SendFileChunk();
    else if (lp) host->OnFileTransferPacket(reinterpret_cast<const void*>(lp));
    return 0;
  }
  bool handled = false;
  const LRESULT kr = HandleFrameKeyboard(*host, hwnd, msg, wp, lp, &handled);
  if (handled) return kr;
  SessionWindowState& s = host->WindowState();
  switch (msg) {
    case WM_ACTIVATE:
      OnActivate(*host, wp);
      return DefWindowProc(hwnd, msg, wp, lp);
    case WM_PAINT:
      PaintFrame(*host, hwnd);
      return 0;
    case WM_SETCURSOR:
      return OnSetCursor(*host, lp);
    case WM_MOUSEWHEEL:
      if (s.connected && host->InputSender()) host->InputSender()->SendWheel(GET_WHEEL_DELTA_WPARAM(wp));
      return 0;
    case WM_SIZE:
      return OnFrameSize(*host, hwnd, msg, wp, lp);
    case WM_MOVE:
      OnFrameMove(*host);
      return 0;
    case WM_SIZING:
      return OnFrameSizing(*host, hwnd, lp);
    case WM_ENTERSIZEMOVE:
      WriteLog(1, "WINDOW_MESSAGE : WM_ENTERSIZEMOVE");
      return DefWindowProc(hwnd, msg, wp, lp);
    case WM_EXITSIZEMOVE:
      WriteLog(1, "WINDOW_MESSAGE : WM_EXITSIZEMOVE");
      return DefWindowProc(hwnd, msg, wp, lp);
    case WM_GETMINMAXINFO:
      if (auto* mm = reinterpret_cast<MINMAXINFO*>(lp)) mm->ptMinTrackSize = POINT{600, 400};
      return DefWindowProc(hwnd, msg, wp, lp);
    case WM_NCLBUTTONDBLCLK:
      if (host->IsViewMenuItemChecked(kMenuOriginal)) return 0;
      SendMessage(hwnd, WM_SIZE, SIZE_MAXIMIZED, 0);
      return DefWindowProc(hwnd, msg, wp, lp);
    case WM_COMMAND:
      if (LOWORD(wp) == kCmdOpenFileTransfer) {
        host->OnFileTransferCommand();
        return 0;
      }
      WriteLog(1, "SESSION : frame command %u", static_cast<unsigned>(LOWORD(wp)));
      if (host->OnFrameCommand(LOWORD(wp))) return DefWindowProc(hwnd, msg, wp, lp);
      return 1;
    case WM_SYSCOMMAND:
      host->OnFrameSysCommand(static_cast<int>(wp));
      return DefWindowProc(hwnd, msg, wp, lp);
    case WM_CLOSE:
      host->CloseSession();
      return 0;
    case WM_DESTROY:
      WriteLog(1, "SESSION : frame window destroyed");
      host->OnFrameDestroyed();
      PostQuitMessage(0);
      return 0;
    case WM_QUERYENDSESSION:
      host->OnQueryEndSession();
      return 1;  // the desktop session may end
    case WM_WTSSESSION_CHANGE:
      OnSessionChange(*host, wp);
      OnNcMouseLeave(*host, hwnd);
      return DefWindowProc(hwnd, msg, wp, lp);
    case WM_NCMOUSELEAVE:
      OnNcMouseLeave(*host, hwnd);
      return DefWindowProc(hwnd, msg, wp, lp);
    case WM_HSCROLL:
    case WM_VSCROLL:
      // The bars belong to the display here; a request the frame gets scrolls the same picture.
      ScrollRequest(*host, msg, wp);
      return 0;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
      if (AndroidCaptionBar* bar = s.host_os == 4 ? host->CaptionBar() : nullptr) {
        const int x = static_cast<int16_t>(LOWORD(lp)), y = static_cast<int16_t>(HIWORD(lp));
        if (msg == WM_MOUSEMOVE) bar->OnMouseMove(hwnd, x, y);
        else if (msg == WM_LBUTTONDOWN) bar->OnLButtonDown(hwnd, x, y);
        else bar->OnLButtonUp(hwnd, x, y);
      }
      return DefWindowProc(hwnd, msg, wp, lp);
    case WM_NCMOUSEMOVE:
    case WM_NCLBUTTONUP:
      // Leaving the client area for the caption clears every hover and releases every press unfired.
      if (s.host_os == 4 && host->CaptionBar()) PostMessage(hwnd, msg == WM_NCMOUSEMOVE ? WM_MOUSEMOVE : WM_LBUTTONUP, 0, 0);
      return DefWindowProc(hwnd, msg, wp, lp);
    default:
      return DefWindowProc(hwnd, msg, wp, lp);
  }
}

// ---------------------------------------------------------------- display

namespace {

bool OutsideFrameClient(const SessionWindowState& s, HWND display, LPARAM lp) {
  if (!s.frame) return false;
  POINT pt{static_cast<int16_t>(LOWORD(lp)), static_cast<int16_t>(HIWORD(lp))};
  MapWindowPoints(display, s.frame, &pt, 1);
  RECT fc;
  GetClientRect(s.frame, &fc);
  return pt.x < fc.left || pt.y < fc.top || pt.x >= fc.right || pt.y >= fc.bottom;
}


// Hands one mouse message to the input sender when the session can take it.
void HandOn(ISessionWindowHost& host, HWND display, UINT msg, WPARAM wp, LPARAM lp) {
  SessionWindowState& s = host.WindowState();
  InputEventSender* in = host.InputSender();
  if (!in || !s.connected || s.reconnection_state != 0) return;
  if (host.PenOwnsPointer()) return;  // its pen records carry it
  const int r = in->ProcessPointerEvent(LOWORD(lp), HIWORD(lp), LOWORD(wp), msg, BuildPointerView(host, display), true);
  if (r < 1) host.OnWebSocketClose(0);
  s.last_input_time = SessionTimeGetTime();
}

// Hosts too old for the drop target learn of a drag leaving the picture from the held button reaching
// the display's left or right edge: the host's drag is ended with Escape and its files fetched.
bool DisplayStartsHostDrag(const SessionWindowState& s) {
  if ((s.host_os == 1 && s.host_build > 7612) || (s.host_os == 2 && s.host_build > 768) || s.host_os == 3 ||
      s.host_os == 4 || s.host_os == 6)
    return false;
  return s.host_kind == 2 || s.host_win_major > 6 || (s.host_win_major == 6 && s.host_win_minor > 0);
}

void StartHostDragAtEdge(ISessionWindowHost& host, HWND display, int x) {
  SessionWindowState& s = host.WindowState();
  if (!DisplayStartsHostDrag(s) || !s.left_button_held || !s.host_drag_armed) return;
  RECT c;
  GetClientRect(display, &c);
  const int margin = c.Width() * 5 / 100;
  if (x >= margin && x <= c.Width() - margin) return;
  s.host_drag_armed = false;
  if (InputEventSender* in = host.InputSender()) {
    int r = in->ProcessKeyEventLegacy(27, 0x00010001);
    if (r >= 1) r = in->ProcessKeyEventLegacy(27, 0xC0010001);
    if (r < 1) host.OnWebSocketClose(0);
    s.last_input_time = SessionTimeGetTime();
  }
  if (s.host_kind == 2 && host.ConnectionTypeText() == "LAN CONNECTION")
    WriteLog(1, "Ignoring Drag and drop for MAC LAN Connection");
  else
    host.StartDragDropThread();
  WriteLog(1, "After InitiateHostToViewerDD");
}

void ShowTaskbarEdge(ISessionWindowHost& host, HWND display) {
  SessionWindowState& s = host.WindowState();
  IHostMessageWriter* h = host.MsgHandler();
  if (!h) return;
  POINT cursor;
  GetCursorPos(&cursor);
  RECT w;
  GetWindowRect(s.full_screen && s.frame ? s.frame : display, &w);
  if (s.full_screen) {
    if (cursor.y >= w.bottom && h->WriteOneByteMsg(kMsgShowTaskbar, true) < 0) {
      WriteLog(1, "Failed to send show taskbar MSG for mousemove Fullscreen");
    }
  } else if (cursor.y >= w.bottom - 5 && h->WriteOneByteMsg(kMsgShowTaskbar, true) < 0) {
    WriteLog(1, "Failed to send show taskbar MSG for mousemove");
  }
}

// A held left button released over a monitor window: that window gets the release at its own place.
void ForwardReleaseToMonitorViews(ISessionWindowHost& host, HWND display, WPARAM wp, LPARAM lp) {
  const POINT pt{static_cast<int16_t>(LOWORD(lp)), static_cast<int16_t>(HIWORD(lp))};
  for (HWND view : host.MonitorViewWindows()) {
    POINT p = pt;
    ClientToScreen(display, &p);
    ScreenToClient(view, &p);
    WriteLog(1, "ZAV : INLOOP CLIENTCONNECTION %d  %d  %d %d", pt.x, pt.y, p.x, p.y);
    SendMessage(view, WM_LBUTTONUP, LOWORD(wp), MAKELPARAM(p.x, p.y));
  }
}

// A held left button carried out of the session window: the monitor windows get the moves.
void ForwardMoveToMonitorViews(ISessionWindowHost& host, WPARAM wp) {
  for (HWND view : host.MonitorViewWindows()) {
    POINT p;
    GetCursorPos(&p);
    ScreenToClient(view, &p);
    SendMessage(view, WM_MOUSEMOVE, wp, MAKELPARAM(p.x, p.y));
  }
}

void PaintDisplay(ISessionWindowHost& host, HWND hwnd) {
  SessionWindowState& s = host.WindowState();
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT client;
  GetClientRect(hwnd, &client);
  if (s.connecting_overlay_shown) {
    FillRect(dc, client, RGB(255, 255, 255));
    SetTextColor(dc, RGB(80, 80, 80));
    SetBkMode(dc, TRANSPARENT);
    SelectFont(dc, Font{"Segoe UI", 30, 600});
    // The banner runs from 15 pixels below the animation.
    int top = client.top;
    RECT art{};
    if (HWND overlay = host.ConnectingGifWindow(); overlay && GetWindowRect(overlay, &art)) {
      POINT below{art.left, art.bottom};
      ScreenToClient(hwnd, &below);
      top = below.y;
    }
    if (!s.banner_text_built) {
      s.banner_text = FormatConnectingBanner(host.LanguageText(kConnectingBannerText), s.host_description);
      s.banner_text_built = true;
    }
    RECT text{client.left + 20, top + 15, client.right - 20, top + 135};
    DrawText(dc, s.banner_text, &text, DT_CENTER | DT_WORDBREAK);
    if (s.connecting_status_set) {
      SelectFont(dc, Font{"Segoe UI", 20, 400});
      RECT status{client.left + 20, top + 135, client.right - 20, top + 195};
      DrawText(dc, s.connecting_status_text, &status, DT_CENTER | DT_WORDBREAK);
    }
  } else {
    host.DrawCurrentFrame(dc, client);
  }
  // Drawn over the picture, which would otherwise cover them on the GDI road.
  if (s.admin_popup_shown) PaintAdminBanner(dc, client, host.IsReconnectAsAdminRequested());
  EndPaint(hwnd, &ps);
  if (s.disconnected && s.reconnect_popup_pending && host.ShowReconnectCountdown()) s.reconnect_popup_pending = false;
  // Only a placement made counts: paints before the toolbar can be placed do not use up the ten.
  if (!s.disconnected && s.first_frame_received && s.toolbar_placements < 10 && host.RefreshToolBar())
    ++s.toolbar_placements;
  PostMessage(hwnd, kMsgHideCollapsedBar, 0, 0);
}

}  // namespace

std::string FormatConnectingBanner(const std::string& language_text, const std::string& host_description) {
  // A text from the language file is used only when it holds the host's place once and nothing else
  // a formatter would read.
  std::string format = language_text;
  size_t places = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') continue;
    if (i + 1 < format.size() && (format[i + 1] == '%' || format[i + 1] == 's')) {
      places += format[i + 1] == 's';
      ++i;
      continue;
    }
    places = 2;
    break;
  }
  if (places != 1) format = kConnectingBannerFormat;
  std::string out;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size()) {
      out += format[i + 1] == 's' ? host_description : std::string("%");
      ++i;
    } else {
      out += format[i];
    }
  }
  // The product formats into 512 characters; a cut never splits a character.
  if (out.size() > kConnectingBannerMax) {
    size_t cut = kConnectingBannerMax;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out.resize(cut);
  }
  return out;
}

void PaintAdminBanner(HDC dc, const RECT& client, bool reconnect_as_admin) {
  if (reconnect_as_admin) {
    FillRect(dc, client, RGB(245, 246, 250));
    DrawBannerText(dc, client, kAdminReconnectBanner, true, true);
    return;
  }
  const RECT band{client.left, client.bottom - 90, client.right, client.bottom};
  FillRect(dc, band, RGB(0, 113, 188));
  DrawBannerText(dc, client, kAdminConsentBanner, true, false);
}

LRESULT SessionDisplayWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  ISessionWindowHost* host = HostOf(hwnd);
  if (!host) return DefWindowProc(hwnd, msg, wp, lp);
  SessionWindowState& s = host->WindowState();
  const bool android = s.host_os == 4;
  switch (msg) {
    case WM_CREATE:
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      PaintDisplay(*host, hwnd);
      return 0;
    case WM_TIMER:
      HandleSessionTimer(*host, hwnd, wp);
      return DefWindowProc(hwnd, msg, wp, lp);
    case WM_SIZE:
      if (s.connecting_overlay_shown) host->PositionConnectingGif();
      return DefWindowProc(hwnd, msg, wp, lp);
    case WM_HSCROLL:
    case WM_VSCROLL:
      ScrollRequest(*host, msg, wp);
      return 0;
    case kMsgHideCollapsedBar:
      host->HideCollapsedBarUnlessHidden();
      return DefWindowProc(hwnd, msg, wp, lp);
    case kMsgInitialPlacement:
      host->SetInitialWindowPlacement();
      return 0;
    case kMsgConnectionHandedOver:
      s.connected = true;
      s.disconnected = false;
      s.reconnection_state = 0;
      s.input_taken_early = true;
      host->OnConnectionChanged(true);
      return 0;
    case kMsgSessionConnected:
      s.connected = true;
      s.disconnected = false;
      s.reconnection_state = 0;
      s.relay_route = wp != 0;
      // A second hand-over would drop the keys held since the first.
      if (!s.input_taken_early) host->OnConnectionChanged(true);
      s.input_taken_early = false;
      StartSessionTimers(*host, hwnd);
      // A picture that came while the session was still reconnecting had its paints unable to place
      // the toolbar, and a still scene may paint no more: the connection made places it.
      if (s.first_frame_received) host->RefreshToolBar();
      return 0;
    case kMsgSessionDisconnected:
      KillSessionTimers(hwnd);
      s.connected = false;
      s.disconnected = true;
      s.input_taken_early = false;
      s.first_frame_received = false;
      host->OnConnectionChanged(false);
      // The next paint shows the reconnection's countdown.
      InvalidateRect(hwnd, nullptr, false);
      return 0;
    case kMsgRemotePictureChanged:
      host->ApplyViewModeForNewPicture();
      return 0;
    case kMsgPenInput:
      host->OnPenInput([host, hwnd](int x, int y, int* host_x, int* host_y) {
        InputEventSender* in = host->InputSender();
        if (!in || !in->MapToHost(x, y, BuildPointerView(*host, hwnd), host_x, host_y)) return false;
        // The pen's place is the mouse's, clamped to the host's picture the same way, without a record.
        in->SendPointerEvent(*host_x, *host_y, 0, false);
        std::tie(*host_x, *host_y) = in->GetLastPointerPos();
        return true;
      });
      return 0;
    case kMsgAdminPopup:
      if (wp == 5) {
        host->OnAdminPopupCommand(5);
        return 0;
      }
      if (wp == 0 || wp == 1) s.admin_popup_shown = wp == 0;
      if (wp != 4 || s.admin_popup_shown) InvalidateRect(hwnd, nullptr, false);
      return 0;
    case kMsgFramePresented:
      host->StopConnectingAnimation();
      return 0;
    case kMsgSessionFirstFrame:
      s.first_frame_received = true;
      // The paints after it place the toolbar too.
      s.toolbar_placements = 0;
      // The picture is back after a loss: its countdown goes (a paint may have shown it after the
      // session closed it), and the next loss counts down again.
      host->CloseReconnectCountdown();
      if (!s.connecting_overlay_shown) {
        // A move places the toolbar, which a loss hid.
        if (s.frame) PostMessage(s.frame, WM_MOVE, 0, 0);
        s.reconnect_popup_pending = true;
      }
      s.connecting_overlay_shown = false;
      s.connecting_status_set = false;
      InvalidateRect(hwnd, nullptr, false);
      return 0;
    case kMsgWaitingForHostUser:
      // Only the connecting animation carries the line; a reconnection's wait shows nothing.
      if (s.connecting_overlay_shown) {
        s.connecting_status_text = host->LanguageText(kWaitingForHostUserText);
        if (s.connecting_status_text.empty()) s.connecting_status_text = kWaitingForHostUserDefault;
        s.connecting_status_set = true;
        InvalidateRect(hwnd, nullptr, false);
      }
      return 0;
    case WM_LBUTTONDOWN:
      if (s.disconnected) {
        if (!s.file_transfer_window_open) HandOn(*host, hwnd, msg, wp, lp);
        return 1;
      }
      SetCapture(hwnd);
      if (host->InputSender() && s.connected && s.reconnection_state == 0) {
        s.left_button_held = true;
        HandOn(*host, hwnd, msg, wp, lp);
      }
      return 1;
    case WM_LBUTTONUP:
      if (s.disconnected) {
        if (!s.file_transfer_window_open) HandOn(*host, hwnd, msg, wp, lp);
        return 1;
      }
      if (android && s.frame) PostMessage(s.frame, WM_LBUTTONUP, 0, 0);
      if (s.left_button_held) {
        s.left_button_held = false;
        ReleaseCapture();
        if (OutsideFrameClient(s, hwnd, lp)) ForwardReleaseToMonitorViews(*host, hwnd, wp, lp);
      }
      if (OutsideFrameClient(s, hwnd, lp)) return 0;
      s.left_button_held = false;
      s.host_drag_armed = false;
      HandOn(*host, hwnd, msg, wp, lp);
      return 1;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
      if (!s.file_transfer_window_open) HandOn(*host, hwnd, msg, wp, lp);
      return 1;
    case WM_MOUSEMOVE: {
      if (android && s.frame) PostMessage(s.frame, WM_MOUSEMOVE, 0, 0);
      if (!host->OutgoingDragInProgress()) ShowTaskbarEdge(*host, hwnd);
      if (!host->OutgoingDragInProgress() && s.left_button_held && (wp & MK_LBUTTON) && host->MsgHandler() && host->MsgHandler()->h2v_drag_pending() &&
          host->RunOutgoingDrag(hwnd)) {
        s.left_button_held = false;  // the drag took the button's release
        s.host_drag_armed = false;
        return 0;
      }
      const bool outside = OutsideFrameClient(s, hwnd, lp);
      if (outside && s.left_button_held && host->IsMultipleWindowMode()) ForwardMoveToMonitorViews(*host, wp);
      if (outside) return 0;
      if (!s.connected || s.reconnection_state != 0) return DefWindowProc(hwnd, msg, wp, lp);
      const POINT pt{LOWORD(lp), HIWORD(lp)};
      StartHostDragAtEdge(*host, hwnd, pt.x);
      if (host->InputSender() && !(pt == g_last_pointer)) {
        g_last_pointer = pt;
        HandOn(*host, hwnd, msg, wp, lp);
      }
      return 1;
    }
    case WM_MOUSELEAVE:
      WriteLog(1, "entering MOUSELEAVE %d", host->OutgoingDragInProgress() ? 1 : 0);
      return 0;
    case WM_MOUSEWHEEL:
      // The wheel belongs to the frame; the window system here delivers it under the pointer.
      if (HWND parent = GetParent(hwnd)) return SendMessage(parent, msg, wp, lp);
      return DefWindowProc(hwnd, msg, wp, lp);
    default:
      return DefWindowProc(hwnd, msg, wp, lp);
  }
}

bool RegisterSessionWindowClasses() {
  WNDCLASS frame;
  frame.lpszClassName = kFrameWindowClass;
  frame.lpfnWndProc = SessionFrameWndProc;
  frame.hCursor = LoadCursor(nullptr, IDC_ARROW);
  WNDCLASS display;
  display.lpszClassName = kDisplayWindowClass;
  display.lpfnWndProc = SessionDisplayWndProc;
  display.hCursor = LoadCursor(nullptr, IDC_ARROW);
  const bool a = RegisterClass(frame) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  const bool b = RegisterClass(display) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  return a && b;
}

}  // namespace viewer
