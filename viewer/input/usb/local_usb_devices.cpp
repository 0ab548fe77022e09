#include "viewer/input/usb/local_usb_devices.h"

#include <cstdio>
#include <map>

#include "common/usbip/usb_log.h"

namespace viewer::usb {

using usbip::WriteUsbLog;

uint8_t assign_devno(std::array<bool, 255>& used, const std::string& instance_id) {
  uint8_t sum = 0;
  for (unsigned char c : instance_id) sum = static_cast<uint8_t>(sum + c * 19 + 13);
  unsigned n = sum == 0 ? 1 : sum;
  for (int probe = 0; probe < 256; ++probe) {
    if (!used[n - 1]) {
      used[n - 1] = true;
      return static_cast<uint8_t>(n);
    }
    n = n == 255 ? 1 : n + 1;
  }
  return 0;
}

bool check_hardware_id(const std::string& id) {
  if (id.empty()) {
    WriteUsbLog(1, "id_hw empty");
    return false;
  }
  if (id.compare(0, 4, "USB\\") != 0) {
    WriteUsbLog(1, "in id_hw string USB not present");
    return false;
  }
  if (id.compare(4, 4, "VID_") != 0) {
    WriteUsbLog(1, "in id_hw string VID_ not present");
    return false;
  }
  if (id.size() < 12) {
    WriteUsbLog(1, "in id_hw string id_hw + 8");
    return false;
  }
  if (id.compare(12, 5, "&PID_") != 0) {
    WriteUsbLog(1, "in id_hw string PID_ not present");
    return false;
  }
  if (id.size() < 21) {
    WriteUsbLog(1, "in id_hw string id_hw + 17");
    return false;
  }
  if (id.size() == 21) return true;
  return id.size() == 30 && id.compare(21, 5, "&REV_") == 0;
}

bool parse_vendor_product(const std::string& id, uint16_t& vendor, uint16_t& product) {
  unsigned short v = 0, p = 0;
  if (id.size() < 21 || std::sscanf(id.substr(8, 4).c_str(), "%hx", &v) != 1 ||
      std::sscanf(id.substr(17, 4).c_str(), "%hx", &p) != 1)
    return false;
  vendor = v;
  product = p;
  return true;
}

std::vector<NumberedDevice> LocalUsbDevices::EnumerateWithDevno() {
  std::array<bool, 255> used{};
  std::vector<NumberedDevice> out;
  for (auto& e : backend_.EnumerateDevices()) {
    if (e.instance_id.empty()) continue;
    const uint8_t n = assign_devno(used, e.instance_id);
    if (n == 0) continue;
    out.push_back(NumberedDevice{std::move(e), n});
  }
  return out;
}

bool LocalUsbDevices::is_stub_bound_devno(uint8_t devnum) {
  for (const auto& d : EnumerateWithDevno())
    if (d.devnum == devnum) return d.entry.stub_bound;
  return false;
}

std::optional<std::string> LocalUsbDevices::get_stub_device_path(uint8_t devnum) {
  for (const auto& d : EnumerateWithDevno()) {
    if (d.devnum != devnum) continue;
    if (!d.entry.stub_bound || d.entry.stub_path.empty()) {
      WriteUsbLog(1, "USB : traverse_intfdevs failed, returned: %d", 0);
      return std::nullopt;
    }
    return d.entry.stub_path;
  }
  WriteUsbLog(1, "USB : traverse_usbdevs failed. traverse_usbdevs returned %d.", 0);
  return std::nullopt;
}

std::optional<usbip::UsbipDeviceRecord> LocalUsbDevices::build_usbip_device(uint8_t devnum) {
  auto path = get_stub_device_path(devnum);
  if (!path) {
    WriteUsbLog(1, "USB : invalid devno: %hhu. devpath returned %s", devnum, "(null)");
    return std::nullopt;
  }
  usbip::UsbipDeviceRecord r;
  r.busnum = 1;
  r.devnum = devnum;
  r.path = path->substr(0, usbip::kDevicePathSize - 1);
  r.busid = usbip::MakeBusId(devnum);
  if (auto info = backend_.GetStubDeviceInfo(*path)) {
    r.vendor_id = info->vendor_id;
    r.product_id = info->product_id;
    r.speed = info->speed;
    r.device_class = info->device_class;
    r.device_subclass = info->device_subclass;
    r.device_protocol = info->device_protocol;
  } else {
    WriteUsbLog(1, "USB : get_devinfo: cannot open device: %s", path->c_str());
  }
  return r;
}

std::vector<usbip::UsbipDeviceRecord> LocalUsbDevices::build_exportable_list() {
  std::vector<usbip::UsbipDeviceRecord> out;
  for (const auto& d : EnumerateWithDevno()) {
    if (!is_stub_bound_devno(d.devnum)) continue;
    if (auto r = build_usbip_device(d.devnum)) out.push_back(std::move(*r));
    else WriteUsbLog(1, "USB : cannot build usbip dev");
  }
  return out;
}

std::unique_ptr<platform::usb::StubDevice> LocalUsbDevices::open_stub_device(uint8_t devnum) {
  auto path = get_stub_device_path(devnum);
  if (!path) {
    WriteUsbLog(1, "USB : invalid devno: %hhu", devnum);
    return nullptr;
  }
  auto dev = backend_.OpenStubDevice(*path);
  if (!dev) WriteUsbLog(1, "USB : ==cannot open device: %s", path->c_str());
  return dev;
}

std::string LocalUsbDevices::format_vendor_product_names(uint16_t vendor, uint16_t product, std::string& product_name,
                                                         std::string& vendor_name) const {
  product_name = names_.FindProductName(vendor, product).value_or("unknown product");
  vendor_name = names_.FindVendorName(vendor).value_or("unknown vendor");
  char ids[16];
  std::snprintf(ids, sizeof ids, "(%04x:%04x)", vendor, product);
  return vendor_name + " : " + product_name + " " + ids;
}

int LocalUsbDevices::RefreshLocalUsbDevices(bool brief_log) {
  local_.clear();
  struct Entry {
    uint16_t vendor, product;
    uint8_t devnum;
  };
  std::vector<Entry> list;
  for (const auto& d : EnumerateWithDevno()) {
    if (d.entry.hardware_id.empty()) {
      WriteUsbLog(1, "USB : failed to get hw id\n");
      continue;
    }
    if (list.size() >= kMaxLocalDevices) {
      WriteUsbLog(1, "USB : exceed maximum usb devices");
      continue;
    }
    uint16_t v = 0, p = 0;
    if (!check_hardware_id(d.entry.hardware_id) || !parse_vendor_product(d.entry.hardware_id, v, p)) {
      WriteUsbLog(1, "USB : drop hub or multifunction interface: %s", d.entry.hardware_id.c_str());
      continue;
    }
    list.push_back(Entry{v, p, d.devnum});
  }
  for (const Entry& e : list) {
    LocalUsbDevice l;
    l.bus_id = "1-" + std::to_string(e.devnum);
    char digits[8];
    std::snprintf(digits, sizeof digits, "%04hx", e.vendor);
    l.vendor_digits = digits;
    std::snprintf(digits, sizeof digits, "%04hx", e.product);
    l.product_digits = digits;
    const std::string combined = format_vendor_product_names(e.vendor, e.product, l.product_name, l.vendor_name);
    if (brief_log) {
      WriteUsbLog(1, "USB : busid=%s#usbid=%.4s:%.4s#", l.bus_id.c_str(), l.vendor_digits.c_str(), l.product_digits.c_str());
    } else {
      WriteUsbLog(1, "USB : - busid %s (%.4s:%.4s)\n", l.bus_id.c_str(), l.vendor_digits.c_str(), l.product_digits.c_str());
      WriteUsbLog(1, "USB : product name =    %s\n", combined.c_str());
    }
    local_.push_back(std::move(l));
  }
  return 0;
}

std::vector<RedirectDeviceRecord> LocalUsbDevices::ListRedirectableDevices(const std::string& usb_folder) {
  std::map<std::string, int> total, seen;
  for (const auto& l : local_) ++total[l.product_name];
  std::vector<RedirectDeviceRecord> out;
  for (const auto& l : local_) {
    RedirectDeviceRecord r{l.bus_id, l.vendor_digits, l.product_digits, l.product_name, l.vendor_name, ""};
    if (total[l.product_name] > 1) r.product_name += " (" + std::to_string(++seen[l.product_name]) + ")";
    const std::string folder = "VID_" + l.vendor_digits + "&PID_" + l.product_digits;
    if (backend_.DriverExists(usb_folder, folder)) out.push_back(std::move(r));
    else WriteUsbLog(1, "USB : %s driver folder doesnot exist", folder.c_str());
  }
  return out;
}

}  // namespace viewer::usb
