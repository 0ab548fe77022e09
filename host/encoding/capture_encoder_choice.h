#pragma once
// The once-per-session choice of capture method and encoder: software capture with libx264, or a
// hardware encoder that captures by itself. Inputs are values; the hardware encoders are reached
// through their interfaces, so a table of injected vendor flags and encoder outcomes drives it.
#include <memory>
#include <string>
#include <thread>

#include "base/clock.h"
#include "common/gpu/dxgi_hardware_info.h"
#include "host/encoders/hardware_encoders.h"

namespace host {

class IVideoEncodingCommunicator;

struct EncoderChoiceInputs {
  int viewer_type = 11;
  std::string bitblt_setting;     // [General Settings] bitblt
  std::string host_hw_setting;    // [Advanced Settings] HostHW
  int host_pref = 0;              // command-line "Host pref from viewer", for the log
  bool software_usable = true;    // the software encoder's start-up probe
  bool headless = false;          // no monitor attached
  bool physical_monitor_attached = true;
  bool enable_bitblt = false;     // capture already set to BitBlt
  int hardware_allowed = 1;
  bool show_remote_cursor = false;
  bool debug_log = false;
  int current_monitor = 1;
  std::string monitor_name;
  int scaled_width = 0;
  int scaled_height = 0;
  int intel_width = 0;            // the Intel encoder's size (the viewer's size for the VPP encoder)
  int intel_height = 0;
  int connection_type = 0;
  bool switch_monitor_state = false;
};

struct EncoderChoice {
  int encode_type = gpu::kEncodeFfmpeg;
  bool enable_bitblt = false;
  bool hw_encoder_ready = false;
  int intel_status = 0;
  int nvidia_status = 0;
  int amd_status = 0;
  int adapters_used = 0;
  int intel_init_monitor = -1;  // the monitor the Intel encoder was initialised for; -1 when it was not
  // Neither software nor any hardware encoder can work: the host must end (exit code 1).
  bool fatal = false;
};

class CaptureEncoderChooser {
 public:
  static constexpr int kIntelSessionPolls = 60;
  static constexpr int kIntelSessionPollMs = 100;

  CaptureEncoderChooser(gpu::DXGIHardwareInfo& hardware, IHardwareEncoderFactory& factory,
                        IVideoEncodingCommunicator* communicator, base::Clock& clock)
      : hardware_(hardware), factory_(factory), communicator_(communicator), clock_(clock) {}
  // Waits for a session check still running: it uses the encoder and whatever the encoder uses.
  ~CaptureEncoderChooser();
  CaptureEncoderChooser(const CaptureEncoderChooser&) = delete;
  CaptureEncoderChooser& operator=(const CaptureEncoderChooser&) = delete;

  // `intel` is the session's Intel encoder object (may be null); `nv` receives the NVIDIA encoder
  // when one is brought up (or left allocated after a failed initialisation).
  EncoderChoice SelectCaptureAndEncoder(const EncoderChoiceInputs& in, const std::shared_ptr<IntelEnoderInterface>& intel,
                                        std::unique_ptr<NvEncoder>& nv);

  // A session check that had not answered when the wait gave up (else not joinable). Whoever takes
  // it must join it before dropping the Intel encoder or anything that encoder reaches.
  std::thread TakeSessionCheck() { return std::move(session_check_); }

 private:
  void BringUpNvidia(int step, const EncoderChoiceInputs& in, std::unique_ptr<NvEncoder>& nv, EncoderChoice& out);
  void BringUpIntel(int step, const EncoderChoiceInputs& in, const std::shared_ptr<IntelEnoderInterface>& intel,
                    EncoderChoice& out);

  gpu::DXGIHardwareInfo& hardware_;
  IHardwareEncoderFactory& factory_;
  IVideoEncodingCommunicator* communicator_;
  base::Clock& clock_;
  std::thread session_check_;
};

}  // namespace host
