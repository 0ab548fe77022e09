#include "common/gpu/dxgi_hardware_info.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <stdexcept>
#include <filesystem>
#include <fstream>

#include "base/logger.h"

namespace gpu {
namespace {

std::string ReadFirstLine(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::string line;
  std::getline(in, line);
  return line;
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

bool Contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

// Mesa's and the other stacks' software rasterizers: what renders when there is no GPU.
bool IsSoftwareRasterizer(const std::string& lower) {
  return Contains(lower, "llvmpipe") || Contains(lower, "softpipe") || Contains(lower, "swrast") ||
         Contains(lower, "software rasterizer");
}

uint32_t ParseVendorId(const std::string& text) {
  try {
    size_t used = 0;
    const unsigned long v = std::stoul(text, &used, 16);
    return v <= 0xFFFF ? static_cast<uint32_t>(v) : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

// The names the product's substring rule recognises, by PCI vendor id.
std::string VendorName(uint32_t id, const std::string& text) {
  switch (id) {
    case kVendorIntel: return "intel";
    case kVendorAmd: return "amd radeon";
    case kVendorNvidia: return "nvidia";
    default: return "vendor " + Lower(text);
  }
}

std::string DriverName(const std::filesystem::path& device) {
  std::ifstream in(device / "uevent");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("DRIVER=", 0) == 0) return line.substr(7);
  return {};
}

bool IsCardName(const std::string& name) {
  if (name.rfind("card", 0) != 0 || name.size() == 4) return false;
  return std::all_of(name.begin() + 4, name.end(), [](unsigned char c) { return std::isdigit(c); });
}

std::string Hex(long hr) {
  char text[16];
  std::snprintf(text, sizeof text, "%lx", static_cast<unsigned long>(static_cast<uint32_t>(hr)));
  return text;
}

// A null Intel adapter with the unknown driver type is refused by device creation.
constexpr long kEInvalidArg = static_cast<int32_t>(0x80070057u);

}  // namespace

DXGIHardwareInfo::DXGIHardwareInfo(std::string drm_root, std::shared_ptr<GlRendererSource> renderer,
                                   DeviceCreator creator)
    : drm_root_(std::move(drm_root)), renderer_(std::move(renderer)), creator_(std::move(creator)) {
  SetDeviceCreator(std::move(creator_));
  Scan();
  ClassifyAdapters();
}

void DXGIHardwareInfo::SetDeviceCreator(DeviceCreator creator) {
  creator_ = creator ? std::move(creator) : [](const DeviceRequest&) { return kEFail; };
}

// The device itself belongs to the renderer that made it; only the record of it goes here.
DXGIHardwareInfo::~DXGIHardwareInfo() {
  WriteLog(0, "DXGI : Clean up all the resources.");
}

DXGIHardwareInfo& DXGIHardwareInfo::GetInstance() {
  static DXGIHardwareInfo instance("/sys/class/drm", InstalledGlRendererSource());
  WriteLog(0, "DXGI : Created singletonInstance.");
  return instance;
}

VendorFlags DXGIHardwareInfo::FlagsForDescription(const std::string& d) {
  VendorFlags f;
  f.intel = Contains(d, "intel");
  f.amd = Contains(d, "amd radeon");
  f.nvidia = Contains(d, "nvidia");
  f.basic_render = Contains(d, "microsoft basic render driver") || IsSoftwareRasterizer(d);
  return f;
}

VendorFlags DXGIHardwareInfo::FlagsForActiveVendor(uint32_t vendor_id) {
  VendorFlags f;
  switch (vendor_id) {
    case kVendorAmd:
    case kVendorAmdCpu: f.amd = true; break;
    case kVendorNvidia: f.nvidia = true; break;
    case kVendorBasicRender: f.basic_render = f.software = true; break;
    case kVendorIntel: f.intel = true; break;
    default: f.software = true; break;
  }
  return f;
}

uint32_t DXGIHardwareInfo::VendorForRenderer(const std::string& r) {
  if (IsSoftwareRasterizer(r)) return kVendorBasicRender;
  if (Contains(r, "intel")) return kVendorIntel;
  if (Contains(r, "nvidia")) return kVendorNvidia;
  if (Contains(r, "amd") || Contains(r, "radeon")) return kVendorAmd;
  return 0;
}

int DXGIHardwareInfo::IntelAdapterIndex(int media_impl) {
  switch (media_impl & 0xFF) {
    case 2: return 0;  // hardware
    case 5: return 1;  // hardware 2
    case 6: return 2;  // hardware 3
    case 7: return 3;  // hardware 4
    default: return 0;
  }
}

void DXGIHardwareInfo::Scan() {
  std::error_code ec;
  std::vector<std::string> cards;
  for (const auto& entry : std::filesystem::directory_iterator(drm_root_, ec)) {
    std::string name = entry.path().filename().string();
    if (IsCardName(name)) cards.push_back(name);
  }
  // card10 after card9, as the adapter numbers go.
  std::sort(cards.begin(), cards.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  for (const auto& card : cards) {
    std::filesystem::path device = std::filesystem::path(drm_root_) / card / "device";
    std::string vendor = ReadFirstLine(device / "vendor");
    if (vendor.empty()) continue;
    AdapterDesc a;
    a.vendor_id = ParseVendorId(vendor);
    a.description = VendorName(a.vendor_id, vendor);
    std::string driver = DriverName(device);
    if (!driver.empty()) a.description += " (" + driver + ")";
    a.boot_vga = ReadFirstLine(device / "boot_vga") == "1";
    adapters_.push_back(std::move(a));
  }
  if (!renderer_) return;
  GlQueryError error;
  if (auto info = renderer_->Query(&error)) {
    AdapterDesc a;
    a.description = Lower(info->renderer);
    adapters_.push_back(std::move(a));
  } else {
    WriteLog(0, "DXGI : GL renderer not available (0x%08X, %s).", error.code, error.what.c_str());
  }
}

void DXGIHardwareInfo::ClassifyAdapters() {
  int number = 0;
  for (const auto& a : adapters_) {
    const VendorFlags f = FlagsForDescription(a.description);
    flags_.intel |= f.intel;
    flags_.amd |= f.amd;
    flags_.nvidia |= f.nvidia;
    flags_.basic_render |= f.basic_render;
    WriteLog(0, "DXGI : HARDWARE : Machine support : %d ) %s", ++number, a.description.c_str());
  }
}

bool DXGIHardwareInfo::ApplyMultipleHardwareRule() {
  if (flags_.intel && (flags_.nvidia || flags_.amd)) {
    multiple_vendors_ = true;
    WriteLog(0, "DXGI : HARDWARE : Machine have multiple hardwares.");
  }
  return multiple_vendors_;
}

VendorFlags DXGIHardwareInfo::FindActiveHardware() const {
  VendorFlags software_only;
  software_only.software = true;
  if (renderer_) {
    // The GL renderer is what draws by default, as the default adapter is on the product's system.
    GlQueryError error;
    const auto info = renderer_->Query(&error);
    if (!info) {
      WriteLog(1, "DXGI : D3D11CreateDevice failed (0x%08X). Falling back to FFmpeg.", error.code);
      return software_only;
    }
    const uint32_t vendor = VendorForRenderer(Lower(info->renderer));
    WriteLog(0, "DXGI : Active GPU : %s (VendorId=0x%04X)", info->renderer.c_str(), vendor);
    return FlagsForActiveVendor(vendor);
  }
  for (const auto& a : adapters_) {
    if (!a.boot_vga) continue;
    WriteLog(0, "DXGI : Active GPU : %s (VendorId=0x%04X)", a.description.c_str(), a.vendor_id);
    return FlagsForActiveVendor(a.vendor_id);
  }
  WriteLog(0, "DXGI : no primary display adapter found. Falling back to FFmpeg.");
  return software_only;
}

void DXGIHardwareInfo::SelectActiveHardware() {
  if (ApplyMultipleHardwareRule()) flags_ = FindActiveHardware();
  flags_.software = true;
  WriteLog(0, "DXGI : HARDWARE : Active hardwares | Intel : %d | Nvidia : %d | Amd : %d | Ffmpeg : %d", flags_.intel,
           flags_.nvidia, flags_.amd, flags_.software);
}

void DXGIHardwareInfo::SetHostOSType(int os_type) {
  host_os_type_ = os_type;
  ApplyMultipleHardwareRule();
}

bool DXGIHardwareInfo::IsDirectX11Supported() {
  if (!directx11_supported_ && renderer_) {
    // The hardware renderer needs an OpenGL ES 3 context; no window is needed to prove it.
    GlQueryError error;
    const auto info = renderer_->Query(&error);
    directx11_supported_ = info && info->major >= 3;
  }
  WriteLog(0, directx11_supported_ ? "DXGI : Machine support DirectX11 version."
                                   : "DXGI : Machine wont support DirectX11 version.");
  return directx11_supported_;
}

long DXGIHardwareInfo::CreateD3DDeviceAndSwapChain(int client_width, int client_height, int intel_impl) {
  intel_adapter_ = -1;
  if (intel_impl >= 0) {
    const int index = IntelAdapterIndex(intel_impl);
    const int drm_adapters = static_cast<int>(
        std::count_if(adapters_.begin(), adapters_.end(), [](const AdapterDesc& a) { return a.vendor_id != 0; }));
    if (index < drm_adapters) intel_adapter_ = index;
    if (intel_adapter_ < 0) {
      WriteLog(1, "DXGI : INTEL : Failed to get Intel adapter handle.");
      flags_.intel = false;
    }
  }
  const bool window = client_width >= 0 && client_height >= 0;
  // Compared unsigned, as the product does.
  const unsigned w = window ? static_cast<unsigned>(client_width) : 0, h = window ? static_cast<unsigned>(client_height) : 0;
  const int width = static_cast<int>(std::max(w, 640u)), height = static_cast<int>(std::max(h, 480u));
  if (multiple_vendors_) flags_ = FindActiveHardware();

  DeviceRequest request;
  request.width = width;
  request.height = height;
  request.adapter_index = intel_adapter_;
  std::string failure;
  long hr = 0;
  try {
    if (flags_.intel) {
      request.path = window ? DevicePath::kIntelSwapChain : DevicePath::kIntelHeadless;
      hr = intel_adapter_ < 0 ? kEInvalidArg : creator_(request);
      last_device_ = request;
      if (hr < 0) {
        intel_adapter_ = -1;
        failure = (window ? "INTEL: D3D11CreateDeviceAndSwapChain failed. Error : 0x"
                          : "Headless: D3D11CreateDevice failed. Error : 0x") + Hex(hr);
      } else {
        WriteLog(0, window ? "DXGI : INTEL : Created D3D11CreateDeviceAndSwapChain."
                           : "DXGI : Created D3D11CreateDevice.");
      }
    } else {
      request.path = DevicePath::kDefaultAdapter;
      for (int type : {kDriverTypeHardware, kDriverTypeWarp, kDriverTypeReference}) {
        request.driver_type = type;
        last_device_ = request;
        hr = creator_(request);
        if (hr >= 0) {
          WriteLog(0, "DXGI : Created device (driverType=%d)", type);
          break;
        }
      }
      if (hr < 0) failure = "Non-Intel: Failed to create D3D11 device or swapchain. Error : 0x" + Hex(hr);
    }
  } catch (...) {
    WriteLog(1, "DXGI : Unknown exception occurred!");
    return kEFail;
  }
  if (!failure.empty()) {
    WriteLog(1, "DXGI : Exception : %s", failure.c_str());
    return kEFail;
  }
  return hr;
}

EncodeType DXGIHardwareInfo::EncodeTypeFor(const VendorFlags& f, int hardware_allowed, int viewer_type,
                                    bool cursor_in_frame) {
  if (hardware_allowed == 0) return kEncodeFfmpeg;
  if (f.intel) return kEncodeIntel;
  // An AMD machine is encoded in software: the AMD encoder is never chosen.
  if (f.amd) return kEncodeFfmpeg;
  if (f.nvidia) return (cursor_in_frame || viewer_type == 15) ? kEncodeFfmpeg : kEncodeNvidia;
  return kEncodeFfmpeg;
}

EncodeType DXGIHardwareInfo::GetEncodeType(int hardware_allowed, int viewer_type, bool cursor_in_frame) const {
  return EncodeTypeFor(flags_, hardware_allowed, viewer_type, cursor_in_frame);
}

void DXGIHardwareInfo::UpdateEncodeType(int encode_type, bool state) {
  switch (encode_type) {
    case kEncodeIntel: flags_.intel = state; break;
    case kEncodeFfmpeg: flags_.software = state; break;
    case kEncodeNvidia: flags_.nvidia = state; break;
    case kEncodeAmd: flags_.amd = state; break;
    default: break;
  }
  WriteLog(0, "ENCODE : Update Encode type : %d, State : %d", encode_type, state ? 1 : 0);
}

}  // namespace gpu
