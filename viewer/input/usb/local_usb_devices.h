#pragma once
// The local USB devices as the USB/IP exchange and the USB Redirection dialog see them: every present
// device gets a number 1 to 255 from its instance id (the bus id is "1-<number>"), the stub-owned ones
// are exportable, and the ones with a plain hardware id and a driver are offered for redirection with
// their names from the USB name database.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/usbip/usbip_records.h"
#include "platform/usb/usb.h"
#include "viewer/input/usb/usb_ids_database.h"

namespace viewer::usb {

// The number of one device within one enumeration: the sum of (c × 19 + 13) over the instance id's
// characters modulo 256 (0 becomes 1), then the next free number (255 wraps to 1); 0 when all are used.
uint8_t assign_devno(std::array<bool, 255>& used, const std::string& instance_id);

// Exactly "USB\VID_xxxx&PID_xxxx", optionally followed by "&REV_xxxx". A rejection logs its reason.
bool check_hardware_id(const std::string& hardware_id);
// The hexadecimal vendor and product ids of a hardware id that passed the check.
bool parse_vendor_product(const std::string& hardware_id, uint16_t& vendor, uint16_t& product);

struct NumberedDevice {
  platform::usb::UsbDeviceEntry entry;
  uint8_t devnum = 0;
};

// One local device as the dialog holds it.
struct LocalUsbDevice {
  std::string bus_id, vendor_digits, product_digits, product_name, vendor_name;
};

// One device as the dialog and the session's shared list hold it.
struct RedirectDeviceRecord {
  std::string bus_id, vendor_id, product_id, product_name, vendor_name, holder;
};

class LocalUsbDevices {
 public:
  LocalUsbDevices(platform::usb::UsbBackend& backend, const UsbIdsDatabase& names) : backend_(backend), names_(names) {}

  // Every present device with its number, in enumeration order; devices that get no number are left out.
  std::vector<NumberedDevice> EnumerateWithDevno();
  // Whether the device numbered `devnum` is owned by the stub. The numbering is that of all devices,
  // so a stub device is never confused with another whose sum collides.
  bool is_stub_bound_devno(uint8_t devnum);
  std::optional<std::string> get_stub_device_path(uint8_t devnum);
  // The 312-byte record of device `devnum` (ids, speed and class stay 0 when the stub cannot tell them).
  std::optional<usbip::UsbipDeviceRecord> build_usbip_device(uint8_t devnum);
  // Stub-owned devices, in enumeration order.
  std::vector<usbip::UsbipDeviceRecord> build_exportable_list();
  std::unique_ptr<platform::usb::StubDevice> open_stub_device(uint8_t devnum);

  // Rebuilds the local list. 0, or 2 when the device list cannot be made.
  int RefreshLocalUsbDevices(bool brief_log);
  const std::vector<LocalUsbDevice>& local_devices() const { return local_; }
  // The local devices whose driver exists under `usb_folder`; repeated product names get " (1)", " (2)" ...
  std::vector<RedirectDeviceRecord> ListRedirectableDevices(const std::string& usb_folder);
  // "<vendor> : <product> (vvvv:pppp)", with "unknown vendor" / "unknown product" for missing names.
  std::string format_vendor_product_names(uint16_t vendor, uint16_t product, std::string& product_name,
                                          std::string& vendor_name) const;

  static constexpr size_t kMaxLocalDevices = 255;

 private:
  platform::usb::UsbBackend& backend_;
  const UsbIdsDatabase& names_;
  std::vector<LocalUsbDevice> local_;
};

}  // namespace viewer::usb
