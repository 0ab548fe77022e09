#include "platform/usb/fake_usb_backend.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "platform/usb/scripted_usb_device.h"

namespace platform::usb {

FakeUsbBackend::Device FakeUsbBackend::MakeDevice(uint16_t vendor_id, uint16_t product_id, const std::string& port,
                                                  bool stub_bound, uint8_t speed) {
  char ids[32];
  std::snprintf(ids, sizeof ids, "VID_%04X&PID_%04X", vendor_id, product_id);
  Device d;
  d.entry.instance_id = std::string("USB\\") + ids + "\\" + port;
  d.entry.hardware_id = std::string("USB\\") + ids + "&REV_0100";
  d.entry.stub_bound = stub_bound;
  d.entry.stub_path = "\\\\?\\usb#" + std::string(ids) + "#" + port + "#{fb265267-c609-41e6-8eca-a20d92a833e6}";
  d.info = StubDeviceInfo{vendor_id, product_id, speed, 0, 0, 0};
  return d;
}

void FakeUsbBackend::AddDevice(Device d) {
  std::lock_guard<std::mutex> g(mu_);
  devices_.push_back(std::move(d));
}

bool FakeUsbBackend::SetStubBound(const std::string& instance_id, bool bound) {
  std::lock_guard<std::mutex> g(mu_);
  for (Device& d : devices_)
    if (d.entry.instance_id == instance_id) {
      d.entry.stub_bound = bound;
      return true;
    }
  return false;
}

std::vector<UsbDeviceEntry> FakeUsbBackend::EnumerateDevices() {
  std::lock_guard<std::mutex> g(mu_);
  std::vector<UsbDeviceEntry> out;
  for (const Device& d : devices_) {
    UsbDeviceEntry e = d.entry;
    if (!e.stub_bound) e.stub_path.clear();
    out.push_back(std::move(e));
  }
  return out;
}

std::optional<StubDeviceInfo> FakeUsbBackend::GetStubDeviceInfo(const std::string& stub_path) {
  std::lock_guard<std::mutex> g(mu_);
  for (const Device& d : devices_)
    if (d.entry.stub_bound && d.entry.stub_path == stub_path) return d.info;
  return std::nullopt;
}

std::unique_ptr<StubDevice> FakeUsbBackend::OpenStubDevice(const std::string& stub_path) {
  std::lock_guard<std::mutex> g(mu_);
  for (const Device& d : devices_) {
    if (!d.entry.stub_bound || d.entry.stub_path != stub_path) continue;
    if (stub_path == fail_open_) break;
    ++opens_;
    auto device = std::make_unique<ScriptedUsbDevice>(d.info.vendor_id, d.info.product_id, trace_path_);
    if (after_open_) after_open_();
    return device;
  }
  errno = ENODEV;
  return nullptr;
}

bool FakeUsbBackend::DriverExists(const std::string& usb_folder, const std::string& driver_folder_name) {
  std::error_code ec;
  return std::filesystem::is_directory(std::filesystem::path(usb_folder) / driver_folder_name, ec);
}

}  // namespace platform::usb
