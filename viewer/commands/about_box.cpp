#include "viewer/commands/about_box.h"

#include <cstdio>

#include "base/logger.h"
#include "platform/ui/dialog_template_parser.h"
#include "platform/ui/gdi.h"
#include "platform/ui/image_resources.h"
#include "platform/ui/ui.h"
#include "viewer/app/language_library.h"
#include "viewer/commands/viewer_resources.h"

namespace viewer {
namespace {

ui::DialogItemTemplate Item(uint16_t class_ordinal, ui::DWORD style, int16_t x, int16_t y, int16_t cx, int16_t cy,
                            uint32_t id, const char* text) {
  ui::DialogItemTemplate i;
  i.class_ordinal = class_ordinal;
  i.style = ui::WS_CHILD | ui::WS_VISIBLE | style;
  i.x = x, i.y = y, i.cx = cx, i.cy = cy;
  i.id = id;
  i.text = text;
  return i;
}

ui::INT_PTR AboutDlgProc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam) {
  using namespace ui;
  switch (msg) {
    case WM_INITDIALOG: {
      SetWindowLongPtr(hwnd, GWLP_USERDATA, lParam);
      CenterWindowOnScreen(hwnd);
      SetProgramSmallIcon(hwnd);
      char line[64];
      std::snprintf(line, sizeof line, "%s %s", "Released On : ", "01/02/2018");
      SetDlgItemText(hwnd, kAboutReleaseLine, line);
      return 1;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      RECT client;
      GetClientRect(hwnd, &client);
      FillRect(dc, client, kAboutBackground);
      EndPaint(hwnd, &ps);
      return 1;
    }
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC: {
      // One brush for the box's life: the controls sit on the box's own colour, not the system grey.
      static const HBRUSH brush = CreateSolidBrush(kAboutBackground);
      if (!brush) return 0;
      SetBkColor(reinterpret_cast<HDC>(wParam), kAboutBackground);
      return reinterpret_cast<INT_PTR>(brush);
    }
    case WM_CLOSE:
      EndDialog(hwnd, 0);
      return 1;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        EndDialog(hwnd, 0);
        return 1;
      }
      return 0;
  }
  return 0;
}

}  // namespace

std::optional<std::vector<uint8_t>> LanguageDialogTemplate(uint16_t id) {
  if (auto library = GetLanguageLibrary()) return LoadDialogTemplate(*library, id);
  return std::nullopt;
}

void SetProgramSmallIcon(ui::HWND dialog) {
  if (ui::HICON icon = ui::LoadIconResource(kProgramSmallIcon, ViewerResources()))
    ui::SendMessage(dialog, ui::WM_SETICON, ui::ICON_SMALL, reinterpret_cast<ui::LPARAM>(icon));
}

ui::DialogTemplate AboutBoxTemplate(const std::optional<std::vector<uint8_t>>& library_template) {
  using namespace ui;
  if (library_template) {
    if (auto parsed = ParseDialogTemplate(*library_template)) return *parsed;
    base::WriteLog(0, "ABOUT : dialog %d of the language library is not a dialog template; the English one is used",
                   kAboutDialogId);
  }
  DialogTemplate t;
  t.style = DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU;
  t.cx = 185, t.cy = 51;
  t.title = "Zovizuvo";
  t.point_size = 8;
  t.font_face = "MS Shell Dlg";
  t.items = {
      Item(0x80, BS_DEFPUSHBUTTON, 128, 30, 50, 14, IDOK, "OK"),
      Item(0x82, SS_LEFT, 7, 7, 120, 8, 0xFFFF, "About Zovizuvo Viewer"),
      Item(0x82, SS_LEFT, 7, 18, 100, 8, 0xFFFF, "For more details, visit us at: "),
      Item(0x82, SS_LEFT, 7, 28, 110, 8, kAboutAddress, "https://zovizuvo.example"),
      Item(0x82, SS_LEFT, 7, 39, 110, 8, kAboutReleaseLine, ""),
      Item(0x82, SS_LEFT, 128, 7, 50, 8, 1046, ""),
  };
  return t;
}

ui::INT_PTR ShowAboutDialog(void** instance_holder, void* instance, ui::HWND owner) {
  if (instance_holder) *instance_holder = instance;
  return ui::DialogBoxIndirectParam(instance, AboutBoxTemplate(LanguageDialogTemplate(kAboutDialogId)), owner, AboutDlgProc,
                                    reinterpret_cast<ui::LPARAM>(instance_holder));
}

void CenterWindowOnScreen(ui::HWND hwnd) {
  using namespace ui;
  RECT r;
  if (!GetWindowRect(hwnd, &r)) return;
  const int x = GetSystemMetrics(SM_CXSCREEN) / 2 - r.Width() / 2;
  const int y = GetSystemMetrics(SM_CYSCREEN) / 2 - r.Height() / 2 - 30;
  SetWindowPos(hwnd, HWND_NOTOPMOST, x, y, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
}

void CenterInParent(ui::HWND hwnd) {
  using namespace ui;
  HWND parent = GetParent(hwnd);
  RECT mine, pc;
  if (!parent || !GetWindowRect(hwnd, &mine) || !GetClientRect(parent, &pc)) return;
  POINT at{pc.Width() / 2 - mine.Width() / 2, pc.Height() / 2 - mine.Height() / 2};
  if (!(GetWindowLongPtr(hwnd, GWL_STYLE) & WS_CHILD)) ClientToScreen(parent, &at);
  SetWindowPos(hwnd, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

}  // namespace viewer
