#include "viewer/transfer/print_progress_dialog.h"

#include "platform/ui/gdi.h"
#include "platform/ui/image_resources.h"
#include "platform/ui/ui.h"

namespace viewer {
namespace {

constexpr char kProgressClass[] = "msctls_progress32";
constexpr ui::UINT PBM_SETRANGE32 = ui::WM_USER + 6, PBM_SETPOS = ui::WM_USER + 2, PBM_GETPOS = ui::WM_USER + 8;
constexpr ui::UINT PBM_GETRANGE = ui::WM_USER + 7;

// The progress bar: its range and position, drawn as a filled share of its client area.
struct ProgressState {
  int range = 100, pos = 0;
};

ui::LRESULT ProgressProc(ui::HWND h, ui::UINT msg, ui::WPARAM wp, ui::LPARAM lp) {
  auto* s = reinterpret_cast<ProgressState*>(ui::GetWindowLongPtr(h, ui::GWLP_USERDATA));
  switch (msg) {
    case ui::WM_CREATE:
      ui::SetWindowLongPtr(h, ui::GWLP_USERDATA, reinterpret_cast<intptr_t>(new ProgressState));
      return 0;
    case ui::WM_DESTROY:
      delete s;
      ui::SetWindowLongPtr(h, ui::GWLP_USERDATA, 0);
      return 0;
    case PBM_SETRANGE32:
      if (s) s->range = static_cast<int>(lp) - static_cast<int>(wp);
      return 0;
    case PBM_GETRANGE:
      return s ? s->range : 0;
    case PBM_SETPOS: {
      if (!s) return 0;
      const int old = s->pos;
      s->pos = static_cast<int>(wp);
      ui::InvalidateRect(h, nullptr, true);
      return old;
    }
    case PBM_GETPOS:
      return s ? s->pos : 0;
    case ui::WM_PAINT: {
      ui::PAINTSTRUCT ps;
      ui::HDC dc = ui::BeginPaint(h, &ps);
      ui::RECT r;
      ui::GetClientRect(h, &r);
      ui::FillRect(dc, r, ui::RGB(255, 255, 255));
      if (s) filetransfer::FillProgressShare(dc, r, s->pos, s->range);
      ui::EndPaint(h, &ps);
      return 0;
    }
    default:
      return ui::DefWindowProc(h, msg, wp, lp);
  }
}

void RegisterProgressClass() {
  static const bool done = [] {
    ui::WNDCLASS wc;
    wc.lpszClassName = kProgressClass;
    wc.lpfnWndProc = ProgressProc;
    ui::RegisterClass(wc);
    return true;
  }();
  (void)done;
}

struct DialogInit {
  FileTransfer* engine;
  PrintProgressWindow* window;
  const ui::ResourceTable* module;
};

ui::INT_PTR PrintProgressDlgProc(ui::HWND h, ui::UINT msg, ui::WPARAM wp, ui::LPARAM lp) {
  auto* engine = reinterpret_cast<FileTransfer*>(ui::GetWindowLongPtr(h, ui::GWLP_USERDATA));
  // Work handed over from another thread (the engine's timer or monitor), run here.
  if (filetransfer::RunHandedOverWork(msg, lp)) return 1;
  switch (msg) {
    case ui::WM_INITDIALOG: {
      const auto* init = reinterpret_cast<const DialogInit*>(lp);
      ui::SetWindowLongPtr(h, ui::GWLP_USERDATA, reinterpret_cast<intptr_t>(init->engine));
      init->window->Attach(h, init->engine);
      if (init->module)
        if (ui::HICON icon = ui::LoadIconResource(kPrintProgressIcon, *init->module))
          ui::SendMessage(h, ui::WM_SETICON, ui::ICON_SMALL, reinterpret_cast<ui::LPARAM>(icon));
      ui::SetForegroundWindow(h);
      ui::RECT r;
      ui::GetWindowRect(h, &r);
      const int x = ui::GetSystemMetrics(ui::SM_CXSCREEN) / 2 - r.Width() / 2;
      const int y = ui::GetSystemMetrics(ui::SM_CYSCREEN) / 2 - r.Height() / 2 - 30;
      ui::SetWindowPos(h, nullptr, x, y, 0, 0, ui::SWP_NOSIZE | ui::SWP_NOZORDER);
      ui::SetTimer(h, kPrintRequestTimer, 1000, nullptr);
      return 1;
    }
    case ui::WM_PAINT: {
      ui::PAINTSTRUCT ps;
      ui::HDC dc = ui::BeginPaint(h, &ps);
      ui::FillRect(dc, ui::RECT{0, 0, 1024, 1024}, kPrintProgressColour);
      ui::EndPaint(h, &ps);
      return 1;
    }
    case ui::WM_CTLCOLORBTN:
    case ui::WM_CTLCOLORDLG:
    case ui::WM_CTLCOLORSTATIC: {
      // The label and the window in the dialog's light blue, text background included.
      static const ui::HBRUSH brush = ui::CreateSolidBrush(kPrintProgressColour);
      if (wp) ui::SetBkColor(reinterpret_cast<ui::HDC>(wp), kPrintProgressColour);
      return reinterpret_cast<ui::INT_PTR>(brush);
    }
    case ui::WM_TIMER:
      if (wp == kPrintRequestTimer && engine) {
        engine->RequestPrintJob();
        ui::KillTimer(h, kPrintRequestTimer);
      }
      return 1;
    case ui::WM_CLOSE:
      ui::EndDialog(h, 0);
      return 1;
    default:
      return 0;  // commands are ignored: the Cancel button stays hidden
  }
}

}  // namespace

void PrintProgressWindow::Refresh() {
  ui::HWND h = hwnd();
  if (!h || !engine()) return;
  const auto& p = engine()->panes();
  ui::SendDlgItemMessage(h, kCtlProgress, PBM_SETRANGE32, 0, p.progress_range);
  ui::SendDlgItemMessage(h, kCtlProgress, PBM_SETPOS, static_cast<ui::WPARAM>(p.progress_pos), 0);
  ui::InvalidateRect(h, nullptr, false);
}

ui::DialogTemplate PrintProgressTemplate() {
  ui::DialogTemplate t;
  t.style = ui::DS_MODALFRAME | ui::DS_SETFONT | ui::WS_POPUP | ui::WS_CAPTION | ui::WS_SYSMENU | ui::WS_VISIBLE;
  t.cx = 220;
  t.cy = 60;
  t.title = "Print Progress";
  t.font_face = "MS Sans Serif";
  t.point_size = 8;
  ui::DialogItemTemplate label;
  label.class_ordinal = 0x82;
  label.style = ui::SS_LEFT | ui::WS_VISIBLE;
  label.x = 10, label.y = 10, label.cx = 200, label.cy = 10;
  label.id = static_cast<uint32_t>(-1);
  label.text = "Print Tranfer Progress: ";
  ui::DialogItemTemplate bar;
  bar.window_class = kProgressClass;
  bar.style = ui::WS_VISIBLE | ui::WS_BORDER;
  bar.x = 10, bar.y = 24, bar.cx = 200, bar.cy = 12;
  bar.id = kCtlProgress;
  ui::DialogItemTemplate cancel;
  cancel.class_ordinal = 0x80;
  cancel.style = ui::BS_PUSHBUTTON;  // hidden
  cancel.x = 85, cancel.y = 42, cancel.cx = 50, cancel.cy = 14;
  cancel.id = 1038;
  cancel.text = "Cancel";
  t.items = {label, bar, cancel};
  return t;
}

ui::INT_PTR ShowPrintProgressDialog(FileTransfer& engine, PrintProgressWindow& window, const ui::ResourceTable* module) {
  RegisterProgressClass();
  DialogInit init{&engine, &window, module};
  const ui::INT_PTR r = ui::DialogBoxIndirectParam(nullptr, PrintProgressTemplate(), nullptr, PrintProgressDlgProc,
                                                   reinterpret_cast<ui::LPARAM>(&init));
  window.Attach(nullptr, nullptr);
  return r;
}

}  // namespace viewer
