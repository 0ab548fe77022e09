// The launcher's named events through a session: each signal gives its message at the fake host once,
// byte for byte; the print-screen keys by host system as a table.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/ui/fake_clipboard.h"

#include <string>

#include "base/base64.h"
#include "platform/input/fake_local_keys.h"
#include "platform/ui/ui_constants.h"
#include "tests/support/child_process.h"
#include "tests/unit/host/input/log_capture.h"
#include "tests/unit/viewer/session/command_session.h"
#include "viewer/commands/launcher_requests.h"
#include "viewer/ports/connection_type.h"
#include "viewer/session/hand_off_threads.h"
#include "viewer/input/keyboard_hook.h"

namespace viewer {
namespace {

using zvtest::kHost;

using protocol::Bytes;
using zvtest::CommandSession;
using zvtest::HostKind;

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
  s->window_port().SendWhiteboardBroadcastSettings();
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

// The launcher's drawing text naming tool 5 ends the whiteboard the Whiteboard command began, once
// its text has gone to the host; any other tool leaves it on.
TEST(LauncherEvents, ADrawTextWithToolFiveEndsTheWhiteboard) {
  struct Case {
    const char* text;
    bool whiteboard_after;
  };
  const Case cases[] = {
      {"{\"state\":\"1\",\"tool\":\"5\"}", false},
      {"{\"state\":\"1\",\"tool\":\"4\"}", true},
      {"{\"state\":\"1\",\"tool\":\"51\"}", true},
      {"{\"state\":\"1\"}", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CommandSession s(HostKind{}, [&](zvtest::SessionFixture& fx) {
      fx.Set("General Settings", "EventPrefix", "ZV");
      fx.Set("Whiteboard Broadcast", "WB", c.text);
    });
    s.Connect();
    s.Sent();
    s->parts().permissions.whiteboard_shortcut().store(true);
    auto event = s.fx.ipc().CreateEvent("Global\\Office PC_ZVDrawEvent", platform::ipc::ResetKind::kManual, false);
    ASSERT_TRUE(event);
    event->Set();
    ASSERT_TRUE(zvtest::WaitUntil([&] { return event->Wait(0) == platform::ipc::WaitResult::kTimeout; }, 20'000));
    const std::string text = c.text;
    EXPECT_EQ(s.Sent(), Message(129, {0, 0, 0, static_cast<uint8_t>(text.size())}, text));
    EXPECT_EQ(s->parts().permissions.whiteboard_shortcut().load(), c.whiteboard_after);
  }
}

// Files copied on the viewer while a host-to-host copy waits go to the host, and the copy waits no more.
TEST(LauncherEvents, FilesCopiedHereEndTheWaitingHostToHostCopy) {
  auto clipboard = std::make_shared<std::atomic<ui::FakeClipboard*>>(nullptr);
  CommandSession s(
      HostKind{},
      [](zvtest::SessionFixture& fx) {
        fx.Set("General Settings", "EventPrefix", "ZV");
        fx.Set("General Settings", "H2HCopiedHostMACID", "AA-BB");
        fx.Set("AA-BB", "H2HCopiedSelectedFilePaths", "C:\\far\\one.txt");
      },
      nullptr,
      [clipboard]() -> std::unique_ptr<ui::Clipboard> {
        auto c = std::make_unique<ui::FakeClipboard>();
        *clipboard = c.get();
        return c;
      });
  viewer::MenuReadyEvent().Reset();
  s->StartSession();  // starts the clipboard watcher, then the connection
  ASSERT_TRUE(viewer::MenuReadyEvent().Wait(20000));
  ASSERT_NE(clipboard->load(), nullptr);
  s->route_port().StartHostToHostCopyPasteThreads();
  auto event = s.fx.ipc().CreateEvent("Global\\ZVH2HCopytoClipBaordGlobalEvent", platform::ipc::ResetKind::kManual, false);
  ASSERT_TRUE(event);
  event->Set();
  ASSERT_TRUE(zvtest::WaitUntil([&] { return s->parts().launcher_events.IsHostToHostCopyPending(); }, 20'000));
  s.Sent();

  const std::string list = "/home/u/two.txt";
  clipboard->load()->CopyFromOtherProgram(
      {{ui::ClipFormat::kUriList, [&] {
          const std::string uri = "file://" + list + "\r\n";
          return Bytes(uri.begin(), uri.end());
        }()}});
  const Bytes want = Message(35, {static_cast<uint8_t>(list.size()), 0, 0, 0}, list);
  Bytes sent;
  ASSERT_TRUE(zvtest::WaitUntil(
      [&] {
        const Bytes more = s.Sent();
        sent.insert(sent.end(), more.begin(), more.end());
        return std::search(sent.begin(), sent.end(), want.begin(), want.end()) != sent.end();
      },
      20'000));
  EXPECT_FALSE(s->parts().launcher_events.IsHostToHostCopyPending());
}

// The host-to-host wait threads obtain their events through the creators that name and log them.
TEST(LauncherEvents, HostToHostWaitersTakeTheirEventsFromTheirCreators) {
  zvtest::LogCapture log;
  CommandSession s(HostKind{}, [](zvtest::SessionFixture& fx) { fx.Set("General Settings", "EventPrefix", "ZV"); });
  s.Connect();
  for (const char* tag : {"H2HCopiedSetEvent", "H2HPastedSetEvent"}) {
    SCOPED_TRACE(tag);
    const std::string name = std::string(tag) == "H2HCopiedSetEvent" ? "Global\\ZVH2HCopytoClipBaordGlobalEvent"
                                                                       : "Global\\ZVH2HPastetoClipBaordGlobalEvent";
    const std::string lines = std::string(tag) + " Set Event Start\r\n";
    ASSERT_TRUE(zvtest::WaitUntil([&] { return log.Contains(std::string(tag) + " : after Close set event\r\n"); }, 20'000))
        << log.Text();
    const std::string text = log.Text();
    const size_t start = text.find(lines);
    ASSERT_NE(start, std::string::npos);
    EXPECT_NE(text.find(" : Event value " + name + "\r\n", start), std::string::npos);
  }
}

TEST(LauncherEvents, FileTransferRetryOnceOnly) {
  zvtest::LogCapture log;
  CommandSession s(HostKind{}, [](zvtest::SessionFixture& fx) { fx.Set("General Settings", "EventPrefix", "ZV"); });
  s.Connect();
  s->parts().launcher_events.StartFileTransferRetryThread();
  EXPECT_TRUE(log.Contains("LAN Enhancement : Created ZovizuvoFileTransferRetry event\r\n")) << log.Text();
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

// The file-transfer command watches for the helper's retry signal only on the LAN route; a second
// command replaces the watcher (one signal, one retry) and the session's end joins it.
TEST(LauncherEvents, FileTransferCommandWatchesForRetryOnLanOnly) {
  struct Case {
    const char* name;
    int32_t route;
    int commands;
    Bytes want;
  };
  const Case cases[] = {
      {"lan", kConnectionLan, 1, {14, 6}},
      {"lan, command again", kConnectionLan, 2, {14, 6}},
      {"relay", kConnectionWebSocket, 1, {}},
  };
  const int32_t before = CConnection::getInstance()->getConnectionType();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CConnection::getInstanceForType(c.route)->setConnectionType(c.route);
    CommandSession s(HostKind{}, [](zvtest::SessionFixture& fx) { fx.Set("General Settings", "EventPrefix", "ZV"); });
    s.Connect();
    for (int i = 0; i < c.commands; ++i) s->OnFileTransfer();
    s->parts().helpers.hand_offs().Join();
    s.Sent();
    EXPECT_EQ(s->parts().launcher_events.IsFileTransferRetryWatching(), c.route == kConnectionLan);
    auto event = s.fx.ipc().CreateEvent("Global\\ZVFileTransferRetry", platform::ipc::ResetKind::kManual, false);
    ASSERT_TRUE(event);
    event->Set();
    if (c.route == kConnectionLan) {
      ASSERT_TRUE(zvtest::WaitUntil([&] { return !s->parts().launcher_events.IsFileTransferRetryWatching(); }, 20'000));
      EXPECT_EQ(event->Wait(0), platform::ipc::WaitResult::kTimeout);  // reset by the watcher that acted
    } else {
      EXPECT_EQ(event->Wait(EventWaiter::kPollMs * 4), platform::ipc::WaitResult::kSignaled);
    }
    EXPECT_EQ(s.Sent(), c.want);

    // A fresh watcher ends with the session.
    if (c.route == kConnectionLan) {
      s->OnFileTransfer();
      s->parts().helpers.hand_offs().Join();
      s.Sent();
      ASSERT_TRUE(s->parts().launcher_events.IsFileTransferRetryWatching());
      s->Shutdown();
      EXPECT_FALSE(s->parts().launcher_events.IsFileTransferRetryWatching());
      event->Set();
      EXPECT_EQ(event->Wait(EventWaiter::kPollMs * 4), platform::ipc::WaitResult::kSignaled);
      EXPECT_EQ(s.Sent(), Bytes{});
    }
  }
  CConnection::getInstanceForType(before)->setConnectionType(before);
}

// The local Print Screen key: released before the host takes its own screenshot (types 1 and 4),
// pressed and released for the local desktop's (2), each made while the hook's flags say what it
// does with it; both flags are down again once the request is handled.
TEST(LauncherEvents, PrintScreenRequestMakesLocalKeysUnderTheHookFlags) {
  struct Seen {
    platform::input::LocalKeyEvent key;
    bool active, swallow;
    bool operator==(const Seen&) const = default;
  };
  constexpr uint8_t kPrint = static_cast<uint8_t>(ui::VK_SNAPSHOT);
  const Bytes windows_print{4, 5, 1, 0x61, 0xFF, 0, 0, 0xFF, 0x61, 4, 5, 0, 0x61, 0xFF, 0, 0, 0xFF, 0x61};
  struct Case {
    const char* type;
    std::vector<Seen> local;
    Bytes host;
  };
  const Case cases[] = {
      {"1", {{{kPrint, false}, true, true}}, windows_print},
      {"4", {{{kPrint, false}, true, true}}, windows_print},
      {"2", {{{kPrint, true}, true, false}, {{kPrint, false}, true, false}}, {}},
      {"3", {}, {}},
      {"5", {}, {}},
      {"9", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    std::mutex mu;
    std::vector<Seen> seen;
    auto keys = std::make_shared<platform::input::FakeLocalKeys>([&](const platform::input::LocalKeyEvent& e) {
      std::lock_guard lock(mu);
      seen.push_back({e, SuitePrintScreenActive().load(), SuitePrintScreenSwallow().load()});
    });
    platform::input::SetLocalKeySynthesiser(keys);
    CommandSession s(HostKind{}, [&](zvtest::SessionFixture& fx) {
      fx.Set("General Settings", "EventPrefix", "ZV");
      fx.Set(kHost, "PrintScreenType", c.type);
    });
    s.Connect();
    s->window_port().OnConnectionChanged(true);
    s->parts().screenshots.StartPrintScreenWatcher();
    s.Sent();
    auto event = s.fx.ipc().CreateEvent(std::string("Global\\") + kHost + "_ZVPrintScreen",
                                        platform::ipc::ResetKind::kManual, false);
    ASSERT_TRUE(event);
    event->Set();
    ASSERT_TRUE(zvtest::WaitUntil([&] { return event->Wait(0) == platform::ipc::WaitResult::kTimeout; }, 20'000));
    {
      std::lock_guard lock(mu);
      EXPECT_EQ(seen, c.local);
    }
    EXPECT_EQ(s.Sent(), c.host);
    EXPECT_FALSE(SuitePrintScreenActive().load());
    EXPECT_FALSE(SuitePrintScreenSwallow().load());
    platform::input::SetLocalKeySynthesiser(nullptr);
  }
}

// While the hand-off is active the hook never turns Print Screen into the viewer's own command (611);
// the pass flag alone decides whether the key reaches the local desktop.
TEST(KeyboardHookFlags, PrintScreenByHandOffFlags) {
  struct Case {
    bool keys, active, swallow;
    ui::UINT message;
    HookDecision want;
  };
  const HookDecision pass{}, swallow{true, 0, 0, 0}, command{true, ui::WM_SYSCOMMAND, 611, 0};
  const Case cases[] = {
      {true, false, false, ui::WM_KEYDOWN, command},  // the user's own key: the viewer's screenshot
      {true, false, false, ui::WM_KEYUP, swallow},
      {true, false, true, ui::WM_KEYDOWN, command},   // the pass flag means nothing outside the hand-off
      {true, true, false, ui::WM_KEYDOWN, pass},      // type 2: the local desktop takes it
      {true, true, false, ui::WM_KEYUP, pass},
      {true, true, true, ui::WM_KEYDOWN, swallow},    // types 1 and 4: kept from the local desktop
      {true, true, true, ui::WM_KEYUP, swallow},
      {false, true, true, ui::WM_KEYUP, pass},        // without key combinations the hook never acts
      {false, false, false, ui::WM_KEYDOWN, pass},
  };
  for (const Case& c : cases) {
    KeyboardHookOptions o;
    o.send_key_combinations = c.keys;
    o.print_screen_active = c.active;
    o.print_screen_swallow = c.swallow;
    ui::KBDLLHOOKSTRUCT e;
    e.vkCode = ui::VK_SNAPSHOT;
    EXPECT_EQ(DecideHookAction(o, {}, c.message, e), c.want)
        << c.keys << c.active << c.swallow << " message " << c.message;
  }
}

}  // namespace
}  // namespace viewer
