#include "viewer/commands/rdp_connect_dlg.h"

#include <exception>

#include "base/event.h"
#include "base/logger.h"
#include "platform/ui/gdi.h"
#include "platform/ui/message_box.h"
#include "platform/ui/ui.h"

namespace viewer {

RDPConnectDlg::~RDPConnectDlg() { Stop(); }

ui::DialogTemplate RDPConnectDlg::Template() {
  ui::DialogTemplate t;
  t.style = ui::WS_POPUP | ui::DS_SETFONT;
  t.cx = 140, t.cy = 40;
  t.point_size = 14;
  t.font_face = "Microsoft Sans Serif";
  ui::DialogItemTemplate i;
  i.class_ordinal = 0x82;
  i.style = ui::WS_VISIBLE | ui::SS_CENTER;
  i.x = 38, i.y = 14, i.cx = 71, i.cy = 11;
  i.id = kText;
  i.text = "Connecting...";
  t.items = {i};
  return t;
}

void RDPConnectDlg::Start(void* instance, ui::HWND parent, const std::string& text) {
  Stop();
  std::lock_guard<std::mutex> lock(thread_mu_);
  base::Event running;
  thread_ = std::thread([this, instance, parent, text, &running] {
    thread_id_.store(ui::GetCurrentThreadId());
    ui::MSG m;
    ui::PeekMessage(&m, nullptr, 0, 0, ui::PM_NOREMOVE);  // the queue exists before anyone posts to it
    running.Set();
    IntializeRDPConnectDlg(instance, parent, text);
    base::WriteLog(1, "ZAV :connecting msg");
  });
  running.Wait();
}

bool RDPConnectDlg::Stop() {
  std::lock_guard<std::mutex> lock(thread_mu_);
  if (!thread_.joinable()) return false;
  CloseRDPConnectDlg();
  ui::PostThreadMessage(thread_id_.load(), ui::WM_QUIT, 0, 0);
  thread_.join();
  return true;
}

void RDPConnectDlg::IntializeRDPConnectDlg(void* instance, ui::HWND parent, const std::string& text) {
  base::WriteLog(1, "ZAV : IntializeRDPConnectDlg : Starts");
  open_.store(true);
  instance_ = instance;
  parent_ = parent;
  text_ = text;
  if (!dialog_.load()) {
    ui::CreateDialogIndirectParam(instance, Template(), parent, RDPConnectDlgProc, reinterpret_cast<ui::LPARAM>(this));
    // The session window keeps the keyboard (a window of another thread refuses it, as it would there).
    if (parent) ui::SetFocus(parent);
  }
  if (ui::HWND h = dialog_.load()) {
    base::WriteLog(1, "ZAV: IntializeRDPConnectDlg Not null");
    ui::ShowWindow(h, ui::SW_SHOWNA);
    ui::SetTimer(h, kTimerId, kTimeoutMs, nullptr);
  }
  ui::MSG m;
  for (;;) {
    const int r = ui::GetMessage(&m);
    if (r == 0) break;
    if (r < 0) continue;
    ui::HWND h = dialog_.load();
    if (!h || !ui::IsDialogMessage(h, &m)) {
      ui::TranslateMessage(&m);
      ui::DispatchMessage(&m);
    }
  }
}

void RDPConnectDlg::CenterRDPConnectDlg() {
  ui::HWND h = dialog_.load();
  if (!h) return;
  ui::RECT c{}, w{};
  ui::GetClientRect(parent_, &c);
  ui::GetWindowRect(h, &w);
  ui::POINT p{(c.right - w.Width()) / 2, (c.bottom - w.Height()) / 2};
  if (parent_) ui::ClientToScreen(parent_, &p);
  ui::SetWindowPos(h, nullptr, p.x, p.y, 0, 0, ui::SWP_NOSIZE | ui::SWP_NOACTIVATE);
}

void RDPConnectDlg::UpdateRDPConnectDlg() {
  try {
    if (!open_.load()) return;
    ui::HWND h = dialog_.load();
    if (!h) return;
    ui::InvalidateRect(h, nullptr, true);
    ui::UpdateWindow(h);
    CenterRDPConnectDlg();
  } catch (const std::exception& e) {
    base::WriteLog(1, "ZAV: Exception in UpdateRDPConnectDlg : %s", e.what());
  }
}

void RDPConnectDlg::CloseRDPConnectDlg() {
  open_.store(false);
  if (ui::HWND h = dialog_.load()) {
    base::WriteLog(1, "ZAV: CloseRDPConnectDlg");
    ui::SendMessage(h, ui::WM_CLOSE, 0, 0);
  }
}

ui::INT_PTR RDPConnectDlg::RDPConnectDlgProc(ui::HWND h, ui::UINT msg, ui::WPARAM wp, ui::LPARAM lp) {
  if (msg == ui::WM_INITDIALOG) {
    ui::SetWindowLongPtr(h, ui::GWLP_USERDATA, lp);
    if (auto* self = reinterpret_cast<RDPConnectDlg*>(lp)) {
      self->dialog_.store(h);
      self->CenterRDPConnectDlg();
    }
    ui::ShowWindow(h, ui::SW_SHOWNA);
    return 1;
  }
  auto* self = reinterpret_cast<RDPConnectDlg*>(ui::GetWindowLongPtr(h, ui::GWLP_USERDATA));
  if (!self) return 0;
  static const ui::HBRUSH white = ui::CreateSolidBrush(ui::RGB(255, 255, 255));
  switch (msg) {
    case ui::WM_TIMER:
      ui::KillTimer(h, kTimerId);
      if (self->dialog_.load()) ui::MessageBox(h, kNotActiveText, "Zovizuvo", ui::MB_OK);
      return 0;
    case ui::WM_CLOSE:
      self->open_.store(false);
      if (ui::HWND d = self->dialog_.exchange(nullptr)) {
        base::WriteLog(1, "ZAV: WM_CLOSE DestroyWindow");
        ui::KillTimer(d, kTimerId);
        ui::DestroyWindow(d);
      }
      return 1;
    case ui::WM_PAINT: {
      ui::PAINTSTRUCT ps;
      ui::HDC dc = ui::BeginPaint(h, &ps);
      ui::FillRect(dc, ui::RECT{0, 0, 1024, 1024}, white);
      ui::SetBkMode(dc, ui::TRANSPARENT);
      ui::EndPaint(h, &ps);
      return 0;
    }
    case ui::WM_CTLCOLORBTN:
    case ui::WM_CTLCOLORDLG:
    case ui::WM_CTLCOLORSTATIC:
      if (ui::GetDlgCtrlID(reinterpret_cast<ui::HWND>(lp)) == kText) ui::SetBkColor(reinterpret_cast<ui::HDC>(wp), ui::RGB(255, 255, 255));
      return reinterpret_cast<ui::INT_PTR>(white);
    default:
      return 0;
  }
}

}  // namespace viewer
