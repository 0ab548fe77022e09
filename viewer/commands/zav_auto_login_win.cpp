#include "viewer/commands/zav_auto_login_win.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

#include "base/logger.h"
#include "platform/ui/gdi.h"
#include "platform/ui/image_resources.h"
#include "platform/ui/ui.h"

namespace viewer {
namespace {

constexpr int kWidth = 600, kHeight = 70;
constexpr char kButtonClass[] = "ZAVAutoLoginButton";
constexpr char kBannerText[] = "Auto-login is enabled. Proceed without entering a password.";
constexpr ui::COLORREF kLoginBlue = ui::RGB(0, 122, 255);
constexpr ui::COLORREF kIconCircle = ui::RGB(220, 230, 250);
constexpr int kOsWindows = 1, kOsMac = 2, kOsLinux = 6;
// The button a press started on: a release counts as a click only on the same button. The banner
// runs on one thread, so one per thread.
thread_local ui::HWND pressed_button_ = nullptr;

// Fills the rounded rectangle `r` (corner ellipse `corner` wide) with an opaque colour, edges blended.
void FillRounded(ui::Surface& s, const ui::RECT& r, int corner, ui::COLORREF color) {
  const double radius = corner / 2.0;
  const uint8_t c[3] = {ui::GetBValue(color), ui::GetGValue(color), ui::GetRValue(color)};
  const ui::RECT area = ui::ClipToSurface(s, r);
  for (int y = area.top; y < area.bottom; ++y) {
    uint8_t* row = s.Row(y);
    for (int x = area.left; x < area.right; ++x) {
      // Distance outside the corner circle, for pixels in a corner square.
      const double px = x + 0.5, py = y + 0.5;
      const double cx = std::clamp(px, r.left + radius, r.right - radius);
      const double cy = std::clamp(py, r.top + radius, r.bottom - radius);
      const double out = std::hypot(px - cx, py - cy) - radius + 0.5;
      const double cover = std::clamp(1.0 - out, 0.0, 1.0);
      if (cover <= 0) continue;
      uint8_t* p = row + x * 4;
      for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>(std::lround(c[k] * cover + p[k] * (1 - cover)));
      p[3] = 255;
    }
  }
}

}  // namespace

bool HostTakesAutoLogin(int32_t host_os, int32_t host_version) {
  return (host_os == kOsWindows && host_version > 7644) || host_os == kOsMac || host_os == kOsLinux;
}

ZAVAutoLoginWin::ZAVAutoLoginWin(std::function<void(uint8_t)> send_one_byte, int32_t host_version, int32_t host_os,
                                 int32_t host_win_major, int32_t host_win_minor, const ui::ResourceTable& images)
    : send_one_byte_(std::move(send_one_byte)),
      host_version_(host_version),
      host_os_(host_os),
      host_win_major_(host_win_major),
      host_win_minor_(host_win_minor),
      images_(images) {}

void ZAVAutoLoginWin::SetHostUsername(const std::string& name) {
  std::lock_guard<std::mutex> lock(name_mu_);
  user_name_ = name;
  base::WriteLog(1, "ZAV: ZAVAutoLoginWin::SetHostUsername m_str_username = %s", name.c_str());
}

void ZAVAutoLoginWin::IntializeChat(void* instance, ui::HWND owner, const std::string& user_name) {
  using namespace ui;
  SetHostUsername(user_name);
  owner_.store(owner);
  base::WriteLog(1, "ZAV : ZAVAutoLoginWin::IntializeChat Enters");
  if (running_.load()) {
    base::WriteLog(1, "ZAV: ZAVAutoLoginWin::IntializeChat m_is_win_auto_login_running");
    if (HWND w = window_.load()) ShowWindow(w, SW_RESTORE);
    return;  // the thread that opened the banner serves it
  }
  opens_.fetch_add(1);
  running_.store(true);
  instance_ = instance;
  base::WriteLog(1, "ZAV: ZAVAutoLoginWin::IntializeChat CreateDialogParamA");
  if (window_.load()) {
    base::WriteLog(1, "ZAV: ZAVAutoLoginWin::IntializeChat m_ZAVAutoLoginWinWnd Not null");
    ShowAutoLoginWin();
    return;
  }
  WNDCLASS wc;
  wc.lpfnWndProc = Proc;
  wc.hasBackground = true;
  wc.background = RGB(255, 255, 255);
  wc.lpszClassName = kAutoLoginWindowClass;
  RegisterClass(wc);
  WNDCLASS bc;
  bc.lpfnWndProc = ButtonProc;
  bc.lpszClassName = kButtonClass;
  RegisterClass(bc);
  HWND w = CreateWindowEx(WS_EX_LAYERED, kAutoLoginWindowClass, "", WS_POPUP | WS_VISIBLE, 300, 200, kWidth, kHeight,
                          owner, nullptr, this);
  if (!w) {
    base::WriteLog(1, "ZAV: ZAVAutoLoginWin::IntializeChat banner window not created");
    return;
  }
  SetWindowLongPtr(w, GWLP_USERDATA, reinterpret_cast<intptr_t>(this));
  const Region corners = Region::RoundRect(0, 0, kWidth, kHeight, 20, 20);
  SetWindowRgn(w, &corners, true);
  // The key is named but only the alpha mode is asked for: the banner's white stays opaque.
  SetLayeredWindowAttributes(w, RGB(255, 255, 255), 255, LWA_ALPHA);
  for (auto [id, x, y, cx, cy, text] : {std::tuple{kAutoLoginLoginButton, 480, 25, 75, 28, "Login"},
                                        std::tuple{kAutoLoginCloseButton, 575, 12, 16, 16, ""}}) {
    HWND b = CreateWindowEx(0, kButtonClass, text, WS_CHILD | WS_VISIBLE, x, y, cx, cy, w,
                            reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr);
    SetWindowLongPtr(b, GWLP_USERDATA, reinterpret_cast<intptr_t>(this));
  }
  window_.store(w);
  ShowAutoLoginWin();
  if (owner) SetFocus(owner);
  // A close posted before the window existed finds it now.
  if (!running_.load()) PostMessage(w, WM_CLOSE, 0, 0);

  MSG m;
  while (GetMessage(&m) > 0) {
    TranslateMessage(&m);
    DispatchMessage(&m);
  }
  window_.store(nullptr);
}

void ZAVAutoLoginWin::ShowAutoLoginWin() {
  using namespace ui;
  HWND w = window_.load();
  if (!running_.load() || !w) return;
  InvalidateRect(w, nullptr, true);
  // Centred across the owner's client area and inside it, 20 pixels above its bottom edge.
  int x = 300, y = 200;
  if (HWND owner = owner_.load()) {
    RECT client;
    if (GetClientRect(owner, &client)) {
      POINT origin{0, 0};
      ClientToScreen(owner, &origin);
      x = origin.x + client.Width() / 2 - kWidth / 2;
      y = origin.y + std::max(0, client.Height() - kHeight - 20);
    }
  }
  SetWindowPos(w, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW);
}

void ZAVAutoLoginWin::CloseAutoLoginWin() {
  running_.store(false);
  if (ui::HWND w = window_.load()) {
    base::WriteLog(1, "ZAV: ZAVAutoLoginWin:: CloseAutoLoginWin");
    ui::PostMessage(w, ui::WM_CLOSE, 0, 0);
  }
}

void ZAVAutoLoginWin::OnCommand(int id) {
  if (id == kAutoLoginLoginButton) {
    base::WriteLog(1, "ZAV: ZAVAutoLoginWin::Inside ID_LOGIN ");
    if (!HostTakesAutoLogin(host_os_, host_version_)) return;
    base::WriteLog(1, "ZAV: ZAVAutoLoginWin::ZAVAutoLoginWinDlgProc Login Clicked and sent 140 ");
    if (send_one_byte_) send_one_byte_(kMsgAutoLogin);
    CloseAutoLoginWin();
  } else if (id == kAutoLoginCloseButton) {
    base::WriteLog(1, "ZAV: ZAVAutoLoginWin::Inside ID_CLOSE ");
    CloseAutoLoginWin();
  }
}

void ZAVAutoLoginWin::Paint(ui::HWND hwnd) {
  using namespace ui;
  const Region corners = Region::RoundRect(0, 0, kWidth, kHeight, 10, 10);
  SetWindowRgn(hwnd, &corners, false);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  auto surface = GetDCSurface(dc);
  if (surface) {
    FillSurfaceRect(*surface, surface->Bounds(), RGB(255, 255, 255));
    FillRounded(*surface, RECT{22, 12, 67, 57}, 45, kIconCircle);
  }
  const int icon = host_os_ == kOsWindows ? 788 : host_os_ == kOsMac ? 789 : host_os_ == kOsLinux ? 790 : 0;
  if (icon) {
    if (auto png = LoadPngResource(icon, "PNG", images_)) DrawImageAlpha(dc, 32, 22, 25, 25, *png);
  }
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(0, 0, 0));
  SelectFont(dc, Font{"Segoe UI", 18, 400});
  std::string name;
  {
    std::lock_guard<std::mutex> lock(name_mu_);
    name = user_name_;
  }
  RECT name_rect{80, 17, 500, 35};
  DrawText(dc, name, &name_rect, DT_LEFT | DT_SINGLELINE);
  RECT text_rect{80, 35, 500, 53};
  DrawText(dc, kBannerText, &text_rect, DT_LEFT | DT_WORDBREAK);
  EndPaint(hwnd, &ps);
}

