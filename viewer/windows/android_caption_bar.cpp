#include "viewer/windows/android_caption_bar.h"

#include <memory>

#include "base/logger.h"
#include "platform/ui/gdi.h"
#include "platform/ui/image_resources.h"
#include "platform/ui/menu.h"
#include "platform/ui/tooltip.h"
#include "platform/ui/ui.h"

namespace viewer {

int CaptionBarHeight(int widest_mode_width, int tallest_mode_height) {
  return widest_mode_width > 1920 || tallest_mode_height > 1080 ? 64 : 32;
}

CaptionBarLayout LayoutCaptionBar(int client_width, int height) {
  CaptionBarLayout l;
  l.height = height;
  l.gap = height == 64 ? 10 : 5;
  l.top = 0;
  // C++ division truncates toward zero, as the bar's placement expects on a narrow frame.
  l.left[0] = (client_width - kCaptionButtonCount * height - (kCaptionButtonCount - 1) * l.gap) / 2;
  for (int k = 1; k < kCaptionButtonCount; ++k) l.left[k] = l.left[k - 1] + height + l.gap;
  return l;
}

std::optional<CaptionButton> CaptionBarHit(const CaptionBarLayout& l, int x, int y) {
  if (y < l.top || y > l.top + l.height) return std::nullopt;
  for (int k = 0; k < kCaptionButtonCount; ++k) {
    if (x > l.left[k] && x < l.left[k] + l.height) return static_cast<CaptionButton>(k);
  }
  return std::nullopt;
}

bool NavigationKeysFire(bool view_only, int negotiated_os, int minor_version) {
  return !view_only && (negotiated_os != 4 || minor_version > 37);
}

std::optional<uint32_t> NavigationKeysym(CaptionButton button) {
  switch (button) {
    case CaptionButton::kBack: return 0xFF1B;
    case CaptionButton::kHome: return 400;
    case CaptionButton::kRecents: return 500;
    default: return std::nullopt;
  }
}

namespace {

constexpr int kCmdClose = 40001, kCmdConnectionInfo = 40019;
constexpr int kToolTipText[kCaptionButtonCount] = {126, 177, 127, 128, 191, 192, 193};

// Per button: normal / pressed / hover at height 32 and at 64, then the single picture of minor
// versions up to 37 at 32 and at 64 (0: the newer pictures).
struct PictureSet {
  uint32_t small[3], large[3], old_small, old_large;
};
constexpr PictureSet kPictures[kCaptionButtonCount] = {
    {{8763, 8768, 8773}, {8778, 8788, 8783}, 0, 0},           // Close
    {{8765, 8770, 8775}, {8780, 8790, 8785}, 0, 0},           // Connection Info
    {{8843, 8847, 8845}, {8842, 8842, 8842}, 8847, 8846},     // View
    {{8836, 8840, 8838}, {8837, 8837, 8837}, 8840, 8841},     // Utilities
    {{8764, 8769, 8774}, {8779, 8789, 8784}, 8791, 8792},     // Back
    {{8761, 8766, 8771}, {8776, 8786, 8781}, 8793, 8794},     // Home
    {{8762, 8767, 8772}, {8777, 8787, 8782}, 8795, 8796},     // Recents
};

void Stretch(ui::HDC dc, const ui::ResourceTable& pictures, uint32_t id, const ui::RECT& to) {
  std::unique_ptr<ui::Surface> picture = ui::LoadImageResource(id, kCaptionPictureType, pictures);
  if (!picture) {
    base::WriteLog(1, "ZAV : caption bar picture %u missing", id);
    return;
  }
  const int w = picture->width(), h = picture->height();
  ui::HDC src = ui::CreateSurfaceDC(std::shared_ptr<ui::Surface>(std::move(picture)));
  ui::StretchBlt(dc, to.left, to.top, to.Width(), to.Height(), src, 0, 0, w, h);
  ui::DeleteDC(src);
}

}  // namespace

uint32_t CaptionPictureId(CaptionButton button, int height, int minor_version, CaptionButtonLook look) {
  const PictureSet& p = kPictures[static_cast<int>(button)];
  if (minor_version <= 37 && p.old_small != 0) return height == 64 ? p.old_large : p.old_small;
  return (height == 64 ? p.large : p.small)[static_cast<int>(look)];
}

ui::HMENU BuildCaptionViewMenu(const CaptionMenuFacts& f, const std::function<std::string(int)>& text) {
  using ui::MF_CHECKED;
  using ui::MF_STRING;
  ui::HMENU m = ui::CreatePopupMenu();
  ui::AppendMenu(m, MF_STRING | (f.full_screen ? MF_CHECKED : 0), 40022, text(132));
  ui::AppendMenu(m, MF_STRING | MF_CHECKED, 40024, text(137));
  ui::AppendMenu(m, ui::MF_SEPARATOR, 0, "");
  ui::AppendMenu(m, MF_STRING | (f.view_only ? MF_CHECKED : 0), 602, text(140));
  ui::AppendMenu(m, ui::MF_SEPARATOR, 0, "");
  ui::AppendMenu(m, MF_STRING | (f.better_speed ? MF_CHECKED : 0), 40016, text(141));
  ui::AppendMenu(m, MF_STRING | (f.better_quality ? MF_CHECKED : 0), 40017, text(142));
  ui::AppendMenu(m, MF_STRING | (f.auto_quality ? MF_CHECKED : 0), 40099, text(143));
  return m;
}

ui::HMENU BuildCaptionUtilitiesMenu(const CaptionMenuFacts& f, const std::function<std::string(int)>& text) {
  using ui::MF_DISABLED;
  using ui::MF_STRING;
  ui::HMENU m = ui::CreatePopupMenu();
  if (f.android && f.host_version >= 145) ui::AppendMenu(m, MF_STRING, 40013, text(144));
  ui::AppendMenu(m, MF_STRING | (f.file_transfer_allowed && !f.view_only ? 0 : MF_DISABLED), 40012, text(130));
  ui::AppendMenu(m, MF_STRING | (f.recording_allowed ? 0 : MF_DISABLED), 40050, text(f.recording ? 102 : 178));
  // The API level is read as a number as far as it goes; text that is no number reads as 0.
  const int api_level = std::atoi(f.host_os_detail.c_str());
  if (f.android && f.host_version >= 119 && api_level >= 29)
    ui::AppendMenu(m, MF_STRING | (f.sound_menu_allowed ? 0 : MF_DISABLED), 40014, text(f.remote_sound_on ? 104 : 103));
  return m;
}

AndroidCaptionBar::AndroidCaptionBar(ICaptionBarHost& host, const ui::ResourceTable& pictures, int height)
    : host_(host), pictures_(pictures), height_(height), layout_(LayoutCaptionBar(0, height)) {}

AndroidCaptionBar::~AndroidCaptionBar() { DestroyToolTip(); }

void AndroidCaptionBar::Paint(ui::HDC dc, const ui::RECT& client) {
  Stretch(dc, pictures_, kCaptionBackgroundPicture, ui::RECT{client.left, client.top, client.right, client.top + height_});
  // The places of this paint are the hit zones of the mouse messages that follow.
  layout_ = LayoutCaptionBar(client.Width(), height_);
  const int minor = host_.MinorVersion();
  for (int k = 0; k < kCaptionButtonCount; ++k) {
    const ButtonState& b = buttons_[k];
    const CaptionButtonLook look = b.pressed ? CaptionButtonLook::kPressed
                                   : b.hover ? CaptionButtonLook::kHover
                                             : CaptionButtonLook::kNormal;
    const int left = layout_.left[k];
    Stretch(dc, pictures_, CaptionPictureId(static_cast<CaptionButton>(k), height_, minor, look),
            ui::RECT{left, layout_.top, left + height_, layout_.top + height_});
  }
}

// The leave tests take the square as a rectangle: left and top inside, right and bottom outside.
bool AndroidCaptionBar::Contains(int k, int x, int y) const {
  const int left = layout_.left[k];
  return x >= left && x < left + height_ && y >= layout_.top && y < layout_.top + height_;
}

void AndroidCaptionBar::InvalidateButton(ui::HWND frame, int k) {
  const ui::RECT r{layout_.left[k], layout_.top, layout_.left[k] + height_, layout_.top + height_};
  ui::InvalidateRect(frame, &r, false);
}

void AndroidCaptionBar::DestroyToolTip() {
  if (!tooltip_) return;
  ui::ShowWindow(tooltip_, ui::SW_HIDE);
  ui::DestroyWindow(tooltip_);
  tooltip_ = nullptr;
}

void AndroidCaptionBar::ShowToolTip(ui::HWND frame, const std::string& text) {
  DestroyToolTip();
  tooltip_ = ui::CreateToolTipWindow(frame, ui::TTS_ALWAYSTIP);
  if (!tooltip_) return;
  ui::TOOLINFO ti;
  ti.hwnd = frame;
  ti.uId = reinterpret_cast<ui::UINT_PTR>(frame);
  ti.text = text;
  ui::SendMessage(tooltip_, ui::TTM_ADDTOOL, 0, reinterpret_cast<ui::LPARAM>(&ti));
}

bool AndroidCaptionBar::KeysAllowed() {
  return NavigationKeysFire(host_.IsInViewOnlyMode(), host_.NegotiatedOs(), host_.MinorVersion());
}

void AndroidCaptionBar::OnMouseMove(ui::HWND frame, int x, int y) {
  for (int k = 0; k < kCaptionButtonCount; ++k) {
    if (buttons_[k].hover && !Contains(k, x, y)) {
      buttons_[k].hover = false;
      DestroyToolTip();
      InvalidateButton(frame, k);
    }
  }
  const std::optional<CaptionButton> hit = CaptionBarHit(layout_, x, y);
  if (!hit) return;
  ButtonState& b = buttons_[static_cast<int>(*hit)];
  if (b.hover || b.pressed) return;
  b.hover = true;
  InvalidateButton(frame, static_cast<int>(*hit));
  ShowToolTip(frame, host_.LanguageText(kToolTipText[static_cast<int>(*hit)]));
}

void AndroidCaptionBar::OnLButtonDown(ui::HWND frame, int x, int y) {
  DestroyToolTip();
  const std::optional<CaptionButton> hit = CaptionBarHit(layout_, x, y);
  if (!hit) return;
  if (NavigationKeysym(*hit) && host_.IsInViewOnlyMode()) return;
  ButtonState& b = buttons_[static_cast<int>(*hit)];
  b.pressed = true;
  b.hover = false;
  InvalidateButton(frame, static_cast<int>(*hit));
}

void AndroidCaptionBar::OnLButtonUp(ui::HWND frame, int x, int y) {
  DestroyToolTip();
  for (int k = 0; k < kCaptionButtonCount; ++k) {
    if (buttons_[k].pressed && !Contains(k, x, y)) {
      buttons_[k].pressed = false;
      InvalidateButton(frame, k);
    }
  }
  const std::optional<CaptionButton> hit = CaptionBarHit(layout_, x, y);
  if (!hit) return;
  const int k = static_cast<int>(*hit);
  if (!buttons_[k].pressed) return;
  buttons_[k].pressed = false;
  buttons_[k].hover = true;
  InvalidateButton(frame, k);
  if (NavigationKeysym(*hit) && !KeysAllowed()) return;
  Fire(frame, *hit, x, y);
}

void AndroidCaptionBar::Fire(ui::HWND frame, CaptionButton b, int x, int y) {
  switch (b) {
    case CaptionButton::kClose:
      ui::SendMessage(frame, ui::WM_COMMAND, kCmdClose, 0);
      return;
    case CaptionButton::kConnectionInfo:
      ui::SendMessage(frame, ui::WM_COMMAND, kCmdConnectionInfo, 0);
      return;
    case CaptionButton::kView:
    case CaptionButton::kUtilities: {
      const CaptionMenuFacts facts = host_.MenuFacts();
      const auto text = [this](int n) { return host_.LanguageText(n); };
      ui::HMENU menu = b == CaptionButton::kView ? BuildCaptionViewMenu(facts, text) : BuildCaptionUtilitiesMenu(facts, text);
      ui::POINT at{x, y};
      ui::ClientToScreen(frame, &at);
      ui::TrackPopupMenu(menu, ui::TPM_LEFTALIGN, at.x, at.y, frame);
      ui::DestroyMenu(menu);
      return;
    }
    default:
      if (const std::optional<uint32_t> keysym = NavigationKeysym(b)) {
        host_.SendNavigationKey(*keysym, true);
        host_.SendNavigationKey(*keysym, false);
      }
      return;
  }
}

}  // namespace viewer
