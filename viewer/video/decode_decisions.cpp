#include "viewer/video/decode_decisions.h"

namespace viewer {

bool IsGoodFrame(bool decoded, int decoded_width, int decoded_height, int encoder_width, int encoder_height) {
  return decoded && (decoded_width == encoder_width || decoded_height == encoder_height);
}

BadFrameAction DecideBadFrame(int decoded_width, int decoded_height, int encoder_width, int encoder_height,
                              bool reset_mark, int ffmpeg_error_count) {
  BadFrameAction a;
  a.reinitialize = decoded_width != encoder_width || decoded_height != encoder_height || reset_mark ||
                   ffmpeg_error_count >= kMaxFfmpegErrorsBeforeReinit;
  if (!a.reinitialize) return a;
  // Without a picture the size the host encodes is the best guess.
  if (decoded_width < 1 || decoded_height < 1) {
    a.width = encoder_width;
    a.height = encoder_height;
  } else {
    a.width = decoded_width;
    a.height = decoded_height;
  }
  return a;
}

IntelDecision DecideIntelResult(int result, int reset_count, bool processed_since_key_request, int decoded_width,
                                int decoded_height) {
  IntelDecision d;
  d.reset_count = reset_count + (result == 3 ? 1 : 0);
  if (result == 4 && !processed_since_key_request) {
    d.step = IntelStep::kSwitchToFfmpeg;
  } else if (result != 0 && d.reset_count >= 2) {
    d.step = IntelStep::kGiveUp;
  } else if (result == 3 || (decoded_width != 0 && decoded_height != 0)) {
    d.step = IntelStep::kUseFrame;
  } else {
    d.step = IntelStep::kZeroSize;
  }
  return d;
}

bool IsLargeScreenCropRequired(bool host_uses_new_intel_encoder, const protocol::HostIdentity& host, int remote_width,
                               int remote_height, int current_monitor_type) {
  return host_uses_new_intel_encoder && host.os == protocol::HostOs::kWindows && host.build >= 7696 &&
         (remote_width >= 3840 || remote_height >= 2160) && (current_monitor_type == 1 || current_monitor_type == 2);
}

}  // namespace viewer
