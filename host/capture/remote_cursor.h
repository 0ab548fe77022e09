#pragma once
// The host's side of the remote cursor: a change-notice thread on the cursor watch, and one cursor
// thread that turns every new shape into a message 59 waiting for the sender. A Windows viewer gets the
// shape as pixel blocks (kind 3); the other platforms get an icon file (kind 5), with the host's own
// icons standing in for the system cursors. The cursor thread does work only when the shape changed: a
// quiet round reads no image.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "base/clock.h"
#include "base/event.h"
#include "common/cursor/cursor_message.h"
#include "common/cursor/cursor_pictures.h"
#include "common/cursor/cursor_scaler.h"
#include "platform/capture/cursor_watch.h"

namespace host {

struct CursorMetrics {
  bool wide = false;  // a display mode wider than 1920
  bool tall = false;  // a display mode higher than 1080
  int system_width = 32, system_height = 32;
};

class RemoteCursor {
 public:
  enum class Thread { kNone, kWindows, kCrossPlatform };
  // Which cursor thread a session runs, by viewer type and the cursor sync mode (command-line field 8).
  static Thread ChooseThread(int viewer_type, int sync_mode, bool wide, bool tall);
  // The 4K flags of the primary display's modes, and the system cursor size.
  static CursorMetrics InitCursorMetrics(platform::ICursorWatch* watch);

  RemoteCursor(platform::ICursorWatch& watch, int sync_mode, CursorMetrics metrics);
  ~RemoteCursor();
  RemoteCursor(const RemoteCursor&) = delete;
  RemoteCursor& operator=(const RemoteCursor&) = delete;

  // Starts the change-notice thread and the cursor thread of `kind`; `frame_sleep_ms` is the pause of
  // a quiet round.
  void Start(Thread kind, std::function<int()> frame_sleep_ms);
  void Stop();
  bool running() const { return cursor_thread_.joinable(); }

  void SetSessionLocked(bool locked) { session_locked_ = locked; }
  int sync_mode() const { return sync_mode_; }
  // The message waiting for the sender, if any: only the newest shape waits.
  std::optional<cursor::CursorShapeMessage> TakePending();

  // One shape as each thread turns it into a message; nothing when it cannot be sent.
  std::optional<cursor::CursorShapeMessage> BuildWindowsMessage(cursor::WindowsCursorPicture picture, int hot_x, int hot_y);
  std::optional<cursor::CursorShapeMessage> BuildCrossPlatformMessage(cursor::WindowsCursorPicture picture, int hot_x,
                                                                      int hot_y, int system_cursor_id);
  const CursorMetrics& metrics() const { return metrics_; }
  // Rounds the cursor thread has run, and the record waiting without taking it (diagnostics, tests).
  int64_t rounds() const { return rounds_.load(); }
  std::optional<cursor::CursorShapeRecord> PeekPending();

 private:
  void HookThread();
  void CursorThread(Thread kind);
  // Brings a cursor the size rules name to 32 x 32 (both bitmaps and the hotspot); on a failure the
  // rules are switched off for good and the cursor goes unscaled.
  void ScaleIfNeeded(cursor::WindowsCursorPicture& picture, int& hot_x, int& hot_y);
  void Queue(cursor::CursorShapeMessage message);

  platform::ICursorWatch& watch_;
  const int sync_mode_;
  CursorMetrics metrics_;
  cursor::CursorScaler scaler_;
  std::atomic<bool> session_locked_{false};
  std::atomic<bool> changed_{true};  // the first round sends the shape there is
  std::atomic<uint32_t> latest_serial_{0};
  uint32_t last_sent_ = 0;          // the cursor thread's own: the last notice it acted on
  uint32_t last_image_serial_ = 0;  // and the serial of the last shape it read
  bool log_read_failure_ = true;    // a failed shape read is logged the first time only
  std::atomic<bool> stop_{false};
  std::atomic<int64_t> rounds_{0};
  base::Event stop_event_{base::ResetKind::kManual};
  base::Event notice_event_{base::ResetKind::kAuto};  // the hook saw a change, or the thread stops
  std::mutex pending_mu_;
  std::optional<cursor::CursorShapeMessage> pending_;
  std::thread hook_thread_, cursor_thread_;
};

}  // namespace host
