#pragma once
// The NVIDIA encoder: captures one monitor through desktop duplication (DDAImpl), converts each
// picture into a registered NV12 input texture and encodes it with NVENC (API 8.1, OpenGL device)
// as H.264 or H.265 at a fixed 30 or 40 Mbit/s. A capture thread and an encode thread pass each
// frame along; the grabber drives them through NvEncoder. The session runs synchronously: the
// completion events of the Windows driver do not exist here, so collecting a picture waits in the
// bitstream lock.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/event.h"
#include "host/capture/dda_impl.h"
#include "host/encoders/hardware_encoders.h"
#include "host/encoders/rgb_to_nv12.h"
#include "platform/gpu/nv12_texture.h"
#include "platform/gpu/nvenc_module.h"

namespace host {

struct NvencEncoderDeps {
  // Loads the encode library; null: the driver's library on this machine.
  std::function<std::unique_ptr<gpu::NvencModule>()> load_module;
  DuplicationDeps capture;  // for every capture InitializeX creates
  std::shared_ptr<platform::IDesktopDuplication> duplication_owner;
  // Opens the duplication at the first initialisation when `capture` has none.
  std::function<std::shared_ptr<platform::IDesktopDuplication>()> open_duplication;
  base::Clock* clock = nullptr;  // null: the process clock
};

// A failed NVENC call: "<function> : <call> returned error <status> at <file>:<line>\n".
class NVENCException : public std::exception {
 public:
  NVENCException(const char* function, const char* call, NVENCSTATUS status, const char* file, int line);
  const char* what() const noexcept override { return message_.c_str(); }
  NVENCSTATUS code() const { return code_; }

 private:
  std::string message_;
  NVENCSTATUS code_;
};

// The buffer-format rules: chroma planes, chroma pitch (-1 unknown), chroma height (0 unknown), the
// chroma planes' offsets and the texture format (DXGI numbering: 103 NV12, 87 BGRA, 0 none).
int NvChromaPlaneCount(NV_ENC_BUFFER_FORMAT format);
int NvChromaPitchFor(NV_ENC_BUFFER_FORMAT format, int luma_pitch);
int NvChromaHeightFor(NV_ENC_BUFFER_FORMAT format, int luma_height);
std::vector<uint32_t> NvChromaOffsetsFor(NV_ENC_BUFFER_FORMAT format, int pitch, int height);
int NvTextureFormatFor(NV_ENC_BUFFER_FORMAT format);

// The identifiers the encoder opens a codec with.
struct NvCodecGuids {
  GUID codec, preset, profile;
};
NvCodecGuids NvGuidsForCodecType(int codec_type);  // 0 H.264, anything else H.265

class NvencEncoder final : public NvEncoder {
 public:
  static constexpr int kMismatchRetries = 5;
  static constexpr int kForceAfterMs = 11000;
  static constexpr int kCaptureTimeoutRetries = 2;
  static constexpr int kStatusRecapture = 26;
  static constexpr int kStatusReinitialise = 27;
  static constexpr int kTeardownLimitMs = 5000;
  static constexpr int kTeardownExitPauseMs = 200;
  static constexpr int kTeardownExitCode = 2;
  static constexpr int kCounterWrap = 40;

  explicit NvencEncoder(NvencEncoderDeps deps);
  ~NvencEncoder() override;

  void StartThreads(IVideoEncodingCommunicator* communicator) override;
  bool LoadNvEncApi() override;
  int InitializeX(int monitor, const std::string& monitor_name, int width, int height, int* adapters_used,
                  bool show_remote_cursor, bool debug_log, int connection_type, bool switch_monitor, int* out_record,
                  int offset_x, int offset_y) override;
  // Stops the capture and encode threads, tears the session down and starts them again; takes
  // encoder_mutex itself, so the caller must not hold it.
  void DestroyEncoder() override;
  void ReleaseDevice() override;
  int RunEncode(const CursorRecord* cursor) override;
  int GetEncodeStatus() const override { return frame_status_; }
  std::vector<EncodedPacket> GetBitstream() override;
  bool IsFrameSkipped() const override { return encode_skipped_; }
  void SetFrameSkipped(bool skipped) override { encode_skipped_ = skipped; }
  bool IsFirstFrameDone() const override { return first_frame_done_; }
  void SetFirstFrameDone(bool done) override { first_frame_done_ = done; }
  void SetFrameReady(bool ready) override { frame_ready_ = ready; }
  void SignalCapture() override { capture_event_.Set(); }
  int GetCaptureFailureCount() const override;
  void ResetCaptureFailureCount() override;
  void RequestKeyFrame() override { key_frame_pending_ = true; }
  void RequestRepeatFrame() override { repeat_frame_ = true; }
  void UpdateQuality(int level) override;
  void SetSwitchMonitor(bool v) override { switch_monitor_ = v; }
  void SetResolutionChanged(bool v) override { resolution_changed_ = v; }

