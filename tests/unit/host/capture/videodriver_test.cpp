// The mirror-driver object on scripted display devices: the OS classes, the fall-back from the
// chosen driver to the other one, the status value in the ini store, and what each family of
// systems does at detach and destruction.
#include <gtest/gtest.h>

#include "base/ini.h"
#include "host/capture/videodriver.h"
#include "platform/display/fake_mirror_display.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/host/input/log_capture.h"

namespace {

using display::FakeMirrorDisplay;
using Fake = display::FakeMirrorDisplay;

TEST(OsClassTest, Table) {
  struct Case {
    host::OsVersionFacts os;
    int os_class;
  };
  const Case cases[] = {
      {{false, 4, 10, true, false}, 4},  {{true, 5, 0, true, false}, 5},   {{true, 5, 1, true, true}, 5},
      {{true, 5, 2, false, true}, 5},    {{true, 5, 2, true, false}, 5},   {{true, 5, 2, true, true}, 7},
      {{true, 6, 0, true, true}, 6},     {{true, 6, 1, false, false}, 6},  {{true, 6, 2, true, true}, 4},
      {{true, 6, 3, true, true}, 4},     {{true, 10, 0, true, true}, 4},   {{true, 4, 0, true, false}, 4},
  };
  for (const Case& c : cases)
    EXPECT_EQ(host::ClassifyOs(c.os), c.os_class) << c.os.major << "." << c.os.minor << " ws " << c.os.workstation;
  EXPECT_EQ(host::ClassifyOs(host::OsVersionFacts{}), 4);  // Windows 10.0, as this host reports itself
}

FakeMirrorDisplay::Device Primary(uint32_t depth) {
  FakeMirrorDisplay::Device d;
  d.info = {"\\\\.\\DISPLAY1", "X11 monitor", display::kDeviceAttachedToDesktop | display::kDevicePrimary, ""};
  d.mode = {"\\\\.\\DISPLAY1", depth, 1024, 768, 0, 0, 0};
  return d;
}

FakeMirrorDisplay::Device Mirror(const char* name) {
  FakeMirrorDisplay::Device d;
  d.info = {"\\\\.\\DISPLAYV1", name, display::kDeviceMirroringDriver,
            "\\Registry\\Machine\\System\\CurrentControlSet\\Control\\Video\\{42}\\Device0"};
  return d;
}

class VideoDriverTest : public ::testing::Test {
 protected:
  void SetUp() override { host::VIDEODRIVER::SetDriverChoice(-1); }
  void TearDown() override { host::VIDEODRIVER::SetDriverChoice(-1); }
  std::function<host::OsVersionFacts()> Os(int major, int minor) {
    return [major, minor] { return host::OsVersionFacts{true, major, minor, true, true}; };
  }
  zvtest::TempDir dir_;
  zvtest::LogCapture log_;
  FakeMirrorDisplay fake_;
};

TEST_F(VideoDriverTest, ConstructionNamesTheOwnDriver) {
  host::VIDEODRIVER driver(&fake_, Os(10, 0), dir_.File("ZAVSettings.ini"));
  EXPECT_TRUE(log_.Contains("Driver to use (Zovizuvo Mirror Driver)"));
}

TEST_F(VideoDriverTest, TheFirstDriverFailsAndTheSecondIsMappedAndRecorded) {
  fake_.devices = {Primary(32), Mirror(host::VIDEODRIVER::kSecondDriver)};
  std::vector<uint8_t> buffer(host::VIDEODRIVER::kChangeAreaBytes + 64 * 32 * 4, 0);
  for (size_t i = host::VIDEODRIVER::kChangeAreaBytes; i < buffer.size(); ++i) buffer[i] = static_cast<uint8_t>(i);
  fake_.files["video0.dat"] = buffer;
  host::VIDEODRIVER::SetDriverChoice(1);
  const std::string ini = dir_.File("ZAVSettings.ini");
  {
    host::VIDEODRIVER driver(&fake_, Os(6, 1), ini);
    const uint8_t* view = driver.GetDcMirror(0, 0, 64, 32);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(driver.frame_bits(), view + 56004);
    EXPECT_EQ(driver.driver_name(), host::VIDEODRIVER::kSecondDriver);
    EXPECT_EQ(host::VIDEODRIVER::DriverChoice(), 0);
    EXPECT_EQ(driver.buffer_size(), 64u * 32 * 4 + 56004);
    EXPECT_TRUE(log_.Contains("First Driver activation has failed going with other one."));
    EXPECT_TRUE(log_.Contains("Final active driver is mv video hook driver2"));
    EXPECT_EQ(base::ReadIniString(ini, host::VIDEODRIVER::kStatusSection, "MV2DriverUsed", "", 8), "1");
    EXPECT_EQ(base::ReadIniString(ini, host::VIDEODRIVER::kStatusSection, "ZAVDriverUsed", "", 8), "");
    // The attach: the mirror device at the rectangle, then the registry applied.
    ASSERT_EQ(fake_.changes.size(), 2u);
    EXPECT_EQ(fake_.changes[0].device, "\\\\.\\DISPLAYV1");
    EXPECT_EQ(fake_.changes[0].mode.device_name, "mv2");
    EXPECT_EQ(fake_.changes[0].mode.width, 64u);
    EXPECT_EQ(fake_.changes[0].flags, display::kCdsUpdateRegistry | display::kCdsGlobal | display::kCdsReset);
    EXPECT_EQ(fake_.changes[1].device, "");
    // The frame comes out whole, and never more than the mapping holds.
    std::vector<uint8_t> frame(64 * 32 * 4);
    EXPECT_TRUE(driver.CopyFrame(frame.data(), frame.size()));
    EXPECT_EQ(frame[100], buffer[56004 + 100]);
    std::vector<uint8_t> larger(64 * 32 * 4 + 1);
    EXPECT_FALSE(driver.CopyFrame(larger.data(), larger.size()));
    driver.Mirror_driver_Vista_Detach();
    EXPECT_TRUE(log_.Contains("Mirror_driver_Vista_Detach successful"));
    EXPECT_EQ(driver.frame_bits(), nullptr);
  }
  // The destructor after a detach does not detach again.
  EXPECT_EQ(fake_.changes.size(), 4u);
  EXPECT_FALSE(log_.Contains("destructor called"));
}

TEST_F(VideoDriverTest, NeitherDriverPresentLeavesNoView) {
  fake_.devices = {Primary(32)};
  host::VIDEODRIVER::SetDriverChoice(1);
  host::VIDEODRIVER driver(&fake_, Os(5, 1), dir_.File("ZAVSettings.ini"));
  EXPECT_EQ(driver.GetDcMirror(0, 0, 64, 32), nullptr);
  EXPECT_TRUE(log_.Contains("Mirror_driver_attach_XP failed"));
  EXPECT_TRUE(fake_.changes.empty());
}

TEST_F(VideoDriverTest, A24BitPrimaryFailsBeforeTouchingAnyDevice) {
  fake_.devices = {Primary(24), Mirror(host::VIDEODRIVER::kOwnDriver)};
  fake_.files["DispBuffer"] = std::vector<uint8_t>(56004 + 64 * 32 * 4);
  host::VIDEODRIVER::SetDriverChoice(1);
  {
    host::VIDEODRIVER driver(&fake_, Os(6, 1), dir_.File("ZAVSettings.ini"));
    EXPECT_EQ(driver.GetDcMirror(0, 0, 64, 32), nullptr);
  }
  EXPECT_TRUE(fake_.changes.empty());
}

TEST_F(VideoDriverTest, A24BitPrimaryStopsTheXpAttachAndDetachBeforeAnyDevice) {
  fake_.devices = {Primary(24), Mirror(host::VIDEODRIVER::kOwnDriver)};
  const std::string ini = dir_.File("ZAVSettings.ini");
  host::VIDEODRIVER::SetDriverChoice(1);
  {
    host::VIDEODRIVER driver(&fake_, Os(5, 1), ini);
    EXPECT_EQ(driver.GetDcMirror(0, 0, 64, 32), nullptr);
  }
  { host::VIDEODRIVER driver(&fake_, Os(5, 1), ini); }  // only the destructor's detach, on the own driver
  EXPECT_TRUE(fake_.changes.empty());
  EXPECT_EQ(base::ReadIniString(ini, "SOFTWARE\\Microsoft\\Direct3D\\Drivers", "SoftwareOnly", "<none>", 8),
            "<none>");
}

TEST_F(VideoDriverTest, XpAttachWithoutAReadyDeviceIsNotAFailedAttach) {
  Fake::Device own = Mirror(host::VIDEODRIVER::kOwnDriver), second = Mirror(host::VIDEODRIVER::kSecondDriver);
  own.context_ok = second.context_ok = false;
  second.info.device_name = "\\\\.\\DISPLAYV2";
  fake_.devices = {Primary(32), own, second};
  const std::string ini = dir_.File("ZAVSettings.ini");
  host::VIDEODRIVER::SetDriverChoice(1);
  host::VIDEODRIVER driver(&fake_, Os(5, 1), ini);
  EXPECT_EQ(driver.GetDcMirror(0, 0, 64, 32), nullptr);
  EXPECT_EQ(log_.Count("GetDcMirror() returned NULL"), 2u);  // once for each driver
  EXPECT_FALSE(log_.Contains("Mirror_driver_attach_XP failed"));
  for (const char* section :
       {"SOFTWARE\\Microsoft\\Direct3D\\Drivers", "SOFTWARE\\WOW6432Node\\Microsoft\\Direct3D\\Drivers"})
    EXPECT_EQ(base::ReadIniString(ini, section, "SoftwareOnly", "<none>", 8), "1") << section;
}

TEST_F(VideoDriverTest, XpAttachTellsTheConsoleWhichDeviceItFound) {
  fake_.devices = {Primary(32)};
  host::VIDEODRIVER::SetDriverChoice(1);
  host::VIDEODRIVER driver(&fake_, Os(5, 1), dir_.File("ZAVSettings.ini"));
  testing::internal::CaptureStdout();
  driver.GetDcMirror(0, 0, 64, 32);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("No 'Zovizuvo Mirror Driver' found."), std::string::npos) << out;
  EXPECT_FALSE(log_.Contains("found."));
}

