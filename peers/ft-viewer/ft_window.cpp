#include "peers/ft-viewer/ft_window.h"

#include <algorithm>
#include <cstdlib>
#include <map>

#include "platform/ui/gdi.h"
#include "platform/ui/menu.h"
#include "platform/ui/message_box.h"
#include "platform/ui/rich_edit.h"
#include "platform/ui/ui.h"

namespace ftviewer {
namespace {

using filetransfer::FileTransfer;
using filetransfer::FileTransferList;

constexpr char kListClass[] = "ZvFTListView";
constexpr char kDriveClass[] = "ZvFTDriveBox";
constexpr char kStatusClass[] = "ZvFTStatusBox";
constexpr char kProgressClass[] = "ZvFTProgress";
constexpr ui::COLORREF kBlockColour = 5881183;  // red 95, green 189, blue 89
constexpr int kRowHeight = 18;
constexpr int kStatusLineHeight = 16;
const ui::Font kFont{"MS Sans Serif", 13, 400};
const ui::Font kBoldFont{"MS Sans Serif", 13, 700};

FTWindow* WindowOf(ui::HWND control) {
  return reinterpret_cast<FTWindow*>(ui::GetWindowLongPtr(ui::GetParent(control), ui::GWLP_USERDATA));
}
bool IsLocal(ui::HWND control) {
  const int id = ui::GetDlgCtrlID(control);
  return id == filetransfer::kCtlLocalList || id == filetransfer::kCtlLocalDrives;
}

// Per list and status box: the first row the user scrolled to (a list shows it once it has the rows);
// kFollowEnd keeps the status box on its newest lines.
constexpr int kFollowEnd = -1;
std::map<ui::HWND, int>& ScrollTops() {
  static std::map<ui::HWND, int> tops;
  return tops;
}

// Per list: the row a Shift+click selects from (the last row clicked without Shift or moved to by a key).
std::map<ui::HWND, size_t>& Anchors() {
  static std::map<ui::HWND, size_t> anchors;
  return anchors;
}

// The rows under a list's header.
int VisibleRows(ui::HWND list) {
  ui::RECT client;
  ui::GetClientRect(list, &client);
  return std::max(1, (client.bottom - client.top - kRowHeight) / kRowHeight);
}

// The first row a list shows: where the user scrolled to, as far as the rows reach. A folder listed
// again fills row by row, and the place must not be lost to the moment it held fewer rows.
int ShownTop(int top, int rows, int visible) { return std::clamp(top, 0, std::max(0, rows - visible)); }

void DrawCell(ui::HDC dc, const std::string& text, ui::RECT r, ui::UINT align) {
  r.left += 4;
  r.right -= 4;
  ui::DrawText(dc, text, &r, align | ui::DT_VCENTER | ui::DT_SINGLELINE | ui::DT_END_ELLIPSIS);
}

// The drive, status and progress boxes: a one-pixel grey frame around `inside`; returns the inner area.
ui::RECT FramedBox(ui::HWND h, ui::HDC dc, ui::COLORREF inside) {
  ui::RECT r;
  ui::GetClientRect(h, &r);
  ui::FillRect(dc, r, ui::RGB(160, 160, 160));
  const ui::RECT in{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
  ui::FillRect(dc, in, inside);
  return in;
}

// The columns: name, size or kind, and date, as shares of the width.
void Columns(const ui::RECT& r, ui::RECT out[3]) {
  const int w = r.right - r.left;
  // The size column holds "999.99 MB" whole; the date column "12/31/2026 23:59".
  const int a = r.left + w * 34 / 100, b = r.left + w * 59 / 100;
  out[0] = {r.left, r.top, a, r.bottom};
  out[1] = {a, r.top, b, r.bottom};
  out[2] = {b, r.top, r.right, r.bottom};
}

// The list's bar shows while the rows do not all fit, as a list view's does; the info is set before
// the bar shows, so it is drawn right the first time.
void SyncScrollBar(ui::HWND h, int rows, int top, int visible) {
  const bool needed = rows > visible;
  const bool shown = (ui::GetWindowLongPtr(h, ui::GWL_STYLE) & ui::WS_VSCROLL) != 0;
  if (needed) {
    ui::SCROLLINFO si;
    si.fMask = ui::SIF_RANGE | ui::SIF_PAGE | ui::SIF_POS;
    si.nMax = rows - 1;
    si.nPage = static_cast<ui::UINT>(visible);
    si.nPos = top;
    ui::SCROLLINFO now;
    now.fMask = ui::SIF_ALL;
    ui::GetScrollInfo(h, ui::SB_VERT, &now);
    if (!shown || now.nMax != si.nMax || now.nPage != si.nPage || now.nPos != si.nPos) ui::SetScrollInfo(h, ui::SB_VERT, si, shown);
  }
  if (needed != shown) ui::ShowScrollBar(h, ui::SB_VERT, needed);
}

// A scroll bar's request moves `top` within `rows`, `visible` at a time; false for requests that do not.
bool Scroll(ui::WPARAM wp, int rows, int visible, int& top) {
  switch (ui::LOWORD(static_cast<ui::DWORD>(wp))) {
    case ui::SB_LINEUP: --top; break;
    case ui::SB_LINEDOWN: ++top; break;
    case ui::SB_PAGEUP: top -= visible; break;
    case ui::SB_PAGEDOWN: top += visible; break;
    case ui::SB_THUMBTRACK:
    case ui::SB_THUMBPOSITION: top = ui::HIWORD(static_cast<ui::DWORD>(wp)); break;
    case ui::SB_TOP: top = 0; break;
    case ui::SB_BOTTOM: top = rows; break;
    default: return false;
  }
  top = std::clamp(top, 0, std::max(0, rows - visible));
  return true;
}

void OpenRow(FTWindow& w, bool local, const std::string& text) {
  FileTransfer* e = w.engine();
  if (!e || e->busy()) return;
  if (local) e->ShowLocalFolder(text);
  else {
    e->panes().remote_count = "Fetching the contents...";
    e->RequestRemoteListing(text);
  }
  w.Refresh();
}

ui::LRESULT ListProc(ui::HWND h, ui::UINT msg, ui::WPARAM wp, ui::LPARAM lp) {
  FTWindow* w = WindowOf(h);
  FileTransfer* e = w ? w->engine() : nullptr;
  FileTransferList* list = e ? (IsLocal(h) ? &e->panes().local : &e->panes().remote) : nullptr;
  int& wanted_top = ScrollTops()[h];
  ui::RECT client;
  ui::GetClientRect(h, &client);
  const int visible = VisibleRows(h);
  if (list && list->scroll_to >= 0) {
    // The least scrolling that shows the row the engine selected again.
    wanted_top = std::clamp(wanted_top, list->scroll_to - std::max(1, visible) + 1, list->scroll_to);
    list->scroll_to = -1;
  }
  int top = ShownTop(wanted_top, list ? static_cast<int>(list->rows.size()) : 0, visible);
  auto chose = [&] {
    w->Chose(ui::GetDlgCtrlID(h));
    ui::InvalidateRect(h, nullptr, false);
  };
  switch (msg) {
    case ui::WM_DESTROY:
      ScrollTops().erase(h);
      Anchors().erase(h);
      return 0;
    case ui::WM_PAINT: {
      ui::PAINTSTRUCT ps;
      ui::HDC dc = ui::BeginPaint(h, &ps);
      ui::FillRect(dc, client, ui::RGB(255, 255, 255));
      ui::SelectFont(dc, kFont);
      ui::SetBkMode(dc, ui::TRANSPARENT);
      ui::RECT head{client.left, client.top, client.right, client.top + kRowHeight};
      ui::FillRect(dc, head, ui::RGB(228, 228, 228));
      ui::RECT cols[3];
      Columns(head, cols);
      ui::SetTextColor(dc, ui::RGB(0, 0, 0));
      DrawCell(dc, "Name", cols[0], ui::DT_LEFT);
      DrawCell(dc, "Size", cols[1], ui::DT_RIGHT);
      DrawCell(dc, "Modified", cols[2], ui::DT_LEFT);
      for (int i = 1; i < 3; ++i) ui::FillRect(dc, ui::RECT{cols[i].left, head.top + 3, cols[i].left + 1, head.bottom - 3}, ui::RGB(160, 160, 160));
      ui::FillRect(dc, ui::RECT{head.left, head.bottom - 1, head.right, head.bottom}, ui::RGB(160, 160, 160));
      const int rows = list ? static_cast<int>(list->rows.size()) : 0;
      if (list) {
        for (int i = 0; i < visible && top + i < static_cast<int>(list->rows.size()); ++i) {
          const size_t at = static_cast<size_t>(top + i);
          const auto& row = list->rows[at];
          ui::RECT r{client.left, head.bottom + i * kRowHeight, client.right, head.bottom + (i + 1) * kRowHeight};
          const bool selected = list->selected.count(at) > 0;
          if (selected) ui::FillRect(dc, r, ui::RGB(0, 120, 215));
          ui::SetTextColor(dc, selected ? ui::RGB(255, 255, 255) : ui::RGB(0, 0, 0));
          Columns(r, cols);
          const bool folder = filetransfer::IsFolderRow(row.text);
          ui::SelectFont(dc, folder ? kBoldFont : kFont);
          DrawCell(dc, row.text, cols[0], ui::DT_LEFT);
          ui::SelectFont(dc, kFont);
          DrawCell(dc, row.kind, cols[1], ui::DT_RIGHT);
          DrawCell(dc, row.date, cols[2], ui::DT_LEFT);
        }
      }
      ui::EndPaint(h, &ps);
      SyncScrollBar(h, rows, top, visible);
      return 0;
    }
    case ui::WM_VSCROLL:
      if (Scroll(wp, list ? static_cast<int>(list->rows.size()) : 0, visible, top)) {
        wanted_top = top;
        ui::InvalidateRect(h, nullptr, false);
      }
      return 0;
    case ui::WM_KEYDOWN: {
      if (!list || list->rows.empty() || !ui::IsWindowEnabled(h)) return 0;
      // The keys of a list view: one row selected, moved by the arrows, pages, Home and End.
      const int last = static_cast<int>(list->rows.size()) - 1;
      const int at = list->selected.empty() ? -1 : static_cast<int>(*list->selected.rbegin());
      int to = at;
      switch (wp) {
        case ui::VK_UP: to = std::max(0, at - 1); break;
        case ui::VK_DOWN: to = std::min(last, at + 1); break;
        case ui::VK_PRIOR: to = std::max(0, at - visible); break;
        case ui::VK_NEXT: to = std::min(last, std::max(0, at) + visible); break;
        case ui::VK_HOME: to = 0; break;
        case ui::VK_END: to = last; break;
        default: return 0;
      }
      list->selected = {static_cast<size_t>(to)};
      Anchors()[h] = static_cast<size_t>(to);
      wanted_top = std::clamp(top, to - visible + 1, to);
      chose();
      return 0;
    }
    case ui::WM_LBUTTONDOWN:
    case ui::WM_LBUTTONDBLCLK: {
      if (!list || !ui::IsWindowEnabled(h)) return 0;
      ui::SetFocus(h);
      const int y = static_cast<int16_t>(ui::HIWORD(static_cast<ui::DWORD>(lp)));
      const int row = y < kRowHeight ? -1 : top + (y - kRowHeight) / kRowHeight;
      if (row < 0 || row >= static_cast<int>(list->rows.size())) {
        if (!(wp & ui::MK_CONTROL)) list->selected.clear();
      } else if (msg == ui::WM_LBUTTONDBLCLK) {
        // The engine opens the selected row.
        list->selected = {static_cast<size_t>(row)};
        w->Chose(ui::GetDlgCtrlID(h));
        OpenRow(*w, IsLocal(h), "");
        return 0;
      } else if (const auto anchor = Anchors().find(h);
                 (wp & ui::MK_SHIFT) && anchor != Anchors().end() && anchor->second < list->rows.size()) {
        list->selected.clear();
        const size_t at = static_cast<size_t>(row), from = std::min(anchor->second, at), to = std::max(anchor->second, at);
        for (size_t i = from; i <= to; ++i) list->selected.insert(i);
      } else if (wp & ui::MK_CONTROL) {
        if (!list->selected.erase(static_cast<size_t>(row))) list->selected.insert(static_cast<size_t>(row));
        Anchors()[h] = static_cast<size_t>(row);
      } else {
        list->selected = {static_cast<size_t>(row)};
        Anchors()[h] = static_cast<size_t>(row);
      }
      chose();
      return 0;
    }
    case ui::WM_MOUSEWHEEL: {
      const int delta = static_cast<int16_t>(ui::HIWORD(static_cast<ui::DWORD>(wp)));
      wanted_top = ShownTop(top - delta / 40, list ? static_cast<int>(list->rows.size()) : 0, visible);
      ui::InvalidateRect(h, nullptr, false);
      return 0;
    }
    default:
      return ui::DefWindowProc(h, msg, wp, lp);
  }
}

// The drive box: the chosen drive or special folder, and a list to choose from on a click.
ui::LRESULT DriveProc(ui::HWND h, ui::UINT msg, ui::WPARAM wp, ui::LPARAM lp) {
  FTWindow* w = WindowOf(h);
  FileTransfer* e = w ? w->engine() : nullptr;
  const bool local = IsLocal(h);
  filetransfer::FileTransferCombo* combo = e ? (local ? &e->panes().local_drives : &e->panes().remote_drives) : nullptr;
  switch (msg) {
    case ui::WM_PAINT: {
      ui::PAINTSTRUCT ps;
      ui::HDC dc = ui::BeginPaint(h, &ps);
      const ui::RECT in = FramedBox(h, dc, ui::IsWindowEnabled(h) ? ui::RGB(255, 255, 255) : ui::RGB(240, 240, 240));
      ui::RECT arrow{in.right - 18, in.top, in.right, in.bottom};
      ui::FillRect(dc, arrow, ui::RGB(228, 228, 228));
      ui::SelectFont(dc, kFont);
      ui::SetBkMode(dc, ui::TRANSPARENT);
      ui::SetTextColor(dc, ui::RGB(0, 0, 0));
      ui::DrawText(dc, "\xE2\x96\xBE", &arrow, ui::DT_CENTER | ui::DT_VCENTER | ui::DT_SINGLELINE);
      std::string text;
      if (combo && combo->selected >= 0 && combo->selected < static_cast<int>(combo->items.size()))
        text = combo->items[static_cast<size_t>(combo->selected)];
      ui::RECT t{in.left, in.top, arrow.left, in.bottom};
      DrawCell(dc, text, t, ui::DT_LEFT);
      ui::EndPaint(h, &ps);
      return 0;
    }
    case ui::WM_LBUTTONDOWN: {
      if (!combo || combo->items.empty() || !ui::IsWindowEnabled(h) || e->busy()) return 0;
      ui::HMENU menu = ui::CreatePopupMenu();
      for (size_t i = 0; i < combo->items.size(); ++i)
        ui::AppendMenu(menu, ui::MF_STRING, static_cast<ui::UINT_PTR>(i + 1), combo->items[i]);
      ui::RECT r;
      ui::GetWindowRect(h, &r);
      const ui::UINT chosen = ui::TrackPopupMenu(menu, ui::TPM_RETURNCMD, r.left, r.bottom, h);
      ui::DestroyMenu(menu);
      if (chosen == 0) return 0;
      combo->selected = static_cast<int>(chosen) - 1;
      const std::string item = combo->items[chosen - 1];
      if (local) {
        e->panes().local.selected.clear();
        if (item.starts_with("[ Desktop") || item.starts_with("[ My Documents")) {
          e->ShowLocalFolder(item);
        } else {
          // "Home" and "File System": the folder itself.
          const char* home = std::getenv("HOME");
          e->panes().local_path = item == "[ / ] - File System" ? "/" : std::string(home ? home : "/") + "/";
          e->ShowLocalFolder("");
        }
      } else {
        e->panes().remote.selected.clear();
        // "[ C: ] - Local Disk" lists the drive row "[ C: ]".
        const auto dash = item.find(" - ");
        OpenRow(*w, false, dash == std::string::npos ? item : item.substr(0, dash));
      }
      w->Refresh();
      return 0;
    }
    default:
      return ui::DefWindowProc(h, msg, wp, lp);
  }
}

// The status box: the engine's lines, newest at the bottom unless the user scrolled back; a progress
// line's blocks in green.
ui::LRESULT StatusProc(ui::HWND h, ui::UINT msg, ui::WPARAM wp, ui::LPARAM lp) {
  FTWindow* w = WindowOf(h);
  FileTransfer* e = w ? w->engine() : nullptr;
  const int count = e ? static_cast<int>(e->panes().status.size()) : 0;
  ui::RECT client;
  ui::GetClientRect(h, &client);
  const int fit = std::max(1, (client.bottom - client.top - 6) / kStatusLineHeight);
  const int last_top = std::max(0, count - fit);
  auto found = ScrollTops().try_emplace(h, kFollowEnd).first;
  int top = found->second == kFollowEnd ? last_top : std::min(found->second, last_top);
  switch (msg) {
    case ui::WM_DESTROY:
      ScrollTops().erase(h);
      return 0;
    case ui::WM_VSCROLL:
      if (Scroll(wp, count, fit, top)) {
        found->second = top >= last_top ? kFollowEnd : top;
        ui::InvalidateRect(h, nullptr, false);
      }
      return 0;
    case ui::WM_MOUSEWHEEL:
      top -= static_cast<int16_t>(ui::HIWORD(static_cast<ui::DWORD>(wp))) / 40;
      top = std::clamp(top, 0, last_top);
      found->second = top >= last_top ? kFollowEnd : top;
      ui::InvalidateRect(h, nullptr, false);
      return 0;
    case ui::WM_PAINT:
      break;
    default:
      return ui::DefWindowProc(h, msg, wp, lp);
  }
  ui::PAINTSTRUCT ps;
  ui::HDC dc = ui::BeginPaint(h, &ps);
  const ui::RECT in = FramedBox(h, dc, ui::RGB(255, 255, 255));
  ui::SelectFont(dc, kFont);
  ui::SetBkMode(dc, ui::TRANSPARENT);
  if (e) {
    const auto& lines = e->panes().status;
    const size_t first = static_cast<size_t>(top), end = std::min(lines.size(), first + static_cast<size_t>(fit));
    int y = in.top + 2;
    static const std::string kBlock = "\xE2\x96\x88";
    for (size_t i = first; i < end; ++i, y += kStatusLineHeight) {
      const std::string& line = lines[i];
      ui::RECT lr{in.left + 4, y, in.right - 4, y + kStatusLineHeight};
      if (line.starts_with(kBlock)) {
        size_t n = 0;
        while (line.compare(n, kBlock.size(), kBlock) == 0) n += kBlock.size();
        const int blocks = static_cast<int>(n / kBlock.size());
        ui::RECT bar{lr.left, lr.top + 3, lr.left + blocks * 6, lr.bottom - 3};
        ui::FillRect(dc, bar, kBlockColour);
        ui::RECT rest{bar.right + 4, lr.top, lr.right, lr.bottom};
        ui::SetTextColor(dc, ui::RGB(0, 0, 0));
        ui::DrawText(dc, line.substr(n), &rest, ui::DT_LEFT | ui::DT_VCENTER | ui::DT_SINGLELINE);
      } else {
        ui::SetTextColor(dc, line.find("ERROR") != std::string::npos ? ui::RGB(180, 0, 0) : ui::RGB(0, 0, 0));
        ui::DrawText(dc, line, &lr, ui::DT_LEFT | ui::DT_VCENTER | ui::DT_SINGLELINE);
      }
    }
  }
  ui::EndPaint(h, &ps);
  SyncScrollBar(h, count, top, fit);
  return 0;
}

ui::LRESULT ProgressProc(ui::HWND h, ui::UINT msg, ui::WPARAM wp, ui::LPARAM lp) {
  if (msg != ui::WM_PAINT) return ui::DefWindowProc(h, msg, wp, lp);
  FTWindow* w = WindowOf(h);
  FileTransfer* e = w ? w->engine() : nullptr;
  ui::PAINTSTRUCT ps;
  ui::HDC dc = ui::BeginPaint(h, &ps);
  const ui::RECT in = FramedBox(h, dc, ui::RGB(235, 235, 235));
  if (e) filetransfer::FillProgressShare(dc, in, std::max(0, e->panes().progress_pos), e->panes().progress_range);
  ui::EndPaint(h, &ps);
  return 0;
}

void RegisterClasses() {
  static const bool done = [] {
    const std::pair<const char*, ui::WNDPROC> classes[] = {
        {kListClass, ListProc}, {kDriveClass, DriveProc}, {kStatusClass, StatusProc}, {kProgressClass, ProgressProc}};
    for (const auto& [name, proc] : classes) {
      ui::WNDCLASS wc;
      wc.lpszClassName = name;
      wc.lpfnWndProc = proc;
      wc.style = ui::CS_DBLCLKS;
      ui::RegisterClass(wc);
    }
    return true;
  }();
  (void)done;
}

struct DialogInit {
  FileTransfer* engine;
  FTWindow* window;
  const std::function<void()>* on_open;
};

constexpr int kCtlNameEdit = 100;

struct NamePrompt {
  std::string question, name;
};

ui::INT_PTR NamePromptProc(ui::HWND h, ui::UINT msg, ui::WPARAM wp, ui::LPARAM lp) {
  auto* p = reinterpret_cast<NamePrompt*>(ui::GetWindowLongPtr(h, ui::GWLP_USERDATA));
  switch (msg) {
    case ui::WM_INITDIALOG:
      ui::SetWindowLongPtr(h, ui::GWLP_USERDATA, lp);
      if (ui::HWND edit = ui::GetDlgItem(h, kCtlNameEdit)) ui::SetFocus(edit);
      return 0;
    case ui::WM_COMMAND: {
      const int id = ui::LOWORD(static_cast<ui::DWORD>(wp));
      if (id == ui::IDOK && p) {
        if (ui::HWND edit = ui::GetDlgItem(h, kCtlNameEdit)) p->name = ui::GetWindowText(edit);
        ui::EndDialog(h, ui::IDOK);
      } else if (id == ui::IDCANCEL) {
        ui::EndDialog(h, ui::IDCANCEL);
      }
      return 1;
    }
    case ui::WM_CLOSE:
      ui::EndDialog(h, ui::IDCANCEL);
      return 1;
    default:
      return 0;
  }
}

ui::DialogItemTemplate Item(const std::string& cls, uint16_t ordinal, uint32_t id, const std::string& text, ui::DWORD style,
                            int16_t x, int16_t y, int16_t cx, int16_t cy);

// Asks for one name; empty when the user cancels.
std::string AskName(ui::HWND owner, const std::string& title, const std::string& question, const std::string& start) {
  ui::DialogTemplate t;
  t.style = ui::DS_SETFONT | ui::DS_MODALFRAME | ui::DS_CENTER | ui::WS_POPUP | ui::WS_CAPTION | ui::WS_SYSMENU | ui::WS_VISIBLE;
  t.cx = 200;
  t.cy = 62;
  t.title = title;
  t.font_face = "MS Sans Serif";
  t.point_size = 8;
  t.items = {
      Item("", 0x82, 0xFFFF, question, ui::SS_LEFT, 7, 6, 186, 9),
      Item("", 0x81, kCtlNameEdit, start, ui::ES_AUTOHSCROLL | ui::WS_BORDER | ui::WS_TABSTOP, 7, 18, 186, 12),
      Item("", 0x80, ui::IDOK, "OK", ui::BS_DEFPUSHBUTTON | ui::WS_TABSTOP, 89, 40, 50, 14),
      Item("", 0x80, ui::IDCANCEL, "Cancel", ui::BS_PUSHBUTTON | ui::WS_TABSTOP, 143, 40, 50, 14),
  };
  NamePrompt prompt{question, {}};
  const ui::INT_PTR r = ui::DialogBoxIndirectParam(nullptr, t, owner, NamePromptProc, reinterpret_cast<ui::LPARAM>(&prompt));
  return r == ui::IDOK ? prompt.name : std::string();
}

std::string SelectedRemoteName(const FileTransfer& e) {
  if (e.panes().remote.selected.size() != 1) return {};
  const std::string& text = e.panes().remote.rows[*e.panes().remote.selected.begin()].text;
  if (text.size() >= 4 && text.compare(0, 2, "[ ") == 0) return text.substr(2, text.size() - 4);
  return text;
}

void Command(FTWindow& w, int id) {
  FileTransfer* e = w.engine();
  if (!e) return;
  switch (id) {
    case kCtlUpload:
      if (!e->busy() && !e->panes().local.selected.empty()) e->StartUploadBatch();
      break;
    case kCtlDownload:
      if (!e->busy() && !e->panes().remote.selected.empty()) e->StartDownloadBatch();
      break;
    case filetransfer::kCtlAbort:
      e->Interrupt();
      break;
    case kCtlNewFolder:
      if (!e->busy()) {
        const std::string name = AskName(w.hwnd(), "New Folder", "Name of the new folder on the Remote Computer:", "");
        if (!name.empty() && !e->CreateRemoteFolder(name)) w.ShowMessageBox("Invalid Folder name. Retry");
      }
      break;
    case kCtlDelete:
      if (!e->busy() && !e->panes().remote.selected.empty() &&
          ui::MessageBox(w.hwnd(), "Delete the selected entries on the Remote Computer?", "Ruvazi Reviva Vidari",
                         ui::MB_YESNO | ui::MB_ICONQUESTION) == ui::IDYES)
        e->DeleteRemoteSelection();
      break;
    case kCtlRename:
      if (!e->busy() && e->panes().remote.selected.size() == 1) {
        const std::string old_name = SelectedRemoteName(*e);
        const std::string name = AskName(w.hwnd(), "Rename", "New name for " + old_name + ":", old_name);
        if (!name.empty() && name != old_name && !e->RenameRemoteSelection(name))
          w.ShowMessageBox("Invalid File name. Retry");
      }
      break;
    case ui::IDOK:
      // Enter in a list opens its selected folder, as a double click does.
      if (ui::HWND focus = ui::GetFocus(); focus && ui::GetParent(focus) == w.hwnd()) {
        const int id = ui::GetDlgCtrlID(focus);
        if (id == filetransfer::kCtlLocalList || id == filetransfer::kCtlRemoteList) {
          const auto& list = id == filetransfer::kCtlLocalList ? e->panes().local : e->panes().remote;
          if (list.selected.size() == 1 && *list.selected.begin() < list.rows.size() &&
              filetransfer::IsFolderRow(list.rows[*list.selected.begin()].text))
            OpenRow(w, id == filetransfer::kCtlLocalList, "");
        }
      }
      return;
    case kCtlRefresh:
      if (!e->busy()) w.ListAgain();
      break;
    default:
      return;
  }
  w.Refresh();
}

ui::INT_PTR DlgProc(ui::HWND h, ui::UINT msg, ui::WPARAM wp, ui::LPARAM lp) {
  auto* w = reinterpret_cast<FTWindow*>(ui::GetWindowLongPtr(h, ui::GWLP_USERDATA));
  if (filetransfer::RunHandedOverWork(msg, lp)) return 1;
  switch (msg) {
    case ui::WM_INITDIALOG: {
      const auto* init = reinterpret_cast<const DialogInit*>(lp);
      ui::SetWindowLongPtr(h, ui::GWLP_USERDATA, reinterpret_cast<intptr_t>(init->window));
      init->window->Attach(h, init->engine);
      ui::RECT r;
      ui::GetWindowRect(h, &r);
      ui::SetWindowPos(h, nullptr, ui::GetSystemMetrics(ui::SM_CXSCREEN) / 2 - r.Width() / 2,
                       ui::GetSystemMetrics(ui::SM_CYSCREEN) / 2 - r.Height() / 2, 0, 0,
                       ui::SWP_NOSIZE | ui::SWP_NOZORDER);
      ui::SetForegroundWindow(h);
      if (*init->on_open) (*init->on_open)();
      init->window->Refresh();
      return 1;
    }
    case ui::WM_PAINT: {
      ui::PAINTSTRUCT ps;
      ui::HDC dc = ui::BeginPaint(h, &ps);
      ui::RECT r;
      ui::GetClientRect(h, &r);
      ui::FillRect(dc, r, ui::RGB(240, 240, 240));
      ui::EndPaint(h, &ps);
      return 1;
    }
    case ui::WM_COMMAND:
      if (w && ui::HIWORD(static_cast<ui::DWORD>(wp)) == ui::BN_CLICKED) Command(*w, ui::LOWORD(static_cast<ui::DWORD>(wp)));
      return 1;
    case ui::WM_CLOSE:
      if (w && w->engine() && w->engine()->busy()) w->engine()->Interrupt();
      ui::EndDialog(h, 0);
      return 1;
    default:
      return 0;
  }
}

void Place(ui::DialogItemTemplate& item, int16_t x, int16_t y, int16_t cx, int16_t cy) {
  item.x = x, item.y = y, item.cx = cx, item.cy = cy;
}

ui::DialogItemTemplate Item(const std::string& cls, uint16_t ordinal, uint32_t id, const std::string& text, ui::DWORD style,
                            int16_t x, int16_t y, int16_t cx, int16_t cy) {
  ui::DialogItemTemplate t;
  t.window_class = cls;
  t.class_ordinal = ordinal;
  t.id = id;
  t.text = text;
  t.style = style | ui::WS_VISIBLE | ui::WS_CHILD;
  Place(t, x, y, cx, cy);
  return t;
}

}  // namespace

void FTWindow::Refresh() {
  ui::HWND h = hwnd();
  if (!h || !engine()) return;
  const auto& p = engine()->panes();
  if (ui::GetDlgItemText(h, filetransfer::kCtlLocalPath) != p.local_path) ui::SetDlgItemText(h, filetransfer::kCtlLocalPath, p.local_path);
  if (ui::GetDlgItemText(h, filetransfer::kCtlRemotePath) != p.remote_path) ui::SetDlgItemText(h, filetransfer::kCtlRemotePath, p.remote_path);
  if (ui::GetDlgItemText(h, filetransfer::kCtlLocalCount) != p.local_count) ui::SetDlgItemText(h, filetransfer::kCtlLocalCount, p.local_count);
  if (ui::GetDlgItemText(h, filetransfer::kCtlRemoteCount) != p.remote_count) ui::SetDlgItemText(h, filetransfer::kCtlRemoteCount, p.remote_count);
  // The engine's show and enable marks for the controls this window has.
  for (const auto& [id, shown] : p.shown)
    if (ui::HWND c = ui::GetDlgItem(h, id)) ui::ShowWindow(c, shown ? ui::SW_SHOW : ui::SW_HIDE);
  for (const auto& [id, enabled] : p.enabled)
    if (ui::HWND c = ui::GetDlgItem(h, id)) ui::EnableWindow(c, enabled);
  auto repaint = [h](int id) {
    if (ui::HWND c = ui::GetDlgItem(h, id)) ui::InvalidateRect(c, nullptr, false);
  };
  auto& panes = engine()->panes();
  SyncList(panes.local, p.local_path, p.local_count, shown_.local, filetransfer::kCtlLocalList);
  SyncList(panes.remote, p.remote_path, p.remote_count, shown_.remote, filetransfer::kCtlRemoteList);
  auto drives = [&](const filetransfer::FileTransferCombo& now, std::optional<filetransfer::FileTransferCombo>& was, int id) {
    if (was && now.items == was->items && now.selected == was->selected && now.enabled == was->enabled) return;
    was = now;
    repaint(id);
  };
  drives(p.local_drives, shown_.local_drives, filetransfer::kCtlLocalDrives);
  drives(p.remote_drives, shown_.remote_drives, filetransfer::kCtlRemoteDrives);
  // Lines are only added, and only the last one rewritten (the progress line).
  const std::string& last = p.status.empty() ? std::string() : p.status.back();
  if (p.status.size() != shown_.status_lines || last != shown_.last_status) {
    shown_.status_lines = p.status.size();
    shown_.last_status = last;
    repaint(kCtlStatus);
  }
  if (p.progress_range != shown_.progress_range || p.progress_pos != shown_.progress_pos) {
    shown_.progress_range = p.progress_range;
    shown_.progress_pos = p.progress_pos;
    repaint(filetransfer::kCtlProgress);
  }
}

namespace {

std::vector<std::string> ChosenNames(const FileTransferList& list) {
  std::vector<std::string> names;
  for (size_t i : list.selected)
    if (i < list.rows.size()) names.push_back(list.rows[i].text);
  return names;
}

}  // namespace

void FTWindow::SyncList(FileTransferList& now, const std::string& folder, const std::string& count, ListShown& was,
                        int id) {
  ui::HWND c = ui::GetDlgItem(hwnd(), id);
  if (folder != was.folder) {
    // Another folder's rows start at its top, with nothing to extend a choice from.
    ScrollTops()[c] = 0;
    Anchors().erase(c);
    was.keep.clear();
    was.folder = folder;
  } else {
    // The same folder, perhaps listed again (a transfer's end, Refresh): the view stays where the user
    // left it, the rows they chose are chosen again, and a row chosen that was not before (what a
    // transfer brought) is scrolled into view, as a list view does.
    if (now.rows != was.list.rows) Anchors().erase(c);
    for (const auto& name : was.keep)
      if (const int at = now.Find(name); at >= 0) now.selected.insert(static_cast<size_t>(at));
    const std::vector<std::string> before = ChosenNames(was.list);
    for (size_t i : now.selected) {
      if (i >= now.rows.size() || std::find(before.begin(), before.end(), now.rows[i].text) != before.end()) continue;
      const int visible = VisibleRows(c), row = static_cast<int>(i);
      int& top = ScrollTops()[c];
      top = std::clamp(ShownTop(top, static_cast<int>(now.rows.size()), visible), row - visible + 1, row);
      break;
    }
  }
  // The rows are all back once the count is written.
  if (count != "Fetching the contents...") was.keep.clear();
  if (now.rows == was.list.rows && now.selected == was.list.selected) return;
  was.list = now;
  ui::InvalidateRect(c, nullptr, false);
}

void FTWindow::ListAgain() {
  FileTransfer* e = engine();
  if (!e) return;
  auto& p = e->panes();
  // The engine opens a chosen folder row: the lists go unchosen while they are listed again.
  shown_.local.keep = ChosenNames(p.local);
  p.local.selected.clear();
  e->ShowLocalFolder("");
  p.remote.selected.clear();
  // A host with file transfer off, or no folder yet, is not asked, so there is nothing to wait for.
  if (e->enabled() && !p.remote_path.empty()) {
    shown_.remote.keep = ChosenNames(p.remote);
    p.remote_count = "Fetching the contents...";
  }
  e->RequestRemoteListing("");
}

void FTWindow::Chose(int list_id) {
  ListShown& l = list_id == filetransfer::kCtlLocalList ? shown_.local : shown_.remote;
  l.keep.clear();
  if (FileTransfer* e = engine())
    l.list.selected = (list_id == filetransfer::kCtlLocalList ? e->panes().local : e->panes().remote).selected;
}

ui::DialogTemplate FileTransferTemplate(const std::string& title) {
  using filetransfer::FileTransferControl;
  ui::DialogTemplate t;
  t.style = ui::DS_SETFONT | ui::WS_POPUP | ui::WS_CAPTION | ui::WS_SYSMENU | ui::WS_MINIMIZEBOX | ui::WS_VISIBLE;
  t.cx = 487;
  t.cy = 277;
  t.title = title;
  t.font_face = "MS Sans Serif";
  t.point_size = 8;
  const ui::DWORD label = ui::SS_LEFT;
  const ui::DWORD edit = ui::ES_AUTOHSCROLL | ui::ES_READONLY | ui::WS_BORDER;
  t.items = {
      Item("", 0x82, kCtlLocalLabel, "Local Computer", label, 7, 4, 200, 9),
      Item(kDriveClass, 0, filetransfer::kCtlLocalDrives, "", 0, 7, 14, 200, 12),
      Item("", 0x81, filetransfer::kCtlLocalPath, "", edit, 7, 29, 200, 12),
      Item(kListClass, 0, filetransfer::kCtlLocalList, "", ui::WS_BORDER, 7, 44, 200, 132),
      Item("", 0x82, filetransfer::kCtlLocalCount, "hello", label, 7, 178, 200, 9),
      Item("", 0x82, kCtlRemoteLabel, "Remote Computer", label, 280, 4, 200, 9),
      Item(kDriveClass, 0, filetransfer::kCtlRemoteDrives, "", 0, 280, 14, 200, 12),
      Item("", 0x81, filetransfer::kCtlRemotePath, "", edit, 280, 29, 200, 12),
      Item(kListClass, 0, filetransfer::kCtlRemoteList, "", ui::WS_BORDER, 280, 44, 200, 132),
      Item("", 0x82, filetransfer::kCtlRemoteCount, "hello1", label, 280, 178, 200, 9),
      Item("", 0x80, kCtlUpload, "Upload  >>", ui::BS_PUSHBUTTON, 213, 70, 61, 14),
      Item("", 0x80, kCtlDownload, "<<  Download", ui::BS_PUSHBUTTON, 213, 90, 61, 14),
      Item("", 0x80, kCtlRefresh, "Refresh", ui::BS_PUSHBUTTON, 213, 110, 61, 14),
      Item("", 0x80, filetransfer::kCtlAbort, "Abort", ui::BS_PUSHBUTTON, 213, 130, 61, 14),
      Item("", 0x80, kCtlNewFolder, "New Folder", ui::BS_PUSHBUTTON, 213, 150, 61, 14),
      Item("", 0x80, kCtlDelete, "Delete", ui::BS_PUSHBUTTON, 213, 166, 61, 14),
      Item("", 0x80, kCtlRename, "Rename", ui::BS_PUSHBUTTON, 213, 182, 61, 14),
      Item("", 0x82, kCtlStatusLabel, "Status", label, 7, 191, 200, 9),
      Item(kStatusClass, 0, kCtlStatus, "", 0, 7, 201, 473, 56),
      Item(kProgressClass, 0, filetransfer::kCtlProgress, "", 0, 7, 261, 473, 10),
  };
  // Abort is shown while a file moves.
  t.items[13].style &= ~ui::WS_VISIBLE;
  return t;
}

ui::INT_PTR ShowFileTransferDialog(FileTransfer& engine, FTWindow& window, const std::string& title,
                                   const std::function<void()>& on_open) {
  ui::RegisterDialogClasses();
  RegisterClasses();
  DialogInit init{&engine, &window, &on_open};
  const ui::INT_PTR r = ui::DialogBoxIndirectParam(nullptr, FileTransferTemplate(title), nullptr, DlgProc,
                                                   reinterpret_cast<ui::LPARAM>(&init));
  window.Attach(nullptr, nullptr);
  return r;
}

}  // namespace ftviewer