void ZAVAutoLoginWin::PaintButton(ui::HWND button) {
  using namespace ui;
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(button, &ps);
  RECT r;
  GetClientRect(button, &r);
  auto surface = GetDCSurface(dc);
  if (GetDlgCtrlID(button) == kAutoLoginLoginButton) {
    if (surface) {
      FillSurfaceRect(*surface, r, RGB(255, 255, 255));
      FillRounded(*surface, r, 8, kLoginBlue);
    }
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(255, 255, 255));
    SelectFont(dc, Font{"Arial", 16, 700});
    DrawText(dc, "Login", &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  } else {
    FillRect(dc, r, RGB(255, 255, 255));
    if (auto png = LoadPngResource(787, "PNG", images_)) DrawImageAlpha(dc, 0, 0, 16, 16, *png);
  }
  EndPaint(button, &ps);
}

ui::LRESULT ZAVAutoLoginWin::ButtonProc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam) {
  using namespace ui;
  auto* self = reinterpret_cast<ZAVAutoLoginWin*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
  switch (msg) {
    case WM_PAINT:
      if (self) {
        self->PaintButton(hwnd);
        return 0;
      }
      break;
    case WM_LBUTTONDOWN:
      pressed_button_ = hwnd;
      return 0;
    case WM_LBUTTONUP: {
      const bool pressed_here = std::exchange(pressed_button_, nullptr) == hwnd;
      RECT r;
      GetClientRect(hwnd, &r);
      const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
      if (pressed_here && x >= 0 && y >= 0 && x < r.right && y < r.bottom) {
        PostMessage(GetParent(hwnd), WM_COMMAND, static_cast<WPARAM>(GetDlgCtrlID(hwnd)), 0);
      }
      return 0;
    }
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

ui::LRESULT ZAVAutoLoginWin::Proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam) {
  using namespace ui;
  auto* self = reinterpret_cast<ZAVAutoLoginWin*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
  switch (msg) {
    case WM_PAINT:
      if (self) {
        self->Paint(hwnd);
        return 0;
      }
      break;
    case WM_COMMAND:
      if (self) self->OnCommand(LOWORD(wParam));
      return 0;
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

}  // namespace viewer
