#pragma once
// The session's decoders: which decoders are on, their (re)creation when the host's picture changes,
// the stream's profile (H.264 or H.265), and the Intel decoder with its results mapped to what the
// frame processor acts on.
//
// Threads: the decoder states and the profile are atomics, set by the connection's readers and the
// decode thread and read by any. The Intel decoder is driven by the decode thread and drained by the
// readers' re-initialisation; intel_mu_ guards it and its set-up flag, and is taken after the handler's
// decode lock. The session object owns the part and forwards its decode calls; the close sequence
// closes the Intel decoder through it.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "viewer/video/hardware_video.h"

struct AVFrame;

namespace viewer {

class SessionThreads;
class ZAVClientConnection;
class ZAVMsgHandler;
struct SessionContext;

class SessionDecoders {
 public:
  // `ctx`, `session` and `threads` outlive the part.
  SessionDecoders(SessionContext& ctx, ZAVClientConnection& session, SessionThreads& threads);
  SessionDecoders(const SessionDecoders&) = delete;
  SessionDecoders& operator=(const SessionDecoders&) = delete;

  // The environment's Intel decoder, else this build's.
  void CreateIntelDecoder();
  // Whether the local FFmpeg decodes H.265; without it the session asks the host for H.264.
  bool CheckIfH265Supported();

  bool IsDecoderEnabled(int32_t decoder);
  void UpdateDecodeType(int32_t decoder, bool state);
  // `handler` is the connection's that is being set up, or the session's; null skips FFmpeg.
  void InitializeDecoders(ZAVMsgHandler* handler, int32_t width, int32_t height);
  void ReinitializeDecoders(int32_t width, int32_t height, int32_t profile, bool force);
  int32_t DecodeWithIntel(const uint8_t* data, size_t size, int32_t& width, int32_t& height);
  // A picture the Intel decoder delivered, in system memory: to the frame processor, which draws it.
  void CopyIntelFrame(const AVFrame* frame, const DecodeOptions& options);
  // The viewer closes: the Intel decoder lets go of its device.
  void CloseIntelDecoder();

  bool IsHEVCProfile() const { return decode_profile_.load() != 0; }
  void SetDecodeProfileType(int32_t profile);
  int32_t decode_profile() const { return decode_profile_.load(); }

 private:
  // Drains and closes the Intel decoder so that the next frame initialises it afresh.
  bool ResetIntelDecoder(int32_t width, int32_t height);

  SessionContext& ctx_;
  ZAVClientConnection& session_;
  SessionThreads& threads_;
  std::atomic<int32_t> decode_profile_{0};
  std::array<std::atomic<bool>, 5> decoder_state_{};
  // The Intel decoder is set up from the next frame's data while this is set.
  std::atomic<bool> intel_reinit_{true};
  std::mutex intel_mu_;
  std::unique_ptr<IntelDecoder> intel_decoder_;
};

}  // namespace viewer
