#pragma once
// The older release's choice of capture and encoder. It scans the adapters itself instead of asking
// the GPU-detection rule: the first adapter that is not the basic render driver decides (Intel: the
// Intel encoder; AMD Radeon: AMD, used only without a software encoder; anything else: libx264), and
// it never picks NVIDIA. Inputs are values and injected adapters, so a table drives it.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "common/gpu/dxgi_hardware_info.h"
#include "host/encoders/hardware_encoders.h"
#include "host/encoding/capture_encoder_choice.h"

namespace host::older {

struct OlderAdapter {
  std::string description;  // as the adapter names itself (any case)
  uint32_t vendor_id = 0;
};

// The adapters the GPU source sees, in its order. A software rasterizer stands for the basic render
// driver, with its description and vendor id, so the scan skips it as it would on the product's system.
std::vector<OlderAdapter> GetDisplayAdapters(const gpu::DXGIHardwareInfo& hardware);

// One EncodeType per adapter and vendor word found (basic render 0, intel 1, amd radeon 2, nvidia 3).
std::vector<int> ListSupportedHardware(const std::vector<OlderAdapter>& adapters);

// The first adapter that is not the basic render driver (description and vendor 0x1414) decides.
// `amd_marker` becomes 2 when that adapter is an AMD Radeon, whatever `hardware_allowed` says.
int EnumerateHardwareAdapters(const std::vector<OlderAdapter>& adapters, int hardware_allowed, int& amd_marker);

struct OlderChoiceInputs {
  EncoderChoiceInputs base;        // viewer type, settings, monitor, cursor, debug, connection type
  int screen_width = 0;            // the selected monitor's captured size
  int screen_height = 0;
  std::vector<OlderAdapter> adapters;
};

struct OlderChoice {
  EncoderChoice choice;
  int amd_marker = 0;
  std::vector<int> supported_hardware;
};

class OlderEncoderChooser {
 public:
  explicit OlderEncoderChooser(base::Clock& clock) : clock_(clock) {}

  // Ends the process with exit code 1 (through base::ProcessExit) when neither the software encoder
  // nor a hardware encoder can work. `intel` and `amd` may be null (no such encoder object).
  OlderChoice SelectCaptureAndEncoder(const OlderChoiceInputs& in, IntelEnoderInterface* intel, AmdEncoder* amd,
                                      int amd_marker);

  // The AMD step of a choice that picked AMD (only this release's, when its software encoder is
  // unusable; the current choice never picks AMD): on success the encode type is AMD and the encoder
  // ready, otherwise the type is FFmpeg and the encoder's capture released.
  void AmdStep(const OlderChoiceInputs& in, AmdEncoder* amd, EncoderChoice& out);

 private:
  void IntelStep(int step, const OlderChoiceInputs& in, IntelEnoderInterface* intel, EncoderChoice& out);

  base::Clock& clock_;
};

}  // namespace host::older
