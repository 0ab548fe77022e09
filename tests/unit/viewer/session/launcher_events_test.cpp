// The launcher's named events through a session: each signal gives its message at the fake host once,
// byte for byte; the print-screen keys by host system as a table.
#include <gtest/gtest.h>

#include <string>

#include "base/base64.h"
#include "tests/support/child_process.h"
#include "tests/unit/viewer/session/command_session.h"
#include "viewer/commands/launcher_requests.h"

namespace viewer {
namespace {

using protocol::Bytes;
using zvtest::CommandSession;
using zvtest::HostKind;
constexpr char kHost[] = "00-11-22-33-44-55";

TEST(LauncherRequests, PrintScreenKeysByHostSystem) {
  struct Case {
    const char* type;
    int32_t os;
    std::vector<KeyStroke> keys;
  };
  const Case cases[] = {
      {"1", 1, {{0xFF61, true}, {0xFF61, false}}},
      {"4", 2, {{0xFFE9, true}, {0xFFE3, true}, {0xFFE1, true}, {0x33, true},
                {0xFFE9, false}, {0xFFE3, false}, {0xFFE1, false}, {0x33, false}}},
      {"1", 6, {}},  // a Linux host: no key
      {"2", 1, {}},
      {"3", 1, {}},
      {"5", 2, {}},
      {"", 1, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(PrintScreenKeys(c.type, c.os), c.keys) << c.type << " " << c.os;
}

TEST(LauncherRequests, WhiteboardToolNumber) {
  EXPECT_EQ(WhiteboardTool("{\"tool\":\"5\"}"), 5);
  EXPECT_EQ(WhiteboardTool("{\"state\":\"1\",\"tool\":\"12\"}"), 12);
  EXPECT_EQ(WhiteboardTool("{\"tool\":\"\"}"), std::nullopt);
  EXPECT_EQ(WhiteboardTool("{}"), std::nullopt);
  EXPECT_EQ(std::string(kDefaultWhiteboardSettings).size(), 228u);
}

Bytes Message(uint8_t type, std::vector<uint8_t> length, const std::string& body) {
  length.insert(length.begin(), type);
  length.insert(length.end(), body.begin(), body.end());
  return Bytes(length.begin(), length.end());
}

TEST(LauncherEvents, WhiteboardDefaultSettingsBytes) {
  CommandSession s(HostKind{});
  s.Connect();
  s.Sent();
  s->SendWhiteboardBroadcastSettings();
  EXPECT_EQ(s.Sent(), Message(129, {0, 0, 0, 0xE4}, kDefaultWhiteboardSettings));
}

TEST(LauncherEvents, EachSignalGivesItsMessageOnce) {
  const std::string paths = "C:\\Users\\a\\one.txt|C:\\Users\\a\\two.txt";
  const std::string info = std::string("paste-target\0info", 17);
  const std::string wb = "{\"state\":\"1\",\"tool\":\"5\"}";
  struct Case {
    const char* name;
    std::string event;                       // as the launcher names it
    std::function<void(zvtest::SessionFixture&)> settings;
    Bytes want;
  };
  const Case cases[] = {
      {"host-to-host copy: 35 with a little-endian length",
       "Global\\ZVH2HCopytoClipBaordGlobalEvent",
       [&](zvtest::SessionFixture& fx) {
         fx.Set("General Settings", "H2HCopiedHostMACID", "AA-BB");
         fx.Set("AA-BB", "H2HCopiedSelectedFilePaths", paths);
       },
       Message(35, {static_cast<uint8_t>(paths.size()), 0, 0, 0}, paths)},
      {"host-to-host paste: 119 with a big-endian length, decoded",
       "Global\\ZVH2HPastetoClipBaordGlobalEvent",
       [&](zvtest::SessionFixture& fx) {
         fx.Set("General Settings", "H2HPastedMACID", "CC-DD");
         fx.Set("General Settings", "H2HCopiedHostMACID", kHost);
         fx.Set("CC-DD", "H2HPastedHostInfo", base::Base64Encode(info));
       },
       Message(119, {0, 0, 0, static_cast<uint8_t>(info.size())}, info)},
      {"copy from this very host is ignored", "Global\\ZVH2HCopytoClipBaordGlobalEvent",
       [&](zvtest::SessionFixture& fx) {
         fx.Set("General Settings", "H2HCopiedHostMACID", kHost);
         fx.Set(kHost, "H2HCopiedSelectedFilePaths", paths);
       },
       Bytes{}},
      {"whiteboard draw event: the stored text", "Global\\Office PC_ZVDrawEvent",
       [&](zvtest::SessionFixture& fx) { fx.Set("Whiteboard Broadcast", "WB", wb); },
       Message(129, {0, 0, 0, static_cast<uint8_t>(wb.size())}, wb)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommandSession s(HostKind{}, [&](zvtest::SessionFixture& fx) {
      fx.Set("General Settings", "EventPrefix", "ZV");
      c.settings(fx);
    });
    s.Connect();
    s.Sent();
    auto event = s.fx.ipc().CreateEvent(c.event, platform::ipc::ResetKind::kManual, false);
    ASSERT_TRUE(event);
    for (int signal = 0; signal < 2; ++signal) {
      event->Set();
      // The waiter resets the event once it has acted.
      ASSERT_TRUE(zvtest::WaitUntil([&] { return event->Wait(0) == platform::ipc::WaitResult::kTimeout; }, 20'000));
      Bytes sent = s.Sent();
      EXPECT_EQ(sent, c.want) << "signal " << signal;
    }
  }
}

TEST(LauncherEvents, FileTransferRetryOnceOnly) {
  CommandSession s(HostKind{}, [](zvtest::SessionFixture& fx) { fx.Set("General Settings", "EventPrefix", "ZV"); });
  s.Connect();
  s->StartFileTransferRetryThread();
  s.Sent();
  auto event = s.fx.ipc().CreateEvent("Global\\ZVFileTransferRetry", platform::ipc::ResetKind::kManual, false);
  ASSERT_TRUE(event);
  event->Set();
  ASSERT_TRUE(zvtest::WaitUntil([&] { return event->Wait(0) == platform::ipc::WaitResult::kTimeout; }, 20'000));
  EXPECT_EQ(s.Sent(), (Bytes{14, 6}));
  // The waiter is gone: a second signal stays set and sends nothing.
  event->Set();
  EXPECT_EQ(event->Wait(EventWaiter::kPollMs * 4), platform::ipc::WaitResult::kSignaled);
  EXPECT_EQ(s.Sent(), Bytes{});
}

}  // namespace
}  // namespace viewer
