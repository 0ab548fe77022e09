#pragma once
// The viewer's per-frame stage times for the benchmark: the read of a frame's bytes from the socket,
// its decode, the copy of the picture into the video bitmap and the paint that puts it on the window.
// The reader thread reads and queues; the decode thread takes the frames in the same order, decodes
// and copies; the window thread paints later, and one paint can show several copies, or none. A
// frame's line is written when it is painted, or unpainted (paint -1) when a newer picture replaces it
// first or it was never copied (copy -1).
//
// One object per process, installed by the program when its settings ask for stage times; the hooks
// find it through Active() (null otherwise), so the session's objects need no new wiring.
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "common/timing/stage_times_file.h"

namespace viewer {

class ViewerStageTimes {
 public:
  static constexpr const char* kColumns =
      "recv_start_us receive_us bytes decode_us copy_us paint_us present_us shown_us";

  explicit ViewerStageTimes(std::shared_ptr<timing::StageTimesFile> file) : file_(std::move(file)) {}
  ~ViewerStageTimes();  // an unpainted last frame is written unpainted

  // Null unless the settings name a stage times file; otherwise the object, already active.
  static std::unique_ptr<ViewerStageTimes> InstallFromSettings(const std::string& settings_ini);
  static ViewerStageTimes* Active() { return active_.load(std::memory_order_acquire); }
  static int64_t NowUs() { return timing::StageTimesFile::NowUs(); }

  // Reader thread, for each frame read.
  void OnReceived(int64_t start_us, int64_t duration_us, int64_t bytes);
  // Decode thread, in this order for each frame, taken in the order read; a frame that is never
  // copied is written when the next one starts.
  void OnDecodeStart();
  void OnDecoded(int64_t duration_us);
  void OnCopied(int64_t duration_us, int64_t end_us);
  // Window thread: a paint of the video bitmap took `duration_us`, ending at `end_us`.
  void OnPainted(int64_t duration_us, int64_t end_us);

 private:
  struct Frame {
    bool open = false;
    int64_t recv_start_us = -1, receive_us = -1, bytes = -1, decode_us = -1, copy_us = -1, copied_us = -1;
  };
  void Write(const Frame& f, int64_t paint_us, int64_t shown_us);

  static std::atomic<ViewerStageTimes*> active_;
  // Frames read and not yet decoded; more than this many means nothing takes them (no decode
  // thread, as in tests of the reader alone): the oldest is written unfinished.
  static constexpr size_t kMaxWaiting = 64;

  std::mutex mu_;
  std::deque<Frame> received_;  // read, waiting for the decoder
  Frame building_;        // on the decode thread
  Frame awaiting_paint_;  // copied into the bitmap, not yet on the window
  std::shared_ptr<timing::StageTimesFile> file_;
};

}  // namespace viewer
