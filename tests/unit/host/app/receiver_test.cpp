#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <set>
#include <sstream>
#include <thread>

#include "base/clock.h"
#include "base/ini.h"
#include "base/logger.h"
#include "base/paths.h"
#include "host/app/edition_policy.h"
#include "host/app/host_input_injector.h"
#include "host/app/message_engine.h"
#include "host/app/zav_msg_receiver.h"
#include "host/services/microphone/redirect_mic_receiver.h"
#include "common/protocol/socket_stream.h"
#include "platform/audio/fake_audio.h"
#include "base/byte_order.h"
#include "host/services/clipboard_watcher.h"
#include "host/services/print_listener.h"
#include "host/input/input_mailslot_record.h"
#include "platform/ipc/fake_ipc.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/host/app/recording_fakes.h"
#include "tests/unit/host/input/log_capture.h"

namespace {

TEST(Receiver, SelectedMonitorRule) {
  struct Case { int first, second, viewer_type, current, expected; };
  const Case cases[] = {
      {2, 2, 5, 1, 2}, {1, 1, 16, 2, 1}, {3, 3, 10, 1, 0}, {3, 3, 11, 1, 3},
      {4, 4, 11, 1, 4}, {4, 4, 10, 1, 1}, {1, 2, 11, 3, 3}, {3, 1, 10, 2, 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(host::SelectedMonitorFor(c.first, c.second, c.viewer_type, c.current), c.expected)
        << c.first << "," << c.second << " type " << c.viewer_type;
  }
}

TEST(Receiver, ClipboardLineEndsFollowTheViewerType) {
  EXPECT_EQ(host::ClipboardTextForHost("a\nb\n", 5), "a\r\nb\r\n");
  EXPECT_EQ(host::ClipboardTextForHost("a\nb", 11), "a\nb");
  EXPECT_EQ(host::ClipboardTextForHost("a\nb", 6), "a\nb");
}

TEST(Receiver, FileTransferLogLines) {
  struct Case { const char* event; const char* text; const char* line; };
  const Case cases[] = {
      {"FT_RECEIVE", "C:\\Users\\a\\report.pdf,2024-01-01", "Downloading file \"report.pdf\" to location \"C:\\Users\\a\""},
      {"FT_RECEIVE", "C:\\tmp\\!RAHDIR-photos.zip,d", "Downloading folder \"photos\" to location \"C:\\tmp\""},
      {"FT_SEND", "C:\\docs\\[[a.txt]]", "Uploading file \"a.txt\" from location \"C:\\docs\""},
      {"FT_SEND", "C:\\docs\\[[music]]", "Uploading folder \"music\" from location \"C:\\docs\""},
      {"FT_FILE_RENAME", "C:\\d\\old.txt:new.txt",
       "File \"old.txt\" from location \"C:\\d\\\" has been renamed to \"new.txt\" "},
      {"FT_FOLDER_DELETED", "C:\\d\\x", "Folder \"x\" has been deleted from location \"C:\\d\""},
      {"FT_STOP", "", "File Transfer has been aborted."},
      {"FT_OTHER", "x", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(host::FileTransferLogLine(c.event, c.text), c.line) << c.event;
}

class FakeSound final : public host::ISoundModule {
 public:
  void Start() override { ++starts; }
  void Stop() override { ++stops; }
  void KeepRunning() override {}
  int starts = 0, stops = 0;
};

class FakeSystem final : public host::IHostSystem {
 public:
  bool SetClipboardText(const std::string&) override { return true; }
  void LockWorkStation() override {}
  void SendSecureAttention() override {}
  bool LaunchHelper(const std::string& program, const std::string& arguments) override {
    launches.push_back(program + "|" + arguments);
    return true;
  }
  std::string InputDesktopName() override { return input; }
  int DesktopWindowHeight() override { return desktop_height; }
  std::string input = "Default";
  int desktop_height = 1080;
  std::vector<std::string> launches;  // program|arguments
};

struct ReceiverRig {
  explicit ReceiverRig(std::string proxy_topic = "") : encoding(log), injector(log) {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    socket = std::make_unique<host::ServiceSocket>(fds[0]);
    peer = fds[1];
    sender = std::make_unique<host::ServiceSender>(socket.get());
    host::ReceiverConfig config;
    config.settings_path = dir.File("ZAVSettings.ini");
    config.viewer_mac_id = "AA-BB";
    config.viewer_type = 11;
    config.viewer_proxy_topic = proxy_topic;
    config.program_dir = "/opt/zv";
    host::HostParts parts;
    parts.injector = &injector;
    parts.sound = &sound;
    parts.system = &system;
    parts.mailslot = &mailslot;
    receiver = std::make_unique<host::ZAVMsgReceiver>(config, &encoding, socket.get(), sender.get(), parts);
  }
  ~ReceiverRig() { ::close(peer); }
  std::string Drain(int wait_ms = 0) {
    std::string out;
    char b[256];
    for (int i = 0; i <= wait_ms / 5; ++i) {
      ssize_t n;
      while ((n = ::recv(peer, b, sizeof b, MSG_DONTWAIT)) > 0) out.append(b, n);
      if (!out.empty() || wait_ms == 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return out;
  }
  zvtest::TempDir dir;
  zvtest::CallLog log;
  zvtest::RecordingEncoding encoding;
  zvtest::RecordingInjector injector;
  FakeSound sound;
  FakeSystem system;
  platform::ipc::FakeIpc ipc;
  platform::ipc::ScopedIpcOverride ipc_override{ipc};
  host::IpcInputMailslot mailslot{"\\\\.\\mailslot\\KVTYTAInputMailSlot"};
  std::unique_ptr<host::ServiceSocket> socket;
  int peer = -1;
  std::unique_ptr<host::ServiceSender> sender;
  std::unique_ptr<host::ZAVMsgReceiver> receiver;
};

// Drags and a pending desktop shift are logged in each release's words; the events are set either way.
TEST(Receiver, DragEventsAndDesktopShiftAreLoggedInEachReleasesWords) {
  struct Case {
    const host::EditionPolicy* edition;
    std::vector<std::string> present, absent;
  };
  const std::string enter_older = "192 msgtype got  drag enter on host side";
  const std::string enter_current = "DRAGDROP : 192 msgtype got  drag enter on host side";
  const std::string shift =
      "ZAV ==========================================================: Desktop : m_hasToShiftDesktop";
  const Case cases[] = {
      {&host::kOlderEdition, {enter_older, "193 msgtype got  drag leave on host side", shift}, {enter_current}},
      {&host::kStandardEdition, {enter_current, "193 msgtype got  drag leave on host side"}, {enter_older, shift}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.edition->name));
    host::ScopedEdition edition(*c.edition);
    zvtest::LogCapture logs;
    ReceiverRig r;
    r.receiver->OnDragEnter();
    r.receiver->OnDragLeave();
    r.encoding.SetPendingDesktop(2);
    r.receiver->OnPointerEvent(protocol::PointerEventRecord{5, 0, 1, 1});
    EXPECT_NE(r.ipc.OpenEvent(std::string(c.edition->drag_enter_event)), nullptr);
    EXPECT_NE(r.ipc.OpenEvent(std::string(c.edition->drag_leave_event)), nullptr);
    // Each log line's text, after its time stamp.
    std::set<std::string> lines;
    std::istringstream in(logs.Text());
    for (std::string l; std::getline(in, l);) {
      if (!l.empty() && l.back() == '\r') l.pop_back();
      const size_t at = l.find(" : ");
      if (at != std::string::npos) lines.insert(l.substr(at + 3));
    }
    for (const std::string& line : c.present) EXPECT_TRUE(lines.count(line)) << line;
    for (const std::string& line : c.absent) EXPECT_FALSE(lines.count(line)) << line;
  }
  host::ReleaseKeptHostEvents();
}

// A print job announced without an encoding object is only kept: nothing is offered to the viewer.
TEST(Receiver, PrintJobWithoutAnEncodingObjectIsOnlyKept) {
  zvtest::LogCapture logs;
  ReceiverRig r;
  host::ReceiverConfig config;
  config.settings_path = r.dir.File("ZAVSettings.ini");
  host::ZAVMsgReceiver bare(config, nullptr, r.socket.get(), r.sender.get(), host::HostParts{});
  bare.OnPrintRequest("/tmp/print/job.tif");
  EXPECT_EQ(base::ReadIniString(config.settings_path, "General Settings", "PrintFilePath", "none", 256), "none");
  EXPECT_EQ(r.Drain(), "");
  EXPECT_TRUE(logs.Contains("ZAV : Desktop : Print : Notify"));
  EXPECT_TRUE(logs.Contains("ZAV : Desktop : Print : Notified"));

  r.receiver->OnPrintRequest("/tmp/print/job2.tif");
  EXPECT_EQ(base::ReadIniString(config.settings_path, "General Settings", "PrintFilePath", "none", 256),
            "/tmp/print/job2.tif");
  EXPECT_EQ(r.Drain(100), "C");
  EXPECT_EQ(logs.Count("ZAV : Desktop : Print : Sent to service"), 1u);
  // The notice's line follows the send whatever its outcome, as the print wait thread's does.
  r.sender->CloseSocket();
  r.receiver->OnPrintRequest("/tmp/print/job3.tif");
  EXPECT_EQ(logs.Count("ZAV : Desktop : Print : Sent to service"), 2u);
  EXPECT_EQ(logs.Count("ZAV : Desktop : Print : Notified"), 3u);
}

TEST(Receiver, SoundRequestTwiceChangesNothingTheSecondTime) {
  ReceiverRig r;
  r.receiver->startSoundRequest('1');
  r.receiver->startSoundRequest('1');
  EXPECT_EQ(r.sound.starts, 1);
  r.receiver->startSoundRequest('0');
  EXPECT_EQ(r.sound.stops, 1);
}

// The host-key popup by edition: the older release starts its own program with the code alone; the
// current host adds the viewer's topic.
TEST(Receiver, PopupCodeAndProgramFollowTheEdition) {
  struct Case {
    const host::EditionPolicy* edition;
    char request;
    std::vector<std::string> launches;
  };
  const std::vector<Case> cases = {
      {&host::kOlderEdition, '0', {"/opt/zv/ViewerHostKeyPopup.exe|7"}},
      {&host::kOlderEdition, '1', {"/opt/zv/ViewerHostKeyPopup.exe|8"}},
      {&host::kOlderEdition, '3', {"/opt/zv/ViewerHostKeyPopup.exe|9"}},
      {&host::kOlderEdition, '2', {}},
      {&host::kStandardEdition, '1', {"/opt/zv/ZAVViewerHostKeyPopup.exe|8 topic"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.edition->host_key_popup) + c.request);
    host::ScopedEdition edition(*c.edition);
    ReceiverRig r("topic");
    r.receiver->OnRebootRequest(c.request);
    EXPECT_EQ(r.system.launches, c.launches);
  }
}

TEST(Receiver, InputDesktopChangeIsReportedToTheService) {
  ReceiverRig r;
  EXPECT_TRUE(r.receiver->SelectInputDesktop());
  EXPECT_EQ(r.Drain(), "");
  r.system.input = "Winlogon";
  EXPECT_TRUE(r.receiver->SelectInputDesktop());
  EXPECT_EQ(r.Drain(), std::string("\xC7\x01", 2));
  r.system.input = "winlogon";  // the same desktop, other case
  EXPECT_TRUE(r.receiver->SelectInputDesktop());
  EXPECT_EQ(r.Drain(), "");
  r.system.input = "Default";
  EXPECT_TRUE(r.receiver->SelectInputDesktop());
  EXPECT_EQ(r.Drain(), std::string("\xC7\x00", 2));
}

// The older release's check only looks (names compared exactly) and never moves the thread or tells the
// service; the current host follows the input desktop and says no only when it cannot be opened.
TEST(Receiver, OlderInputDesktopCheckOnlyLooks) {
  struct Case {
    const host::EditionPolicy* edition;
    const char* input;
    bool selected;
    bool open_error_logged;
  };
  const Case cases[] = {
      {&host::kOlderEdition, "Default", true, false},   {&host::kOlderEdition, "default", false, false},
      {&host::kOlderEdition, "Winlogon", false, false}, {&host::kOlderEdition, "", false, true},
      {&host::kStandardEdition, "default", true, false}, {&host::kStandardEdition, "", false, true},
      {&host::kRodiruEdition, "", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.edition->host_key_popup) + " [" + c.input + "]");
    host::ScopedEdition edition(*c.edition);
    zvtest::LogCapture logs;
    ReceiverRig r;
    r.system.input = c.input;
    EXPECT_EQ(r.receiver->SelectInputDesktop(), c.selected);
    // Asked again: an older check that said no has not moved the thread.
    EXPECT_EQ(r.receiver->SelectInputDesktop(), c.selected);
    EXPECT_EQ(r.Drain(), "");
    EXPECT_EQ(logs.Contains("UAC : OpenInputDesktop : Error : 0"), c.open_error_logged);
  }
}

// In the older loop a failed check moves the thread to the input desktop before the message is read;
// when even that fails the loop ends before reading anything.
TEST(Receiver, OlderLoopMovesToTheInputDesktopOrEnds) {
  struct Case {
    const char* input;
    size_t not_selected;
    host::LoopEnd end;
    bool key_arrived;
  };
  const Case cases[] = {
      {"Default", 0, host::LoopEnd::kSessionClosed, true},
      {"Winlogon", 1, host::LoopEnd::kSessionClosed, true},
      {"", 1, host::LoopEnd::kDesktopSelectFailed, false},
  };
  host::ScopedEdition edition(host::kOlderEdition);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("[") + c.input + "]");
    zvtest::LogCapture logs;
    ReceiverRig r;
    r.system.input = c.input;
    const char script[] = {4, 4, 1, 0, 0, 0, 0, 0, 0x61, 123};
    ASSERT_EQ(::write(r.peer, script, sizeof script), ssize_t(sizeof script));
    EXPECT_EQ(r.receiver->StartZAVMsgReceiverThread(), c.end);
    EXPECT_EQ(logs.Count("ZAV : Desktop : InputDesktopSelected: FALSE"), c.not_selected);
    EXPECT_EQ(logs.Contains("ZAV : Desktop : Select Desktop failed, exiting..."), !c.key_arrived);
    EXPECT_FALSE(logs.Contains("ZAV : Switching to Winlogon desktop"));
    const auto calls = r.log.Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Key 97 1"), c.key_arrived ? 1 : 0);
  }
}

TEST(Receiver, ClipboardKeystrokesTypeEachUnitPressedAndReleased) {
  ReceiverRig r;
  r.receiver->TypeClipboardKeystrokes(u"\u00e9a");
  r.receiver->JoinKeystrokeThread();
  std::vector<std::string> typed;
  for (const auto& c : r.log.Calls()) if (c.rfind("Unicode", 0) == 0) typed.push_back(c);
  EXPECT_EQ(typed, (std::vector<std::string>{"Unicode 233 1", "Unicode 233 0", "Unicode 97 1", "Unicode 97 0"}));
}

// The typing goes back to the Default desktop when the workstation is locked once the text is typed,
// even if it was not locked when the typing began.
TEST(Receiver, TypingEndsOnTheDefaultDesktopWhenLockedByItsEnd) {
  ReceiverRig r;
  r.receiver->SetDesktopState(1);
  ASSERT_EQ(r.receiver->desktop_state(), 1);
  r.receiver->TypeClipboardKeystrokes(u"abcdefghij");
  ASSERT_TRUE(zvtest::WaitUntil([&] { return r.log.Has("Unicode 97 0"); }, 10'000));
  r.encoding.locked_or_logon = true;
  r.receiver->JoinKeystrokeThread();
  EXPECT_EQ(r.receiver->desktop_state(), 2);
}

// A text being typed at 30 ms a character must not hold the receive loop: a new text replaces it at
// once, and the end of the session stops it too.
TEST(Receiver, ANewTextOrTheSessionsEndStopsALongTyping) {
  for (bool new_text : {true, false}) {
    SCOPED_TRACE(new_text ? "a new text" : "the session's end");
    ReceiverRig r;
    const std::u16string long_text(100'000, u'x');  // about 50 minutes of typing
    r.receiver->TypeClipboardKeystrokes(long_text);
    ASSERT_TRUE(zvtest::WaitUntil([&] { return !r.log.Calls().empty(); }, 10'000));
    auto done = std::async(std::launch::async, [&] {
      if (new_text) {
        r.receiver->TypeClipboardKeystrokes(u"b");
        r.receiver->JoinKeystrokeThread();
      } else {
        r.receiver->RequestStop();
      }
    });
    ASSERT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    std::vector<std::string> typed;
    for (const auto& c : r.log.Calls()) if (c.rfind("Unicode", 0) == 0) typed.push_back(c);
    ASSERT_GE(typed.size(), 2u);
    EXPECT_LT(typed.size(), 2 * long_text.size());
    // Every character pressed was also released, and the new text came last.
    EXPECT_EQ(typed.size() % 2, 0u);
    if (new_text) EXPECT_EQ(typed.back(), "Unicode 98 0");
    else EXPECT_EQ(typed.back(), "Unicode 120 0");
  }
}

// The wait threads make their events themselves, each after its pause: the product's other programs
// find an event once its thread has made it.
std::unique_ptr<platform::ipc::NamedEvent> OpenWhenMade(const std::string& name) {
  std::unique_ptr<platform::ipc::NamedEvent> event;
  zvtest::WaitUntil([&] { return (event = platform::ipc::GetIpc().OpenEvent(name)) != nullptr; }, 10'000);
  return event;
}

TEST(MessageEngine, HostCopyGoesAsItsPathOverPeerToPeerAndAsABareNoticeOtherwise) {
  struct Case {
    bool p2p;
    std::string service;   // bytes the service receives
    bool relayed;          // message 36 with the path went over the peer-to-peer channel
  };
  const Case cases[] = {{true, std::string(1, 77), true}, {false, std::string(1, 36), false}};
  for (const auto& c : cases) {
    ReceiverRig r;
    r.encoding.p2p_active = c.p2p;
    const std::string ini = r.dir.File("ZAVSettings.ini");
    base::WriteIniString(ini, "General Settings", "H2VCopiedFilePath", "/home/u/a 100%.txt");
    host::MessageEngine engine(*r.receiver);
    engine.StartWaitThreads();
    auto event = OpenWhenMade("Global\\_KVTH2VYTACopyHappenedEvent");
    ASSERT_NE(event, nullptr);
    event->Set();
    // 4-byte little-endian length 18, then the path as read.
    const std::string path = "/home/u/a 100%.txt";
    const std::string relay =
        "Relay 36 12000000" + zvtest::Hex({reinterpret_cast<const uint8_t*>(path.data()), path.size()});
    for (int i = 0; i < 400 && c.relayed && !r.log.Has(relay); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(r.Drain(2000), c.service) << c.p2p;
    engine.TriggerAllTheWaitingThreadToClose();
    EXPECT_EQ(r.log.Has(relay), c.relayed) << c.p2p;
  }
}

// The key-popup helper's restart trigger takes the virtual microphone off the sound system, while the
// viewer's switch stays on: the redirect port is still read, packet after packet, not left to fill.
TEST(MessageEngine, RestartTriggerHidesTheMicrophoneAndItsPacketsAreStillRead) {
  zvtest::LogCapture logs;
  ReceiverRig r;
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  protocol::SocketStream stream(fds[0]);
  platform::audio::FakeAudioSystem audio;
  host::MicToMicAudioDecoderAndPlayer player(&audio);
  host::RedirectMicReceiver mic(&stream, &player, [&stream] { stream.Shutdown(); });
  host::ReceiverConfig config;
  config.settings_path = r.dir.File("ZAVSettings.ini");
  config.viewer_type = 11;
  host::HostParts parts;
  parts.microphone = &mic;
  host::ZAVMsgReceiver receiver(config, &r.encoding, r.socket.get(), r.sender.get(), parts);
  auto packet = [&] {
    uint8_t bytes[1 + 16 + 5] = {99};
    base::WriteLE32(&bytes[1], 5);
    ASSERT_EQ(::write(fds[1], bytes, sizeof bytes), static_cast<ssize_t>(sizeof bytes));
  };
  mic.Start();
  receiver.ShowRedirectMic('1');
  packet();
  ASSERT_TRUE(zvtest::WaitUntil([&] { return mic.packets_queued() == 1; }, 10'000));
  EXPECT_FALSE(audio.muted(host::MicToMicAudioDecoderAndPlayer::kSourceName));

  host::MessageEngine engine(receiver);
  engine.StartWaitThreads();
  auto trigger = OpenWhenMade(base::MakeGlobalEventName(config.settings_path, "RestartTriggerEvent"));
  ASSERT_NE(trigger, nullptr);
  trigger->Set();
  ASSERT_TRUE(zvtest::WaitUntil([&] { return logs.Contains("hide mic from sound control pannel"); }, 10'000));
  EXPECT_TRUE(audio.muted(host::MicToMicAudioDecoderAndPlayer::kSourceName));
  for (int n = 2; n <= 4; ++n) {
    packet();
    EXPECT_TRUE(zvtest::WaitUntil([&] { return mic.packets_queued() == n; }, 10'000)) << "packet " << n;
  }
  EXPECT_TRUE(audio.muted(host::MicToMicAudioDecoderAndPlayer::kSourceName));
  engine.TriggerAllTheWaitingThreadToClose();
  mic.Stop();
  ::close(fds[1]);
}

TEST(MessageEngine, NamedEventsBecomeNoticesToTheService) {
  ReceiverRig r;
  base::WriteIniString(r.dir.File("ZAVSettings.ini"), "General Settings", "CopiedViewerMACID", "  AA-BB ");
  host::MessageEngine engine(*r.receiver);
  engine.StartWaitThreads();
  const std::string ini = r.dir.File("ZAVSettings.ini");
  // The product's other programs open the events the host created and set them.
  auto set = [&](const std::string& name) {
    auto event = OpenWhenMade(name);
    ASSERT_NE(event, nullptr) << name;
    event->Set();
  };
  set(base::MakeGlobalEventName(ini, "PrintEvent"));
  EXPECT_EQ(r.Drain(2000), std::string(1, 67));
  set("Global\\KVTV2HYTACopyPasteEvent");
  EXPECT_EQ(r.Drain(2000), std::string(1, 68));
  set(base::MakeGlobalEventName(ini, "BlankHostEvent"));
  for (int i = 0; i < 400 && !r.log.Has("BitBlt 1"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(r.log.Has("BitBlt 1"));
  // After the session has ended an event closes its thread without a notice.
  r.receiver->SetRunning(false);
  set(base::MakeGlobalEventName(ini, "PrintEvent"));
  engine.TriggerAllTheWaitingThreadToClose();
  EXPECT_EQ(r.Drain(), "");
  // The engine's end closes its events: the next session creates them afresh.
  EXPECT_FALSE(r.ipc.EventExists(base::MakeGlobalEventName(ini, "PrintEvent")));
}

TEST(Receiver, CopiedFilesAndDragsSetTheConsoleEvents) {
  ReceiverRig r;
  auto console = r.ipc.CreateEvent("Global\\V2HYTACopytoClipBaordEvent", base::ResetKind::kManual, false);
  r.receiver->OnFileCopyPasteReceived();
  EXPECT_TRUE(r.ipc.EventIsSet("Global\\V2HYTACopytoClipBaordEvent"));
  EXPECT_EQ(base::ReadIniString(r.dir.File("ZAVSettings.ini"), "General Settings", "CopiedViewerMACID", "", 100),
            "AA-BB");
  r.receiver->OnDragEnter();
  EXPECT_TRUE(r.ipc.EventIsSet("Global\\V2HYTADragEnterEvent"));
  host::ReleaseKeptHostEvents();
}

// The receiver hands itself to the encoding object when it is made; the capture paths re-apply a
// block of remote input through it, and see the receiver's own state.
TEST(Receiver, ItHandsItselfToTheEncodingObjectForTheInputBlock) {
  ReceiverRig r;
  ASSERT_EQ(r.encoding.msg_receiver, static_cast<host::IRemoteInputBlock*>(r.receiver.get()));
  EXPECT_FALSE(r.encoding.msg_receiver->IsInputBlocked());
  r.encoding.msg_receiver->BlockRemoteInput(true);
  EXPECT_TRUE(r.receiver->IsInputBlocked());
  EXPECT_TRUE(r.log.Has("BlockInput 1"));
}

TEST(Receiver, BlockedInputGoesToTheMailslotReaderElseTheDesktopBlocks) {
  ReceiverRig r;
  r.receiver->BlockRemoteInput(true);  // no reader: the desktop's own block
  EXPECT_TRUE(r.log.Has("BlockInput 1"));
  auto reader = r.ipc.CreateMailslot("\\\\.\\mailslot\\KVTYTAInputMailSlot");
  ASSERT_NE(reader, nullptr);
  r.receiver->TypeClipboardKeystrokes(u"\u20ac");
  r.receiver->JoinKeystrokeThread();
  r.receiver->BlockRemoteInput(false);
  std::vector<host::input::InputMailslotRecord> records;
  std::string message;
  while (reader->Read(message, 0) == 1) {
    auto record = host::input::ParseInputMailslotRecord(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(message.data()), message.size()));
    ASSERT_TRUE(record.has_value());
    records.push_back(*record);
  }
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].kind, host::input::kMailslotKeyboard);
  EXPECT_EQ(records[0].scan, 0x20AC);
  EXPECT_EQ(records[0].key_flags, 4u);  // Unicode, down
  EXPECT_EQ(records[1].key_flags, 2u);  // up
  EXPECT_EQ(records[2].kind, host::input::kMailslotInputUnblocked);
  EXPECT_FALSE(r.log.Has("BlockInput 0"));
}

}  // namespace

namespace {

// The older release's wait threads on their fixed names: 'C' for a print job, 68 only for the viewer
// whose identifier matches exactly, '$' for a copy on the host.
TEST(MessageEngine, OlderReleaseEventsOnFixedNames) {
  host::ScopedEdition edition(host::kOlderEdition);
  ReceiverRig r;
  const std::string ini = r.dir.File("ZAVSettings.ini");
  // The test reads the wait threads' log; it is made before they start and ends after they are joined.
  const std::string log_file = r.dir.File("receiver-log.txt");
  base::DestroyLoggerForTesting();
  base::CreateLoggerAt(log_file, {.path_file = "Path.ini", .size_limit = base::ZAVLogger::kViewerSizeLimit,
                                  .echo_stdout = false});
  struct LogEnd {
    ~LogEnd() { base::DestroyLoggerForTesting(); }
  } log_end;
  host::MessageEngine engine(*r.receiver);
  engine.StartWaitThreads();
  auto set = [&](const std::string& name) {
    auto event = OpenWhenMade(name);
    ASSERT_NE(event, nullptr) << name;
    event->Set();
  };
  set("Global\\ZAVPrintEvent");
  EXPECT_EQ(r.Drain(2000), std::string(1, 'C'));
  // A copy made by a viewer whose identifier differs by a trailing blank is not this viewer's: once the
  // wait thread has looked, nothing was sent.
  // Quoted, as a settings file holds a value's trailing blank.
  base::WriteIniString(ini, "General Settings", "CopiedViewerMACID", "\"AA-BB \"");
  ASSERT_EQ(base::ReadIniString(ini, "General Settings", "CopiedViewerMACID", "", 100), "AA-BB ");
  set("Global\\KVTV2HCopyPasteEvent");
  const bool looked = zvtest::WaitUntil([&] {
    base::GetLogger()->Flush();
    return zvtest::ReadFileBytes(log_file).find("Conncted Viewer are different so ignore") != std::string::npos;
  }, 10'000);
  ASSERT_TRUE(looked);
  EXPECT_EQ(r.Drain(), "");
  base::WriteIniString(ini, "General Settings", "CopiedViewerMACID", "AA-BB");
  set("Global\\KVTV2HCopyPasteEvent");
  EXPECT_EQ(r.Drain(2000), std::string(1, 68));
  set("Global\\_KVTH2VCopyHappenedEvent");
  EXPECT_EQ(r.Drain(2000), std::string(1, '$'));
  // In the older release's own words, from the events' creation to the copy's notice.
  const std::vector<std::string> lines = {
      "ZAV :  Created Event for KVTV2HCopyPasteEvent\r\n",
      "ZAV :  Created Event for m_KVTH2VCopyHappenedEvent\r\n",
      "ZAV :  KVTV2HCopyPasteEvent received from ZavDNDConsole",
      "Get CopiedViewerMACID [AA-BB ]",
      "ZAV :  KVTV2HCopyPasteEvent CopiedViewer MACID and Conncted Viewer are different so ignore",
      "Get CopiedViewerMACID [AA-BB]",
      "ZAV :  KVTV2HCopyPasteEvent CopiedViewer MACID and Conncted Viewer are same so procced",
      "FILE_COPYPASTE : Desktop : Paste : Sent to service [68]",
      "ZAV :  KVTH2VCopyHappenedEvent received from ZavDNDConsole",
      "ZAV : Desktop : Copy at Host  : Sent to service [36] to send to viewer \r\n",
  };
  std::string text;
  EXPECT_TRUE(zvtest::WaitUntil([&] {
    base::GetLogger()->Flush();
    text = zvtest::ReadFileBytes(log_file);
    return text.find(lines.back()) != std::string::npos;
  }, 10'000));
  for (const std::string& line : lines) EXPECT_NE(text.find(line), std::string::npos) << line;
  EXPECT_EQ(text.find("FILE_COPYPASTE : V2H"), std::string::npos);
  EXPECT_EQ(text.find("FILE_COPYPASTE : H2V"), std::string::npos);
  EXPECT_NE(OpenWhenMade("Global\\ZAVBlankHostEvent"), nullptr);
  EXPECT_NE(OpenWhenMade("Global\\RestartTriggerEvent"), nullptr);
  engine.TriggerAllTheWaitingThreadToClose();
}

// The engine goes on to the receiver loop, where the viewer's frame acknowledgements are read, without
// waiting for the wait threads' events: each thread makes its own and then pauses 100 ms.
TEST(MessageEngine, WaitThreadsMakeTheirEventsWithoutHoldingTheEngine) {
  ReceiverRig r;
  base::FakeClock clock;  // stands still unless the test moves it
  host::MessageEngine engine(*r.receiver, &clock);
  std::atomic<bool> started{false};
  std::thread starter([&] {
    engine.StartWaitThreads();
    started = true;
  });
  const bool at_once = zvtest::WaitUntil([&] { return started.load(); }, 5'000);
  const std::string ini = r.dir.File("ZAVSettings.ini");
  const std::string names[] = {base::MakeGlobalEventName(ini, "PrintEvent"), "Global\\KVTV2HYTACopyPasteEvent",
                               "Global\\_KVTH2VYTACopyHappenedEvent", base::MakeGlobalEventName(ini, "BlankHostEvent"),
                               base::MakeGlobalEventName(ini, "RestartTriggerEvent")};
  auto all_made = [&] {
    return std::all_of(std::begin(names), std::end(names), [&](const std::string& n) { return r.ipc.EventExists(n); });
  };
  // Released by the clock (and so ended) whether or not the engine waited for them.
  ASSERT_TRUE(zvtest::WaitUntil([&] {
    clock.Advance(100);
    return all_made();
  }, 10'000));
  starter.join();
  EXPECT_TRUE(at_once) << "the engine waited for the events' pauses before its receiver loop";
  const auto sleeps = clock.Sleeps();
  EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), 100), 5);
  engine.TriggerAllTheWaitingThreadToClose();
}

// The print listener and the microphone receiver start after the five wait threads, in that order,
// and before the engine ends.
TEST(MessageEngine, PrintListenerThenMicrophoneStartAfterTheWaitThreads) {
  zvtest::LogCapture logs;
  ReceiverRig r;
  host::EngineStarts starts;
  starts.print_listener = [] { WriteLog(0, "test : print listener started"); };
  starts.mic_receiver = [] { WriteLog(0, "test : microphone receiver started"); };
  host::MessageEngine engine(*r.receiver, nullptr, starts);
  ::shutdown(r.peer, SHUT_WR);  // the service has gone: the loop ends at its first read
  engine.Run(2);
  const std::string text = logs.Text();
  const size_t last_wait = text.find("ZAV : Desktop : WaitingForZAVSystemRestartEvent");
  const size_t print = text.find("test : print listener started");
  const size_t created = text.find("ZAV : CreateThread for WaitingForZAVPrintEvent");
  const size_t mic = text.find("test : microphone receiver started");
  const size_t loop_end = text.find("ZAV : Desktop : StartZAVMsgReceiverThread close : Started");
  ASSERT_NE(last_wait, std::string::npos);
  ASSERT_NE(print, std::string::npos);
  ASSERT_NE(created, std::string::npos);
  ASSERT_NE(mic, std::string::npos);
  ASSERT_NE(loop_end, std::string::npos);
  EXPECT_LT(last_wait, print);
  EXPECT_LT(print, created);
  EXPECT_LT(created, mic);
  EXPECT_LT(mic, loop_end);
}

// The viewer's frame acknowledgements are read while the print listener's start still pauses after its
// accept thread; the microphone receiver starts only after that pause, and both before the engine ends.
TEST(MessageEngine, FrameAcknowledgementsAreReadWhileThePrintListenerStartPauses) {
  ReceiverRig r;
  base::FakeClock clock;  // stands still: the listener's pause lasts until the test moves it
  host::PrintListener listener(*r.receiver, r.dir.File("Print"), 0, 300);
  listener.SetClock(&clock);
  std::atomic<bool> mic_started{false};
  host::EngineStarts starts;
  starts.print_listener = [&] { EXPECT_TRUE(listener.StartPrintListenerThread()); };
  starts.mic_receiver = [&] { mic_started = true; };
  host::MessageEngine engine(*r.receiver, nullptr, starts);
  std::thread session([&] { engine.Run(2); });
  const uint8_t ack = 68;
  ASSERT_EQ(::send(r.peer, &ack, 1, MSG_NOSIGNAL), 1);
  const bool read = zvtest::WaitUntil([&] { return r.log.Has("Ack"); }, 5'000);
  EXPECT_TRUE(read) << "the acknowledgement waited for the print listener's pause";
  EXPECT_EQ(clock.SleepersWaiting(), 1);
  EXPECT_FALSE(mic_started.load()) << "the microphone receiver started before the listener's pause ended";
  // The pause ends; the microphone receiver follows it.
  ASSERT_TRUE(zvtest::WaitUntil([&] {
    clock.Advance(100);
    return mic_started.load();
  }, 10'000));
  ::shutdown(r.peer, SHUT_WR);  // the service has gone: the loop ends at its next read
  session.join();
  const auto sleeps = clock.Sleeps();
  EXPECT_EQ(sleeps, std::vector<int64_t>{100});
  listener.Stop();
}

// A copied file's arrival (message 35) clears the clipboard watcher's skip flag.
TEST(Receiver, CopiedFileClearsTheClipboardWatchersSkipFlag) {
  ReceiverRig r;
  host::g_clipboardWatcherSkip = true;
  r.receiver->OnFileCopyPasteReceived();
  EXPECT_FALSE(host::g_clipboardWatcherSkip.load());
}

// The task bar is revealed by ten moves down, each 65535 / height × 10 with the height of the desktop
// window (not of the captured monitor, which reads 768 here); no height, no move.
TEST(Receiver, RevealTaskBarStepsByTheDesktopWindowsHeight) {
  struct Case {
    int desktop_height;
    int step;
  } cases[] = {{1080, 600}, {2160, 300}, {1440, 450}, {0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.desktop_height);
    ReceiverRig r;
    r.system.desktop_height = c.desktop_height;
    r.receiver->RevealTaskBar();
    std::vector<std::string> moves;
    for (const auto& call : r.log.Calls()) if (call.rfind("Move", 0) == 0) moves.push_back(call);
    const std::vector<std::string> want(c.step ? 10 : 0, "Move 0 " + std::to_string(c.step));
    EXPECT_EQ(moves, want);
  }
}

// The start-up moves the receive thread to the session's desktop; the state the engine stores in the
// receiver leaves the thread where it is.
TEST(Receiver, StoredDesktopStateLeavesTheThreadWhereItIs) {
  ReceiverRig r;
  r.receiver->ChangeDesktopState(host::kWinlogonDesktop);
  EXPECT_EQ(r.receiver->thread_desktop(), "Winlogon");
  EXPECT_EQ(r.receiver->desktop_state(), 1);
  r.receiver->SetDesktopState(2);
  EXPECT_EQ(r.receiver->desktop_state(), 2);
  EXPECT_EQ(r.receiver->thread_desktop(), "Winlogon");
}

TEST(MessageEngine, CopiedViewerMatchFollowsTheRelease) {
  struct Case {
    const host::EditionPolicy* edition;
    const char* copied;
    bool same;
  } cases[] = {{&host::kOlderEdition, "AA-BB", true},     {&host::kOlderEdition, "AA-BB ", false},
               {&host::kOlderEdition, "", false},         {&host::kStandardEdition, "  AA-BB ", true},
               {&host::kStandardEdition, "AA-BC", false}};
  for (const Case& c : cases) {
    host::ScopedEdition edition(*c.edition);
    EXPECT_EQ(host::IsCopiedViewer(c.copied, "AA-BB"), c.same) << c.edition->name << " [" << c.copied << "]";
  }
}

}  // namespace
