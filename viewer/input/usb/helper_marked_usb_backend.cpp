#include "viewer/input/usb/helper_marked_usb_backend.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <set>

#include "viewer/input/usb/local_usb_devices.h"

namespace viewer::usb {

HelperMarkedUsbBackend::HelperMarkedUsbBackend(platform::usb::FakeUsbBackend::Device device, std::string marks_path,
                                               std::string trace_path)
    : marks_path_(std::move(marks_path)) {
  devices_.AddDevice(std::move(device));
  devices_.SetRequestTrace(std::move(trace_path));
}

void HelperMarkedUsbBackend::FollowMarks() {
  std::set<std::string> marked;
  std::ifstream in(marks_path_);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) marked.insert(line);
  // The bus ids are the numbers of the one enumeration of all devices.
  std::array<bool, 255> used{};
  for (const auto& e : devices_.EnumerateDevices()) {
    const uint8_t n = assign_devno(used, e.instance_id);
    if (n != 0) devices_.SetStubBound(e.instance_id, marked.count("1-" + std::to_string(n)) > 0);
  }
}

std::vector<platform::usb::UsbDeviceEntry> HelperMarkedUsbBackend::EnumerateDevices() {
  FollowMarks();
  return devices_.EnumerateDevices();
}

std::optional<platform::usb::StubDeviceInfo> HelperMarkedUsbBackend::GetStubDeviceInfo(const std::string& stub_path) {
  return devices_.GetStubDeviceInfo(stub_path);
}

std::unique_ptr<platform::usb::StubDevice> HelperMarkedUsbBackend::OpenStubDevice(const std::string& stub_path) {
  FollowMarks();
  return devices_.OpenStubDevice(stub_path);
}

bool HelperMarkedUsbBackend::DriverExists(const std::string& usb_folder, const std::string& driver_folder_name) {
  return devices_.DriverExists(usb_folder, driver_folder_name);
}

std::optional<platform::usb::FakeUsbBackend::Device> ParseScriptedDevice(const std::string& text) {
  unsigned vendor = 0, product = 0;
  char end = 0;
  if (text.size() != 9 || std::sscanf(text.c_str(), "%4x:%4x%c", &vendor, &product, &end) != 2) return std::nullopt;
  return platform::usb::FakeUsbBackend::MakeDevice(static_cast<uint16_t>(vendor), static_cast<uint16_t>(product), "1-1",
                                                   false);
}

}  // namespace viewer::usb
