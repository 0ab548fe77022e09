#pragma once
// GPU vendor detection and the encode type the host derives from it. The adapters come from the DRM
// devices under /sys/class/drm (the root is injectable for tests); each adapter gets a lower-case
// description, and vendor flags are raised by the same substrings the product looks for.
#include <string>
#include <vector>

namespace gpu {

// EncodeType: the host's encoder kinds.
enum EncodeType : int { kEncodeFfmpeg = 0, kEncodeIntel = 1, kEncodeAmd = 2, kEncodeNvidia = 3 };

struct VendorFlags {
  bool software = false;      // FFmpeg
  bool intel = false;
  bool amd = false;
  bool nvidia = false;
  bool basic_render = false;  // a display adapter without a hardware vendor
  bool operator==(const VendorFlags&) const = default;
};

struct AdapterDesc {
  std::string description;  // lower case
  bool boot_vga = false;    // the adapter the system set up as its primary display
};

class DXGIHardwareInfo {
 public:
  // Scans `drm_root` at once.
  explicit DXGIHardwareInfo(std::string drm_root = "/sys/class/drm");
  // The process-wide instance, scanning the real /sys/class/drm on first use.
  static DXGIHardwareInfo& GetInstance();

  // Narrows the flags to the primary adapter when Intel shares the machine with NVIDIA or AMD, and
  // raises the software flag.
  void SelectActiveHardware();
  int GetEncodeType(int hardware_allowed, int viewer_type, bool cursor_in_frame) const;
  // Sets the flag of an encode type's vendor to `state` (an encoder of that vendor failed, or is back).
  void UpdateEncodeType(int encode_type, bool state);
  // The flags of the primary adapter (plus software); only software when there is none.
  VendorFlags FindActiveHardware() const;

  const VendorFlags& flags() const { return flags_; }
  bool multiple_vendors() const { return multiple_vendors_; }
  const std::vector<AdapterDesc>& adapters() const { return adapters_; }

  // The rule that turns flags into an encode type; never yields AMD.
  static int EncodeTypeFor(const VendorFlags& flags, int hardware_allowed, int viewer_type, bool cursor_in_frame);
  static VendorFlags FlagsForDescription(const std::string& lower_description);

 private:
  void Scan();

  std::string drm_root_;
  std::vector<AdapterDesc> adapters_;
  VendorFlags flags_;
  bool multiple_vendors_ = false;
};

}  // namespace gpu
