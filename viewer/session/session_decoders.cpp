// The session's decoder manager: which decoders are on, their (re)creation when the host's picture
// changes, and the Intel decoder's results mapped to what the frame processor acts on.
#include "viewer/session/session_decoders.h"

#include <span>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include "base/logger.h"
#include "base/event.h"
#include "platform/memory/library_pages.h"
#include "viewer/ports/on_screen_update.h"
#include "viewer/ports/render_types.h"
#include "viewer/ports/session_services.h"
#include "viewer/render/view_scale.h"
#include "viewer/session/monitor_state.h"
#include "viewer/session/session_context.h"
#include "viewer/session/session_threads.h"
#include "viewer/session/video_frame_processor.h"
#include "viewer/session/zav_client_connection.h"
#include "viewer/session/zav_msg_handler.h"

namespace viewer {
namespace {
constexpr int32_t kDecoderFfmpeg = 0;
constexpr int32_t kDecoderAmd = 2;
constexpr int32_t kDecoderNvidia = 3;
// Monitor types that show every host monitor (in one window or in several): one decoder serves all.
bool ShowsAllMonitors(int32_t monitor_type) { return monitor_type == 0 || monitor_type == 100; }
constexpr int64_t kDecodeLockTimeoutMs = 10000;
}  // namespace

SessionDecoders::SessionDecoders(SessionContext& ctx, ZAVClientConnection& session, SessionThreads& threads)
    : ctx_(ctx), session_(session), threads_(threads) {}

void SessionDecoders::CreateIntelDecoder() {
  intel_decoder_ = ctx_.env.make_intel_decoder ? ctx_.env.make_intel_decoder() : viewer::CreateIntelDecoder();
}

bool SessionDecoders::CheckIfH265Supported() {
  if (avcodec_find_decoder(AV_CODEC_ID_HEVC) != nullptr) return true;
  ctx_.facts.codec_profile = "0";
  base::WriteLog(1, "CheckIfH265Supported::H265 not supported in this machine, so codec will be H264");
  ctx_.clock().SleepMs(200);
  return false;
}

bool SessionDecoders::IsDecoderEnabled(int32_t decoder) {
  return decoder >= 0 && decoder < static_cast<int32_t>(decoder_state_.size()) && decoder_state_[decoder].load();
}

void SessionDecoders::UpdateDecodeType(int32_t decoder, bool state) {
  if (decoder >= kDecoderFfmpeg && decoder <= kDecoderNvidia) decoder_state_[decoder].store(state);
  base::WriteLog(1, "DECODE : Update decode type : %s, State : %d", decoder == kDecoderIntel ? "INTEL" : "FFMPEG",
                 state ? 1 : 0);
}

void SessionDecoders::SetDecodeProfileType(int32_t profile) {
  decode_profile_.store(profile);
  base::WriteLog(1, "DECODE : Set profile type : %s", profile ? "H265" : "H264");
}

void SessionDecoders::InitializeDecoders(ZAVMsgHandler* handler, int32_t width, int32_t height) {
  const bool gpu_intel = ctx_.services.render->HasIntelAdapter();
  if (gpu_intel && IsDecoderEnabled(kDecoderIntel)) {
    UpdateDecodeType(kDecoderIntel, true);
  } else {
    base::WriteLog(1, "DECODE : Initialize failed for intel : Error : %d : %d", gpu_intel ? 1 : 0,
                   IsDecoderEnabled(kDecoderIntel) ? 1 : 0);
  }
  if (!ctx_.first_frame_received.load()) {
    // What the start read of the libraries (the loader's tables, TLS handshakes' code) is given back
    // before the session's pictures and decoder grow to their size; pages still used come back. Here,
    // in the pause before the host's first picture: at that picture the release (tens of milliseconds
    // on a virtual machine) held up its decode on two busy cores. On a thread of its own.
    threads_.Start("ReleaseLibraryPages", [] { platform::memory::ReleaseLibraryPages(); });
    session_.windows().ReserveDisplayPicture(width, height);
  }
  if (handler) UpdateDecodeType(kDecoderFfmpeg, handler->video().InitFFmpegDecoder(width, height));
  base::WriteLog(1,
                 "DECODE : Initialized decoders Width : %d, Height : %d, State : Inte : %d, Ffmpeg : %d, Nvidia : %d, "
                 "Amd : %d",
                 width, height, IsDecoderEnabled(kDecoderIntel), IsDecoderEnabled(kDecoderFfmpeg),
                 IsDecoderEnabled(kDecoderNvidia), IsDecoderEnabled(kDecoderAmd));
}

void SessionDecoders::ReinitializeDecoders(int32_t width, int32_t height, int32_t profile, bool force) {
  auto h = session_.GetHandler();
  if (!h) return;
  bool profile_changed = false;
  if (profile != -1 && profile != (IsHEVCProfile() ? 1 : 0)) {
    SetDecodeProfileType(profile);
    profile_changed = true;
    h->SendKeyFrameRequest();
  }
  VideoFrameProcessor& video = h->video();
  const int decoded_width = video.decoder().width(), decoded_height = video.decoder().height();
  if (decoded_width == width && decoded_height == height && !profile_changed && !force && !video.IsGPUCropRequired()) {
    base::WriteLog(1, "DECODE : Previus screen %d X %d and new %d X %d are same so no need to reinitialize decoders.",
                   decoded_width, decoded_height, width, height);
    return;
  }
  base::WriteLog(1, "DECODE :  Previus screen resolution and new resolutions are not same, proceed to reinitialize");

  const bool gpu_intel = ctx_.services.render->HasIntelAdapter();
  if (gpu_intel) {
    if (ShowsAllMonitors(viewer::GetCurrentMonitorType())) {
      base::WriteLog(1, "INTEL : For all monitor multiple / single window case no need to reinitialize intel decoder.");
    } else {
      UpdateDecodeType(kDecoderIntel, ResetIntelDecoder(width, height));
    }
  } else {
    base::WriteLog(1, "INTEL : Reinitialize failed for intel : Error : %d : %d", 0,
                   IsDecoderEnabled(kDecoderIntel) ? 1 : 0);
  }

  video.CloseDecoder();
  UpdateDecodeType(kDecoderFfmpeg, video.InitFFmpegDecoder(width, height));
  base::WriteLog(1,
                 "DECODE : Reinitailized decoders Width : %d, Height : %d, State : Inte : %d, Ffmpeg : %d, Nvidia : %d, "
                 "Amd : %d",
                 width, height, IsDecoderEnabled(kDecoderIntel), IsDecoderEnabled(kDecoderFfmpeg),
                 IsDecoderEnabled(kDecoderNvidia), IsDecoderEnabled(kDecoderAmd));
}

int32_t SessionDecoders::DecodeWithIntel(const uint8_t* data, size_t size, int32_t& width, int32_t& height) {
  auto h = session_.GetHandler();
  std::lock_guard lock(intel_mu_);
  const std::span<const uint8_t> frame(data, size);
  if (intel_reinit_.exchange(false)) {
    int w = 0, ht = 0;
    if (h) {
      w = h->monitors().remote_width;
      ht = h->monitors().remote_height;
      if (h->video().IsGPUCropRequired()) {
        w = h->monitors().encoder_width;
        ht = h->monitors().encoder_height;
      }
    }
    const IntelCodec codec = IsHEVCProfile() ? IntelCodec::kH265 : IntelCodec::kH264;
    if (!intel_decoder_->Init(codec, frame, w, ht)) {
      UpdateDecodeType(kDecoderIntel, false);
      return kIntelInitFailed;
    }
    UpdateDecodeType(kDecoderIntel, true);
  }
  DecodeOptions options;
  options.render_type = session_.GetRenderType();
  options.screenshot_pending = session_.IsScreenshotRequested();
  options.recording_active = session_.GetRecordingState();
  const int status = intel_decoder_->Decode(frame, &width, &height, options,
                                            [this](const AVFrame* f, const DecodeOptions& o) { session_.CopyIntelFrame(f, o); });
  const IntelStatusMapping mapped = MapIntelStatus(status);
  if (mapped.critical) {
    base::WriteLog(0, "INTEL : Decoder error : %d, Critical so reset decoder.", status);
    intel_reinit_.store(true);
  }
  return mapped.result;
}

void SessionDecoders::CloseIntelDecoder() {
  std::lock_guard lock(intel_mu_);
  if (intel_decoder_) intel_decoder_->Close(false);
}

bool SessionDecoders::ResetIntelDecoder(int32_t, int32_t) {
  // The drain hands pictures to the frame processor, so it runs under the decode lock, taken before
  // the Intel lock as the decoding listener takes them; a busy decoder skips the drain.
  std::shared_ptr<ZAVMsgHandler> h = session_.GetHandler();
  base::TimedRecursiveMutex* decode_lock = h ? &h->video().decode_lock() : nullptr;
  if (decode_lock && !decode_lock->TryLockFor(kDecodeLockTimeoutMs)) {
    base::WriteLog(1, "INTEL : decoder busy for %lld ms, drain skipped", static_cast<long long>(kDecodeLockTimeoutMs));
  } else {
    std::unique_lock<base::TimedRecursiveMutex> decode;
    if (decode_lock) decode = std::unique_lock(*decode_lock, std::adopt_lock);
    std::lock_guard lock(intel_mu_);
    DecodeOptions options;
    options.render_type = session_.GetRenderType();
    intel_decoder_->Flush(options, [this](const AVFrame* f, const DecodeOptions& o) { session_.CopyIntelFrame(f, o); });
    intel_decoder_->Close(false);
  }
  if (h && !ShowsAllMonitors(viewer::GetCurrentMonitorType())) {
    base::WriteLog(1, "DIRECTX11 : SetRenderHardwareType : at ResetIntelDecoder.");
    if (ctx_.facts.d3d_usable && ctx_.services.render->IsDirectX11Supported() && ctx_.view_state.load() != kViewOriginal)
      session_.SetRenderHardwareType(kRenderDirectX11);
    else
      base::WriteLog(1, "DIRECTX11 : ResetIntelDecoder : Skip to set DirectX11.");
  }
  intel_reinit_.store(true);
  return true;
}

void SessionDecoders::CopyIntelFrame(const AVFrame* frame, const DecodeOptions& options) {
  // The GL renderer cannot take the decoder's surface: on either road the frame processor draws the
  // picture from system memory, as it draws FFmpeg's.
  auto h = session_.GetHandler();
  if (!h) {
    base::WriteLog(0, "INTEL : Failed to render avframe due to object is null.");
    return;
  }
  if (!frame) {
    base::WriteLog(0, "INTEL : decoded AVFrame is null.");
    return;
  }
  if (frame->width <= 0 || frame->height <= 0) {
    base::WriteLog(0, "INTEL : Decoded frame width : %d or height : %d have some issue.", frame->width, frame->height);
    return;
  }
  if (!h->video().AdoptDecodedPicture(*frame)) base::WriteLog(0, "INTEL : Failed to copy src to dest avframe.");
  if (options.screenshot_pending) {
    const int32_t os = session_.GetHostOSType();
    session_.SaveScreenshot((os == 1 || os == 2) && !ctx_.facts.instant ? 1 : 0);
  }
}

}  // namespace viewer
