// No vendor encode runtime is present on this platform: each encoder says so at its first step.
#include "base/logger.h"
#include "host/encoders/hardware_encoders.h"

namespace host {
namespace {

class UnavailableIntelEncoder final : public IntelEnoderInterface {
 public:
  void StartThreads(IVideoEncodingCommunicator*) override {}
  void SetEnableSW(bool enable) override { enable_sw_ = enable; }
  bool GetEnableSW() const override { return enable_sw_; }
  bool InitSession() override {
    WriteLog(0, "INTEL : no Quick Sync runtime on this machine");
    return false;
  }
  int InitializeX(int, const std::string&, int, int, int* adapters_used, bool, bool, int, bool, int, int) override {
    if (adapters_used) *adapters_used = 0;
    return -1;
  }
  void ReleaseCapture() override {}
  void FlushEncoder() override {}
  void CloseResources() override {}
  int RunEncode() override { return -1; }
  int GetEncodeStatus() const override { return -1; }
  std::vector<EncodedPacket> TakeBitstream() override { return {}; }
  bool IsFrameSkipped() const override { return false; }
  void ForceKeyFrame() override {}

 private:
  bool enable_sw_ = false;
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
  int RunEncode() override { return -1; }
  int GetEncodeStatus() const override { return -1; }
  std::vector<EncodedPacket> TakeBitstream() override { return {}; }
  bool IsFrameSkipped() const override { return false; }
  void RequestKeyFrame() override {}
};

class UnavailableAmdEncoder final : public AmdEncoder {
 public:
  void Terminate() override {}
};

class UnavailableFactory final : public IHardwareEncoderFactory {
 public:
  std::unique_ptr<IntelEnoderInterface> CreateIntelEncoder(bool) override {
    return std::make_unique<UnavailableIntelEncoder>();
  }
  std::unique_ptr<NvEncoder> CreateNvEncoder() override { return std::make_unique<UnavailableNvEncoder>(); }
  std::unique_ptr<AmdEncoder> CreateAmdEncoder() override { return std::make_unique<UnavailableAmdEncoder>(); }
};

}  // namespace

std::unique_ptr<IHardwareEncoderFactory> CreateUnavailableEncoderFactory() {
  return std::make_unique<UnavailableFactory>();
}

}  // namespace host
