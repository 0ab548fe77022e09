// The encoding object's mirror-driver member classifies the version record the host reports of
// itself: only the systems that had mirror drivers detach one when the object goes.
#include <gtest/gtest.h>

#include "host/encoding/zav_video_encoding.h"
#include "platform/display/fake_mirror_display.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/host/input/log_capture.h"

namespace {

using namespace host;

TEST(EncodingMirrorDriver, TheDetachAtTheEndFollowsTheHostsVersion) {
  struct Case {
    uint32_t major, minor;
    size_t changes;  // mode changes the destruction makes on the mirror device and the registry
    bool vista;      // the Vista-family detach
  };
  const Case cases[] = {{10, 0, 0, false}, {6, 2, 0, false}, {6, 1, 2, true}, {6, 0, 2, true}, {5, 1, 2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor));
    zvtest::TempDir dir;
    zvtest::LogCapture log;
    display::FakeMirrorDisplay fake;
    display::FakeMirrorDisplay::Device primary, mirror;
    primary.info = {"\\\\.\\DISPLAY1", "X11 monitor", display::kDeviceAttachedToDesktop | display::kDevicePrimary, ""};
    primary.mode = {"\\\\.\\DISPLAY1", 32, 1024, 768, 0, 0, 0};
    mirror.info = {"\\\\.\\DISPLAYV1", VIDEODRIVER::kOwnDriver, display::kDeviceMirroringDriver, ""};
    fake.devices = {primary, mirror};
    {
      EncodingDeps deps;
      deps.settings_path = dir.File("ZAVSettings.ini");
      deps.mirror_devices = &fake;
      deps.os_major = c.major;
      deps.os_minor = c.minor;
      ZAVVideoEncoding encoding(std::move(deps), 11, 1);
    }
    ASSERT_EQ(fake.changes.size(), c.changes);
    if (c.changes) {
      EXPECT_EQ(fake.changes[0].device, "\\\\.\\DISPLAYV1");
    }
    EXPECT_EQ(log.Contains("destructor called"), c.vista);
  }
}

}  // namespace
