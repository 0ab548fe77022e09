#pragma once
// The two-monitor host the monitor texts are described with, on a fake display system.
#include <memory>

#include "common/monitors/adapter_store.h"
#include "platform/display/fake_display.h"

namespace zvtest {

inline display::MonitorDesc WithModes(display::MonitorDesc m, std::vector<display::DisplayMode> modes) {
  m.modes = std::move(modes);
  return m;
}

// MONITOR A 1920×1080 at (0, 0): modes 800×600 (4), 1024×768 (9), 1280×1024 (17), 1920×1080 (25), with
// small and repeated sizes around them that are never offered.
inline display::MonitorDesc MonitorA() {
  auto m = display::FakeDisplaySystem::MakeMonitor("\\\\.\\DISPLAY1", "MONITOR A", 0, 0, 1920, 1080, {});
  return WithModes(m, {{0, 640, 480, 60}, {1, 720, 400, 70}, {2, 800, 599, 60}, {3, 640, 480, 75}, {4, 800, 600, 60},
                       {5, 800, 600, 75}, {9, 1024, 768, 60}, {10, 1024, 768, 75}, {11, 1024, 768, 85},
                       {17, 1280, 1024, 60}, {25, 1920, 1080, 60}});
}

// MONITOR B 1366×768 at (1920, 312): modes 800×600 (2), 1024×768 (6), 1366×768 (11).
inline display::MonitorDesc MonitorB() {
  auto m = display::FakeDisplaySystem::MakeMonitor("\\\\.\\DISPLAY2", "MONITOR B", 1920, 312, 1366, 768, {});
  return WithModes(m, {{0, 640, 480, 60}, {2, 800, 600, 60}, {6, 1024, 768, 60}, {11, 1366, 768, 60}});
}

}  // namespace zvtest
