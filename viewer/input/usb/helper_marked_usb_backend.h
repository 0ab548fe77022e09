#pragma once
// A scripted device whose binding follows the USB helper stand-in: the stand-in cannot drive a stub
// driver here, so it marks the bus ids it has bound in a file beside itself, and this backend offers
// the device to export while its bus id is marked. Chosen by a test setting in whole-session tests.
#include <optional>
#include <string>

#include "platform/usb/fake_usb_backend.h"

namespace viewer::usb {

class HelperMarkedUsbBackend final : public platform::usb::UsbBackend {
 public:
  // `marks_path`: the helper's "ZovizuvoUSB.bound", one bus id a line. A non-empty `trace_path` receives
  // the header of every request the device is sent.
  HelperMarkedUsbBackend(platform::usb::FakeUsbBackend::Device device, std::string marks_path,
                         std::string trace_path = {});

  std::vector<platform::usb::UsbDeviceEntry> EnumerateDevices() override;
  std::optional<platform::usb::StubDeviceInfo> GetStubDeviceInfo(const std::string& stub_path) override;
  std::unique_ptr<platform::usb::StubDevice> OpenStubDevice(const std::string& stub_path) override;
  bool DriverExists(const std::string& usb_folder, const std::string& driver_folder_name) override;

 private:
  void FollowMarks();

  platform::usb::FakeUsbBackend devices_;
  const std::string marks_path_;
};

// "VVVV:PPPP" (hexadecimal) as a full-speed device on port "1-1", not bound; nothing for other text.
std::optional<platform::usb::FakeUsbBackend::Device> ParseScriptedDevice(const std::string& text);

}  // namespace viewer::usb
