#pragma once
// Local USB devices and the USB/IP stub that exports them. The product numbers devices by their
// instance ids, decides which ones the stub owns, reads the stub's device information and opens a
// device for export; the URB traffic then runs over the stub's socket.
//
// Linux backend: sysfs. A device is a folder of /sys/bus/usb/devices; the stub is the kernel's
// `usbip-host`, which owns the devices bound to it; an export hands one end of a socketpair to the
// device's `usbip_sockfd`, and the kernel then speaks network byte order on it. The fake keeps its
// devices in memory, decides "a driver exists" by the driver folder beside the program, and exports a
// scripted device that answers URBs in host order, as a stub driver does.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::usb {

// One present device, or one function of a composite device, as the "USB" enumerator lists it.
struct UsbDeviceEntry {
  std::string instance_id;  // "USB\VID_046D&PID_C52B\1-1"; functions "USB\VID_046D&PID_C52B&MI_00\1-1:1.0"
  std::string hardware_id;  // "USB\VID_046D&PID_C52B&REV_1201"; functions end in "&MI_00"; root hubs "USB\ROOT_HUB20&VID_..."
  bool stub_bound = false;  // the stub owns it and offers its interface
  std::string stub_path;    // the stub interface's device path, when bound
};

// What the stub reports of a device it owns.
struct StubDeviceInfo {
  uint16_t vendor_id = 0;
  uint16_t product_id = 0;
  uint8_t speed = 0;  // 0 unknown, 1 low, 2 full, 3 high, 4 wireless, 5 super
  uint8_t device_class = 0;
  uint8_t device_subclass = 0;
  uint8_t device_protocol = 0;
};

// An exported device: a socket carrying the device's URBs. Destroying it ends the export.
class StubDevice {
 public:
  virtual ~StubDevice() = default;
  virtual int fd() const = 0;
  // True when the socket speaks network byte order (the kernel's stub); false for host order.
  virtual bool network_order() const = 0;
};

class UsbBackend {
 public:
  virtual ~UsbBackend() = default;
  // Present devices in enumeration order.
  virtual std::vector<UsbDeviceEntry> EnumerateDevices() = 0;
  virtual std::optional<StubDeviceInfo> GetStubDeviceInfo(const std::string& stub_path) = 0;
  // Opens the stub's device and announces the export; null on failure (errno says why).
  virtual std::unique_ptr<StubDevice> OpenStubDevice(const std::string& stub_path) = 0;
  // Whether a stub driver exists for the device with these ids; `usb_folder` is the program's USB
  // folder, where the product keeps one driver folder per supported device.
  virtual bool DriverExists(const std::string& usb_folder, const std::string& driver_folder_name) = 0;
};

// sysfs under `root` (normally "/sys/bus/usb").
std::unique_ptr<UsbBackend> MakeSysfsUsbBackend(std::string root = "/sys/bus/usb");

}  // namespace platform::usb
