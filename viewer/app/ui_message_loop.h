#pragma once
// The viewer's message loop on the UI layer: GetMessage until the quit message, keys offered first to
// the accelerator table with the session's frame window, then translated and dispatched.
#include <atomic>
#include <vector>

#include "platform/ui/accelerator.h"
#include "platform/ui/ui_types.h"
#include "viewer/app/viewer_message_loop.h"

namespace viewer {

// The program's accelerator table 108: Ctrl+Alt+Right gives command 141 and Ctrl+Alt+Left command 140,
// which the frame window handles.
inline constexpr int kViewerAcceleratorTableId = 108;
std::vector<ui::ACCEL> ViewerAcceleratorTable(int id);

class UiMessageLoop final : public IViewerMessageLoop {
 public:
  // On the main thread: makes its queue at once, so a close request finds it from the start.
  UiMessageLoop();
  ~UiMessageLoop() override;
  UiMessageLoop(const UiMessageLoop&) = delete;
  UiMessageLoop& operator=(const UiMessageLoop&) = delete;

  bool LoadAccelerators() override;
  void PostQuit() override;
  void SetSession(IViewerSession* session) override { session_ = session; }
  void RequestClose() override;
  // The desktop session ends (from the session-end source's thread): the frame is asked as the window
  // system asks before its session ends, and this waits for its answer, so a redirected USB device is
  // given back before the session goes. True when the session may end (always, without a frame).
  bool QueryEndSession();
  // The desktop session was locked or unlocked (from any thread): the frame hears it as a session
  // change (7 locked, 8 unlocked).
  void NotifySessionLock(bool locked);
  void Run(IViewerSession* session) override;

 private:
  const ui::DWORD main_thread_;
  ui::HACCEL accelerators_ = nullptr;
  std::atomic<IViewerSession*> session_{nullptr};
};

}  // namespace viewer
