// No vendor encode runtime is present on this platform: each encoder says so at its first step.
#include "base/logger.h"
#include "host/encoders/hardware_encoders.h"

namespace host {
namespace {

class UnavailableIntelEncoder final : public IntelEnoderInterface {
 public:
  int InitializeX(int, const std::string&, int, int, int* adapter_count, bool, bool, int, bool, int, int) override {
    if (adapter_count) *adapter_count = 0;
    return -1;
  }
  int RunEncode(const CursorRecord*) override { return -1; }
  int FlushEncoder() override { return 0; }
  void CloseResources() override {}
  bool InitSession() override {
    WriteLog(0, "INTEL : no Quick Sync runtime on this machine");
    return false;
  }
  void ForceKeyFrame() override {}
  void UpdateBitrate(int) override {}
  void ReleaseCapture() override {}
  void StartThreads(IVideoEncodingCommunicator*) override {}
  std::vector<EncodedPacket> GetBitstream() override { return {}; }
  DuplicationCapture* GetCapture() override { return nullptr; }
  bool GetEnableSW() const override { return enable_sw_; }
  void SetEnableSW(bool enable) override { enable_sw_ = enable; }
  base::Event& GetCaptureScaleEvent() override { return capture_scale_event_; }
  base::Event& GetEncodeEvent() override { return encode_event_; }
  int GetEncodeStatus() const override { return -1; }
  int GetCaptureStatus() const override { return 0; }
  void SetFrameCaptured(bool) override {}
  bool IsFirstFrameDone() const override { return true; }
  void SetFirstFrameDone(bool) override {}
  bool IsFrameSkipped() const override { return false; }
  void SetFrameSkipped(bool) override {}
  uint64_t GetCaptureScaleFrameCount() const override { return 0; }
  uint64_t GetTotalCaptureTime() const override { return 0; }
  uint64_t GetEncodedFrameCount() const override { return 0; }
  uint64_t GetTotalEncodeTime() const override { return 0; }
  uint64_t GetTotalScaleTime() const override { return 0; }

 private:
  bool enable_sw_ = false;
  base::Event capture_scale_event_{base::ResetKind::kAuto};
  base::Event encode_event_{base::ResetKind::kAuto};
};

class UnavailableNvEncoder final : public NvEncoder {
 public:
  void StartThreads(IVideoEncodingCommunicator*) override {}
  bool LoadNvEncApi() override {
    WriteLog(0, "NVIDIA : no NVENC runtime on this machine");
    return false;
  }
  int InitializeX(int, const std::string&, int, int, int* adapters_used, bool, bool, int, bool, int*, int,
                  int) override {
    if (adapters_used) *adapters_used = 0;
    return -1;
  }
  void DestroyEncoder() override {}
  void ReleaseDevice() override {}
  int RunEncode(const CursorRecord*) override { return -1; }
  int GetEncodeStatus() const override { return -1; }
  std::vector<EncodedPacket> GetBitstream() override { return {}; }
  bool IsFrameSkipped() const override { return false; }
  void SetFrameSkipped(bool) override {}
  bool IsFirstFrameDone() const override { return true; }
  void SetFirstFrameDone(bool) override {}
  void SetFrameReady(bool) override {}
  void SignalCapture() override {}
  int GetCaptureFailureCount() const override { return 0; }
  void ResetCaptureFailureCount() override {}
  void RequestKeyFrame() override {}
  void UpdateQuality(int) override {}
};

class UnavailableAmdEncoder final : public AmdEncoder {
 public:
  bool InitAmfRuntime() override {
    WriteLog(0, "AMF Failed to initialize");
    return false;
  }
  int InitializeX(int, const std::string&, int, int, int* adapter_count, bool, bool, int, bool, int, int) override {
    if (adapter_count) *adapter_count = 0;
    return -1;
  }
  int RunEncode(const CursorRecord*) override { return -1; }
  int GetEncodeStatus() const override { return -1; }
  std::vector<EncodedPacket> GetBitstream() override { return {}; }
  void RequestKeyFrame() override {}
  void UpdateQuality(int) override {}
  int GetCaptureFailureCount() const override { return 0; }
  void ReleaseCapture() override {}
  void Terminate() override {}
};

class UnavailableFactory final : public IHardwareEncoderFactory {
 public:
  std::unique_ptr<IntelEnoderInterface> CreateIntelEncoder(bool) override {
    return std::make_unique<UnavailableIntelEncoder>();
  }
  std::unique_ptr<NvEncoder> CreateNvEncoder() override { return std::make_unique<UnavailableNvEncoder>(); }
  std::unique_ptr<AmdEncoder> CreateAmdEncoder(IVideoEncodingCommunicator*) override {
    return std::make_unique<UnavailableAmdEncoder>();
  }
};

}  // namespace

std::unique_ptr<IHardwareEncoderFactory> CreateUnavailableEncoderFactory() {
  return std::make_unique<UnavailableFactory>();
}

}  // namespace host
