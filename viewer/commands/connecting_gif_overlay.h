#pragma once
// The animated overlay (dialog 8820) centred over a window while the user waits: the session's display
// until its first picture, each monitor window's view until its first picture, the USB dialog's remote
// list while a binding runs. Its frames are painted by an AnimatedGif on a window timer.
#include <atomic>
#include <memory>

#include "platform/ui/animated_gif.h"
#include "platform/ui/dialog.h"
#include "platform/ui/resource_table.h"
#include "platform/ui/ui_types.h"

namespace viewer {

class ConnectingGifOverlay {
 public:
  static constexpr int kDialogId = 8820, kStaticId = 8819;
  static constexpr uint32_t kConnectingGif = 8818, kAlternativeGif = 8851;
  static constexpr ui::UINT_PTR kTimerId = 101;
  static constexpr ui::UINT kDefaultDelayMs = 50;

  ConnectingGifOverlay();   // InitConnectingGif
  ~ConnectingGifOverlay();  // ReleaseConnectingGif

  ConnectingGifOverlay(const ConnectingGifOverlay&) = delete;
  ConnectingGifOverlay& operator=(const ConnectingGifOverlay&) = delete;

  // On the parent's thread. Showing again replaces the window that is up.
  void ShowConnectingGif(const ui::ResourceTable* instance, ui::HWND parent, bool use_alternative);
  // From any thread: elsewhere the hiding is posted to the overlay's own thread.
  void HideConnectingGif();
  // Centres the overlay over its parent's client area, never enlarged; the owners call it when the
  // parent moves or changes size.
  void PositionConnectingGif();

  ui::HWND dialog() const { return dialog_.load(); }
  ui::UINT_PTR timer() const { return timer_; }
  ui::UINT timer_interval_ms() const { return interval_ms_; }
  const ui::AnimatedGif& player() const { return *player_; }

  struct Placement {
    int x = 0, y = 0, cx = 0, cy = 0;
  };
  // Where a w x h animation goes over a parent client area at (left, top) of W x H; nothing for an
  // empty animation.
  static bool Place(int left, int top, int W, int H, int w, int h, Placement* out);
  static ui::DialogTemplate Template();

 private:
  static ui::INT_PTR ConnectingGifProc(ui::HWND, ui::UINT, ui::WPARAM, ui::LPARAM);
  void CreateConnectingDialog();
  void HideOnOwnThread(ui::HWND expected);

  std::atomic<ui::HWND> dialog_{nullptr};
  const ui::ResourceTable* instance_ = nullptr;
  ui::HWND parent_ = nullptr;
  ui::UINT_PTR timer_ = 0;
  ui::UINT interval_ms_ = 0;
  std::unique_ptr<ui::AnimatedGif> player_;
};

}  // namespace viewer
