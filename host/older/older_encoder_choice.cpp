#include "host/older/older_encoder_choice.h"

#include <algorithm>
#include <cctype>

#include "base/logger.h"
#include "base/process_exit.h"

namespace host::older {
namespace {

constexpr const char* kBasicRender = "microsoft basic render driver";

std::string Lower(const std::string& s) {
  std::string out = s;
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool Has(const std::string& text, const char* word) { return text.find(word) != std::string::npos; }

}  // namespace

std::vector<OlderAdapter> GetDisplayAdapters(const gpu::DXGIHardwareInfo& hardware) {
  std::vector<OlderAdapter> out;
  for (const auto& a : hardware.adapters()) {
    uint32_t vendor = a.vendor_id;
    if (vendor == 0) vendor = gpu::DXGIHardwareInfo::VendorForRenderer(a.description);
    if (vendor == gpu::kVendorBasicRender)
      out.push_back({kBasicRender, gpu::kVendorBasicRender});
    else
      out.push_back({a.description, vendor});
  }
  return out;
}

std::vector<int> ListSupportedHardware(const std::vector<OlderAdapter>& adapters) {
  std::vector<int> list;
  int position = 0;
  for (const auto& a : adapters) {
    ++position;
    const std::string d = Lower(a.description);
    if (Has(d, kBasicRender)) list.push_back(gpu::kEncodeFfmpeg);
    if (Has(d, "intel")) list.push_back(gpu::kEncodeIntel);
    if (Has(d, "amd radeon")) list.push_back(gpu::kEncodeAmd);
    if (Has(d, "nvidia")) list.push_back(gpu::kEncodeNvidia);
    WriteLog(0, "HARDWARE : Machine support : %d ) %s", position, d.c_str());
  }
  return list;
}

int EnumerateHardwareAdapters(const std::vector<OlderAdapter>& adapters, int hardware_allowed, int& amd_marker) {
  int choice = gpu::kEncodeFfmpeg;
  for (const auto& a : adapters) {
    const std::string d = Lower(a.description);
    WriteLog(0, "HARDWARE : Adapter Enumeration : %s", d.c_str());
    if (Has(d, kBasicRender) && a.vendor_id == gpu::kVendorBasicRender) continue;
    if (Has(d, "intel") || a.vendor_id == gpu::kVendorIntel) {
      WriteLog(0, "HARDWARE : INTEL.");
      choice = gpu::kEncodeIntel;
    } else if (Has(d, "amd radeon")) {
      amd_marker = 2;
      choice = gpu::kEncodeAmd;
    } else {
      WriteLog(0, "HARDWARE : FFMPEG.");
      choice = gpu::kEncodeFfmpeg;
    }
    break;
  }
  return hardware_allowed ? choice : gpu::kEncodeFfmpeg;
}

OlderChoice OlderEncoderChooser::SelectCaptureAndEncoder(const OlderChoiceInputs& in, IntelEnoderInterface* intel,
                                                         AmdEncoder* amd, int amd_marker) {
  OlderChoice result;
  result.amd_marker = amd_marker;
  EncoderChoice& out = result.choice;
  const EncoderChoiceInputs& b = in.base;
  out.enable_bitblt = b.enable_bitblt;

  if (b.bitblt_setting == "1") {
    out.enable_bitblt = true;
    WriteLog(0, "BITBLT_CAPTURE: under general settings in ini file bitblt is set to 1, so capture will go via BITBLT");
  }
  const bool web = b.viewer_type == 5 || (in.screen_width == 1366 && in.screen_height == 768);
  if (web && b.software_usable) {
    WriteLog(0, "viewer type is WEB, so encode will happen via ffmpeg");
    return result;
  }
  if (out.enable_bitblt) {
    WriteLog(0, "since capture is via BITBLT, so encode type will be ffmpeg");
    return result;
  }

  auto scan = [&] {
    result.supported_hardware = ListSupportedHardware(in.adapters);
    return EnumerateHardwareAdapters(in.adapters, b.hardware_allowed, result.amd_marker);
  };

  int choice = gpu::kEncodeFfmpeg;
  if (b.software_usable) {
    WriteLog(0, "Grab - Default Supported");
    if (b.host_hw_setting == "0") {
      WriteLog(0, "HARDWARE : acceleration disabled by user from ini file:%d:%s", b.host_pref, b.host_hw_setting.c_str());
      return result;
    }
    if (b.physical_monitor_attached) {
      WriteLog(0, "MONITOR : Monitors are attached to machine, will support Hardware acceleration for capture and encode.");
      choice = scan();
    } else {
      WriteLog(0, "MONITOR : Monitors are not attached to machine, support software capture and encode.");
      out.enable_bitblt = true;
    }
    if (choice == gpu::kEncodeAmd) {
      choice = gpu::kEncodeFfmpeg;
      WriteLog(0, "HARDWARE : Encode AMD Disabled, going with FFMPEG.");
    }
    WriteLog(0, "HARDWARE : EnumerateHardwareAdapters : HARDWARE TYPE : %d ", choice);
    if (choice == gpu::kEncodeIntel) IntelStep(1, in, intel, out);
    return result;
  }

  WriteLog(0, "FFMpeg Not Supported in this machine");
  if (b.physical_monitor_attached) {
    WriteLog(0, "MONITOR : Monitors are attached to machine, support Hardware acceleration for capture and encode.");
    choice = scan();
  } else {
    WriteLog(0, "MONITOR : Monitors are not attached to machine, support software capture and encode.");
    out.enable_bitblt = true;
  }
  WriteLog(0, "Hardware Acceleration : %d", choice);
  if (b.viewer_type == 15 && choice == gpu::kEncodeAmd) choice = gpu::kEncodeFfmpeg;
  if (choice == gpu::kEncodeIntel) IntelStep(2, in, intel, out);
  if (choice == gpu::kEncodeAmd) AmdStep(in, amd, out);
  if (out.encode_type == gpu::kEncodeFfmpeg) {
    WriteLog(0, "None of the methods Initialised");
    base::ProcessExit::Exit(1);
  }
  return result;
}

void OlderEncoderChooser::IntelStep(int step, const OlderChoiceInputs& in, IntelEnoderInterface* intel,
                                    EncoderChoice& out) {
  out.encode_type = gpu::kEncodeFfmpeg;
  if (!intel || !intel->InitSession()) return;
  clock_.SleepMs(step == 1 ? 100 : 1000);
  out.adapters_used = 0;
  WriteLog(0, "INTEL : InitializeX step %d", step);
  const EncoderChoiceInputs& b = in.base;
  out.intel_status = intel->InitializeX(b.current_monitor, b.monitor_name, in.screen_width, in.screen_height,
                                        &out.adapters_used, b.show_remote_cursor, b.debug_log, b.connection_type,
                                        false, 0, 0);
  if (out.intel_status != 0) {
    WriteLog(0, "INTEL : HW acceleration failed to Initialize");
    clock_.SleepMs(1000);
    intel->ReleaseCapture();
    return;
  }
  out.encode_type = gpu::kEncodeIntel;
  WriteLog(0, "INTEL : No Of Adapters Used %d", out.adapters_used);
  out.hw_encoder_ready = true;
}

void OlderEncoderChooser::AmdStep(const OlderChoiceInputs& in, AmdEncoder* amd, EncoderChoice& out) {
  out.encode_type = gpu::kEncodeFfmpeg;
  if (!amd || !amd->InitAmfRuntime()) return;
  clock_.SleepMs(1000);
  out.adapters_used = 0;
  WriteLog(0, "AMD : InitializeX step 2");
  const EncoderChoiceInputs& b = in.base;
  out.amd_status = amd->InitializeX(b.current_monitor, b.monitor_name, in.screen_width, in.screen_height,
                                    &out.adapters_used, b.show_remote_cursor, b.debug_log, b.connection_type, false, 0,
                                    0);
  if (out.amd_status != 0) {
    WriteLog(0, "AMD : HW acceleration failed to Initialize");
    clock_.SleepMs(1000);
    amd->ReleaseCapture();
    return;
  }
  out.encode_type = gpu::kEncodeAmd;
  WriteLog(0, "AMD : No Of Adapters Used %d", out.adapters_used);
  out.hw_encoder_ready = true;
}

}  // namespace host::older
