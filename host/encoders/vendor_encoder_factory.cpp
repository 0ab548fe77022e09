#include "host/encoders/vendor_encoder_factory.h"

#include "host/encoders/intel_vpp_encoder.h"
#include "platform/gpu/va_frame_allocator.h"

namespace host {
namespace {

class VendorFactory final : public IHardwareEncoderFactory {
 public:
  VendorFactory(std::function<IntelEncoderDeps()> make_intel_deps, std::function<NvencEncoderDeps()> make_nvenc_deps,
                std::function<AmfEncoderDeps()> make_amf_deps)
      : make_intel_deps_(std::move(make_intel_deps)),
        make_nvenc_deps_(std::move(make_nvenc_deps)),
        make_amf_deps_(std::move(make_amf_deps)),
        unavailable_(CreateUnavailableEncoderFactory()) {}

  std::unique_ptr<IntelEnoderInterface> CreateIntelEncoder(bool vpp) override {
    IntelEncoderDeps deps = make_intel_deps_ ? make_intel_deps_() : IntelEncoderDeps{};
    if (vpp) return std::make_unique<IntelVppEncoder>(std::move(deps));
    return std::make_unique<IntelEncoder>(std::move(deps));
  }
  std::unique_ptr<NvEncoder> CreateNvEncoder() override {
    if (!make_nvenc_deps_) return unavailable_->CreateNvEncoder();
    return std::make_unique<NvencEncoder>(make_nvenc_deps_());
  }
  std::unique_ptr<AmdEncoder> CreateAmdEncoder(IVideoEncodingCommunicator* communicator) override {
    if (!make_amf_deps_) return unavailable_->CreateAmdEncoder(communicator);
    AmfEncoderDeps deps = make_amf_deps_();
    deps.communicator = communicator;
    return std::make_unique<AmfEncoder>(std::move(deps));
  }

 private:
  std::function<IntelEncoderDeps()> make_intel_deps_;
  std::function<NvencEncoderDeps()> make_nvenc_deps_;
  std::function<AmfEncoderDeps()> make_amf_deps_;
  std::unique_ptr<IHardwareEncoderFactory> unavailable_;
};

}  // namespace

std::unique_ptr<IHardwareEncoderFactory> CreateVendorEncoderFactory(std::function<IntelEncoderDeps()> make_intel_deps,
                                                                   std::function<NvencEncoderDeps()> make_nvenc_deps,
                                                                   std::function<AmfEncoderDeps()> make_amf_deps) {
  return std::make_unique<VendorFactory>(std::move(make_intel_deps), std::move(make_nvenc_deps),
                                         std::move(make_amf_deps));
}

MfxSessionDeps SystemMfxSessionDeps() {
  MfxSessionDeps d;
  d.mfx = gpu::MfxLibrary::System();
  d.open_device = [] { return gpu::OpenVaDisplay(); };
  d.make_allocator = [](gpu::VaDisplay& display) { return std::make_unique<gpu::VaFrameAllocator>(display); };
  return d;
}

}  // namespace host
