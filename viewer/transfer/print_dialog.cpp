#include "viewer/transfer/print_dialog.h"

#include <algorithm>

#include "platform/ui/gdi.h"
#include "platform/ui/list_box.h"
#include "platform/ui/ui.h"

namespace viewer {
namespace {

constexpr ui::COLORREF kRow = ui::RGB(255, 255, 255), kChosenRow = ui::RGB(0, 120, 215);

struct DialogState {
  const std::vector<std::string>* printers;
  int preselected;
  ui::DialogTemplate tmpl;
  int chosen = -1;
  int copies = 1;
};

// The copies box's number, or 0 when it holds anything but a number from 1 to the most copies.
int ParseCopies(const std::string& text) {
  if (text.empty() || text.size() > 4) return 0;
  int n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  return n >= 1 && n <= kMaxPrintCopies ? n : 0;
}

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

ui::INT_PTR PrintDlgProc(ui::HWND h, ui::UINT msg, ui::WPARAM wp, ui::LPARAM lp) {
  auto* st = reinterpret_cast<DialogState*>(ui::GetWindowLongPtr(h, ui::GWLP_USERDATA));
  switch (msg) {
    case ui::WM_INITDIALOG: {
      st = reinterpret_cast<DialogState*>(lp);
      ui::SetWindowLongPtr(h, ui::GWLP_USERDATA, reinterpret_cast<intptr_t>(st));
      for (const auto& name : *st->printers)
        ui::SendDlgItemMessage(h, kPrintDialogPrinters, ui::LB_ADDSTRING, 0, reinterpret_cast<ui::LPARAM>(name.c_str()));
      if (st->preselected >= 0)
        ui::SendDlgItemMessage(h, kPrintDialogPrinters, ui::LB_SETCURSEL, static_cast<ui::WPARAM>(st->preselected), 0);
      ui::RECT r;
      ui::GetWindowRect(h, &r);
      ui::SetWindowPos(h, nullptr, ui::GetSystemMetrics(ui::SM_CXSCREEN) / 2 - r.Width() / 2,
                       ui::GetSystemMetrics(ui::SM_CYSCREEN) / 2 - r.Height() / 2, 0, 0,
                       ui::SWP_NOSIZE | ui::SWP_NOZORDER);
      ui::SetForegroundWindow(h);
      return 1;
    }
    case ui::WM_MEASUREITEM:
      reinterpret_cast<ui::MEASUREITEMSTRUCT*>(lp)->itemHeight = 18;
      return 1;
    case ui::WM_DRAWITEM: {
      const auto& dis = *reinterpret_cast<const ui::DRAWITEMSTRUCT*>(lp);
      if (!st || dis.itemID >= st->printers->size()) return 1;
      const bool chosen = (dis.itemState & ui::ODS_SELECTED) != 0;
      ui::FillRect(dis.hDC, dis.rcItem, chosen ? kChosenRow : kRow);
      ui::SetBkMode(dis.hDC, ui::TRANSPARENT);
      ui::SetTextColor(dis.hDC, chosen ? ui::RGB(255, 255, 255) : ui::RGB(0, 0, 0));
      ui::SelectFont(dis.hDC, ui::DialogTextFont(st->tmpl));
      ui::RECT t{dis.rcItem.left + 4, dis.rcItem.top, dis.rcItem.right, dis.rcItem.bottom};
      ui::DrawText(dis.hDC, (*st->printers)[dis.itemID], &t, ui::DT_LEFT | ui::DT_SINGLELINE | ui::DT_VCENTER);
      return 1;
    }
    case ui::WM_COMMAND:
      if (ui::LOWORD(wp) == ui::IDOK) {
        // No printer chosen (none there): only Cancel ends the dialog.
        const auto row = ui::SendDlgItemMessage(h, kPrintDialogPrinters, ui::LB_GETCURSEL, 0, 0);
        if (row < 0) return 1;
        // Nor with a number of copies that is none: the box keeps the focus for the user to mend it.
        const int copies = ParseCopies(ui::GetDlgItemText(h, kPrintDialogCopies));
        if (copies == 0) {
          ui::SetFocus(ui::GetDlgItem(h, kPrintDialogCopies));
          return 1;
        }
        st->chosen = static_cast<int>(row);
        st->copies = copies;
        ui::EndDialog(h, ui::IDOK);
        return 1;
      }
      if (ui::LOWORD(wp) == ui::IDCANCEL) {
        ui::EndDialog(h, ui::IDCANCEL);
        return 1;
      }
      return 0;
    case ui::WM_CLOSE:
      ui::EndDialog(h, ui::IDCANCEL);
      return 1;
    default:
      return 0;
  }
}

}  // namespace

ui::DialogTemplate PrintDialogTemplate() {
  ui::DialogTemplate t;
  t.style = ui::DS_MODALFRAME | ui::DS_SETFONT | ui::WS_POPUP | ui::WS_CAPTION | ui::WS_SYSMENU | ui::WS_VISIBLE;
  t.cx = 200;
  t.cy = 124;
  t.title = "Print";
  t.font_face = "MS Shell Dlg";
  t.point_size = 8;
  t.items = {Item(0x82, ui::SS_LEFT, 7, 7, 186, 9, -1, "Select Printer"),
             Item(0x83, ui::LBS_NOTIFY | ui::LBS_OWNERDRAWFIXED | ui::LBS_NOINTEGRALHEIGHT | ui::WS_BORDER, 7, 18, 186,
                  62, kPrintDialogPrinters, ""),
             Item(0x82, ui::SS_LEFT, 7, 88, 70, 9, -1, "Number of copies:"),
             Item(0x81, ui::ES_AUTOHSCROLL | ui::WS_BORDER | ui::WS_TABSTOP, 80, 86, 30, 12, kPrintDialogCopies, "1"),
             Item(0x80, ui::BS_DEFPUSHBUTTON, 88, 104, 50, 14, ui::IDOK, "Print"),
             Item(0x80, ui::BS_PUSHBUTTON, 143, 104, 50, 14, ui::IDCANCEL, "Cancel")};
  return t;
}

std::optional<platform::PrintChoice> RunPrintDialog(const std::vector<std::string>& printers,
                                                    const std::string& preselected) {
  const auto at = std::find(printers.begin(), printers.end(), preselected);
  DialogState st{&printers, at == printers.end() ? -1 : static_cast<int>(at - printers.begin()), PrintDialogTemplate()};
  const ui::INT_PTR r =
      ui::DialogBoxIndirectParam(nullptr, st.tmpl, nullptr, PrintDlgProc, reinterpret_cast<ui::LPARAM>(&st));
  if (r != ui::IDOK || st.chosen < 0 || st.chosen >= static_cast<int>(printers.size())) return std::nullopt;
  return platform::PrintChoice{printers[static_cast<size_t>(st.chosen)], st.copies};
}

std::unique_ptr<platform::PrintSystem> CreateViewerPrintSystem() { return platform::CreateCupsPrintSystem(&RunPrintDialog); }

}  // namespace viewer
