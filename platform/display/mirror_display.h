#pragma once
// The display devices and mode switching a mirror display driver is attached through, in the terms
// the host's mirror-driver object uses: devices enumerated by index, the current mode of a device,
// a mode change on one device or the application of the registry, and the driver's shared frame
// buffer, mapped for reading.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/display/display.h"

namespace display {

constexpr uint32_t kDeviceAttachedToDesktop = 0x1;
constexpr uint32_t kDevicePrimary = 0x4;
constexpr uint32_t kDeviceMirroringDriver = 0x8;

// Mode fields a mode record carries.
constexpr uint32_t kFieldPosition = 0x20;
constexpr uint32_t kFieldBitsPerPel = 0x40000;
constexpr uint32_t kFieldPelsWidth = 0x80000;
constexpr uint32_t kFieldPelsHeight = 0x100000;

// Mode-change flags.
constexpr uint32_t kCdsUpdateRegistry = 0x1;
constexpr uint32_t kCdsGlobal = 0x8;
constexpr uint32_t kCdsReset = 0x40000000;

struct DisplayDeviceInfo {
  std::string device_name;    // e.g. "\\.\DISPLAY1"
  std::string device_string;  // the driver's description; a mirror device is found by it
  uint32_t state_flags = 0;
  std::string device_key;     // the device's registry key
};

struct DeviceModeRecord {
  std::string device_name;
  uint32_t bits_per_pel = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  int32_t x = 0;
  int32_t y = 0;
  uint32_t fields = 0;
};

// A read-only mapping of a driver's buffer; unmapped when destroyed.
class MappedBuffer {
 public:
  virtual ~MappedBuffer() = default;
  virtual const uint8_t* data() const = 0;
  virtual size_t size() const = 0;
};

class MirrorDisplay {
 public:
  virtual ~MirrorDisplay() = default;
  // Device `index` (0, 1, 2 ...); false past the last.
  virtual bool EnumDevice(int index, DisplayDeviceInfo& out) = 0;
  // The current mode of `device`, or of the calling thread's display when empty.
  virtual bool GetCurrentMode(const std::string& device, DeviceModeRecord& out) = 0;
  // A mode change on `device` with `mode`, or (both null) applying what the registry holds. 0 is
  // success; negative values are the failures of a mode change.
  virtual int ChangeSettings(const std::string* device, const DeviceModeRecord* mode, uint32_t flags) = 0;
  // Whether a drawing context can be made on the device.
  virtual bool CanCreateContext(const std::string& device) = 0;
  // Maps the driver's backing file `name` ("DispBuffer", "video0.dat" ...) for reading; null when it
  // does not exist.
  virtual std::unique_ptr<MappedBuffer> MapBackingFile(const std::string& name) = 0;
};

// X11: the XRandR monitors are the display devices (the first is primary, all 32 bits deep); X has no
// mirror drivers, so no device ever matches one and no mode change is made. Backing files are looked
// for in `buffer_folder`.
std::unique_ptr<MirrorDisplay> MakeX11MirrorDisplay(DisplaySystem* system, const std::string& buffer_folder);

}  // namespace display
