#include "viewer/commands/connecting_gif_overlay.h"

#include <algorithm>

#include "base/logger.h"
#include "platform/ui/gdi.h"
#include "platform/ui/ui.h"

namespace viewer {
namespace {

// A hide asked for from another thread, carried out by the overlay's own thread.
constexpr ui::UINT kHideMessage = ui::WM_APP + 0x220;

}  // namespace

ConnectingGifOverlay::ConnectingGifOverlay() : player_(std::make_unique<ui::AnimatedGif>()) {}

ConnectingGifOverlay::~ConnectingGifOverlay() = default;

ui::DialogTemplate ConnectingGifOverlay::Template() {
  ui::DialogTemplate t;
  // Owned, borderless and never activated: the window under it keeps the keyboard.
  t.style = ui::WS_POPUP | ui::DS_SETFONT;
  t.ex_style = ui::WS_EX_NOACTIVATE | ui::WS_EX_TOOLWINDOW;
  t.cx = 120, t.cy = 120;
  ui::DialogItemTemplate art;
  art.class_ordinal = 0x82;
  art.style = ui::SS_OWNERDRAW | ui::WS_VISIBLE;
  art.cx = 120, art.cy = 120;
  art.id = kStaticId;
  t.items = {art};
  return t;
}

bool ConnectingGifOverlay::Place(int left, int top, int W, int H, int w, int h, Placement* out) {
  if (w <= 0 || h <= 0) return false;
  const float s = std::min({static_cast<float>(W) / static_cast<float>(w), static_cast<float>(H) / static_cast<float>(h), 1.0f});
  out->cx = static_cast<int>(s * static_cast<float>(w));
  out->cy = static_cast<int>(s * static_cast<float>(h));
  out->x = static_cast<int>(static_cast<float>(left) + static_cast<float>(W - out->cx) / 2.0f);
  out->y = static_cast<int>(static_cast<float>(top) + static_cast<float>(H - out->cy) / 2.0f);
  return true;
}

void ConnectingGifOverlay::ShowConnectingGif(const ui::ResourceTable* instance, ui::HWND parent, bool use_alternative) {
  if (dialog_.load()) HideOnOwnThread(dialog_.load());
  instance_ = instance;
  parent_ = parent;
  const uint32_t id = use_alternative ? kAlternativeGif : kConnectingGif;
  player_ = std::make_unique<ui::AnimatedGif>();
  if (instance && player_->LoadFromResource(id, "GIF", *instance)) {
    base::WriteLog(1, "CONNECTING : gif file loadded successfully.");
  } else {
    base::WriteLog(1, "CONNECTING : failed to laod gif file.");
  }
  CreateConnectingDialog();
}

void ConnectingGifOverlay::CreateConnectingDialog() {
  ui::HWND h = ui::CreateDialogIndirectParam(const_cast<ui::ResourceTable*>(instance_), Template(), parent_, ConnectingGifProc, reinterpret_cast<ui::LPARAM>(this));
  if (!h) {
    base::WriteLog(1, "CONNECTING : overlay window not created");
    return;
  }
  dialog_.store(h);
  PositionConnectingGif();
  ui::ShowWindow(h, ui::SW_SHOWNA);
}

void ConnectingGifOverlay::HideConnectingGif() {
  ui::HWND h = dialog_.load();
  if (!h) return;
  if (ui::GetWindowThreadProcessId(h) != ui::GetCurrentThreadId()) {
    ui::PostMessage(h, kHideMessage, 0, 0);
    return;
  }
  HideOnOwnThread(h);
}

void ConnectingGifOverlay::HideOnOwnThread(ui::HWND expected) {
  // Only the window this request was meant for: a later Show may have replaced it.
  ui::HWND h = expected;
  if (!dialog_.compare_exchange_strong(h, nullptr)) return;
  ui::ShowWindow(h, ui::SW_HIDE);
  if (timer_) ui::KillTimer(h, timer_);
  timer_ = 0;
  ui::DestroyWindow(h);
}

void ConnectingGifOverlay::PositionConnectingGif() {
  ui::HWND h = dialog_.load();
  if (!h || !parent_) return;
  ui::RECT c{};
  ui::GetClientRect(parent_, &c);
  ui::POINT origin{0, 0};
  ui::ClientToScreen(parent_, &origin);
  const ui::AnimatedGif::Size size = player_->GetImageSize();
  Placement p;
  if (!Place(origin.x, origin.y, c.Width(), c.Height(), size.width, size.height, &p)) return;
  ui::SetWindowPos(h, ui::HWND_NOTOPMOST, p.x, p.y, p.cx, p.cy, ui::SWP_NOACTIVATE);
  if (ui::HWND art = ui::GetDlgItem(h, kStaticId)) ui::MoveWindow(art, 0, 0, p.cx, p.cy, true);
}

ui::INT_PTR ConnectingGifOverlay::ConnectingGifProc(ui::HWND h, ui::UINT msg, ui::WPARAM wp, ui::LPARAM lp) {
  if (msg == ui::WM_INITDIALOG) {
    ui::SetWindowLongPtr(h, ui::GWLP_USERDATA, lp);
    auto* self = reinterpret_cast<ConnectingGifOverlay*>(lp);
    ui::RECT c{};
    ui::GetClientRect(h, &c);
    self->player_->SetCanvasSize(c.Width(), c.Height());
    self->player_->RenderFrame();
    // Hundredths of a second in the file; every frame is shown for the first frame's interval.
    const uint32_t delay = self->player_->GetFrameDelay(0);
    self->interval_ms_ = delay ? delay * 10 : kDefaultDelayMs;
    self->timer_ = ui::SetTimer(h, kTimerId, self->interval_ms_, nullptr);
    return 0;
  }
  auto* self = reinterpret_cast<ConnectingGifOverlay*>(ui::GetWindowLongPtr(h, ui::GWLP_USERDATA));
  if (!self) return 0;
  switch (msg) {
    case kHideMessage:
      self->HideOnOwnThread(h);
      return 1;
    case ui::WM_TIMER:
      if (wp != kTimerId) return 0;
      self->player_->NextFrame();
      if (ui::HWND art = ui::GetDlgItem(h, kStaticId)) ui::InvalidateRect(art, nullptr, false);
      return 1;
    case ui::WM_SIZE:
      self->player_->SetCanvasSize(ui::LOWORD(static_cast<ui::DWORD>(lp)), ui::HIWORD(static_cast<ui::DWORD>(lp)));
      self->player_->RenderFrame();
      return 1;
    case ui::WM_PAINT: {
      ui::PAINTSTRUCT ps;
      ui::HDC dc = ui::BeginPaint(h, &ps);
      ui::RECT c{};
      ui::GetClientRect(h, &c);
      ui::FillRect(dc, c, ui::RGB(255, 255, 255));
      ui::EndPaint(h, &ps);
      return 1;
    }
    case ui::WM_DRAWITEM: {
      const auto* dis = reinterpret_cast<const ui::DRAWITEMSTRUCT*>(lp);
      if (dis && dis->CtlID == kStaticId && dis->CtlType == ui::ODT_STATIC && (dis->itemAction & ui::ODA_DRAWENTIRE)) self->player_->DrawTo(dis->hDC);
      return 1;
    }
    case ui::WM_COMMAND:
      if (ui::LOWORD(wp) == ui::IDOK || ui::LOWORD(wp) == ui::IDCANCEL) {
        ui::EndDialog(h, ui::LOWORD(wp));
        return 1;
      }
      return 0;
    default:
      return 0;
  }
}

}  // namespace viewer
