#include "viewer/commands/session_timeout_dlg.h"

#include "base/logger.h"
#include "platform/ui/gdi.h"
#include "platform/ui/image_resources.h"
#include "platform/ui/ui.h"
#include "viewer/commands/about_box.h"
#include "viewer/commands/utf8_cut.h"

namespace viewer {
namespace {

ui::DialogItemTemplate Item(uint16_t cls, ui::DWORD style, int16_t x, int16_t y, int16_t cx, int16_t cy, int id,
                            const char* text) {
  ui::DialogItemTemplate i;
  i.class_ordinal = cls;
  i.style = style | ui::WS_VISIBLE;
  i.x = x, i.y = y, i.cx = cx, i.cy = cy;
  i.id = static_cast<uint32_t>(id);
  i.text = text;
  return i;
}

}  // namespace

ui::DialogTemplate SessionTimeoutDlg::Template() {
  ui::DialogTemplate t;
  t.style = ui::WS_POPUP | ui::WS_CAPTION | ui::WS_SYSMENU | ui::DS_MODALFRAME | ui::DS_SETFONT;
  t.cx = 209, t.cy = 91;
  t.title = kTitle;
  t.point_size = 8;
  t.font_face = "MS Shell Dlg";
  t.items = {Item(0x82, ui::SS_LEFT, 19, 15, 174, 33, kQuestion, ""), Item(0x82, ui::SS_LEFT, 20, 53, 172, 8, kCountdown, ""),
             Item(0x80, ui::BS_DEFPUSHBUTTON | ui::WS_TABSTOP, 7, 70, 64, 14, kDisconnect, "Disconnect"),
             Item(0x80, ui::BS_PUSHBUTTON | ui::WS_TABSTOP, 138, 70, 63, 14, kContinue, "Continue")};
  return t;
}

std::string SessionTimeoutDlg::Question(const std::string& host_name) {
  return CutUtf8("Remote session to computer '" + host_name +
                     "' is about to time-out.\n\nWould you like to continue the session?",
                 511);
}

int SessionTimeoutDlg::ShowSessionTimeoutDlg(const ui::ResourceTable* instance, ui::HWND parent, const std::string& host_name) {
  instance_ = instance;
  parent_ = parent;
  host_name_ = host_name;
  return static_cast<int>(ui::DialogBoxIndirectParam(const_cast<ui::ResourceTable*>(instance), Template(), parent, SessionTimeoutDlgProc, reinterpret_cast<ui::LPARAM>(this)));
}

ui::INT_PTR SessionTimeoutDlg::SessionTimeoutDlgProc(ui::HWND h, ui::UINT msg, ui::WPARAM wp, ui::LPARAM lp) {
  if (msg == ui::WM_INITDIALOG) {
    ui::SetWindowLongPtr(h, ui::GWLP_USERDATA, lp);
    auto* self = reinterpret_cast<SessionTimeoutDlg*>(lp);
    CenterWindowOnScreen(h);
    if (self->instance_)
      if (ui::HICON icon = ui::LoadIconResource(kIcon, *self->instance_))
        ui::SendMessage(h, ui::WM_SETICON, ui::ICON_SMALL, reinterpret_cast<ui::LPARAM>(icon));
    self->brush_ = ui::CreateSolidBrush(kBackground);
    self->seconds_left_ = kSeconds;
    ui::SetDlgItemText(h, kQuestion, Question(self->host_name_));
    self->timer_ = ui::SetTimer(h, kTimerId, 1000, nullptr);
    return 1;
  }
  auto* self = reinterpret_cast<SessionTimeoutDlg*>(ui::GetWindowLongPtr(h, ui::GWLP_USERDATA));
  if (!self) return 0;
  switch (msg) {
    case ui::WM_TIMER:
      if (wp != kTimerId) return 0;
      --self->seconds_left_;
      ui::SetDlgItemText(h, kCountdown,
                         "Remote Session will get closed in " + std::to_string(self->seconds_left_) + " Seconds.");
      if (self->seconds_left_ <= 0) {
        ui::KillTimer(h, kTimerId);
        ui::EndDialog(h, ui::IDCANCEL);
      }
      return 1;
    case ui::WM_COMMAND:
      // Escape's IDCANCEL is not handled: only the two buttons answer.
      if (ui::LOWORD(wp) == kContinue) {
        ui::EndDialog(h, ui::IDOK);
        return 1;
      }
      if (ui::LOWORD(wp) == kDisconnect) {
        ui::EndDialog(h, ui::IDCANCEL);
        return 1;
      }
      return 0;
    case ui::WM_CLOSE:
      ui::EndDialog(h, ui::IDOK);  // closing the window keeps the session
      return 1;
    case ui::WM_PAINT: {
      ui::PAINTSTRUCT ps;
      ui::HDC dc = ui::BeginPaint(h, &ps);
      ui::FillRect(dc, ui::RECT{0, 0, 1024, 1024}, kBackground);
      ui::EndPaint(h, &ps);
      return 1;
    }
    case ui::WM_CTLCOLORBTN:
    case ui::WM_CTLCOLORDLG:
    case ui::WM_CTLCOLORSTATIC:
      if (!self->brush_) return 0;
      ui::SetBkColor(reinterpret_cast<ui::HDC>(wp), kBackground);
      return reinterpret_cast<ui::INT_PTR>(self->brush_);
    default:
      return 0;
  }
}

}  // namespace viewer
