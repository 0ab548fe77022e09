#pragma once
// The host every file-transfer end-to-end test talks to: the real host program behind the
// session-service stand-in on loopback ports, describing one fake monitor.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "base/paths.h"
#include "tests/support/temp_dir.h"

#include "peers/session-service/loopback_host_starter.h"
#include "peers/session-service/monitor_text_describer.h"
#include "peers/session-service/session_service.h"
#include "platform/display/fake_display.h"

namespace zvtest {

// The host these tests start has no path file beside it, so its log and settings go to the user's
// product folder: made one inside `dir` (XDG_STATE_HOME for this process and what it starts).
// Returns it with its trailing "/".
inline std::string HostDataFolder(const TempDir& dir) {
  ::setenv("XDG_STATE_HOME", dir.File("state").c_str(), 1);
  return base::GetProductDataFolder() + "/";
}

struct LoopbackSessionService {
  LoopbackSessionService(const std::string& key, const std::string& host_binary, int32_t width, int32_t height)
      : starter({host_binary}) {
    display.SetMonitors(
        {display::FakeDisplaySystem::MakeMonitor("DISPLAY1", "MONITOR A", 0, 0, width, height, {{width, height}})});
    session_service::ServiceOptions options;
    options.ports = {0, 0, 0};
    options.handshake.key = key;
    options.describe_screen = [this] { return session_service::DescribeFromMonitorTexts(monitors); };
    service = std::make_unique<session_service::SessionService>(options, starter);
  }

  display::FakeDisplaySystem display;
  host::AdapterStore monitors{&display};
  session_service::LoopbackHostStarter starter;
  // Last, so it ends before the host starter and the monitors it uses.
  std::unique_ptr<session_service::SessionService> service;
};

}  // namespace zvtest
