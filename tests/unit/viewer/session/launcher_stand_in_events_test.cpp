// The launcher stand-in signals each of its events to a connected session through real named events:
// each signal gives the host its message once, byte for byte.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/base64.h"
#include "platform/ipc/linux_ipc.h"
#include "tests/support/child_process.h"
#include "tests/support/private_runtime.h"
#include "tests/unit/viewer/session/command_session.h"
#include "viewer/commands/launcher_requests.h"

namespace viewer {
namespace {

using zvtest::kHost;

using protocol::Bytes;

Bytes Message(uint8_t type, std::vector<uint8_t> length, const std::string& body) {
  length.insert(length.begin(), type);
  length.insert(length.end(), body.begin(), body.end());
  return Bytes(length.begin(), length.end());
}

TEST(LauncherStandInEvents, EachSignalGivesItsMessageOnce) {
  const std::string paths = "C:\\Users\\a\\one.txt";
  const std::string info = std::string("paste\0info", 10);
  const std::string wb = "{\"state\":\"1\",\"tool\":\"2\"}";
  struct Case {
    const char* kind;
    std::function<void(zvtest::SessionFixture&)> settings;
    std::function<void(ZAVClientConnection&)> start;  // a waiter the connection does not start itself
    Bytes want;
    int signals;  // the file-transfer retry waits for one signal only
  };
  const Case cases[] = {
      {"h2h-copy",
       [&](zvtest::SessionFixture& fx) {
         fx.Set("General Settings", "H2HCopiedHostMACID", "AA-BB");
         fx.Set("AA-BB", "H2HCopiedSelectedFilePaths", paths);
       },
       nullptr, Message(35, {static_cast<uint8_t>(paths.size()), 0, 0, 0}, paths), 2},
      {"h2h-paste",
       [&](zvtest::SessionFixture& fx) {
         fx.Set("General Settings", "H2HPastedMACID", "CC-DD");
         fx.Set("General Settings", "H2HCopiedHostMACID", kHost);
         fx.Set("CC-DD", "H2HPastedHostInfo", base::Base64Encode(info));
       },
       nullptr, Message(119, {0, 0, 0, static_cast<uint8_t>(info.size())}, info), 2},
      {"draw", [&](zvtest::SessionFixture& fx) { fx.Set("Whiteboard Broadcast", "WB", wb); }, nullptr,
       Message(129, {0, 0, 0, static_cast<uint8_t>(wb.size())}, wb), 2},
      {"ft-retry", [](zvtest::SessionFixture&) {},
       [](ZAVClientConnection& s) { s.parts().launcher_events.StartFileTransferRetryThread(); }, Bytes{14, 6}, 1},
      // A Windows host takes its own screenshot: Print pressed and released (message 4, a layout-kind
      // record for this host's build, keysym 0xFF61 big-endian after its low 16 bits as the hint).
      {"print-screen", [](zvtest::SessionFixture& fx) { fx.Set(kHost, "PrintScreenType", "1"); },
       [](ZAVClientConnection& s) {
         s.window_port().OnConnectionChanged(true);  // the windows' part: the key sender for this connection
         s.parts().screenshots.StartPrintScreenWatcher();
       },
       Bytes{4, 5, 1, 0x61, 0xFF, 0, 0, 0xFF, 0x61, 4, 5, 0, 0x61, 0xFF, 0, 0, 0xFF, 0x61}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    zvtest::PrivateRuntime runtime;
    platform::ipc::LinuxIpc ipc;
    zvtest::CommandSession s(zvtest::HostKind{}, [&](zvtest::SessionFixture& fx) {
      fx.Set("General Settings", "EventPrefix", "ZV");
      c.settings(fx);
    }, &ipc);
    s.Connect();
    if (c.start) c.start(*s);
    s.Sent();
    const size_t before = s.route->host.Sent().size();
    const std::string settings = s.fx.settings();
    const std::string data = settings.substr(0, settings.rfind('/'));
    for (int signal = 0; signal < c.signals; ++signal) {
      zvtest::ChildProcess launcher(
          {LAUNCHER_STAND_IN, "--signal", c.kind, "--data", data, "--host-desc", "Office PC", "--mac", kHost});
      ASSERT_EQ(launcher.Wait(20'000), 0);
      // The waiter acts, then resets the event.
      ASSERT_TRUE(zvtest::WaitUntil([&] { return s.route->host.Sent().size() >= before + c.want.size() * (signal + 1); }, 20'000));
      EXPECT_EQ(s.Sent(), c.want) << "signal " << signal;
    }
  }
}

}  // namespace
}  // namespace viewer