TEST_F(VideoDriverTest, DestructionOnLaterSystemsDoesNothing) {
  fake_.devices = {Primary(32), Mirror(host::VIDEODRIVER::kOwnDriver)};
  { host::VIDEODRIVER driver(&fake_, Os(6, 2), dir_.File("ZAVSettings.ini")); }
  EXPECT_TRUE(fake_.changes.empty());
  { host::VIDEODRIVER driver(&fake_, Os(6, 1), dir_.File("ZAVSettings.ini")); }
  EXPECT_TRUE(log_.Contains("destructor called"));
  ASSERT_EQ(fake_.changes.size(), 2u);  // the detach form: position and depth only
  EXPECT_EQ(fake_.changes[0].mode.fields, display::kFieldPosition | display::kFieldBitsPerPel);
}

// The own driver on a Vista-family system: the attach holds only when the device's mode change and
// the registry's application both succeed, and the buffer is mapped from the second backing file
// when the first is missing.
TEST_F(VideoDriverTest, AttachNeedsBothModeChangesAndMapsTheSecondFileWhenTheFirstIsMissing) {
  struct Case {
    const char* what;
    int device_change;
    std::vector<std::string> files;
    bool view;
    size_t changes;  // mode changes made, the registry's application included
  };
  const Case cases[] = {
      {"first file", 0, {"DispBuffer", "DispBuffer1"}, true, 2},
      {"second file only", 0, {"DispBuffer1"}, true, 2},
      {"no file", 0, {}, false, 2},
      {"device refuses the mode", -1, {"DispBuffer", "DispBuffer1"}, false, 1},
  };
  for (const Case& c : cases) {
    FakeMirrorDisplay fake;
    Fake::Device own = Mirror(host::VIDEODRIVER::kOwnDriver);
    own.change_result = c.device_change;
    fake.devices = {Primary(32), own};
    for (const std::string& name : c.files) {
      std::vector<uint8_t> bytes(host::VIDEODRIVER::kChangeAreaBytes + 64 * 32 * 4, 0);
      bytes[host::VIDEODRIVER::kChangeAreaBytes] = name == "DispBuffer" ? 1 : 2;
      fake.files[name] = bytes;
    }
    host::VIDEODRIVER::SetDriverChoice(1);
    host::VIDEODRIVER driver(&fake, Os(6, 1), dir_.File("ZAVSettings.ini"));
    const uint8_t* view = driver.GetDcMirror(0, 0, 64, 32);
    EXPECT_EQ(view != nullptr, c.view) << c.what;
    if (view) {
      EXPECT_EQ(driver.frame_bits()[0], c.files.front() == "DispBuffer" ? 1 : 2) << c.what;
    }
    // The second driver is not installed: the fall-back to it changes no mode.
    EXPECT_EQ(fake.changes.size(), c.changes) << c.what;
    if (c.changes == 1) {
      EXPECT_FALSE(fake.changes[0].device.empty()) << c.what;  // the registry was not applied
    }
    driver.Mirror_driver_Vista_Detach();
  }
}

}  // namespace
