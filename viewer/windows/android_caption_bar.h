#pragma once
// The strip an Android host's session frame draws above the picture: seven square buttons (Close,
// Connection Info, View, Utilities, Back, Home, Recents): their places, hits, pictures and the keys
// the last three send, and the bar itself, drawn in the frame's paint and driven by its mouse messages.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/ui/resource_table.h"
#include "platform/ui/ui_types.h"

namespace viewer {

enum class CaptionButton { kClose, kConnectionInfo, kView, kUtilities, kBack, kHome, kRecents };
inline constexpr int kCaptionButtonCount = 7;

// 64 when a display mode of the local screen is wider than 1920 or taller than 1080, else 32.
int CaptionBarHeight(int widest_mode_width, int tallest_mode_height);

struct CaptionBarLayout {
  int height = 32;
  int gap = 5;
  int top = 0;
  std::array<int, kCaptionButtonCount> left{};
};
CaptionBarLayout LayoutCaptionBar(int client_width, int height);

// The first button whose square holds (x, y): strict on the left and right edges, inclusive on the top
// and bottom ones.
std::optional<CaptionButton> CaptionBarHit(const CaptionBarLayout& layout, int x, int y);

// Back, Home and Recents fire outside view-only when the negotiated OS is not Android (4) or the
// protocol minor version is above 37.
bool NavigationKeysFire(bool view_only, int negotiated_os, int minor_version);
// The keysym of a navigation button; nothing for the others.
std::optional<uint32_t> NavigationKeysym(CaptionButton button);

// The bitmap a button shows at bar height `height` (32 or 64) for the host's protocol minor version.
enum class CaptionButtonLook { kNormal, kPressed, kHover };
uint32_t CaptionPictureId(CaptionButton button, int height, int minor_version, CaptionButtonLook look);
inline constexpr uint32_t kCaptionBackgroundPicture = 140;
inline constexpr const char* kCaptionPictureType = "BITMAP";

// What the View and Utilities popups show of the session.
struct CaptionMenuFacts {
  bool full_screen = false, view_only = false;
  bool better_speed = false, better_quality = false, auto_quality = false;
  bool android = true;
  int host_version = 0;          // the Android host's version number
  std::string host_os_detail;    // the Android API level as text
  bool file_transfer_allowed = true, recording_allowed = true, recording = false;
  bool sound_menu_allowed = true, remote_sound_on = false;
};
// Both menus are new popups the caller destroys; texts by language-string number.
ui::HMENU BuildCaptionViewMenu(const CaptionMenuFacts& f, const std::function<std::string(int)>& text);
ui::HMENU BuildCaptionUtilitiesMenu(const CaptionMenuFacts& f, const std::function<std::string(int)>& text);

// What the bar needs of its session.
class ICaptionBarHost {
 public:
  virtual ~ICaptionBarHost() = default;
  virtual int MinorVersion() = 0;
  // The host OS code learnt in the protocol-version exchange.
  virtual int NegotiatedOs() = 0;
  virtual bool IsInViewOnlyMode() = 0;
  // A navigation key press or release on its way to the host.
  virtual void SendNavigationKey(uint32_t keysym, bool down) = 0;
  virtual std::string LanguageText(int number) = 0;
  virtual CaptionMenuFacts MenuFacts() = 0;
};

// The bar's buttons as the frame's paint and mouse messages drive them (the frame's thread only).
// Hover shows the button's tooltip; a release on the pressed button fires it.
class AndroidCaptionBar {
 public:
  AndroidCaptionBar(ICaptionBarHost& host, const ui::ResourceTable& pictures, int height);
  ~AndroidCaptionBar();
  AndroidCaptionBar(const AndroidCaptionBar&) = delete;
  AndroidCaptionBar& operator=(const AndroidCaptionBar&) = delete;

  int height() const { return height_; }
  void Paint(ui::HDC dc, const ui::RECT& client);
  void OnMouseMove(ui::HWND frame, int x, int y);
  void OnLButtonDown(ui::HWND frame, int x, int y);
  void OnLButtonUp(ui::HWND frame, int x, int y);

  bool pressed(CaptionButton b) const { return buttons_[static_cast<int>(b)].pressed; }
  bool hovered(CaptionButton b) const { return buttons_[static_cast<int>(b)].hover; }
  ui::HWND tooltip() const { return tooltip_; }
  const CaptionBarLayout& layout() const { return layout_; }

 private:
  struct ButtonState {
    bool pressed = false, hover = false;
  };
  bool Contains(int k, int x, int y) const;
  void InvalidateButton(ui::HWND frame, int k);
  void DestroyToolTip();
  void ShowToolTip(ui::HWND frame, const std::string& text);
  void Fire(ui::HWND frame, CaptionButton b, int x, int y);
  bool KeysAllowed();

  ICaptionBarHost& host_;
  const ui::ResourceTable& pictures_;
  const int height_;
  CaptionBarLayout layout_;
  std::array<ButtonState, kCaptionButtonCount> buttons_{};
  ui::HWND tooltip_ = nullptr;
};

}  // namespace viewer
