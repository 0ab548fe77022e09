#pragma once
// The session window and its display child as the views lay them out: the sizing for a windowed and
// a full-screen view, the first placement from the host's saved values, the view modes (full
// screen, normal, best fit, original) with their scale and scroll bars, the display picture reserved
// ahead of the first frame, the launcher's named window events, the view layout they keep, the
// display's hardware renderer and the windows' end at shutdown.
//
// Threads: the windows are sized and laid out on the main (window) thread, which also owns
// the measured sizes, the saved-placement mark and the window events; the display thread lays out a
// new picture (ApplyViewModeForNewPicture). The connection thread starts the picture reserve and
// marks a pending split-view layout; display_picture_reserve_mu_ guards the reserve thread, which
// the window thread joins before the first placement and the part at its end. The flags, the
// previous view state and the layout (its own lock) are safe from any thread. The session object
// owns the part; its window, command, slot and tear-down steps and the monitor windows call it.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/ipc/ipc.h"
#include "platform/ui/ui_types.h"
#include "viewer/render/view_scale.h"
#include "viewer/session/session_view_layout.h"

namespace viewer {

class HardwareRenderer;
class ZAVClientConnection;
struct SessionContext;

class SessionWindows {
 public:
  // `ctx` and `session` outlive the part; neither is used before the session's constructor body.
  SessionWindows(SessionContext& ctx, ZAVClientConnection& session);
  // Joins the picture reserve when the session has not.
  ~SessionWindows();
  SessionWindows(const SessionWindows&) = delete;
  SessionWindows& operator=(const SessionWindows&) = delete;

  // The placement records, the maximised state, the content size and the monitor names.
  SessionViewLayout& layout() { return layout_; }
  // How the paint maps the video bitmap into the display window (the view mode's flags).
  ViewFlags view_flags() const { return layout_.view_flags(); }
  void SetViewFlags(const ViewFlags& flags);
  int32_t toolbar_height() const { return toolbar_height_; }
  // The picture as a frame window's size, from the last sizing (width, height).
  std::pair<int32_t, int32_t> adjusted_size() const { return {adjusted_width_, adjusted_height_}; }
  // Hardware rendering was allowed by a stretch check (construction's mark is the facts').
  bool hardware_enabled_mark() const { return hardware_enabled_mark_.load(); }
  // The session window was told the size of monitor 1 alone: its next layout is the split view's.
  void MarkMultiLayoutPending() { multi_layout_pending_.store(true); }
  // The view being left, before a command changes the view state.
  void RememberPreviousViewState();

  // Sizes both windows for a windowed view of the remote screen on the frame's work area.
  void SizeForWindow();
  // Once the host's screen size is known: the display window's picture made at the size the first
  // placement will give it, on a thread of its own while the handshake waits, so that the placement
  // after the first frame draws on memory already there.
  void ReserveDisplayPicture(int width, int height);
  void JoinDisplayPictureReserve();
  void ShowConnectedWindows();
  // The session window as it was left with this host: size, position, maximised and full-screen
  // state from the host section, then the display's content size measured (window thread). Later
  // connections of the same session keep the window where the user has it.
  void SetInitialWindowPlacement();
  void RefreshWindowView();
  // View state 4: the whole picture scaled into the window.
  void SetBestFitView();
  void ApplyViewModeForNewPicture();
  // The session window's layout after it was given monitor 1's size (display thread).
  void ApplyMonitorChangedForMulti();
  // The view modes 2 (full screen), 3 (normal), 4 (best fit) and 5 (original): the scale, the frame
  // window's style and both windows' placement. `window` is invalidated when the picture changes.
  void DrawFrameForViewMode(ui::HWND__* window, int32_t mode);
  void ApplyWindowStyleForView();
  void SetFullScreenStyle(bool);
  // Both windows for full screen: the frame over the monitor's work area, the picture centred in it.
  void SizeForFullScreenWorkArea();
  // The display window's scroll bars: shown in the original-size view where the picture is larger.
  void ShowScrollBarsIfNeeded();
  // Whether the picture is scaled up enough to be drawn by the hardware renderer.
  void IsStretchRequired();
  // The frame's rectangle as the user left it, into the placement record of the mode in use.
  void RememberFrameRect();
  // "Global\" + host description + "_" + EventPrefix + suffix; created once, kept open, set.
  void SignalWindowEvent(const std::string& suffix);
  // Both placement records into the host's section (tear-down).
  void SavePlacement();
  // The frame goes (the display with it) when this thread made it; both handles are cleared.
  void DestroyWindows();
  // The hardware renderer on the display window, from the environment's video output device.
  std::unique_ptr<HardwareRenderer> MakeHardwareRenderer();

 private:
  // Rows below an unscaled picture (Original): the product sizes that display three rows taller than
  // the picture, and a scaled one (best fit, normal) exactly to it.
  int UnscaledMargin() const;
  void AdjustForWindow(ui::RECT& r, ui::HWND__* window, int work_w, int work_h);
  ViewModeInput ViewInputFor(int32_t mode);
  void InvalidateForView(ui::HWND__* window);

  SessionContext& ctx_;
  ZAVClientConnection& session_;
  SessionViewLayout layout_;
  int32_t toolbar_height_ = 0;
  std::atomic<bool> hardware_enabled_mark_{false};
  int32_t adjusted_width_ = 0, adjusted_height_ = 0, visible_width_ = 0, visible_height_ = 0;
  bool saved_placement_applied_ = false;  // window thread only
  // The last fit of the frame to the picture was for an unscaled view (window thread only).
  bool unscaled_centring_mark_ = false;
  // The frame was sized for full screen: its size is the screen's, not one the user chose (window thread
  // only).
  bool recentre_requested_ = false;
  std::atomic<bool> multi_layout_pending_{false};
  std::atomic<int32_t> previous_view_state_{3};
  std::map<std::string, std::unique_ptr<platform::ipc::NamedEvent>> window_events_;
  std::mutex display_picture_reserve_mu_;  // the thread is started by the connection, joined by the window
  std::thread display_picture_reserve_;
};

}  // namespace viewer
