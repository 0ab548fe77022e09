// The session's two windows: the frame window and its drawing child, created on the main thread by
// StartSession, and their sizing for a windowed view.
#include <algorithm>

#include "base/logger.h"
#include "platform/ui/ui.h"
#include "viewer/session/zav_client_connection.h"

namespace viewer {
namespace {

ZAVClientConnection* SessionOf(ui::HWND hwnd) {
  return reinterpret_cast<ZAVClientConnection*>(ui::GetWindowLongPtr(hwnd, ui::GWLP_USERDATA));
}

// The frame's close runs the session's close sequence; its destruction ends the message loop.
ui::LRESULT FrameWindowProc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM w, ui::LPARAM l) {
  ZAVClientConnection* session = SessionOf(hwnd);
  switch (msg) {
    case ui::WM_CLOSE:
      if (session) session->CloseSession();
      else ui::DestroyWindow(hwnd);
      return 0;
    case ui::WM_DESTROY:
      base::WriteLog(1, "SESSION : frame window destroyed");
      ui::PostQuitMessage(0);
      return 0;
    default:
      return ui::DefWindowProc(hwnd, msg, w, l);
  }
}
ui::LRESULT DisplayWindowProc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM w, ui::LPARAM l) {
  return ui::DefWindowProc(hwnd, msg, w, l);
}

constexpr ui::DWORD kFrameStyle = 0x02CF0000;    // clip children + overlapped window
constexpr ui::DWORD kDisplayStyle = 0x46000000;  // child, clip siblings, clip children

}  // namespace

void ZAVClientConnection::CreateMainWindow() {
  try {
    ui::WNDCLASS wc;
    wc.lpfnWndProc = FrameWindowProc;
    wc.hCursor = ui::LoadCursor(nullptr, ui::IDC_ARROW);
    wc.hasBackground = true;
    wc.background = 0;  // black
    wc.lpszClassName = "KVTMDI_Window";
    ui::RegisterClass(wc);
    ui::DWORD ex_style = ui::WS_EX_APPWINDOW;
    if (IsFTAllowed()) ex_style |= ui::WS_EX_ACCEPTFILES;
    frame_window_ = ui::CreateWindowEx(ex_style, "KVTMDI_Window", services_.commands->GetWindowTitleText(facts_.host_desc),
                                       kFrameStyle, ui::CW_USEDEFAULT, ui::CW_USEDEFAULT, 320, 200, nullptr, nullptr,
                                       nullptr);
    base::WriteLog(1, "ZAV :  Create for mainWindow drawing window");
    if (frame_window_) ui::SetWindowLongPtr(frame_window_, ui::GWLP_USERDATA, reinterpret_cast<intptr_t>(this));
    base::WriteLog(1, "ZAV : No of host notifications");
  } catch (const std::exception& e) {
    base::WriteLog(1, "ZAV : CreateMainWindow: Exception {%s}", e.what());
  }
}

void ZAVClientConnection::CreateDisplayView() {
  try {
    ui::RECT client;
    ui::GetClientRect(frame_window_, &client);
    ui::WNDCLASS wc;
    wc.lpfnWndProc = DisplayWindowProc;
    wc.hCursor = ui::LoadCursor(nullptr, ui::IDC_ARROW);
    wc.hasBackground = true;
    wc.lpszClassName = "RodoveVaveroViewerWindow";
    ui::RegisterClass(wc);
    const int y = toolbar_height_ == 0 ? 0 : toolbar_height_ + client.top;
    display_window_ = ui::CreateWindowEx(0, "RodoveVaveroViewerWindow", "ZAV Viewer", kDisplayStyle, 0, y,
                                         ui::CW_USEDEFAULT, ui::CW_USEDEFAULT, frame_window_, nullptr, nullptr);
    base::WriteLog(1, "ZAV :  Create for Display drawing window");
    if (!display_window_) return;
    ui::ShowWindow(display_window_, ui::SW_SHOW);
    ui::SetWindowLongPtr(display_window_, ui::GWLP_USERDATA, reinterpret_cast<intptr_t>(this));
    base::WriteLog(1, "ZAV : RegisterDragDrop WndProchwnd:");
    if (facts_.host_os != 4) {
      base::WriteLog(1, "ZAV : Toolbar initializing from CreateDisplayView");
      services_.commands->InitializeToolBar(*this, frame_window_);
    }
    services_.commands->ShowConnectingGif(display_window_);
  } catch (const std::exception& e) {
    base::WriteLog(1, "ZAV : CreateDisplayView: Exception {%s}", e.what());
  }
}

// Turns R into a window size for `window` and the visible size on a work area of W x H.
void ZAVClientConnection::AdjustForWindow(ui::RECT& r, ui::HWND__* window, int work_w, int work_h) {
  const auto style = static_cast<ui::DWORD>(ui::GetWindowLongPtr(window, ui::GWL_STYLE)) &
                     ~(ui::WS_HSCROLL | ui::WS_VSCROLL);
  const auto ex_style = static_cast<ui::DWORD>(ui::GetWindowLongPtr(window, ui::GWL_EXSTYLE));
  ui::AdjustWindowRectEx(&r, style, false, ex_style);
  adjusted_width_ = r.Width();
  adjusted_height_ = r.Height();
  visible_width_ = std::min(adjusted_width_, work_w);
  visible_height_ = std::min(adjusted_height_, work_h);
}

void ZAVClientConnection::SizeForWindow() {
  if (!frame_window_ || !display_window_) return;
  ui::MONITORINFO info;
  ui::GetMonitorInfo(ui::MonitorFromWindow(frame_window_, ui::MONITOR_DEFAULTTONEAREST), &info);
  const ui::RECT& work = info.rcWork;
  const int W = work.Width(), H = work.Height();
  base::WriteLog(1, "SizeForWindow: Screen work area is r-%d l- %d, b-%d,t-%d", work.right, work.left, work.bottom,
                 work.top);
  // Unscaled: the picture at its own size, three rows of margin below it.
  ui::RECT r{0, 0, remote_width_.load(), remote_height_.load() + 3};
  AdjustForWindow(r, display_window_, W, H);
  ui::SetWindowPos(display_window_, ui::HWND_TOP, 0, toolbar_height_, visible_width_, visible_height_,
                   ui::SWP_SHOWWINDOW);
  AdjustForWindow(r, frame_window_, W, H);
  ui::SetWindowPos(frame_window_, ui::HWND_TOP, work.left + (W - visible_width_) / 2, work.top + (H - visible_height_) / 2,
                   visible_width_, visible_height_, ui::SWP_SHOWWINDOW);
  ui::SetForegroundWindow(frame_window_);
}

void ZAVClientConnection::DestroyWindows() {
  ui::HWND__* frame = frame_window_.exchange(nullptr);
  display_window_ = nullptr;
  if (frame && ui::IsWindow(frame) && ui::GetWindowThreadProcessId(frame) == ui::GetCurrentThreadId())
    ui::DestroyWindow(frame);
}

}  // namespace viewer
