#include "common/gpu/dxgi_hardware_info.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/temp_dir.h"

namespace {

using gpu::DXGIHardwareInfo;
using gpu::VendorFlags;

// A /sys/class/drm look-alike: each card with its vendor id and whether it is the boot display.
void AddCard(const zvtest::TempDir& dir, const std::string& card, const std::string& vendor, bool boot_vga) {
  std::filesystem::create_directories(dir.File(card + "/device"));
  dir.Write(card + "/device/vendor", vendor + "\n");
  dir.Write(card + "/device/boot_vga", boot_vga ? "1\n" : "0\n");
}

TEST(DXGIHardwareInfoTest, ScanRaisesVendorFlagsAndIgnoresConnectorsAndRenderNodes) {
  zvtest::TempDir dir;
  AddCard(dir, "card0", "0x8086", false);
  AddCard(dir, "card1", "0x10de", true);
  std::filesystem::create_directories(dir.File("card0-HDMI-A-1"));
  std::filesystem::create_directories(dir.File("renderD128/device"));
  dir.Write("renderD128/device/vendor", "0x1002\n");
  DXGIHardwareInfo info(dir.path());
  EXPECT_TRUE(info.flags().intel);
  EXPECT_TRUE(info.flags().nvidia);
  EXPECT_FALSE(info.flags().amd);
  ASSERT_EQ(info.adapters().size(), 2u);
  EXPECT_EQ(info.adapters()[0].description, "intel");
}

TEST(DXGIHardwareInfoTest, IntelWithNvidiaNarrowsToThePrimaryAdapter) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, bool>> cards;  // vendor id, boot display
    bool multiple;
    VendorFlags after;
    int type_cursor_off;  // hardware allowed, viewer 11
  };
  const Case cases[] = {
      {"intel+nvidia, nvidia primary", {{"0x8086", false}, {"0x10de", true}}, true, {true, false, false, true, false}, 3},
      {"intel+nvidia, intel primary", {{"0x8086", true}, {"0x10de", false}}, true, {true, true, false, false, false}, 1},
      {"intel+amd, no primary", {{"0x8086", false}, {"0x1002", false}}, true, {true, false, false, false, false}, 0},
      {"nvidia+amd, no narrowing", {{"0x10de", true}, {"0x1002", false}}, false, {true, false, true, true, false}, 0},
      {"amd only", {{"0x1002", true}}, false, {true, false, true, false, false}, 0},
      {"unknown vendor only", {{"0x1af4", true}}, false, {true, false, false, false, false}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    zvtest::TempDir dir;
    for (size_t i = 0; i < c.cards.size(); ++i) AddCard(dir, "card" + std::to_string(i), c.cards[i].first, c.cards[i].second);
    DXGIHardwareInfo info(dir.path());
    info.SelectActiveHardware();
    EXPECT_EQ(info.multiple_vendors(), c.multiple);
    EXPECT_EQ(info.flags(), c.after);
    EXPECT_EQ(info.GetEncodeType(1, 11, false), c.type_cursor_off);
  }
}

TEST(DXGIHardwareInfoTest, EncodeTypeRules) {
  struct Case {
    VendorFlags flags;
    int hardware_allowed;
    int viewer_type;
    bool cursor;
    int expected;
  };
  const VendorFlags nvidia{true, false, false, true, false};
  const VendorFlags intel{true, true, false, false, false};
  const VendorFlags amd_nvidia{true, false, true, true, false};
  const VendorFlags basic{true, false, false, false, true};
  const Case cases[] = {
      {nvidia, 1, 11, false, 3}, {nvidia, 1, 11, true, 0}, {nvidia, 1, 15, false, 0}, {nvidia, 0, 11, false, 0},
      {intel, 1, 11, true, 1},   {intel, 0, 11, false, 0}, {amd_nvidia, 1, 11, false, 0}, {basic, 1, 11, false, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DXGIHardwareInfo::EncodeTypeFor(c.flags, c.hardware_allowed, c.viewer_type, c.cursor), c.expected);
}

TEST(DXGIHardwareInfoTest, UpdateEncodeTypeRemovesAVendor) {
  zvtest::TempDir dir;
  AddCard(dir, "card0", "0x10de", true);
  DXGIHardwareInfo info(dir.path());
  info.SelectActiveHardware();
  EXPECT_EQ(info.GetEncodeType(1, 11, false), 3);
  info.UpdateEncodeType(3, false);
  EXPECT_EQ(info.GetEncodeType(1, 11, false), 0);
  const VendorFlags before = info.flags();
  info.UpdateEncodeType(7, false);
  EXPECT_EQ(info.flags(), before);
}

}  // namespace
