#pragma once
// The hardware encoders of this machine's vendor runtimes. Intel: the Quick Sync encoder on the given
// Media SDK table (the system's dispatcher in the programs, a scripted one in tests); the scaling
// variant is served by the same encoder. NVIDIA: the NVENC encoder on the given library (the
// driver's in the programs, a scripted one in tests), or none when no maker is given. AMD: the AMF
// encoder on the given runtime likewise, or one that reports it cannot start.
#include <functional>
#include <memory>

#include "host/encoders/amf_encoder.h"
#include "host/encoders/hardware_encoders.h"
#include "host/encoders/intel_encoder.h"
#include "host/encoders/nvenc_encoder.h"

namespace host {

// `make_intel_deps` is called for every Intel encoder, so each gets a duplication of its own.
// `make_nvenc_deps` and `make_amf_deps` likewise for every NVIDIA and AMD encoder.
std::unique_ptr<IHardwareEncoderFactory> CreateVendorEncoderFactory(
    std::function<IntelEncoderDeps()> make_intel_deps, std::function<NvencEncoderDeps()> make_nvenc_deps = nullptr,
    std::function<AmfEncoderDeps()> make_amf_deps = nullptr);

// What the programs use: the system's dispatcher and the Intel render node's VA display.
MfxSessionDeps SystemMfxSessionDeps();

}  // namespace host
