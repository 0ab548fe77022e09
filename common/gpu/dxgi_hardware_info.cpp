#include "common/gpu/dxgi_hardware_info.h"

#include <algorithm>
#include <cctype>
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

// The names the product's substring rule recognises, by PCI vendor id.
std::string VendorName(const std::string& vendor_id) {
  std::string id = vendor_id;
  std::transform(id.begin(), id.end(), id.begin(), [](unsigned char c) { return std::tolower(c); });
  if (id == "0x8086") return "intel";
  if (id == "0x1002") return "amd radeon";
  if (id == "0x10de") return "nvidia";
  return "vendor " + id;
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

}  // namespace

DXGIHardwareInfo::DXGIHardwareInfo(std::string drm_root) : drm_root_(std::move(drm_root)) { Scan(); }

DXGIHardwareInfo& DXGIHardwareInfo::GetInstance() {
  static DXGIHardwareInfo instance;
  WriteLog(0, "DXGI : Created singletonInstance.");
  return instance;
}

VendorFlags DXGIHardwareInfo::FlagsForDescription(const std::string& d) {
  VendorFlags f;
  f.intel = d.find("intel") != std::string::npos;
  f.amd = d.find("amd radeon") != std::string::npos;
  f.nvidia = d.find("nvidia") != std::string::npos;
  f.basic_render = d.find("microsoft basic render driver") != std::string::npos;
  return f;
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
  int number = 0;
  for (const auto& card : cards) {
    std::filesystem::path device = std::filesystem::path(drm_root_) / card / "device";
    std::string vendor = ReadFirstLine(device / "vendor");
    if (vendor.empty()) continue;
    AdapterDesc a;
    a.description = VendorName(vendor);
    std::string driver = DriverName(device);
    if (!driver.empty()) a.description += " (" + driver + ")";
    a.boot_vga = ReadFirstLine(device / "boot_vga") == "1";
    WriteLog(0, "DXGI : HARDWARE : Machine support : %d ) %s", ++number, a.description.c_str());
    VendorFlags f = FlagsForDescription(a.description);
    flags_.intel |= f.intel;
    flags_.amd |= f.amd;
    flags_.nvidia |= f.nvidia;
    flags_.basic_render |= f.basic_render;
    adapters_.push_back(std::move(a));
  }
}

VendorFlags DXGIHardwareInfo::FindActiveHardware() const {
  VendorFlags record;
  record.software = true;
  for (const auto& a : adapters_) {
    if (!a.boot_vga) continue;
    VendorFlags f = FlagsForDescription(a.description);
    record.intel = f.intel;
    record.amd = f.amd;
    record.nvidia = f.nvidia;
    record.basic_render = f.basic_render;
    return record;
  }
  WriteLog(0, "DXGI : no primary display adapter found. Falling back to FFmpeg.");
  return record;
}

void DXGIHardwareInfo::SelectActiveHardware() {
  if (flags_.intel && (flags_.nvidia || flags_.amd)) {
    multiple_vendors_ = true;
    WriteLog(0, "DXGI : HARDWARE : Machine have multiple hardwares.");
  }
  flags_.software = true;
  if (multiple_vendors_) flags_ = FindActiveHardware();
  WriteLog(0, "DXGI : HARDWARE : Active hardwares | Intel : %d | Nvidia : %d | Amd : %d | Ffmpeg : %d", flags_.intel,
           flags_.nvidia, flags_.amd, flags_.software);
}

int DXGIHardwareInfo::EncodeTypeFor(const VendorFlags& f, int hardware_allowed, int viewer_type,
                                    bool cursor_in_frame) {
  if (hardware_allowed == 0) return kEncodeFfmpeg;
  if (f.intel) return kEncodeIntel;
  // An AMD machine is encoded in software: the AMD encoder is never chosen.
  if (f.amd) return kEncodeFfmpeg;
  if (f.nvidia) return (cursor_in_frame || viewer_type == 15) ? kEncodeFfmpeg : kEncodeNvidia;
  return kEncodeFfmpeg;
}

int DXGIHardwareInfo::GetEncodeType(int hardware_allowed, int viewer_type, bool cursor_in_frame) const {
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
