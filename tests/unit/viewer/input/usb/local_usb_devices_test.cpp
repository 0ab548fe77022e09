#include "viewer/input/usb/local_usb_devices.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/usb/fake_usb_backend.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/viewer/input/usb/usb_log_capture.h"

namespace viewer::usb {
namespace {

using platform::usb::FakeUsbBackend;

uint8_t Sum(const std::string& id) {
  std::array<bool, 255> used{};
  return assign_devno(used, id);
}

TEST(LocalUsbDevices, DeviceNumbersFromInstanceIds) {
  // 'A' = 65: 65 × 19 + 13 = 1248 = 224 (mod 256).
  EXPECT_EQ(Sum("A"), 224);
  EXPECT_EQ(Sum("\xA1"), 1);    // sums to 0: becomes 1
  EXPECT_EQ(Sum("\x86"), 255);  // sums to 255

  std::array<bool, 255> used{};
  const uint8_t first = assign_devno(used, "AB");
  EXPECT_EQ(assign_devno(used, "BA"), first + 1) << "a collision takes the next number";
  EXPECT_EQ(assign_devno(used, "\x86"), 255);
  EXPECT_EQ(assign_devno(used, "\x86"), 1) << "255 taken: continues at 1";
  std::array<bool, 255> full;
  full.fill(true);
  EXPECT_EQ(assign_devno(full, "A"), 0);
}

TEST(LocalUsbDevices, HardwareIdChecks) {
  struct Case {
    std::string id;
    bool ok;
    const char* log;
  } cases[] = {
      {"USB\\VID_046D&PID_C52B", true, nullptr},
      {"USB\\VID_046D&PID_C52B&REV_1211", true, nullptr},
      {"USB\\VID_046D&PID_C52B&MI_00", false, nullptr},
      {"USB\\VID_046D&PID_C52B&REV_1211&MI_00", false, nullptr},
      {"USB\\VID_046D&PID_C52B&REV_12", false, nullptr},
      {"USB\\ROOT_HUB30&VID8086&PID9D2F", false, "in id_hw string VID_ not present"},
      {"HID\\VID_046D&PID_C52B", false, "in id_hw string USB not present"},
      {"", false, "id_hw empty"},
      {"USB\\VID_046", false, "in id_hw string id_hw + 8"},
      {"USB\\VID_046D-PID_C52B", false, "in id_hw string PID_ not present"},
      {"USB\\VID_046D&PID_C5", false, "in id_hw string id_hw + 17"},
  };
  zvtest::TempDir dir;
  for (const Case& c : cases) {
    UsbLogCapture log(dir.File("usb.txt"));
    const size_t before = log.Text().size();
    EXPECT_EQ(check_hardware_id(c.id), c.ok) << c.id;
    const std::string added = log.Text().substr(before);
    if (c.log) EXPECT_NE(added.find(c.log), std::string::npos) << c.id << ": " << added;
    else EXPECT_EQ(added, "") << c.id;
  }
  uint16_t v = 0, p = 0;
  ASSERT_TRUE(parse_vendor_product("USB\\VID_046D&PID_C52B&REV_1211", v, p));
  EXPECT_EQ(v, 0x046D);
  EXPECT_EQ(p, 0xC52B);
}

TEST(LocalUsbDevices, SysfsFixtureGivesHubCompositeAndStubBoundDevice) {
  auto backend = platform::usb::MakeSysfsUsbBackend(std::string(ZV_USB_FIXTURES) + "/sysfs");
  const auto entries = backend->EnumerateDevices();
  std::vector<std::string> ids, hw;
  for (const auto& e : entries) {
    ids.push_back(e.instance_id);
    hw.push_back(e.hardware_id);
  }
  EXPECT_EQ(ids, (std::vector<std::string>{
                     "USB\\ROOT_HUB20\\usb1",
                     "USB\\VID_046D&PID_C52B\\1-1",
                     "USB\\VID_046D&PID_C52B&MI_00\\1-1:1.0",
                     "USB\\VID_046D&PID_C52B&MI_01\\1-1:1.1",
                     "USB\\VID_046D&PID_C52B&MI_02\\1-1:1.2",
                     "USB\\VID_0781&PID_5567\\1-2",
                 }));
  EXPECT_EQ(hw[0], "USB\\ROOT_HUB20&VID1D6B&PID0002&REV0601");
  EXPECT_EQ(hw[1], "USB\\VID_046D&PID_C52B&REV_1211");
  EXPECT_EQ(hw[2], "USB\\VID_046D&PID_C52B&REV_1211&MI_00");
  ASSERT_TRUE(entries[5].stub_bound);
  EXPECT_FALSE(entries[1].stub_bound);
  EXPECT_TRUE(backend->DriverExists("", ""));  // usbip-host is there

  // The exportable list from sysfs equals the fake's for the same device.
  UsbIdsDatabase names;
  LocalUsbDevices from_sysfs(*backend, names);
  auto records = from_sysfs.build_exportable_list();
  ASSERT_EQ(records.size(), 1u);
  FakeUsbBackend fake;
  auto d = FakeUsbBackend::MakeDevice(0x0781, 0x5567, "1-2", true, 3);
  d.entry = entries[5];
  fake.AddDevice(FakeUsbBackend::Device{entries[0], {}});
  for (size_t i = 1; i < entries.size(); ++i)
    fake.AddDevice(i == 5 ? d : FakeUsbBackend::Device{entries[i], {}});
  LocalUsbDevices from_fake(fake, names);
  auto expected = from_fake.build_exportable_list();
  ASSERT_EQ(expected.size(), 1u);
  EXPECT_EQ(usbip::EncodeDeviceRecord(records[0]), usbip::EncodeDeviceRecord(expected[0]));
  EXPECT_EQ(records[0].vendor_id, 0x0781);
  EXPECT_EQ(records[0].speed, 3u);
  EXPECT_EQ(records[0].busid, "1-" + std::to_string(records[0].devnum));

  // The dialog's list: the root hub and the composite device's functions are dropped.
  zvtest::TempDir dir;
  UsbLogCapture log(dir.File("usb.txt"));
  ASSERT_EQ(from_sysfs.RefreshLocalUsbDevices(true), 0);
  ASSERT_EQ(from_sysfs.local_devices().size(), 2u);
  EXPECT_EQ(from_sysfs.local_devices()[0].vendor_digits, "046d");
  EXPECT_EQ(from_sysfs.local_devices()[1].product_digits, "5567");
  EXPECT_EQ(log.Count("USB : drop hub or multifunction interface: "), 4u);
  EXPECT_EQ(log.Count("USB : busid=1-"), 2u);
}

TEST(LocalUsbDevices, StubOwnershipIsDecidedInTheNumberingOfAllDevices) {
  // Two devices whose instance ids sum alike: the second gets the next number. Only the second is
  // bound; asking for the first's number must not find it bound.
  FakeUsbBackend fake;
  auto a = FakeUsbBackend::MakeDevice(0x1111, 0x2222, "AB", false);
  auto b = FakeUsbBackend::MakeDevice(0x1111, 0x2222, "BA", true);
  fake.AddDevice(a);
  fake.AddDevice(b);
  UsbIdsDatabase names;
  LocalUsbDevices devices(fake, names);
  const auto numbered = devices.EnumerateWithDevno();
  ASSERT_EQ(numbered.size(), 2u);
  EXPECT_EQ(numbered[1].devnum, numbered[0].devnum + 1);
  EXPECT_FALSE(devices.is_stub_bound_devno(numbered[0].devnum));
  EXPECT_TRUE(devices.is_stub_bound_devno(numbered[1].devnum));
  const auto list = devices.build_exportable_list();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].devnum, numbered[1].devnum);
}

