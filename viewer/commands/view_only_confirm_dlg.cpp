#include "viewer/commands/view_only_confirm_dlg.h"

#include "platform/ui/gdi.h"
#include "platform/ui/ui.h"
#include "viewer/commands/about_box.h"

namespace viewer {
namespace {

ui::DialogItemTemplate Item(uint16_t cls, ui::DWORD style, int16_t x, int16_t y, int16_t cx, int16_t cy, int id,
                            const char* text) {
  ui::DialogItemTemplate i;
  i.class_ordinal = cls;
  i.style = style | ui::WS_CHILD | ui::WS_VISIBLE;
  i.x = x, i.y = y, i.cx = cx, i.cy = cy;
  i.id = static_cast<uint32_t>(id);
  i.text = text;
  return i;
}

// Centres the dialog on its parent, or on the primary screen when it has none.
void CenterOnParent(ui::HWND h) {
  ui::RECT area{};
  ui::HWND parent = ui::GetParent(h);
  if (!parent || !ui::GetWindowRect(parent, &area)) {
    ui::MONITORINFO mi;
    ui::GetMonitorInfo(ui::MonitorFromPoint(ui::POINT{0, 0}, ui::MONITOR_DEFAULTTOPRIMARY), &mi);
    area = mi.rcMonitor;
  }
  ui::RECT r{};
  ui::GetWindowRect(h, &r);
  ui::SetWindowPos(h, nullptr, area.left + (area.Width() - r.Width()) / 2, area.top + (area.Height() - r.Height()) / 2,
                   0, 0, ui::SWP_NOSIZE | ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
}

struct Init {
  const std::string* question;
};

}  // namespace

ui::DialogTemplate ViewOnlyConfirmDlg::Template() {
  ui::DialogTemplate t;
  t.style = 0x90C800C0;  // popup, visible, caption, system menu, modal frame, set-font
  t.x = 10, t.y = 10, t.cx = 250, t.cy = 75;
  t.title = kTitle;
  t.point_size = 9;
  t.font_face = "Segoe UI";
  t.items = {Item(0x82, 0, 10, 10, 240, 50, kText, ""),
             Item(0x80, ui::BS_DEFPUSHBUTTON, 70, 50, 50, 14, kYes, "Yes"),
             Item(0x80, ui::BS_PUSHBUTTON, 125, 50, 50, 14, kNo, "No")};
  return t;
}

int ViewOnlyConfirmDlg::Show(void* instance, ui::HWND owner, const std::string& question) {
  Init init{&question};
  return static_cast<int>(ui::DialogBoxIndirectParam(instance, Template(), owner, Proc, reinterpret_cast<ui::LPARAM>(&init)));
}

ui::INT_PTR ViewOnlyConfirmDlg::Proc(ui::HWND h, ui::UINT msg, ui::WPARAM wp, ui::LPARAM lp) {
  static const ui::HBRUSH brush = ui::CreateSolidBrush(kBackground);
  switch (msg) {
    case ui::WM_INITDIALOG:
      CenterOnParent(h);
      SetProgramSmallIcon(h);
      ui::SetDlgItemText(h, kText, *reinterpret_cast<const Init*>(lp)->question);
      return 1;
    case ui::WM_COMMAND:
      if (ui::LOWORD(wp) == kYes || ui::LOWORD(wp) == kNo) {
        ui::EndDialog(h, ui::LOWORD(wp));
        return 1;
      }
      return 0;
    case ui::WM_CLOSE:
      ui::EndDialog(h, kNo);
      return 1;
    case ui::WM_CTLCOLORSTATIC:
      ui::SetBkMode(reinterpret_cast<ui::HDC>(wp), ui::TRANSPARENT);
      ui::SetTextColor(reinterpret_cast<ui::HDC>(wp), ui::RGB(0, 0, 0));
      return reinterpret_cast<ui::INT_PTR>(brush);
    case ui::WM_CTLCOLORDLG:
      return reinterpret_cast<ui::INT_PTR>(brush);
    default:
      return 0;
  }
}

}  // namespace viewer