  // What tests look at.
  const NV_ENC_INITIALIZE_PARAMS& initialize_params() const { return init_params_; }
  const NV_ENC_CONFIG& encode_config() const { return encode_config_; }
  uint32_t average_bitrate() const { return average_bitrate_; }
  int submitted() const { return submitted_; }
  int collected() const { return got_; }
  int buffer_count() const { return buffers_; }
  bool has_session() const { return encoder_ != nullptr; }
  const RGBToNV12* converter() const { return converter_.get(); }
  // The size-mismatch counter is process-wide (it spans encoder objects).
  static int mismatch_counter();
  static void set_mismatch_counter(int value);

  // Internal steps, public for the status tests.
  NVENCSTATUS OpenEncodeSession(int width, int height);
  int FillEncoderParams(NV_ENC_INITIALIZE_PARAMS* params, const GUID& codec, const GUID& preset, const GUID& profile);
  int CreateEncoder(const NV_ENC_INITIALIZE_PARAMS* params);
  // Encodes the current input texture into packets; throws NVENCException on a failed call.
  void EncodeFrame();
  // The current input texture (slot submitted mod buffers), written by the converter.
  gpu::Nv12Texture* GetCurrentInputTexture();

 private:
  base::Clock& clock() const { return deps_.clock ? *deps_.clock : base::GetClock(); }
  bool ThreadsMayRun() const;
  // Stops and joins the capture and encode threads; false when none was running.
  bool StopThreads();
  void CaptureThread();
  void ReportFrameDone(int status);
  void EncodeThread();
  int CaptureFrame(const CursorRecord* cursor);
  int InitCapture(int monitor, const std::string& name, int* adapters, bool show_cursor, bool debug_log,
                  int connection_type, int offset_x, int offset_y, AttachedMonitorRecord* record);
  void SubmitPicture(NV_ENC_INPUT_PTR input, NV_ENC_OUTPUT_PTR output, NVENCSTATUS* status);
  void GetEncodedPacket(bool with_delay);
  bool ForceIdrReconfigure();
  void EndEncode();
  void DestroyEncoderThread();
  void ReleaseInputBuffers();
  void UnregisterResources();
  void DestroyHWEncoder();
  void CreateInputTextures();
  void RegisterResources();
  void InitializeBitstreamBuffer();

  NvencEncoderDeps deps_;
  std::unique_ptr<gpu::NvencModule> module_;
  NV_ENCODE_API_FUNCTION_LIST nvenc_{};
  void* encoder_ = nullptr;
  bool initialised_ = false;
  NV_ENC_INITIALIZE_PARAMS init_params_{};
  NV_ENC_CONFIG encode_config_{};
  NV_ENC_INITIALIZE_PARAMS scratch_params_{};
  NV_ENC_CONFIG scratch_config_{};
  uint32_t width_ = 0, height_ = 0, max_width_ = 0, max_height_ = 0;
  uint32_t average_bitrate_ = 0, max_bitrate_ = 0;
  int buffers_ = 0, output_delay_ = 0;
  int submitted_ = 0, got_ = 0;
  std::vector<std::unique_ptr<gpu::Nv12Texture>> input_textures_;
  std::vector<NV_ENC_REGISTERED_PTR> registered_;
  std::vector<NV_ENC_INPUT_PTR> mapped_;
  std::vector<NV_ENC_OUTPUT_PTR> bitstreams_;
  gpu::Nv12Texture* current_input_ = nullptr;

  std::unique_ptr<DDAImpl> capture_;
  std::unique_ptr<RGBToNV12> converter_;
  const platform::BgraFrame* captured_ = nullptr;

  IVideoEncodingCommunicator* communicator_ = nullptr;
  std::atomic<bool> running_{true};
  std::thread capture_thread_, encode_thread_, teardown_thread_;
  base::Event capture_event_;
  base::Event encode_event_;
  std::mutex handoff_mutex_;  // frame_ready_ and encode_waiting_, tested and set together
  std::atomic<bool> frame_ready_{false}, encode_waiting_{false}, encode_skipped_{false}, first_frame_done_{false};
  std::atomic<bool> switch_monitor_{false}, resolution_changed_{false}, key_frame_pending_{false};
  std::atomic<bool> repeat_frame_{false};  // one capture delivers whatever changed
  std::atomic<int> last_status_{0};
  std::atomic<int> frame_status_{0};  // the status the last frame-done report carried
  bool debug_log_ = false;

  std::mutex cursor_mutex_;
  CursorRecord cursor_;
  bool have_cursor_ = false;

  std::mutex packets_mutex_;
  std::vector<std::vector<uint8_t>> packets_;
  uint64_t last_output_timestamp_ = 0;
};

}  // namespace host
