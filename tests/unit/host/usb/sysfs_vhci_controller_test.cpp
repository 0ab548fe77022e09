#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "platform/usb/vhci.h"
#include "tests/support/temp_dir.h"

namespace platform::usb {
namespace {

// A controller folder as vhci-hcd lays it out: port rows per hub in "status" and "status.1", and the
// attach and detach files the product writes.
class SysfsVhciTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_.File("vhci_hcd.0"));
    dir_.Write("vhci_hcd.0/status",
               "hub port sta spd dev      sockfd local_busid\n"
               "hs  0000 006 003 00010002 000003 1-2\n"
               "hs  0001 004 000 00000000 000000 0-0\n");
    dir_.Write("vhci_hcd.0/status.1",
               "hub port sta spd dev      sockfd local_busid\n"
               "ss  0002 004 000 00000000 000000 0-0\n"
               "ss  0003 006 005 00010003 000004 1-3\n");
    dir_.Write("vhci_hcd.0/attach", "");
    dir_.Write("vhci_hcd.0/detach", "");
  }
  std::unique_ptr<VhciDevice> Open() {
    std::string path;
    auto d = controller_->Open(path);
    EXPECT_EQ(path, dir_.File("vhci_hcd.0"));
    return d;
  }
  std::vector<uint8_t> Record(uint32_t devid) {
    std::vector<uint8_t> r(296, 0);
    r[0] = 0x28;
    r[1] = 1;
    r[4] = devid & 0xff;
    r[5] = (devid >> 8) & 0xff;
    r[6] = (devid >> 16) & 0xff;
    r[7] = devid >> 24;
    return r;
  }
  zvtest::TempDir dir_;
  std::unique_ptr<VhciController> controller_ = MakeSysfsVhciController(dir_.path());
};

TEST_F(SysfsVhciTest, PlugInTakesAFreePortOfTheDevicesSpeed) {
  const struct { uint32_t speed; int port; } cases[] = {{3, 1}, {2, 1}, {1, 1}, {5, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.speed);
    auto d = Open();
    ASSERT_TRUE(d);
    dir_.Write("vhci_hcd.0/attach", "");
    std::vector<uint8_t> record = Record(0x00010005);
    ASSERT_EQ(d->PlugIn(record, c.speed), kVhciOk);
    EXPECT_EQ(record[8], c.port);
    int port = -1, fd = -1;
    unsigned devid = 0, speed = 0;
    ASSERT_EQ(std::sscanf(dir_.Read("vhci_hcd.0/attach").c_str(), "%d %d %u %u", &port, &fd, &devid, &speed), 4);
    EXPECT_EQ(port, c.port);
    EXPECT_EQ(devid, 0x00010005u);
    EXPECT_EQ(speed, c.speed);
    EXPECT_GE(d->fd(), 0);
    EXPECT_TRUE(d->network_order());
  }
}

TEST_F(SysfsVhciTest, NoFreePortOfThatSpeed) {
  dir_.Write("vhci_hcd.0/status",
             "hub port sta spd dev      sockfd local_busid\n"
             "hs  0000 006 003 00010002 000003 1-2\n");
  auto d = Open();
  std::vector<uint8_t> record = Record(0x00010005);
  EXPECT_EQ(d->PlugIn(record, 3), kVhciNoFreePort);
  EXPECT_EQ(dir_.Read("vhci_hcd.0/attach"), "");
  EXPECT_EQ(d->fd(), -1);
}

TEST_F(SysfsVhciTest, UnplugByPort) {
  auto d = Open();
  const struct { int port; int result; const char* written; } cases[] = {
      {0, kVhciOk, "0"}, {3, kVhciOk, "3"}, {1, kVhciNoSuchPort, ""}, {9, kVhciInvalidPort, ""}, {-1, kVhciOk, "3"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.port);
    dir_.Write("vhci_hcd.0/detach", "");
    EXPECT_EQ(d->Unplug(c.port), c.result);
    EXPECT_EQ(dir_.Read("vhci_hcd.0/detach"), c.written);
  }
}

TEST(SysfsVhci, NoControllerFolderOpensNothing) {
  zvtest::TempDir dir;
  std::string path;
  EXPECT_EQ(MakeSysfsVhciController(dir.path())->Open(path), nullptr);
  EXPECT_TRUE(path.empty());
}

}  // namespace
}  // namespace platform::usb
