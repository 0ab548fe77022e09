#pragma once
// GPU vendor detection shared by both programs. The adapters come from the DRM devices under
// /sys/class/drm (the root is injectable for tests) and from the GL renderer the graphics stack
// answers with (an injectable source; a software rasterizer counts as the basic render driver). Each
// adapter gets a lower-case description, and vendor flags are raised by the same substrings the
// product looks for. The viewer also asks which adapter renders by default, whether the GL runtime
// can run the hardware renderer, and creates the device that renderer would draw with.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gpu/gl_renderer.h"

namespace gpu {

// EncodeType: the host's encoder kinds.
enum EncodeType : int { kEncodeFfmpeg = 0, kEncodeIntel = 1, kEncodeAmd = 2, kEncodeNvidia = 3 };

// PCI vendor ids the active-hardware rule maps; the basic render driver's id stands for a software
// rasterizer.
inline constexpr uint32_t kVendorIntel = 0x8086;
inline constexpr uint32_t kVendorAmd = 0x1002;
inline constexpr uint32_t kVendorAmdCpu = 0x1022;
inline constexpr uint32_t kVendorNvidia = 0x10DE;
inline constexpr uint32_t kVendorBasicRender = 0x1414;

inline constexpr long kEFail = static_cast<int32_t>(0x80004005u);

// The five flags, always copied whole, in the product's order.
struct VendorFlags {
  bool software = false;      // 0: FFmpeg, no usable hardware vendor
  bool intel = false;         // 1
  bool amd = false;           // 2
  bool nvidia = false;        // 3
  bool basic_render = false;  // 4: a display adapter without a hardware vendor
  bool operator==(const VendorFlags&) const = default;
};
using HardwareFlags = VendorFlags;

struct AdapterDesc {
  std::string description;  // lower case
  bool boot_vga = false;    // the adapter the system set up as its primary display
  uint32_t vendor_id = 0;   // 0 for the GL renderer's adapter
};

// The device the hardware renderer draws with, as CreateD3DDeviceAndSwapChain asks for it.
enum class DevicePath { kIntelSwapChain, kIntelHeadless, kDefaultAdapter };
inline constexpr int kDriverTypeHardware = 1;
inline constexpr int kDriverTypeReference = 2;
inline constexpr int kDriverTypeWarp = 5;
struct DeviceRequest {
  DevicePath path = DevicePath::kDefaultAdapter;
  int driver_type = kDriverTypeHardware;  // for kDefaultAdapter
  int adapter_index = -1;                 // the Intel adapter, for the Intel paths
  int width = 0, height = 0;              // the swap chain; unused headless
};
// Makes the device (HRESULT-like, negative fails). This build has no hardware renderer, so the
// default answers E_FAIL; the renderer's issue plugs its GL device in here.
using DeviceCreator = std::function<long(const DeviceRequest&)>;

class DXGIHardwareInfo {
 public:
  // Scans `drm_root` and asks `renderer` (may be null: no GL) at once.
  explicit DXGIHardwareInfo(std::string drm_root = "/sys/class/drm",
                            std::shared_ptr<GlRendererSource> renderer = nullptr, DeviceCreator creator = nullptr);
  // The process-wide instance: the real /sys/class/drm and the GL source the program's main installed.
  static DXGIHardwareInfo& GetInstance();
  ~DXGIHardwareInfo();
  // The program's device maker, where it is known only after the instance exists.
  void SetDeviceCreator(DeviceCreator creator);

  // Host: narrows the flags to the primary adapter when Intel shares the machine with NVIDIA or AMD,
  // and raises the software flag.
  void SelectActiveHardware();
  EncodeType GetEncodeType(int hardware_allowed, int viewer_type, bool cursor_in_frame) const;
  // Sets the flag of an encode type's vendor to `state` (an encoder of that vendor failed, or is back).
  void UpdateEncodeType(int encode_type, bool state);
  // The flags of the adapter that renders by default: the GL renderer's when a source answers, else
  // the primary DRM adapter's; only software when there is none.
  VendorFlags FindActiveHardware() const;

  // Viewer.
  HardwareFlags GetHardwareFlags() const { return flags_; }
  void SetHostOSType(int os_type);
  bool HasIntelOrNvidia() const { return flags_.intel || flags_.nvidia; }
  bool IsDirectX11Supported();
  // `client_width`/`height`: the window's client size, or negative without a window. `intel_impl`:
  // the Intel media session's implementation, or negative without a session.
  long CreateD3DDeviceAndSwapChain(int client_width, int client_height, int intel_impl);
  const DeviceRequest& last_device() const { return last_device_; }
  int intel_adapter() const { return intel_adapter_; }
  int host_os_type() const { return host_os_type_; }

  const VendorFlags& flags() const { return flags_; }
  bool multiple_vendors() const { return multiple_vendors_; }
  const std::vector<AdapterDesc>& adapters() const { return adapters_; }

  // The rule that turns flags into an encode type; never yields AMD.
  static EncodeType EncodeTypeFor(const VendorFlags& flags, int hardware_allowed, int viewer_type, bool cursor_in_frame);
  static VendorFlags FlagsForDescription(const std::string& lower_description);
  // The flags of the default adapter from its vendor id.
  static VendorFlags FlagsForActiveVendor(uint32_t vendor_id);
  // The vendor id a GL renderer string names (a software rasterizer: the basic render driver's).
  static uint32_t VendorForRenderer(const std::string& lower_renderer);
  // The DXGI adapter index of an Intel media implementation (hardware 1 to 4; else 0).
  static int IntelAdapterIndex(int media_impl);

 private:
  void Scan();
  void ClassifyAdapters();
  bool ApplyMultipleHardwareRule();

  std::string drm_root_;
  std::shared_ptr<GlRendererSource> renderer_;
  DeviceCreator creator_;
  std::vector<AdapterDesc> adapters_;
  VendorFlags flags_;
  bool multiple_vendors_ = false;
  bool directx11_supported_ = false;
  int host_os_type_ = 0;
  int intel_adapter_ = -1;
  DeviceRequest last_device_;
};

}  // namespace gpu
