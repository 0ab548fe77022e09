#include "host/usb/vhci_installer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/usb/fake_vhci.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/viewer/input/usb/usb_log_capture.h"

namespace host {
namespace {

using platform::usb::FakeDriverStore;

// Each line must appear, in this order.
void ExpectInOrder(const std::string& text, const std::vector<std::string>& lines) {
  size_t at = 0;
  for (const std::string& l : lines) {
    const size_t found = text.find(l, at);
    ASSERT_NE(found, std::string::npos) << "missing in order: " << l << "\n" << text;
    at = found + l.size();
  }
}

TEST(VhciInstaller, OutcomesOnTheDriverStore) {
  struct Case {
    const char* name;
    std::vector<std::string> files;  // present in the driver folder
    bool exists;
    int copy_error, create_error;
    int result;
    int copies, creates;
    std::vector<std::string> lines;
  };
  const std::vector<std::string> all = {"ZovizuvoUsbVhciUde.sys", "ZovizuvoUsbVhciUde.inf", "zovizuvousbvhciude.cat"};
  const std::vector<Case> cases = {
      {"catalog missing", {all[0], all[1]}, false, 0, 0, 2, 0, 0,
       {"USB : filepath = ", "USB : filepath = ", "USB : filepath = ", "USB : zovizuvousbvhciude.cat: file not found",
        "USB : cannot install vhci(ude) driver as some files not present under ZovizuvoUSB folder"}},
      {"installed", all, false, 0, 0, 0, 1, 1, {"USB : vhci(ude) driver installed successfully"}},
      {"already installed", all, true, 0, 0, 3, 0, 0,
       {"USB : install vhci(ude) driver", "zovizuvousbvhciude.cat", "USB : vhci(ude) driver already exist"}},
      {"package access denied", all, false, EACCES, 0, 2, 1, 0,
       {"USB : failed to install vhci(ude) driver package: access denied",
        "USB : access denied: make sure you are running as administrator"}},
      {"package not found", all, false, ENOENT, 0, 2, 1, 0,
       {"USB : usbip_vhci(ude).inf or usbip_vhci.sys file not found", "USB : cannot install vhci(ude) driver package"}},
      {"package other error", all, false, EIO, 0, 2, 1, 0,
       {"USB : failed to install vhci(ude) driver package: err:5", "USB : cannot install vhci(ude) driver package"}},
      {"device access denied", all, false, 0, EACCES, 4, 1, 1,
       {"USB : failed to create device info: access denied",
        "USB : access denied: make sure you are running as administrator"}},
      {"device failed", all, false, 0, EIO, 4, 1, 1, {"USB : cannot install vhci(ude) device"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zvtest::TempDir dir;
    viewer::usb::UsbLogCapture log(dir.File("usb.txt"));
    std::filesystem::create_directories(dir.File("ZovizuvoUSB"));
    for (const std::string& f : c.files) dir.Write("ZovizuvoUSB/" + f, "driver");
    FakeDriverStore store;
    store.SetDeviceExists(c.exists);
    store.FailCopy(c.copy_error);
    store.FailCreate(c.create_error);
    VhciInstaller installer(store, dir.path(), "AMD64");
    EXPECT_EQ(installer.InstallVhci(2), 1);
    EXPECT_NE(log.Text().find("installation result: " + std::to_string(c.result) + " "), std::string::npos);
    EXPECT_EQ(store.copies(), c.copies);
    EXPECT_EQ(store.creates(), c.creates);
    if (c.copies) {
      EXPECT_EQ(store.copied_inf(), dir.path() + "/ZovizuvoUSB/ZovizuvoUsbVhciUde.inf");
    }
    ExpectInOrder(log.Text(), c.lines);
    const bool ready = c.result == 0 || c.result == 3;
    EXPECT_NE(log.Text().find(ready ? "(ready)" : "(failed)"), std::string::npos);
  }
}

TEST(VhciInstaller, FileChecksFollowTheOrderAndTheArchitecturesFolder) {
  for (const std::string arch : {"ARM64", "AMD64"}) {
    SCOPED_TRACE(arch);
    zvtest::TempDir dir;
    viewer::usb::UsbLogCapture log(dir.File("usb.txt"));
    const std::string folder = arch == "ARM64" ? "ZovizuvoUSB_ARM64" : "ZovizuvoUSB";
    std::filesystem::create_directories(dir.File(folder));
    for (const char* f : {"ZovizuvoUsbVhciUde.sys", "ZovizuvoUsbVhciUde.inf", "zovizuvousbvhciude.cat"})
      dir.Write(folder + "/" + f, "driver");
    FakeDriverStore store;
    VhciInstaller installer(store, dir.path(), arch);
    EXPECT_EQ(installer.InstallVhci(2), 1);
    EXPECT_NE(log.Text().find("installation result: " + std::to_string(0) + " "), std::string::npos);
    const std::string base = dir.path() + "/" + folder + "/";
    ExpectInOrder(log.Text(), {"USB : filepath = " + base + "ZovizuvoUsbVhciUde.sys",
                               "USB : filepath = " + base + "ZovizuvoUsbVhciUde.inf",
                               "USB : filepath = " + base + "zovizuvousbvhciude.cat", "USB :inf path: " + base + "ZovizuvoUsbVhciUde.inf"});
  }
}

TEST(VhciInstaller, LinuxStoreReportsTheControllerMissingAndCannotCreateItHere) {
  zvtest::TempDir dir;
  viewer::usb::UsbLogCapture log(dir.File("usb.txt"));
  auto store = platform::usb::MakeLinuxDriverStore(dir.path());
  VhciInstaller installer(*store, dir.path(), GetNativeArchitectureName());
  if (std::filesystem::exists("/usr/sbin/modprobe") || std::filesystem::exists("/sbin/modprobe"))
    GTEST_SKIP() << "this machine has modprobe: the test would load a kernel module";
  // Without the module tool a root process cannot load it either; another user is refused first.
  EXPECT_EQ(installer.InstallVhci(2), 1);
  EXPECT_NE(log.Text().find("installation result: " + std::to_string(4) + " "), std::string::npos);
  const std::string text = log.Text();
  if (::geteuid() == 0) {
    ExpectInOrder(text, {"USB :inf path: ", "USB : failed to install: 0x2", "USB : cannot install vhci-hcd device"});
  } else {
    ExpectInOrder(text, {"USB : failed to create device info: access denied", "USB : access denied"});
  }
  // The controller device appearing is what the store reads as "installed".
  std::filesystem::create_directories(dir.File("vhci_hcd.0"));
  EXPECT_EQ(installer.InstallVhci(2), 1);
  EXPECT_NE(log.Text().find("installation result: " + std::to_string(3) + " "), std::string::npos);
  EXPECT_NE(log.Text().find("USB : vhci-hcd driver already exist"), std::string::npos);
}

}  // namespace
}  // namespace host
