#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "base/ini.h"
#include "base/paths.h"
#include "host/app/message_engine.h"
#include "host/app/zav_msg_receiver.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/host/app/recording_fakes.h"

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
  bool LaunchHelper(const std::string&, const std::string&) override { return true; }
  std::string InputDesktopName() override { return input; }
  std::string input = "Default";
};

struct ReceiverRig {
  ReceiverRig() : encoding(log), injector(log) {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    socket = std::make_unique<host::ServiceSocket>(fds[0]);
    peer = fds[1];
    sender = std::make_unique<host::ServiceSender>(socket.get());
    host::ReceiverConfig config;
    config.settings_path = dir.File("ZAVSettings.ini");
    config.viewer_mac_id = "AA-BB";
    config.viewer_type = 11;
    host::HostParts parts;
    parts.injector = &injector;
    parts.sound = &sound;
    parts.system = &system;
    parts.events = &events;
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
  host::InProcessNamedEvents events;
  std::unique_ptr<host::ServiceSocket> socket;
  int peer = -1;
  std::unique_ptr<host::ServiceSender> sender;
  std::unique_ptr<host::ZAVMsgReceiver> receiver;
};

TEST(Receiver, SoundRequestTwiceChangesNothingTheSecondTime) {
  ReceiverRig r;
  r.receiver->startSoundRequest('1');
  r.receiver->startSoundRequest('1');
  EXPECT_EQ(r.sound.starts, 1);
  r.receiver->startSoundRequest('0');
  EXPECT_EQ(r.sound.stops, 1);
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

TEST(Receiver, ClipboardKeystrokesTypeEachUnitPressedAndReleased) {
  ReceiverRig r;
  r.receiver->TypeClipboardKeystrokes(u"\u00e9a");
  r.receiver->JoinKeystrokeThread();
  std::vector<std::string> typed;
  for (const auto& c : r.log.Calls()) if (c.rfind("Unicode", 0) == 0) typed.push_back(c);
  EXPECT_EQ(typed, (std::vector<std::string>{"Unicode 233 1", "Unicode 233 0", "Unicode 97 1", "Unicode 97 0"}));
}

TEST(MessageEngine, NamedEventsBecomeNoticesToTheService) {
  ReceiverRig r;
  base::WriteIniString(r.dir.File("ZAVSettings.ini"), "General Settings", "CopiedViewerMACID", "  AA-BB ");
  host::MessageEngine engine(*r.receiver, &r.events);
  engine.StartWaitThreads();
  const std::string ini = r.dir.File("ZAVSettings.ini");
  r.events.CreateEvent(base::MakeGlobalEventName(ini, "PrintEvent"), true)->Set();
  EXPECT_EQ(r.Drain(2000), std::string(1, 67));
  r.events.CreateEvent(std::string(host::CurrentEdition().v2h_copy_paste_event), true)->Set();
  EXPECT_EQ(r.Drain(2000), std::string(1, 68));
  r.events.CreateEvent(base::MakeGlobalEventName(ini, "BlankHostEvent"), false)->Set();
  for (int i = 0; i < 400 && !r.log.Has("BitBlt 1"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(r.log.Has("BitBlt 1"));
  // After the session has ended an event closes its thread without a notice.
  r.receiver->SetRunning(false);
  r.events.CreateEvent(base::MakeGlobalEventName(ini, "PrintEvent"), true)->Set();
  engine.TriggerAllTheWaitingThreadToClose();
  EXPECT_EQ(r.Drain(), "");
}

}  // namespace