TEST(LocalUsbDevices, RedirectableListNamesRepeatsAndNeedsTheDriverFolder) {
  zvtest::TempDir dir;
  UsbLogCapture log(dir.File("usb.txt"));
  UsbIdsDatabase names;
  names.AddVendor("Logitech, Inc.", 0x046D);
  names.AddProduct("Unifying Receiver", 0x046D, 0xC52B);
  FakeUsbBackend fake;
  for (const char* port : {"1-1", "1-2", "1-3"}) fake.AddDevice(FakeUsbBackend::MakeDevice(0x046D, 0xC52B, port, false));
  fake.AddDevice(FakeUsbBackend::MakeDevice(0x0781, 0x5567, "1-4", false));
  const std::string usb_folder = dir.File("ZovizuvoUSB");
  std::filesystem::create_directories(usb_folder + "/VID_046d&PID_c52b");
  LocalUsbDevices devices(fake, names);
  ASSERT_EQ(devices.RefreshLocalUsbDevices(false), 0);
  const auto list = devices.ListRedirectableDevices(usb_folder);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].product_name, "Unifying Receiver (1)");
  EXPECT_EQ(list[1].product_name, "Unifying Receiver (2)");
  EXPECT_EQ(list[2].product_name, "Unifying Receiver (3)");
  EXPECT_EQ(list[0].vendor_name, "Logitech, Inc.");
  EXPECT_EQ(list[0].vendor_id, "046d");
  EXPECT_NE(log.Text().find("USB : VID_0781&PID_5567 driver folder doesnot exist"), std::string::npos);
  EXPECT_NE(log.Text().find("USB : product name =    unknown vendor : unknown product (0781:5567)"), std::string::npos);
}

}  // namespace
}  // namespace viewer::usb
