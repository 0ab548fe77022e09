#pragma once
// The host's per-frame stage times for the benchmark: the screen grab, the encode (colour conversion and
// encoder) and the send of each frame, tied together by the frame's time stamp (pts) as the frame moves
// from the capture thread through the encode thread to the sender. One line per frame sent.
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "common/timing/stage_times_file.h"

namespace host {

class HostStageTimes {
 public:
  static constexpr const char* kColumns = "pts capture_start_us capture_us encode_us send_us bytes sent_us";

  explicit HostStageTimes(std::shared_ptr<timing::StageTimesFile> file) : file_(std::move(file)) {}
  // Null unless the settings name a stage times file.
  static std::unique_ptr<HostStageTimes> FromSettings(const std::string& settings_ini);

  static int64_t NowUs() { return timing::StageTimesFile::NowUs(); }

  // Capture thread: a grab that began at `start_us` took `duration_us` and is now the image to encode.
  void OnCaptured(int64_t start_us, int64_t duration_us);
  // Encode thread: the image last captured came out of the encoder as frame `pts`.
  void OnEncoded(int64_t pts, int64_t duration_us);
  // Sender: frame `pts` of `bytes` was written whole, ending at `end_us`; writes its line. A frame whose
  // capture and encode are no longer known (more than kFramesInFlight behind) has -1 there.
  void OnSent(int64_t pts, int64_t duration_us, int64_t bytes, int64_t end_us);

  timing::StageTimesFile& file() { return *file_; }

 private:
  static constexpr size_t kFramesInFlight = 8;
  struct Frame {
    int64_t pts = -1;
    int64_t capture_start_us = -1, capture_us = -1, encode_us = -1;
  };
  std::mutex mu_;
  Frame latest_capture_;
  std::array<Frame, kFramesInFlight> encoded_;
  std::shared_ptr<timing::StageTimesFile> file_;
};

}  // namespace host
