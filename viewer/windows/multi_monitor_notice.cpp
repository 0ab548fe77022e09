#include "viewer/windows/multi_monitor_notice.h"

#include <algorithm>
#include <cstdio>

#include "base/ini.h"
#include "base/logger.h"
#include "platform/ui/dialog.h"
#include "platform/ui/gdi.h"
#include "platform/ui/region.h"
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
constexpr COLORREF kSeparatorColour = RGB(220, 220, 220);
constexpr COLORREF kCloseHotColour = RGB(232, 17, 35);
constexpr COLORREF kOkColour = RGB(0, 120, 215);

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

bool MultiMonitorNotice::Show(HWND owner, HWND frame, const std::string& host_desc, const std::string& body,
                              const std::string& check_text) {
  if (!owner) return false;
  std::lock_guard<std::mutex> lock(mu_);
  if (thread_.joinable()) {
    if (window_.load()) return false;
    thread_.join();
  }
  shows_.fetch_add(1);
  title_ = host_desc;
  body_ = body;
  check_text_ = check_text.empty() ? std::string(kDontShowAgainText) : check_text;
  stop_requested_.store(false);
  thread_ = std::thread([this, owner, frame] { Run(owner, frame); });
  return true;
}

void MultiMonitorNotice::Stop() {
  std::lock_guard<std::mutex> lock(mu_);
  if (!thread_.joinable()) return;
  stop_requested_.store(true);
  if (HWND h = window_.load()) PostMessage(h, WM_CLOSE, 0, 0);
  thread_.join();
}

LRESULT MultiMonitorNotice::Proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  auto* self = reinterpret_cast<MultiMonitorNotice*>(GetWindowLongPtr(h, GWLP_USERDATA));
  switch (msg) {
    case WM_CREATE: {
      self = static_cast<MultiMonitorNotice*>(reinterpret_cast<CREATESTRUCT*>(lp)->lpCreateParams);
      SetWindowLongPtr(h, GWLP_USERDATA, reinterpret_cast<intptr_t>(self));
      if (self) self->Layout(h);
      return 0;
    }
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
    case WM_CTLCOLORBTN: {
      // Push buttons draw themselves; the check box lies on the window colour as the texts do.
      const HWND control = reinterpret_cast<HWND>(lp);
      if (msg == WM_CTLCOLORBTN && control != GetDlgItem(h, kNoticeCheckBox)) return 0;
      const auto dc = reinterpret_cast<HDC>(wp);
      if (self) {
        if (const auto band = self->bands_.find(control); band != self->bands_.end()) {
          SetBkColor(dc, kSeparatorColour);
          return reinterpret_cast<LRESULT>(CreateSolidBrush(band->second));
        }
      }
      SetTextColor(dc, kTextColour);
      SetBkMode(dc, TRANSPARENT);
      return reinterpret_cast<LRESULT>(CreateSolidBrush(kWindowColour));
    }
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lp);
      if (!item || !self) return 0;
      if (item->CtlID == static_cast<UINT>(kNoticeClose)) {
        DrawCloseButton(*item, self->fonts_.title);
        return 1;
      }
      if (item->CtlID == static_cast<UINT>(IDOK)) {
        DrawOkButton(*item, self->fonts_.small);
        return 1;
      }
      return 0;
    }
    case WM_LBUTTONDOWN:
      // The popup has no caption: any free spot drags it.
      SendMessage(h, WM_NCLBUTTONDOWN, static_cast<WPARAM>(HTCAPTION), lp);
      return 0;
    case WM_CLOSE:
      DestroyWindow(h);
      return 0;
    case WM_DESTROY:
      if (self) {
        self->bands_.clear();
        self->window_.store(nullptr);
      }
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProc(h, msg, wp, lp);
  }
}

