#pragma once
// The AMD encoder: captures one monitor through desktop duplication into a host-memory NV12 surface
// and encodes it as H.264 with AMF's AVC component (constrained baseline, constant QP 10..40, an IDR
// every 100 frames), all on the caller's thread. Quality requests set a new target rate at the next
// frame and make it an IDR.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "host/capture/duplication_capture.h"
#include "host/encoders/hardware_encoders.h"
#include "platform/gpu/amf_runtime.h"

namespace host {

struct AmfEncoderDeps {
  std::function<std::unique_ptr<gpu::AmfRuntime>()> make_runtime;  // null: the system's runtime
  DuplicationDeps capture;
  // Opens the duplication at the first initialisation when `capture` has none.
  std::function<std::shared_ptr<platform::IDesktopDuplication>()> open_duplication;
  IVideoEncodingCommunicator* communicator = nullptr;  // hears frame done after every RunEncode
  base::Clock* clock = nullptr;                        // null: the process clock
};

class AmfEncoder final : public AmdEncoder {
 public:
  static constexpr int kForceAfterMs = 11000;
  static constexpr int kOutputLimitMs = 4000;
  static constexpr int kInitialBitrate = 8'000'000;
  static constexpr int kIdrPeriod = 100;

  explicit AmfEncoder(AmfEncoderDeps deps);
  ~AmfEncoder() override;

  bool InitAmfRuntime() override;
  int InitializeX(int monitor, const std::string& monitor_name, int width, int height, int* adapter_count,
                  bool show_remote_cursor, bool debug_log, int connection_type, bool switch_monitor, int offset_x,
                  int offset_y) override;
  int RunEncode(const CursorRecord* cursor) override;
  int GetEncodeStatus() const override { return last_status_; }
  std::vector<EncodedPacket> GetBitstream() override;
  void RequestKeyFrame() override { key_frame_pending_ = true; }
  void RequestRepeatFrame() override { repeat_frame_ = true; }
  void SetDrawCursor(bool draw) override { draw_cursor_request_ = draw ? 1 : 0; }
  void UpdateQuality(int level) override;
  int GetCaptureFailureCount() const override { return capture_ ? capture_->m_failureCount.load() : 0; }
  void ReleaseCapture() override;
  void Terminate() override;

  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  uint32_t bytes_encoded() const { return bytes_encoded_; }

 private:
  base::Clock& clock() const { return deps_.clock ? *deps_.clock : base::GetClock(); }
  int InitDuplication(int monitor, const std::string& name, int* adapter_count, bool show_cursor, bool debug_log,
                      int connection_type, bool switch_monitor, int offset_x, int offset_y);
  bool InitAmfEncoder();
  int CaptureIntoSurface(const CursorRecord* cursor);
  int Finish(int status);
  void ReleaseAmf();

  AmfEncoderDeps deps_;
  std::shared_ptr<platform::IDesktopDuplication> duplication_owner_;
  std::unique_ptr<gpu::AmfRuntime> runtime_;
  int runtime_uses_ = 0;
  uint32_t bytes_encoded_ = 0;
  std::shared_ptr<gpu::AmfContext> context_;
  std::shared_ptr<gpu::AmfComponent> encoder_;
  std::shared_ptr<gpu::AmfSurface> input_;
  uint32_t width_ = 0, height_ = 0;
  std::unique_ptr<DuplicationCapture> capture_;
  std::shared_ptr<gpu::AmfBuffer> output_;
  std::atomic<bool> key_frame_pending_{false};
  std::atomic<bool> repeat_frame_{false};  // one capture delivers whatever changed
  // The viewer's last word on drawing the cursor (-1 none yet), handed to the capture on the
  // capturing thread, as the capture may be made again meanwhile.
  std::atomic<int> draw_cursor_request_{-1};
  std::atomic<int> quality_level_{4};
  std::atomic<bool> bitrate_change_pending_{false};
  std::atomic<int> last_status_{0};
};

}  // namespace host
