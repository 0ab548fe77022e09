#include "host/encoding/capture_encoder_choice.h"

#include <atomic>
#include <thread>

#include "base/logger.h"

namespace host {

CaptureEncoderChooser::~CaptureEncoderChooser() {
  if (session_check_.joinable()) session_check_.join();
}

EncoderChoice CaptureEncoderChooser::SelectCaptureAndEncoder(const EncoderChoiceInputs& in,
                                                             const std::shared_ptr<IntelEnoderInterface>& intel,
                                                             std::unique_ptr<NvEncoder>& nv) {
  EncoderChoice out;
  out.enable_bitblt = in.enable_bitblt;
  WriteLog(0, "SWITCH_MONITOR : State : %d", 0);

  if (in.bitblt_setting == "1") {
    out.enable_bitblt = true;
    WriteLog(0, "BITBLT : under general settings in ini file BITBLT is set to 1, so capture will go via BITBLT");
  }
  if (in.viewer_type == 5) {
    WriteLog(0, "FFMPEG : viewer type is WEB, so encode will happen via ffmpeg");
    return out;
  }
  if (out.enable_bitblt) {
    WriteLog(0, "FFMPEG : since capture is via BITBLT, so encode type will be ffmpeg");
    return out;
  }

  if (in.software_usable) {
    WriteLog(0, "Grab - Default Supported");
    if (in.host_hw_setting == "0") {
      WriteLog(0, "HARDWARE : acceleration disabled by user from ini file:%d:%s", in.host_pref,
               in.host_hw_setting.c_str());
      return out;
    }
    if (in.headless) {
      WriteLog(0, "MONITOR : Monitors are not attached to machine, support software capture and encode.");
      out.enable_bitblt = true;
    } else {
      WriteLog(0, "MONITOR : Monitors are attached to machine, will support Hardware acceleration for capture and encode.");
      out.encode_type = hardware_.GetEncodeType(in.hardware_allowed, in.viewer_type, in.show_remote_cursor);
    }
    WriteLog(0, "HARDWARE : Type of encode support : %d", out.encode_type);
    if (out.encode_type == gpu::kEncodeNvidia) BringUpNvidia(1, in, nv, out);
    if (out.encode_type == gpu::kEncodeIntel) BringUpIntel(1, in, intel, out);
    return out;
  }

  // Without a software encoder the user's wish to avoid hardware cannot be honoured.
  WriteLog(0, "FFMpeg Not Supported in this machine");
  if (in.physical_monitor_attached) {
    WriteLog(0, "MONITOR : Monitors are attached to machine, support Hardware acceleration for capture and encode.");
    out.encode_type = hardware_.GetEncodeType(in.hardware_allowed, in.viewer_type, in.show_remote_cursor);
  } else {
    WriteLog(0, "MONITOR : Monitors are not attached to machine, support software capture and encode.");
    out.enable_bitblt = true;
  }
  WriteLog(0, "HARDWARE : Type of encode support : %d", out.encode_type);
  if (out.encode_type == gpu::kEncodeIntel)
    BringUpIntel(2, in, intel, out);
  else if (out.encode_type == gpu::kEncodeNvidia)
    BringUpNvidia(2, in, nv, out);
  if (out.encode_type == gpu::kEncodeFfmpeg) {
    WriteLog(0, "None of the methods Initialised");
    out.fatal = true;
  }
  return out;
}

void CaptureEncoderChooser::BringUpNvidia(int step, const EncoderChoiceInputs& in, std::unique_ptr<NvEncoder>& nv,
                                          EncoderChoice& out) {
  nv = factory_.CreateNvEncoder();
  nv->StartThreads(communicator_);
  if (!nv->LoadNvEncApi()) {
    nv.reset();
    hardware_.UpdateEncodeType(gpu::kEncodeNvidia, false);
    out.encode_type = hardware_.GetEncodeType(in.hardware_allowed, in.viewer_type, in.show_remote_cursor);
    WriteLog(0, "NVIDIA : Load NVEncoder API Failed moving encode type to : %d.", out.encode_type);
    return;
  }
  WriteLog(0, "NVIDIA : InitializeX step %d", step);
  int record[13] = {};
  out.adapters_used = 0;
  out.nvidia_status = nv->InitializeX(in.current_monitor, in.monitor_name, in.scaled_width, in.scaled_height,
                                      &out.adapters_used, in.show_remote_cursor, in.debug_log, 0,
                                      step == 1 ? false : in.switch_monitor_state, record, 0, 0);
  if (out.nvidia_status == 0) {
    WriteLog(0, "NVIDIA : InitializeNvidia encoder successfull at step : %d", step);
    // After the second pass the grabber initialises the encoder again before its first frame.
    if (step == 1) out.hw_encoder_ready = true;
    return;
  }
  out.encode_type = gpu::kEncodeFfmpeg;
  nv->DestroyEncoder();
  WriteLog(0, "NVIDIA : InitializeNvidia encoder failed at step : %d", step);
}

void CaptureEncoderChooser::BringUpIntel(int step, const EncoderChoiceInputs& in,
                                         const std::shared_ptr<IntelEnoderInterface>& intel, EncoderChoice& out) {
  if (!intel) {
    out.encode_type = gpu::kEncodeFfmpeg;
    return;
  }
  // The session check may outlive our wait, so it is never detached: it stays ours (or our owner's)
  // to join, and the thread keeps both the cell and the encoder alive until then.
  if (session_check_.joinable()) session_check_.join();
  auto cell = std::make_shared<std::atomic<int>>(-1);
  session_check_ = std::thread([cell, intel] { cell->store(intel->InitSession() ? 1 : 0); });
  for (int i = 0; i < kIntelSessionPolls && cell->load() == -1; ++i) clock_.SleepMs(kIntelSessionPollMs);
  if (cell->load() != -1) session_check_.join();
  if (cell->load() != 1) {
    out.encode_type = gpu::kEncodeFfmpeg;
    return;
  }
  out.adapters_used = 0;
  WriteLog(0, "INTEL : InitializeX step %d", step);
  out.intel_init_monitor = in.current_monitor;
  out.intel_status = intel->InitializeX(in.current_monitor, in.monitor_name, in.intel_width, in.intel_height,
                                        &out.adapters_used, in.show_remote_cursor, in.debug_log, in.connection_type,
                                        false, 0, 0);
  if (out.intel_status != 0) {
    out.encode_type = gpu::kEncodeFfmpeg;
    WriteLog(0, "INTEL : HW acceleration failed to Initialize");
    intel->ReleaseCapture();
    return;
  }
  WriteLog(0, "INTEL : No Of Adapters Used %d", out.adapters_used);
  out.hw_encoder_ready = true;
}

}  // namespace host
