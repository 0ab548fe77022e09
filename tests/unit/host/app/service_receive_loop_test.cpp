#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "base/byte_order.h"
#include "base/clock.h"
#include "base/ini.h"
#include "base/logger.h"
#include "common/protocol/service_messages.h"
#include "host/app/edition_policy.h"
#include "host/app/older_display_updates.h"
#include "host/app/os_facts.h"
#include "host/app/zav_msg_receiver.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/host/app/recording_fakes.h"
#include "tests/unit/host/input/log_capture.h"

namespace {

using host::LoopEnd;

std::string BE32(uint32_t v) { std::string s; base::AppendBE32(s, v); return s; }
std::string LE32(uint32_t v) { std::string s; base::AppendLE32(s, v); return s; }
std::string Bytes(std::initializer_list<int> b) { std::string s; for (int v : b) s.push_back(static_cast<char>(v)); return s; }

// A body that the catalogue gives `type`, with harmless values; the loop must not end on any of them.
std::string BodyFor(uint8_t type) {
  switch (type) {
    case 4: return Bytes({4, 1, 0, 0}) + BE32(0x62);
    case 5: return Bytes({5, 1, 0x01, 0x00, 0x00, 0x80});
    case 6: return Bytes({6, 0, 0, 0}) + BE32(3) + "a\nb";
    case 7: return Bytes({7, 3, 0, 0}) + BE32(0) + BE32(4) + "data";
    case 9: case 12: return Bytes({type, 0, 0, 0});
    case 10: return Bytes({10, 0, 0, 2, 0, 2});
    case 11: return Bytes({11, 0, 0, 0}) + BE32(static_cast<uint32_t>(-5));
    case 14: return "1";
    case 16: return "2";
    case 30: return "5";
    case 60: return "";
    case 64: return LE32(5) + "block";
    case 66: return "1";
    case 74: case 78: case 85: case 88: return LE32(1);
    case 83: return BE32(2) + "cd";
    case 84: return std::string(8, '\x01');
    case 86: return BE32(4) + "anna";
    case 90: return BE32(5) + "alpha";
    case 111: return Bytes({0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0}) + "xy";
    case 112: case 141: return LE32(2) + "hi";
    case 121: return "9";
    case 124: return Bytes({0});
    case 127: case 128: return Bytes({type, 1});
    case 131: return BE32(3) + "sid";
    case 137: case 143: case 148: return BE32(4) + "pair";
    case 149: return Bytes({0});
    case 174: return std::string(357, '\0') ;
    case 200: return LE32(768) + LE32(1366) + LE32(0) + LE32(1) + LE32(1280) + LE32(720);
    case 205: return Bytes({0, 0, 1, 0, 0, 1});
    case 240: return LE32(1) + LE32(640) + LE32(480);
    default: break;
  }
  const auto layout = protocol::ServiceBodyFor(type, false);
  return std::string(layout.fixed, '\0');
}

// The chat window as the receiver drives it: the names it is opened with and shows lines under.
struct ChatWindowLog final : host::IChatWindow {
  void Open(const std::string& viewer_name) override { opened_with.push_back(viewer_name); }
  void Close() override {}
  void SetViewerTyping(int) override {}
  void AppendChatMessage(const std::string&, const std::string& sender) override { senders.push_back(sender); }
  std::vector<std::string> opened_with, senders;
};

struct Harness {
  Harness(int viewer_type = 11, int viewer_build = 7800, host::OlderDisplayUpdates* older_updates = nullptr,
          host::IOlderCursorWalks* older_walks = nullptr)
      : clock(1'000'000, true), encoding(log, viewer_type, viewer_build), injector(log), transfer(log) {
    host::GetOsFacts().CacheOsVersion();  // Windows 10 facts: clipboard text goes to the host clipboard
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    host_socket = std::make_unique<host::ServiceSocket>(fds[0]);
    service_fd = fds[1];
    sender = std::make_unique<host::ServiceSender>(host_socket.get());
    host::ReceiverConfig config;
    config.settings_path = dir.File("ZAVSettings.ini");
    config.viewer_type = viewer_type;
    config.viewer_build = viewer_build;
    config.clock = &clock;
    host::HostParts parts;
    parts.injector = &injector;
    parts.file_transfer = &transfer;
    parts.chat = &chat;
    parts.older_updates = older_updates;
    parts.older_walks = older_walks;
    receiver = std::make_unique<host::ZAVMsgReceiver>(config, &encoding, host_socket.get(), sender.get(), parts);
  }
  ~Harness() {
    receiver.reset();
    if (service_fd >= 0) ::close(service_fd);
  }
  void Send(const std::string& bytes) { ASSERT_EQ(::write(service_fd, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
  LoopEnd Run() { return receiver->StartZAVMsgReceiverThread(); }
  // What the host wrote back, read without waiting.
  std::string Replies() {
    std::string out;
    char b[256];
    ssize_t n;
    while ((n = ::recv(service_fd, b, sizeof b, MSG_DONTWAIT)) > 0) out.append(b, n);
    return out;
  }

  zvtest::TempDir dir;
  base::FakeClock clock;
  zvtest::CallLog log;
  zvtest::RecordingEncoding encoding;
  zvtest::RecordingInjector injector;
  zvtest::RecordingFileTransfer transfer;
  ChatWindowLog chat;
  std::unique_ptr<host::ServiceSocket> host_socket;
  int service_fd = -1;
  std::unique_ptr<host::ServiceSender> sender;
  std::unique_ptr<host::ZAVMsgReceiver> receiver;
};

bool EndsTheLoop(uint8_t type) { return type == 15 || type == 123; }

// Every type of the catalogue, each followed by a key event with its own keysym: the loop is in step
// exactly when every marker arrives as the key it was sent as.
TEST(ServiceReceiveLoop, StaysInStepThroughTheWholeCatalogue) {
  Harness h;
  size_t count = 0;
  const uint8_t* types = protocol::ServiceCatalogue(&count);
  std::string script;
  uint32_t marker = 0x10000;
  std::vector<uint32_t> markers;
  for (size_t i = 0; i < count; ++i) {
    if (EndsTheLoop(types[i])) continue;
    script += static_cast<char>(types[i]) + BodyFor(types[i]);
    script += Bytes({4, 4, 1, 0, 0}) + BE32(marker);
    markers.push_back(marker++);
  }
  script += Bytes({123});
  std::thread writer([&] { h.Send(script); });
  EXPECT_EQ(h.Run(), LoopEnd::kSessionClosed);
  writer.join();

  std::vector<uint32_t> seen;
  for (const auto& call : h.log.Calls()) {
    unsigned k = 0;
    if (sscanf(call.c_str(), "Key %u 1", &k) == 1 && k >= 0x10000) seen.push_back(k);
  }
  EXPECT_EQ(seen, markers);
  // A sample of what the bodies carried, as the parts received it.
  for (const char* expected : {"Key 98 1", "Pointer 5 1 256 128", "EncClipboard a\nb", "FileTransfer 3 data",
                               "SwitchMonitor 2 2", "SetCurrentMonitor 2", "Quality 5 2",
                               "Relay 11 0101010101010101", "LoggedOnUser anna", "Relay 131 736964", "HolePunch 2 pair",
                               "Recording 1 640 480", "SessionState 000001000001", "SetPendingDesktop 2", "Ack",
                               "KeyFrame", "P2PRestart 2", "ShowCursor 1", "BlockInput 1", "StartP2P 1", "UsbMenu 0",
                               "ViewerMode 0", "AllMonitors", "ReleaseModifierKeys"}) {
    EXPECT_TRUE(h.log.Has(expected)) << expected;
  }
  EXPECT_TRUE(h.log.Has("CopyPaste " + zvtest::Hex(std::vector<uint8_t>{0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0}) + " " +
                        zvtest::Hex(std::vector<uint8_t>{'x', 'y'})));
  EXPECT_TRUE(h.log.Has("CopyPasteData 00000002 " + zvtest::Hex(std::vector<uint8_t>{'c', 'd'})));
  // 201 answers with the current monitor record: 17, width, height, padding 1376 - 1366.
  EXPECT_NE(h.Replies().find(std::string(1, 17) + BE32(1366) + BE32(768) + BE32(10)), std::string::npos);
}

struct EndCase {
  const char* name;
  std::string script;
  LoopEnd end;
  bool releases_keys;
};

TEST(ServiceReceiveLoop, EndsWhereTheStreamCannotBeFollowed) {
  const std::vector<EndCase> cases = {
      {"unknown 3", Bytes({68, 3, 68}), LoopEnd::kUnknownType, true},
      {"unknown 252", Bytes({252}), LoopEnd::kUnknownType, true},
      {"shutdown 15", Bytes({15, 0, 68}), LoopEnd::kShutdownRequest, true},
      {"session close 123", Bytes({123, 68}), LoopEnd::kSessionClosed, true},
      {"desktop exit 16 '3'", Bytes({16, '3', 68}), LoopEnd::kDesktopExit, false},
      {"machine name over its cap", Bytes({90}) + BE32(100) + std::string(100, 'n'), LoopEnd::kOverCap, true},
      {"clipboard length past its cap", Bytes({112}) + LE32(0xFFFFFFF0u), LoopEnd::kOverCap, true},
      {"body cut short", Bytes({4, 4, 1}), LoopEnd::kBodyFailed, true},
      {"closed between messages", Bytes({68}), LoopEnd::kReadFailed, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.Send(c.script);
    ::shutdown(h.service_fd, SHUT_WR);
    EXPECT_EQ(h.Run(), c.end);
    EXPECT_EQ(h.log.Has("ReleaseModifierKeys"), c.releases_keys);
    // Nothing after the ending message was handled.
    auto calls = h.log.Calls();
    EXPECT_LE(std::count(calls.begin(), calls.end(), "Ack"), c.script[0] == 68 ? 1 : 0);
  }
}

// A body cut short is told by its type's own line; types without one share the general line.
TEST(ServiceReceiveLoop, CutBodiesAreToldByTheirTypesOwnLine) {
  struct Case {
    std::string script;
    const char* line;
  };
  const Case cases[] = {
      {Bytes({5, 5, 1}), "MOUSE_EVENT : TCP/LAN : Desktop : msg Read failed - pointer event"},
      {Bytes({7, 7, 1, 0}), "ZAV : Desktop : ReadExact failed, exiting"},
      {Bytes({14}), "ZAV : Desktop : msg Read failed - FT status"},
      {Bytes({15}), "ZAV : Desktop : msg Read failed - shutdown"},
      {Bytes({16}), "ZAV : Desktop : msg Read failed - switch"},
      {Bytes({30}), "Read Failed at Quality changed"},
      {Bytes({147}), "USB USB  UDP : RedirectUsbMenuStatus read failed"},
      {Bytes({171}), "USB VHCE driver installation zavUSBVHCEInstall failed"},
      {Bytes({205, 0, 0}), "SERVICE_STATE : Failed to read service state."},
      {Bytes({206}), "MOUSE : UDP : Failed to send mouse state."},
      {Bytes({4, 4, 1}), "ZAV : Desktop : msg Read failed - type 4 : "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    zvtest::TempDir logs;
    base::CreateLoggerAt(logs.File("host.txt"));
    {
      Harness h(7, 1);  // a viewer type whose session alive carries its two bytes
      h.Send(c.script);
      ::shutdown(h.service_fd, SHUT_WR);
      EXPECT_EQ(h.Run(), LoopEnd::kBodyFailed);
    }
    base::DestroyLoggerForTesting();
    EXPECT_NE(logs.Read("host.txt").find(c.line), std::string::npos);
  }
}

// Session alive from a viewer that sends its two bytes.
TEST(ServiceReceiveLoop, CutSessionAliveIsToldByItsLine) {
  zvtest::TempDir logs;
  base::CreateLoggerAt(logs.File("host.txt"));
  {
    Harness h(7, 1);
    h.Send(Bytes({60, 0}));
    ::shutdown(h.service_fd, SHUT_WR);
    EXPECT_EQ(h.Run(), LoopEnd::kBodyFailed);
  }
  base::DestroyLoggerForTesting();
  EXPECT_NE(logs.Read("host.txt").find("ZAV : Desktop : msg Read failed - session alive"), std::string::npos);
}

// Ctrl+Alt+Del on a current Windows nudges the pointer a pixel and back.
TEST(ServiceReceiveLoop, CtrlAltDelNudgesThePointer) {
  Harness h;
  h.Send(Bytes({80, 123}));
  EXPECT_EQ(h.Run(), LoopEnd::kSessionClosed);
  std::vector<std::string> moves;
  for (const auto& call : h.log.Calls())
    if (call.rfind("Move ", 0) == 0) moves.push_back(call);
  EXPECT_EQ(moves, (std::vector<std::string>{"Move 1 1", "Move -1 -1"}));
}

// A pointer event cut short is named in each release's own words.
TEST(ServiceReceiveLoop, APointerEventCutShortIsLoggedAsSuch) {
  const std::string current = "MOUSE_EVENT : TCP/LAN : Desktop : msg Read failed - pointer event";
  const std::string older = "ZAV : Desktop : msg Read failed - pointer event";
  for (const host::EditionPolicy* edition : {&host::kRodiruEdition, &host::kStandardEdition, &host::kOlderEdition}) {
    SCOPED_TRACE(std::string(edition->name));
    host::ScopedEdition bound(*edition);
    zvtest::LogCapture logs;
    Harness h;
    h.Send(Bytes({5, 1, 0}));
    ::shutdown(h.service_fd, SHUT_WR);
    EXPECT_EQ(h.Run(), LoopEnd::kBodyFailed);
    const bool is_older = edition->older_release;
    EXPECT_TRUE(logs.Contains(is_older ? older : current));
    EXPECT_FALSE(logs.Contains(is_older ? current : older));
    EXPECT_FALSE(logs.Contains("msg Read failed - type 5"));
  }
}

// A clipboard text cut short says so before the loop ends: twice for a text to set, once for one to type.
TEST(ServiceReceiveLoop, ACutClipboardTextIsReportedAsAFailedClipboardRead) {
  for (const auto& [type, failures] : {std::pair<uint8_t, size_t>{112, 2}, std::pair<uint8_t, size_t>{141, 1}}) {
    SCOPED_TRACE(type);
    zvtest::LogCapture logs;
    Harness h;
    h.Send(Bytes({type}) + LE32(10) + std::string("abc"));
    ::shutdown(h.service_fd, SHUT_WR);
    EXPECT_EQ(h.Run(), LoopEnd::kBodyFailed);
    EXPECT_EQ(logs.Count("CLIPBOARD_COPYPASTE :  ReadClipboardMessage."), 1u);
    EXPECT_EQ(logs.Count("CLIPBOARD_COPYPASTE : Read Failed at ReadClipboardMessage."), failures);
  }
}

// The cursor request logs the state byte as it came; only 1 shows the cursor.
TEST(ServiceReceiveLoop, CursorRequestLogsItsStateByteAndOnlyOneShows) {
  zvtest::LogCapture logs;
  Harness h;
  h.Send(Bytes({127, 127, 2, 127, 127, 1, 123}));
  EXPECT_EQ(h.Run(), LoopEnd::kSessionClosed);
  EXPECT_TRUE(logs.Contains("ShowRemoteCursor : received : 2"));
  EXPECT_TRUE(logs.Contains("ShowRemoteCursor : received : 1"));
  auto calls = h.log.Calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "ShowCursor 0"), 1);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "ShowCursor 1"), 1);
}

TEST(ServiceReceiveLoop, EndsAfterTwentySecondsOfSilenceOnTheClock) {
  Harness h;
  h.Send(Bytes({68}));
  auto run = std::async(std::launch::async, [&] { return h.Run(); });
  while (!h.log.Has("Ack")) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  h.clock.Advance(19'999);
  EXPECT_EQ(run.wait_for(std::chrono::milliseconds(400)), std::future_status::timeout);
  h.clock.Advance(1);
  ASSERT_EQ(run.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(run.get(), LoopEnd::kSilence);
}

TEST(ServiceReceiveLoop, BlockedInputIsReleasedWhenTheLoopEnds) {
  Harness h;
  h.Send(Bytes({128, 128, 1, 123}));
  EXPECT_EQ(h.Run(), LoopEnd::kSessionClosed);
  const auto calls = h.log.Calls();
  auto at = [&](const char* c) { return std::find(calls.begin(), calls.end(), c) - calls.begin(); };
  EXPECT_LT(at("BlockInput 1"), at("BlockInput 0"));
  EXPECT_NE(at("BlockInput 0"), static_cast<long>(calls.size()));
  EXPECT_FALSE(h.receiver->IsInputBlocked());
}

TEST(ServiceReceiveLoop, KeyAndPointerRecordsReachTheInjectorWithTheirValues) {
  Harness h;
  std::string script;
  script += Bytes({4, 4, 1, 0, 0}) + BE32(0x61);         // 'a' down, kind 4
  script += Bytes({4, 5, 0, 0, 0}) + BE32(0x0041);       // 'A' up, layout kind
  script += Bytes({4, 6, 1, 0, 0}) + BE32(0x01000430);   // Unicode keysym, Mac kind
  script += Bytes({4, 4, 1, 0, 0}) + BE32(0xFFEB);       // Super_L down
  script += Bytes({5, 5, 4, 0x04, 0xD2, 0x02, 0x37});    // right button at 1234, 567
  script += Bytes({5, 5, 0, 0xFF, 0xFF, 0x00, 0x00});    // released at 65535, 0
  script += Bytes({123});
  h.Send(script);
  EXPECT_EQ(h.Run(), LoopEnd::kSessionClosed);
  const std::vector<std::string> expected = {"Key 97 1", "KeyByLayout 65 0", "Key 16778288 1", "Key 65515 1",
                                             "Pointer 5 4 1234 567", "Pointer 5 0 65535 0"};
  std::vector<std::string> input;
  for (const auto& c : h.log.Calls()) {
    if (c.rfind("Key", 0) == 0 || c.rfind("Pointer", 0) == 0) input.push_back(c);
  }
  EXPECT_EQ(input, expected);
  EXPECT_TRUE(h.receiver->super_left_down());
  EXPECT_FALSE(h.receiver->super_right_down());
}

// The older release reads the same bodies but never answers.
TEST(ServiceReceiveLoop, SessionAliveBodyFollowsTheViewerBuild) {
  struct Case { int type, build; std::string script; bool answered; bool older = false; };
  const std::vector<Case> cases = {
      {11, 7677, Bytes({60, 60, 'r', 123}), false},  // older viewer: two body bytes, no answer
      {11, 7678, Bytes({60, 123}), false},           // current viewer: no body
      {15, 1, Bytes({60, 60, 'r', 123}), true},      // paced web viewer: answered with 60
      {15, 1, Bytes({60, 60, 'r', 123}), false, true},
  };
  for (const auto& c : cases) {
    host::ScopedEdition edition(c.older ? host::kOlderEdition : host::CurrentEdition());
    Harness h(c.type, c.build);
    h.Send(c.script);
    EXPECT_EQ(h.Run(), LoopEnd::kSessionClosed) << c.build;
    EXPECT_EQ(h.Replies(), c.answered ? std::string(1, 60) : std::string()) << c.build;
  }
}

TEST(ServiceReceiveLoop, OddResolutionSwitchesToBitBltAndHevcToH264) {
  Harness h;
  h.encoding.codec = 1;
  h.Send(Bytes({200}) + LE32(768) + LE32(1365) + LE32(0) + LE32(1) + LE32(1280) + LE32(720) + Bytes({123}));
  EXPECT_EQ(h.Run(), LoopEnd::kSessionClosed);
  EXPECT_TRUE(h.log.Has("BitBlt 1"));
  EXPECT_TRUE(h.log.Has("SetCodec 0"));
  EXPECT_TRUE(h.log.Has("SendEncoderType"));
}

TEST(ServiceReceiveLoop, StopRequestFromAnotherThreadEndsABlockedRead) {
  Harness h;
  auto run = std::async(std::launch::async, [&] { return h.Run(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  h.receiver->RequestStop();
  ASSERT_EQ(run.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(run.get(), LoopEnd::kStopRequested);
}

}  // namespace

namespace {

// The standard edition records nothing from the service socket: 240 there ends the loop as a type it
// does not know; the Rodiru edition reads it and goes on.
TEST(ServiceReceiveLoop, RecordingMessageFollowsTheEdition) {
  struct Case {
    const host::EditionPolicy* edition;
    LoopEnd end;
    bool recorded;
  } cases[] = {{&host::kRodiruEdition, LoopEnd::kSessionClosed, true},
               {&host::kStandardEdition, LoopEnd::kUnknownType, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.edition->name));
    host::ScopedEdition edition(*c.edition);
    Harness h;
    h.Send(Bytes({240}) + BodyFor(240) + Bytes({123}));
    EXPECT_EQ(h.Run(), c.end);
    EXPECT_EQ(h.log.Has("Recording 1 640 480"), c.recorded);
  }
}

}  // namespace

namespace {

// Chat opened before the viewer named its machine: the standard edition's receiver takes
// [ConnectedMachine] Viewer (at most 99 characters; the older release's at most 100), for the window
// and every later line; the Rodiru edition leaves it empty.
TEST(ServiceReceiveLoop, ChatViewerNameFallsBackToTheConnectedMachineInTheStandardEdition) {
  const std::string twenty = "Viewer-Machine-20-ch";
  const std::string long_name(120, 'v');
  struct Case {
    const host::EditionPolicy* edition;
    bool key_written;
    std::string name;
    std::string stored = "Viewer-Machine-20-ch";
  } cases[] = {{&host::kStandardEdition, true, twenty},
               {&host::kStandardEdition, false, ""},
               {&host::kRodiruEdition, true, ""},
               {&host::kStandardEdition, true, std::string(99, 'v'), long_name},
               {&host::kOlderEdition, true, std::string(100, 'v'), long_name}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.edition->name) + (c.key_written ? " with the key" : " without the key"));
    host::ScopedEdition edition(*c.edition);
    Harness h;
    if (c.key_written) base::WriteIniString(h.dir.File("ZAVSettings.ini"), "ConnectedMachine", "Viewer", c.stored);
    h.receiver->OnChatControl(-1);
    h.receiver->ShowChatWindowWithMsg("hello");
    EXPECT_EQ(h.chat.opened_with, std::vector<std::string>{c.name});
    EXPECT_EQ(h.chat.senders, std::vector<std::string>{c.name});
  }
}

}  // namespace

namespace {

// The older release's differing types, each followed by a key marker: the loop is in step when every
// marker arrives, and nothing of these types is relayed or paired.
TEST(OlderReceiveLoop, DifferingTypesKeepTheStreamInStep) {
  host::ScopedEdition edition(host::kOlderEdition);
  Harness h;
  const std::string long_name = std::string(100, 'n') + std::string(400, 'x');
  const std::vector<std::string> messages = {
      Bytes({88}), Bytes({139}), Bytes({203}),
      Bytes({90}) + BE32(500) + long_name,
      Bytes({131}) + BE32(3) + "sid",
      Bytes({200}) + LE32(768) + LE32(1366) + LE32(7) + LE32(2),
      Bytes({205, 1}), Bytes({206, 1}),
      Bytes({149, 0}),
      Bytes({74}) + LE32(1), Bytes({85}) + LE32(1), Bytes({84}) + std::string(8, '\x01'), Bytes({87, 1}),
      Bytes({83}) + BE32(2) + "cd",
      Bytes({111, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0}) + "xy",
      Bytes({137}) + BE32(4) + "pair",
  };
  std::string script;
  std::vector<uint32_t> markers;
  uint32_t marker = 0x10000;
  for (const std::string& m : messages) {
    script += m + Bytes({4, 4, 1, 0, 0}) + BE32(marker);
    markers.push_back(marker++);
  }
  script += Bytes({123});
  std::thread writer([&] { h.Send(script); });
  EXPECT_EQ(h.Run(), LoopEnd::kSessionClosed);
  writer.join();

  std::vector<uint32_t> seen;
  for (const auto& call : h.log.Calls()) {
    unsigned k = 0;
    if (sscanf(call.c_str(), "Key %u 1", &k) == 1 && k >= 0x10000) seen.push_back(k);
    EXPECT_NE(call.rfind("Relay", 0), 0u) << call;
    EXPECT_NE(call.rfind("HolePunch", 0), 0u) << call;
  }
  EXPECT_EQ(seen, markers);
  EXPECT_EQ(h.receiver->viewer_name(), std::string(100, 'n'));
  EXPECT_EQ(h.receiver->kept_pair_info(), "pair");
  EXPECT_TRUE(h.receiver->lock_screen_first());
  EXPECT_TRUE(h.receiver->lock_screen_second());
  // 200's four values, the viewer's client size absent.
  EXPECT_TRUE(h.log.Has("ChangeResolution " + zvtest::Hex(std::vector<uint8_t>{0, 3, 0, 0, 0x56, 5, 0, 0, 7, 0, 0, 0,
                                                                                2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})));
  // 149 with 0 still marks the last connection gone.
  EXPECT_EQ(base::ReadIniString(h.dir.File("ZAVSettings.ini"), "multiple_conn", "count", "", 32), "0");
}

// 9 with the blank byte marks the host screen blanked for the older updates: the display change that
// follows waits for the blanking to settle; after the restore one is handled at once.
TEST(OlderReceiveLoop, BlankScreenRequestDefersTheNextDisplayChange) {
  host::ScopedEdition edition(host::kOlderEdition);
  host::OlderDisplayUpdatesDeps deps;
  int reinitialised = 0;
  deps.reinitialise = [&] { ++reinitialised; };
  host::OlderDisplayUpdates updates(deps);
  Harness h(11, 7695, &updates);
  std::thread writer([&] { h.Send(Bytes({9, 0, 1, 0, 0}) + Bytes({123})); });
  EXPECT_EQ(h.Run(), LoopEnd::kSessionClosed);
  writer.join();
  updates.OnDisplayChange();
  EXPECT_EQ(updates.pending_deferrals(), 1);
  EXPECT_EQ(updates.updates(), 0);
  EXPECT_EQ(reinitialised, 0);
  updates.Stop();
  EXPECT_EQ(updates.updates(), 0);
}

// The walks as the receiver starts them, in the same log as the encoding object's calls.
struct WalksLog final : host::IOlderCursorWalks {
  void SendKeyFrameDuringP2PSwitch() override { log->Add("Walk KeyFrameDuringSwitch"); }
  void StartMoseMove() override { log->Add("Walk MoseMove"); }
  zvtest::CallLog* log = nullptr;
};

// Key-frame requests go through the key frame with the sender's walk, and a resolution change raises
// the resolution-changing flag and starts the receiver's walk instead of the current host's refresh.
TEST(OlderReceiveLoop, KeyFrameRequestsAndResolutionChangesStartTheWalks) {
  host::ScopedEdition edition(host::kOlderEdition);
  struct Case {
    const char* name;
    std::string script;
    std::vector<std::string> calls;  // the walk and capture calls, in order
    std::vector<int64_t> sleeps;
  };
  const std::vector<Case> cases = {
      {"126", Bytes({126}), {"Walk KeyFrameDuringSwitch"}, {}},
      {"136", Bytes({136}), {"Pause", "Walk KeyFrameDuringSwitch", "Resume", "Walk MoseMove"}, {3000}},
      {"200", Bytes({200}) + LE32(768) + LE32(1366) + LE32(0) + LE32(1), {"ResolutionChanging 1", "Walk MoseMove"}, {}},
      {"201", Bytes({201}), {"Walk MoseMove"}, {}},
      {"switch 10", Bytes({10}) + BodyFor(10), {"Walk MoseMove"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WalksLog walks;
    Harness h(11, 7695, nullptr, &walks);
    walks.log = &h.log;
    std::thread writer([&] { h.Send(c.script + Bytes({123})); });
    EXPECT_EQ(h.Run(), LoopEnd::kSessionClosed);
    writer.join();
    std::vector<std::string> calls;
    for (const auto& call : h.log.Calls())
      if (call.rfind("Walk", 0) == 0 || call == "Pause" || call == "Resume" || call.rfind("ResolutionChanging", 0) == 0)
        calls.push_back(call);
    EXPECT_EQ(calls, c.calls);
    EXPECT_FALSE(h.log.Has("KeyFrame"));
    EXPECT_FALSE(h.log.Has("Refresh"));
    EXPECT_EQ(h.clock.Sleeps(), c.sleeps);
  }
}

TEST(OlderReceiveLoop, TypesItDoesNotKnowEndTheSession) {
  host::ScopedEdition edition(host::kOlderEdition);
  const std::vector<EndCase> cases = {
      {"recording 240", Bytes({240}) + BodyFor(240) + Bytes({68}), LoopEnd::kUnknownType, true},
      {"viewer information 173", Bytes({173, 1, 68}), LoopEnd::kUnknownType, true},
      {"remote stylus 174", Bytes({174}) + BodyFor(174) + Bytes({68}), LoopEnd::kUnknownType, true},
      {"capture pause 22", Bytes({22, 1, 68}), LoopEnd::kUnknownType, true},
      {"UAC banner 132", Bytes({132, 68}), LoopEnd::kUnknownType, true},
      // A newer service's 24-byte 200: the client width's low byte is read as the next type.
      {"24-byte 200", Bytes({200}) + LE32(768) + LE32(1366) + LE32(0) + LE32(1) + LE32(3) + LE32(720) + Bytes({68}),
       LoopEnd::kUnknownType, true},
      {"machine name past its cap", Bytes({90}) + BE32(70'000) + std::string(16, 'n'), LoopEnd::kOverCap, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.Send(c.script);
    ::shutdown(h.service_fd, SHUT_WR);
    EXPECT_EQ(h.Run(), c.end);
    EXPECT_EQ(h.log.Has("ReleaseModifierKeys"), c.releases_keys);
    EXPECT_FALSE(h.log.Has("Ack"));
  }
}

}  // namespace
