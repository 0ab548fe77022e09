#include "viewer/windows/multi_monitor_notice.h"

#include <cstdio>

#include "base/ini.h"
#include "base/logger.h"
#include "platform/ui/dialog.h"
#include "platform/ui/gdi.h"
#include "platform/ui/ui.h"

namespace viewer {
namespace {

using namespace ui;

constexpr char kEnglishNotice[] =
    "The remote computer has %d monitors. To access one or multiple screens, \nchoose the required option from 'View' "
    "menu on the application bar.\nAlternatively, click 'Switch Monitor' on the application bar.";
constexpr size_t kNoticeBuffer = 512;
// The window colour: what the class erases with, and the face of the texts and the check box on it.
constexpr COLORREF kWindowColour = RGB(255, 255, 255);
constexpr COLORREF kTextColour = RGB(80, 80, 80);

bool OneCountOnly(const std::string& text) {
  int counts = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    if (i + 1 < text.size() && text[i + 1] == '%') {
      ++i;
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == 'd') {
      ++counts;
      ++i;
      continue;
    }
    return false;
  }
  return counts == 1;
}

}  // namespace

std::string FormatMultiMonitorNotice(const std::string& language_text, int monitor_count) {
  const std::string& format = OneCountOnly(language_text) ? language_text : std::string(kEnglishNotice);
  char out[kNoticeBuffer];
  // The format was checked above to hold exactly one %d.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  std::snprintf(out, sizeof out, format.c_str(), monitor_count);
#pragma GCC diagnostic pop
  return out;
}

bool MultiMonitorNotice::Wanted(int monitor_count, const std::string& settings_path) {
  return monitor_count > 1 && base::ReadIniString(settings_path, "General Settings", "MonitorMsg", "", 16) != "0";
}

bool MultiMonitorNotice::Show(HWND owner, HWND frame, const std::string& host_desc, const std::string& body) {
  if (!owner) return false;
  std::lock_guard<std::mutex> lock(mu_);
  if (thread_.joinable()) {
    if (window_.load()) return false;
    thread_.join();
  }
  shows_.fetch_add(1);
  thread_ = std::thread([this, owner, frame, host_desc, body] { Run(owner, frame, host_desc, body); });
  return true;
}

void MultiMonitorNotice::Stop() {
  std::lock_guard<std::mutex> lock(mu_);
  if (!thread_.joinable()) return;
  if (HWND h = window_.load()) PostMessage(h, WM_CLOSE, 0, 0);
  thread_.join();
}

LRESULT MultiMonitorNotice::Proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  auto* self = reinterpret_cast<MultiMonitorNotice*>(GetWindowLongPtr(h, GWLP_USERDATA));
  switch (msg) {
    case WM_COMMAND:
      if (!self) return 0;
      if (LOWORD(wp) == IDOK) {
        self->dont_show_again_.store(IsDlgButtonChecked(h, kNoticeCheckBox) == BST_CHECKED);
        DestroyWindow(h);
      } else if (LOWORD(wp) == kNoticeClose) {
        DestroyWindow(h);
      }
      return 0;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
      // Push buttons draw their own face; the texts and the check box lie on the window colour.
      if (msg == WM_CTLCOLORBTN && reinterpret_cast<HWND>(lp) != GetDlgItem(h, kNoticeCheckBox)) return 0;
      SetTextColor(reinterpret_cast<HDC>(wp), kTextColour);
      SetBkMode(reinterpret_cast<HDC>(wp), TRANSPARENT);
      return reinterpret_cast<LRESULT>(CreateSolidBrush(kWindowColour));
    case WM_LBUTTONDOWN:
      // The popup has no caption: any free spot drags it.
      SendMessage(h, WM_NCLBUTTONDOWN, static_cast<WPARAM>(HTCAPTION), lp);
      return 0;
    case WM_CLOSE:
      DestroyWindow(h);
      return 0;
    case WM_DESTROY:
      if (self) self->window_.store(nullptr);
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProc(h, msg, wp, lp);
  }
}

void MultiMonitorNotice::Run(HWND owner, HWND frame, std::string title, std::string body) {
  RegisterDialogClasses();
  static const bool registered = [] {
    WNDCLASS wc;
    wc.lpszClassName = kMultiMonitorPopupClass;
    wc.lpfnWndProc = &MultiMonitorNotice::Proc;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    // Without a background the gaps between the controls were never painted and showed black.
    wc.hasBackground = true;
    wc.background = kWindowColour;
    return RegisterClass(wc);
  }();
  (void)registered;
  HWND h = CreateWindowEx(WS_EX_TOPMOST | WS_EX_DLGMODALFRAME, kMultiMonitorPopupClass, "", WS_POPUP | WS_BORDER, 0, 0,
                          kNoticeWidth, kNoticeHeight, owner, nullptr, nullptr);
  if (!h) {
    base::WriteLog(1, "MONITOR : the multi-monitor notice could not be created");
    return;
  }
  SetWindowLongPtr(h, GWLP_USERDATA, reinterpret_cast<intptr_t>(this));
  CreateWindowEx(0, "STATIC", title, WS_CHILD | WS_VISIBLE, 15, 10, 540, 25, h, nullptr, nullptr);
  CreateWindowEx(0, "BUTTON", "\u2715", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 595, 7, 32, 28, h,
                 reinterpret_cast<HMENU>(static_cast<uintptr_t>(kNoticeClose)), nullptr);
  CreateWindowEx(0, "STATIC", body, WS_CHILD | WS_VISIBLE, 25, 65, 615, 180, h, nullptr, nullptr);
  CreateWindowEx(0, "BUTTON", "Don't show this message again.", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, 25, 240, 400, 25,
                 h, reinterpret_cast<HMENU>(static_cast<uintptr_t>(kNoticeCheckBox)), nullptr);
  CreateWindowEx(0, "BUTTON", "OK", WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON, 500, 240, 90, 32, h,
                 reinterpret_cast<HMENU>(static_cast<uintptr_t>(IDOK)), nullptr);
  RECT f{0, 0, 0, 0};
  if (frame) GetWindowRect(frame, &f);
  const int x = f.left + (f.Width() - kNoticeWidth) / 2, y = f.top + (f.Height() - kNoticeHeight) / 2;
  SetWindowPos(h, HWND_TOPMOST, x, y, kNoticeWidth, kNoticeHeight, SWP_SHOWWINDOW);
  window_.store(h);
  MSG m;
  while (GetMessage(&m, nullptr, 0, 0) > 0) {
    if (!IsDialogMessage(h, &m)) {
      TranslateMessage(&m);
      DispatchMessage(&m);
    }
  }
  if (IsWindow(h)) DestroyWindow(h);
  window_.store(nullptr);
}

}  // namespace viewer