void MultiMonitorNotice::Layout(HWND h) {
  auto make = [h](const char* cls, const std::string& text, DWORD style, int x, int y, int w, int ht, int id) {
    return CreateWindowEx(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, ht, h,
                          reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)), nullptr);
  };
  HWND band = make("STATIC", "", 0, 0, 0, 640, 45, 0);
  bands_[band] = kWindowColour;
  HWND title = make("STATIC", title_, SS_ENDELLIPSIS, 15, 10, 540, 25, 0);
  SetControlFont(title, fonts_.title);
  HWND close = make("BUTTON", "\u2715", BS_OWNERDRAW, 595, 7, 32, 28, kNoticeClose);
  SetControlFont(close, fonts_.title);
  bands_[make("STATIC", "", 0, 0, 44, 635, 1, 0)] = kSeparatorColour;
  // The body wraps inside the popup with the margin it has on the left: 615 wide it would end past the
  // popup's edge, and in the fonts here (wider than the product's) its long lines were cut there.
  RECT client{};
  GetClientRect(h, &client);
  HWND body = make("STATIC", body_, 0, 25, 65, std::min(615, static_cast<int>(client.right) - 2 * 25), 180, 0);
  SetControlFont(body, fonts_.body);
  bands_[make("STATIC", "", 0, 0, 220, 635, 1, 0)] = kSeparatorColour;
  HWND check = make("BUTTON", check_text_, BS_AUTOCHECKBOX, 25, 240, 400, 25, kNoticeCheckBox);
  SetControlFont(check, fonts_.small);
  HWND ok = make("BUTTON", "OK", BS_OWNERDRAW, 500, 240, 90, 32, IDOK);
  SetControlFont(ok, fonts_.small);
}

void MultiMonitorNotice::DrawCloseButton(const DRAWITEMSTRUCT& item, const Font& font) {
  POINT cursor{};
  RECT on_screen{};
  GetCursorPos(&cursor);
  GetWindowRect(item.hwndItem, &on_screen);
  const bool hot = cursor.x >= on_screen.left && cursor.x < on_screen.right && cursor.y >= on_screen.top &&
                   cursor.y < on_screen.bottom;
  FillRect(item.hDC, item.rcItem, hot ? kCloseHotColour : kWindowColour);
  SetTextColor(item.hDC, hot ? RGB(255, 255, 255) : kTextColour);
  SetBkMode(item.hDC, TRANSPARENT);
  SelectFont(item.hDC, font);
  RECT text = item.rcItem;
  DrawText(item.hDC, "\u2715", &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

void MultiMonitorNotice::DrawOkButton(const DRAWITEMSTRUCT& item, const Font& font) {
  const RECT& r = item.rcItem;
  const Region rounded = Region::RoundRect(r.left, r.top, r.right, r.bottom, 10, 10);
  for (const RECT& part : rounded.rects()) FillRect(item.hDC, part, kOkColour);
  SetTextColor(item.hDC, RGB(255, 255, 255));
  SetBkMode(item.hDC, TRANSPARENT);
  SelectFont(item.hDC, font);
  RECT text = r;
  DrawText(item.hDC, "OK", &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

void MultiMonitorNotice::Run(HWND owner, HWND frame) {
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
                          kNoticeWidth, kNoticeHeight, owner, nullptr, this);
  if (!h) {
    base::WriteLog(1, "MONITOR : the multi-monitor notice could not be created");
    return;
  }
  RECT f{0, 0, 0, 0};
  if (frame) GetWindowRect(frame, &f);
  const int x = f.left + (f.Width() - kNoticeWidth) / 2, y = f.top + (f.Height() - kNoticeHeight) / 2;
  SetWindowPos(h, HWND_TOPMOST, x, y, kNoticeWidth, kNoticeHeight, SWP_SHOWWINDOW);
  ShowWindow(h, SW_SHOW);
  UpdateWindow(h);
  window_.store(h);
  if (stop_requested_.load()) DestroyWindow(h);
  MSG m;
  while (IsWindow(h) && GetMessage(&m, nullptr, 0, 0) > 0) {
    if (!IsDialogMessage(h, &m)) {
      TranslateMessage(&m);
      DispatchMessage(&m);
    }
  }
  if (IsWindow(h)) DestroyWindow(h);
  window_.store(nullptr);
}

}  // namespace viewer
