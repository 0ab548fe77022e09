// The caption bar's height from the local monitor's modes, read through the display system.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/display/display.h"
#include "platform/display/fake_display.h"
#include "viewer/session/session_caption_bar.h"

namespace {

display::MonitorDesc Monitor(bool primary, int width, int height, std::vector<display::DisplayMode> modes) {
  display::MonitorDesc m;
  m.device_name = primary ? "primary" : "other";
  m.primary = primary;
  m.rect = {0, 0, width, height};
  m.modes = std::move(modes);
  return m;
}

TEST(SessionCaptionBar, HeightFollowsThePrimaryMonitorsLargestMode) {
  struct Case {
    const char* name;
    std::vector<display::MonitorDesc> monitors;
    int height;
  };
  const Case cases[] = {
      {"full HD at most", {Monitor(true, 1920, 1080, {{0, 1920, 1080, 60}, {1, 1280, 720, 60}})}, 32},
      {"a wider mode than in use", {Monitor(true, 1920, 1080, {{0, 1920, 1080, 60}, {1, 2560, 1080, 60}})}, 64},
      {"a taller mode", {Monitor(true, 1600, 900, {{0, 1920, 1200, 60}})}, 64},
      {"no mode list: the current size", {Monitor(true, 3840, 2160, {})}, 64},
      {"only another monitor is large", {Monitor(false, 3840, 2160, {}), Monitor(true, 1366, 768, {})}, 32},
      {"no monitors", {}, 32},
  };
  for (const Case& c : cases) {
    auto fake = std::make_shared<display::FakeDisplaySystem>();
    fake->SetMonitors(c.monitors);
    display::SetDisplaySystem(fake);
    EXPECT_EQ(viewer::LocalCaptionBarHeight(), c.height) << c.name;
  }
  display::SetDisplaySystem(nullptr);
  EXPECT_EQ(viewer::LocalCaptionBarHeight(), 32) << "no display system";
}

}  // namespace
