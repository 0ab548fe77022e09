#pragma once
// The decisions around one decoded video frame, as values in and values out: whether the picture is
// good, what a bad one leads to, how the Intel decoder's answers move the viewer to FFmpeg, when a
// frame that arrives while a resolution message is awaited ends the session, and when a very large
// host screen is cropped.
#include <cstdint>

#include "common/protocol/peer_identity.h"

namespace viewer {

// Good when a picture came out and its width or its height is the one the host encodes.
bool IsGoodFrame(bool decoded, int decoded_width, int decoded_height, int encoder_width, int encoder_height);

struct BadFrameAction {
  bool reinitialize = false;  // re-create the decoders at (width, height) and tell the session
  int width = 0;
  int height = 0;
  // A key-frame request follows in every case.
};
inline constexpr int kMaxFfmpegErrorsBeforeReinit = 5;
BadFrameAction DecideBadFrame(int decoded_width, int decoded_height, int encoder_width, int encoder_height,
                              bool reset_mark, int ffmpeg_error_count);

// What the Intel decoder's result (0 ok, 3 reset needed, 4 could not initialise, other failure) means.
enum class IntelStep {
  kUseFrame,         // take the decoded size and go on as decoder type 1
  kSwitchToFfmpeg,   // switch Intel off and decode this frame with FFmpeg
  kGiveUp,           // switch Intel off, request a key frame, mark processed, end the frame
  kZeroSize,         // nothing to show: mark processed, end the frame
};
struct IntelDecision {
  IntelStep step = IntelStep::kUseFrame;
  int reset_count = 0;  // the decoder's reset count after this result
};
IntelDecision DecideIntelResult(int result, int reset_count, bool processed_since_key_request, int decoded_width,
                                int decoded_height);

// Frames counted while a resolution (message 18) or the monitor coordinates (message 20) are awaited;
// the 16th ends the session so that the connection is made again.
class NoResolutionCounter {
 public:
  static constexpr int kLimit = 16;
  // True when this frame is the one that ends the session (the count starts again).
  bool Tick() {
    if (++count_ < kLimit) return false;
    count_ = 0;
    return true;
  }
  void Reset() { count_ = 0; }
  int count() const { return count_; }

 private:
  int count_ = 0;
};

// A very large host screen is decoded at the encoder's size and cropped to the viewer's area.
bool IsLargeScreenCropRequired(bool host_uses_new_intel_encoder, const protocol::HostIdentity& host, int remote_width,
                               int remote_height, int current_monitor_type);

}  // namespace viewer
