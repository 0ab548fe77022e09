#pragma once
// The step between a received video frame and the screen: decode (Intel through the session, else
// FFmpeg), check the picture against the size the host encodes, repair through key-frame requests and
// decoder re-creation, and hand the picture to the session's render path, cropped for split view and
// for very large host screens.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <span>

#include "base/event.h"
#include "common/protocol/peer_identity.h"
#include "common/video/repeat_picture.h"
#include "viewer/session/monitor_state.h"
#include "viewer/ports/screen_update_sink.h"
#include "viewer/video/cpu_crop.h"
#include "viewer/video/decode_decisions.h"
#include "viewer/video/ffmpeg_decoder.h"
#include "viewer/video/hardware_video.h"

namespace viewer {

// The viewer's exit code when the host announces a screen no decoder can take.
inline constexpr int kExitUnusableScreenSize = 3;

class VideoFrameProcessor {
 public:
  struct Options {
    bool allow_intel = true;    // the handler's construction argument
    bool intel_switched_off = false;  // by the settings
  };
  VideoFrameProcessor(MonitorState& monitors, Options options);

  void SetSink(ScreenUpdateSink* sink) { sink_ = sink; }
  // From the settings; set before any frame is decoded.
  void SetIntelSwitchedOff(bool off) { options_.intel_switched_off = off; }
  // The handler's debug lines, and the decoder's own (a decode-type line every kDecodeTypeLogFrames).
  void SetDebugLog(bool on) { debug_log_ = on; }
  void SetIntelDebug(bool on) { intel_debug_ = on; }
  static constexpr int kDecodeTypeLogFrames = 100;
  void SetHost(const protocol::HostIdentity& host);
  // Sends message 126 and clears the processed mark (the handler's SendKeyFrameRequest).
  void SetKeyFrameRequester(std::function<void()> request) { request_key_frame_ = std::move(request); }
  void SetGpuCrop(std::unique_ptr<CropGPU> gpu) { gpu_crop_ = std::move(gpu); }

  // Decodes one frame and, when `present`, hands its picture on. A frame not presented is still
  // decoded and checked in full: later pictures are predicted from it.
  bool ProcessVideoFrame(std::span<const uint8_t> data, bool present = true);
  bool InitFFmpegDecoder(int width, int height);
  void CloseDecoder();
  // Makes `picture` (a hardware decoder's output) the picture the next render step draws.
  bool AdoptDecodedPicture(const AVFrame& picture);
  // Safe from any thread: decides only, and never touches the crop codec, which is the decode path's.
  bool IsGPUCropRequired();
  // The decision of the last IsGPUCropRequired, for the renderer's sizing on the same picture.
  bool gpu_crop_in_effect() const { return gpu_crop_in_effect_; }
  void CropAndRender(const AVFrame& frame, int render_type);
  void CropAndRenderOnCPU(const AVFrame& frame, int render_type);

  void SetFrameProcessedFlag(bool value) { frame_processed_since_key_request_ = value; }
  bool frame_processed_since_key_request() const { return frame_processed_since_key_request_; }
  void ClearMultiMonitorCropReady() { multi_monitor_crop_ready_ = false; }
  void ResetNoResolutionCount();
  int no_resolution_count();
  int ffmpeg_error_count() const { return ffmpeg_error_count_; }
  int decoder_type() const { return decoder_type_.load(); }
  bool split_view_frame_ready() const { return split_view_frame_ready_; }
  // Held around a frame's decoding; a decoder reset from elsewhere takes it too.
  base::TimedRecursiveMutex& decode_lock() { return decode_mutex_; }
  // Test access to the decoder's last picture.
  const FFmpegDecoder& decoder() const { return decoder_; }

 private:
  enum class FfmpegOutcome { kDecoded, kNothing, kInvalidPacket };
  FfmpegOutcome DecodeWithFfmpeg(std::span<const uint8_t> data, bool* reset_mark);
  void RenderGood(size_t size, bool present);
  bool PlainRoad();
  // A repeat of the picture on the screen: nothing to decode or draw.
  bool SkipRepeat();
  void RenderSplitView();
  void HandleBadFrame(int decoded_width, int decoded_height, bool reset_mark);
  bool CountAwaitedResolution(int which, size_t size);
  // The decode path's decision (under the decode lock): a crop no longer needed lets its codec go.
  bool CropRequiredForPicture();
  void RequestKeyFrame();
  void LogDecodeType();

  MonitorState& monitors_;
  Options options_;
  ScreenUpdateSink* sink_ = nullptr;
  std::function<void()> request_key_frame_;
  // Its own lock: the UI thread's crop decision must not wait for a decode.
  mutable std::mutex host_mutex_;
  protocol::HostIdentity host_;

  // Readers of two transports can deliver frames at once while the channel moves to peer-to-peer;
  // one frame is decoded and handed on at a time.
  // On the process clock, so that the time-out can be tested.
  base::TimedRecursiveMutex decode_mutex_;
  FFmpegDecoder decoder_;
  // The crop codecs are made, used and dropped under the decode lock only.
  std::unique_ptr<FFmpegCodec> multi_monitor_crop_;
  std::unique_ptr<FFmpegCodec> large_screen_crop_;
  std::unique_ptr<CropGPU> gpu_crop_;
  std::atomic<bool> frame_processed_since_key_request_{false};
  std::atomic<bool> multi_monitor_crop_ready_{false};
  std::atomic<bool> split_view_frame_ready_{false};
  std::atomic<bool> gpu_crop_in_effect_{false};
  int ffmpeg_error_count_ = 0;
  int intel_reset_count_ = 0;
  int decode_type_log_count_ = 0;
  std::atomic<bool> debug_log_{false};
  std::atomic<bool> intel_debug_{false};
  // Set by the decode path, read by the print-screen watcher and the session's threads.
  std::atomic<int> decoder_type_{0};
  zvvideo::RepeatPicture repeat_;  // the stream as the decoder has read it
  bool last_drawn_ = false;        // the decoder's last picture is the one drawn, whole
  int display_width_ = 0, display_height_ = 0;
  NoResolutionCounter no_resolution_;
};

}  // namespace viewer
