// The older release's program started by a scripted session service: one port P on its command line,
// the sound and microphone connections on P + 10 and P + 20.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ipc/ipc.h"
#include "tests/support/child_process.h"
#include "tests/support/loopback_listener.h"
#include "tests/support/private_runtime.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xvfb_server.h"
#include "tests/x11/capture/test_screen.h"
#include "base/byte_order.h"

#include <poll.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace {

using Listener = zvtest::LoopbackListener;

// Listeners on P, P + 10 and P + 20, P picked by the kernel and tried again until all three are free.
struct ServicePorts {
  std::unique_ptr<Listener> main, sound, microphone;
  ServicePorts() {
    for (int attempt = 0; attempt < 100 && !microphone; ++attempt) {
      auto m = std::make_unique<Listener>();
      if (m->port() > 65535 - 20) continue;
      auto s = std::make_unique<Listener>(Listener::AtPort{}, static_cast<uint16_t>(m->port() + 10));
      auto r = std::make_unique<Listener>(Listener::AtPort{}, static_cast<uint16_t>(m->port() + 20));
      if (!s->bound() || !r->bound()) continue;
      main = std::move(m);
      sound = std::move(s);
      microphone = std::move(r);
    }
  }
};

std::unique_ptr<zvtest::ChildProcess> StartHost(const std::string& dir, const std::string& line,
                                                const std::string& display = "",
                                                const std::string& program = ZV_OLDER_HOST_BINARY) {
  const std::string binary = zvtest::CopyHostProgram(program, dir + "/bin", dir);
  std::vector<std::string> argv = {binary};
  size_t at = 0;
  while (at <= line.size()) {
    size_t blank = line.find(' ', at);
    if (blank == std::string::npos) blank = line.size();
    argv.push_back(line.substr(at, blank - at));
    at = blank + 1;
  }
  zvtest::ChildOptions options;
  options.cwd = dir;
  if (display.empty()) {
    options.unset_env = {"DISPLAY"};
  } else {
    options.env = {{"DISPLAY", display}};
  }
  return std::make_unique<zvtest::ChildProcess>(argv, options);
}

std::string OlderLine(int port) {
  return "1 11 1 1 0 0 " + std::to_string(port) + " 0 0 1 1 01 0 0 1 AABBCCDDEEFF 2 0 0 7695 1 0";
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

void ExpectInOrder(const std::string& log, const std::vector<std::string>& lines) {
  size_t at = 0;
  for (const auto& line : lines) {
    const size_t found = log.find(line, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n--- log ---\n" << log;
    at = found + line.size();
  }
}

TEST(OlderHostProgram, ConnectsToTheThreeDerivedPortsAndClosesTheSocketsLast) {
  zvtest::TempDir dir;
  ServicePorts ports;
  ASSERT_TRUE(ports.microphone) << "no three free ports ten apart";
  const int p = ports.main->port();
  zvtest::WriteFileBytes(dir.File("ZAVSettings.ini"),
                         "[General Settings]\nRemoteResolution=3*1;2*2;2\n[multiple_conn]\ncount=0\n");
  auto host = StartHost(dir.path(), OlderLine(p));
  const int main_fd = ports.main->Accept(10'000);
  ASSERT_GE(main_fd, 0);
  const int sound_fd = ports.sound->Accept(10'000);
  EXPECT_GE(sound_fd, 0);
  const int microphone_fd = ports.microphone->Accept(10'000);
  EXPECT_GE(microphone_fd, 0);
  // The microphone thread says it is connected on its own thread: the request goes once it has, so the
  // log's order below is the program's, not the threads' race.
  EXPECT_TRUE(zvtest::WaitUntil([&] {
    return zvtest::ReadFileBytes(dir.File("ZovizuvoDesktop.txt"))
               .find("ZAV : Launch : D2S: StartRedirectMicSoundMsgReceiverThread connection created..") != std::string::npos;
  }, 10'000));
  // The service's shutdown request.
  ASSERT_EQ(::write(main_fd, "\x0f\x00", 2), 2);
  EXPECT_EQ(host->Wait(15'000), 0);
  for (int fd : {main_fd, sound_fd, microphone_fd}) {
    if (fd >= 0) ::close(fd);
  }

  const std::string log = zvtest::ReadFileBytes(dir.File("ZovizuvoDesktop.txt"));
  ExpectInOrder(log, {"CMD : Connection Type : 1", "CMD : Sound\t: 1", "CMD : IPC Port No : " + std::to_string(p),
                      "CMD : Viewer MAC ID\t: AABBCCDDEEFF", "CMD : CUrrent viewer VIEWER_VERSION : 7695",
                      "CMD : BlockRemoteInput : 0", "RemoteResolution 3*1;2*2;2",
                      "ZAV : Desktop : Default " + std::to_string(p),
                      "ZAV : Desktop : WinMain  UDP Initialization completed successfully", "Main socket connected.. ",
                      "Sound socket connected.. ",
                      "ZAV : Launch : D2S: StartRedirectMicSoundMsgReceiverThread connection created..",
                      "ZAV : Desktop : Received shutdown request...",
                      "ZAV : Desktop:: Message Engine closing", "ZAV : Desktop:: Shutdown started",
                      "WALLPAPER : ZOVIZUVO : no of connections : 0", "WALLPAPER : Desktop : Resetwallpaper",
                      "ZAV : Desktop : zavVideoEncoding : clear", "ZAV : Desktop:: Shutdown after resetting settings",
                      "ZAV : Desktop : desktop2ServiceSock : clear", "ZAV : Desktop:: Shutdown end",
                      "ZAV : Desktop:: Exiting"});
  // No peer-to-peer library, no USB or stylus logger in this release.
  EXPECT_EQ(log.find("P2P"), std::string::npos);
  EXPECT_EQ(log.find("IPC : REDIRECTMIC"), std::string::npos);
  EXPECT_FALSE(Exists(dir.File("ZovizuvoUSBHostUDP.txt")));
  EXPECT_FALSE(Exists(dir.File("ZovizuvoStylus.txt")));
}

TEST(OlderHostProgram, WithoutTheServiceOnPTheExitIsAFailure) {
  zvtest::TempDir dir;
  uint16_t dead_port;
  { Listener l; dead_port = l.port(); }
  auto host = StartHost(dir.path(), OlderLine(dead_port));
  EXPECT_NE(host->Wait(15'000), 0);
  ExpectInOrder(zvtest::ReadFileBytes(dir.File("ZovizuvoDesktop.txt")),
                {"SOCKET ERROR.. Main socket not connected", "ZAV : Desktop:: Service integration failed",
                 "ZAV : Desktop:: Shutdown after resetting settings", "ZAV : Desktop : desktop2ServiceSock : clear",
                 "ZAV : Desktop:: Exiting"});
}

// Reads from `fd` until `wanted` has arrived (true) or 20 s have gone by.
bool Receive(int fd, std::string& stream, const std::string& wanted) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (stream.find(wanted) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char buffer[65536];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    stream.append(buffer, static_cast<size_t>(n));
  }
  return true;
}

std::string TextMessage(uint8_t type, const std::string& text) {
  std::string out(1, static_cast<char>(type));
  base::AppendBE32(out, static_cast<uint32_t>(text.size()));
  return out + text;
}

// On a display: the start-up messages in the older form, message 20 from its own geometry table.
TEST(OlderHostProgram, StartUpAndMonitorMessagesInTheOlderForm) {
  zvtest::XvfbServer server;
  ASSERT_TRUE(server.ok());
  zvtest::TempDir dir;
  ServicePorts ports;
  ASSERT_TRUE(ports.microphone) << "no three free ports ten apart";
  ASSERT_FALSE(zvtest::CopyProgram(std::string(HELPERS_DIR) + "/ZovizuvoBHS.exe", dir.File("bin")).empty());
  auto host = StartHost(dir.path(), OlderLine(ports.main->port()), server.display());
  const int main_fd = ports.main->Accept(10'000);
  ASSERT_GE(main_fd, 0);
  const int sound_fd = ports.sound->Accept(10'000);
  const int microphone_fd = ports.microphone->Accept(10'000);
  std::string stream;
  // One monitor of 1024x768, its one listed mode at index 0; no encoder-size field.
  EXPECT_TRUE(Receive(main_fd, stream, TextMessage(92, "1||1||1024*768*0||1024*768*0*1||"))) << stream.size();
  EXPECT_NE(stream.find(std::string(1, 76)), std::string::npos);
  ASSERT_EQ(::write(main_fd, "\x14", 1), 1);
  EXPECT_TRUE(Receive(main_fd, stream, TextMessage(20, "0*0*1024*768||Generic PnP Monitor||")));
  // Two 110s: the blank-screen helper starts twice, each start recorded by the stand-in.
  const std::string record_prefix = dir.File("bin/ZovizuvoBHS.exe.");
  auto records = [&] {
    return zvtest::RunCommand({"sh", "-c", "ls " + record_prefix + "*.args 2>/dev/null | wc -l"}).out;
  };
  ASSERT_EQ(::write(main_fd, "\x6e\x01", 2), 2);
  EXPECT_TRUE(zvtest::WaitUntil([&] { return records() == "1\n"; }, 30'000));
  ASSERT_EQ(::write(main_fd, "\x6e\x01", 2), 2);
  EXPECT_TRUE(zvtest::WaitUntil([&] { return records() == "2\n"; }, 30'000));
  ASSERT_EQ(::write(main_fd, "\x0f\x00", 2), 2);
  EXPECT_EQ(host->Wait(20'000), 0);
  for (int fd : {main_fd, sound_fd, microphone_fd}) {
    if (fd >= 0) ::close(fd);
  }
  const std::string log = zvtest::ReadFileBytes(dir.File("ZovizuvoDesktop.txt"));
  ExpectInOrder(log, {"MONITOR : Execute reading default resolution of all the monitors.",
                      "MONITOR : Saving Monitors info to ini : 0*", "MONITOR : Monitor No : 1 and its Refresh Rate",
                      "MONITOR : ViewerType is greater than 10", "RESOLUTION : Resetting default resolution : viewer count : ",
                      "RESOLUTION : Still [] machines are connected."});
  // Init in the older order: the monitor inventory after the counters, the start-up messages before the
  // encoder choice, and the choice before the encoder type and the threads.
  ExpectInOrder(log, {"ZAVVideoEncoding::init DecoderType =======1 , BlockRemoteInput : 0", "Init : Desktop : Current",
                      "MONITOR : Execute reading default resolution of all the monitors.", "ZAV : Desktop INIT: 4",
                      "ZAV : Desktop INIT: 5", "MONITOR : ViewerType is greater than 10",
                      "MONITOR : Send resolution list to viewer", "ZAV : Desktop : Check Encoding START",
                      "SendEncoderTypeToViewer", "Launching grab and send thread"});
  for (const char* absent : {"VIEWER_WIDTH", "LMA: ", "MONITOR : Setting monitor at Constructor.", "MONITOR : Setting monitor at Initial."})
    EXPECT_EQ(log.find(absent), std::string::npos) << absent;
}

// A relaunch after a sign-out (launch type 2) sends monitor 1's list in 18 from init, after the start-up
// messages and the encoder choice and before any picture is grabbed.
TEST(OlderHostProgram, SignOutRelaunchSendsMonitorOneBeforeTheThreadsStart) {
  zvtest::XvfbServer server;
  ASSERT_TRUE(server.ok());
  zvtest::TempDir dir;
  ServicePorts ports;
  ASSERT_TRUE(ports.microphone) << "no three free ports ten apart";
  std::string line = OlderLine(ports.main->port());
  line.replace(line.find(" 0 1 AABBCCDDEEFF"), 17, " 2 1 AABBCCDDEEFF");  // field 14: launch type 2
  auto host = StartHost(dir.path(), line, server.display());
  const int main_fd = ports.main->Accept(10'000);
  ASSERT_GE(main_fd, 0);
  const int sound_fd = ports.sound->Accept(10'000);
  const int microphone_fd = ports.microphone->Accept(10'000);
  std::string stream;
  const std::string startup = TextMessage(92, "1||1||1024*768*0||1024*768*0*1||");
  const std::string signout = TextMessage(18, "1||1||1024*768||1024*768*0*1||");
  EXPECT_TRUE(Receive(main_fd, stream, signout)) << stream.size();
  EXPECT_LT(stream.find(startup), stream.find(signout));
  ASSERT_EQ(::write(main_fd, "\x0f\x00", 2), 2);
  EXPECT_EQ(host->Wait(20'000), 0);
  for (int fd : {main_fd, sound_fd, microphone_fd}) {
    if (fd >= 0) ::close(fd);
  }
  const std::string log = zvtest::ReadFileBytes(dir.File("ZovizuvoDesktop.txt"));
  ExpectInOrder(log, {"MONITOR : Send resolution list to viewer", "ZAV : Desktop : Check Encoding START",
                      "SendEncoderTypeToViewer", "ZAV : Desktop INIT: signout case,monitor1",
                      "Sending string(ProcessSwitchMonitorSignOut) 1||1||", "Launching grab and send thread"});
}

// The blank-screen request powers the monitors through the display system: off for "set", on again at
// start-up and at the end of the loop. Xvfb has no DPMS, so each switch shows as the display system's
// refusal in the log, in that order. The software encoder's set-up logs the older texts.
TEST(OlderHostProgram, BlankScreenSwitchesTheMonitorPowerAndTheCodecSetUpLogsTheOlderTexts) {
  zvtest::XvfbServer server;
  ASSERT_TRUE(server.ok());
  zvtest::TempDir dir;
  ServicePorts ports;
  ASSERT_TRUE(ports.microphone) << "no three free ports ten apart";
  auto host = StartHost(dir.path(), OlderLine(ports.main->port()), server.display());
  const int main_fd = ports.main->Accept(10'000);
  ASSERT_GE(main_fd, 0);
  const int sound_fd = ports.sound->Accept(10'000);
  const int microphone_fd = ports.microphone->Accept(10'000);
  std::string stream;
  EXPECT_TRUE(Receive(main_fd, stream, TextMessage(92, "1||1||1024*768*0||1024*768*0*1||"))) << stream.size();
  const std::string log_file = dir.File("ZovizuvoDesktop.txt");
  // Message 9 as the viewer writes it: its body repeats the type, then the state and two reserved bytes.
  ASSERT_EQ(::write(main_fd, "\x09\x09\x01\x00\x00", 5), 5);
  EXPECT_TRUE(zvtest::WaitUntil([&] {
    return zvtest::ReadFileBytes(log_file).find("ZAV : Desktop : Blank Screen : Set old") != std::string::npos;
  }, 30'000));
  ASSERT_EQ(::write(main_fd, "\x0f\x00", 2), 2);
  EXPECT_EQ(host->Wait(20'000), 0);
  for (int fd : {main_fd, sound_fd, microphone_fd}) {
    if (fd >= 0) ::close(fd);
  }
  const std::string log = zvtest::ReadFileBytes(log_file);
  const std::string refused = "MONITOR : Display power control (DPMS) is not available";
  ExpectInOrder(log, {"ZAV : Desktop : Check Encoding START", "Check - Actual height: 768, width: 1024;", " : Checking CODEC",
                      "Codec '============================================================libx264'  found",
                      " allocate ===================================================video codec context - success",
                      "CODEC has been reset 1024 * 768 - check", "ZAV : Desktop : InitEncodingEx: Default selected - check",
                      "End of Check Encode INIt", refused, "ZAV : Desktop:: Bridge established",
                      "ZAV : Desktop : Blank Screen : Set old", refused, "ZAV : Desktop : Received shutdown request...",
                      refused});
  EXPECT_EQ(log.find("FFMPEG : Encoding Width"), std::string::npos);
  EXPECT_EQ(log.find("FFMPEG : Codec libx264 found"), std::string::npos);
  EXPECT_EQ(log.find("BLANK_SCREEN : request"), std::string::npos);
  EXPECT_EQ(log.find("ZAV : ZAVMulticast : SetBlankMonitor..timeout"), std::string::npos);
}

std::string KeyMessage(uint32_t keysym, bool down) {
  std::string m{char(4), char(4), char(down ? 1 : 0), char(0), char(0)};
  base::AppendBE32(m, keysym);
  return m;
}

std::string KeyStroke(uint32_t keysym) { return KeyMessage(keysym, true) + KeyMessage(keysym, false); }

// Lines of the probe window until `wanted` is among them, for at most 20 s.
std::vector<std::string> ProbeLinesUntil(zvtest::ChildProcess& probe, const std::string& wanted) {
  std::vector<std::string> lines;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < end && std::find(lines.begin(), lines.end(), wanted) == lines.end()) {
    std::string line = probe.ReadLine(50);
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

bool Has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Viewer type 12 build 7800 on a display with an X client reading its keys: F14 stays F14 (no Ctrl+C),
// letters are typed through the Slovak layout set with setxkbmap, and blocked input goes to the
// release's input mailslot instead of the desktop.
TEST(OlderHostProgram, KeysReachAWindowThroughTheLayoutAndBlockedInputTheMailslot) {
  if (!zvtest::HaveProgram("setxkbmap")) GTEST_SKIP() << "no setxkbmap";
  zvtest::PrivateRuntime runtime;  // the mailslot below and the host's meet in it
  zvtest::XvfbServer server;
  ASSERT_TRUE(server.ok());
  zvtest::TempDir dir;
  ServicePorts ports;
  ASSERT_TRUE(ports.microphone) << "no three free ports ten apart";
  std::string line = OlderLine(ports.main->port());
  line.replace(0, 5, "1 12 ");                      // field 2: viewer type 12
  line.replace(line.find(" 7695 "), 6, " 7800 ");  // field 20: its build
  auto host = StartHost(dir.path(), line, server.display());
  const int main_fd = ports.main->Accept(10'000);
  ASSERT_GE(main_fd, 0);
  const int sound_fd = ports.sound->Accept(10'000);
  const int microphone_fd = ports.microphone->Accept(10'000);
  zvtest::ChildProcess probe(INPUT_PROBE_PATH, server.display());
  ASSERT_TRUE(probe.ok());
  ASSERT_EQ(probe.ReadLine(20'000), "ready");
  auto send = [&](const std::string& bytes) {
    ASSERT_EQ(::write(main_fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  };

  // F14, then a plain 'q' as the marker that everything sent before it has been typed.
  send(KeyStroke(0xFFCB) + KeyStroke('q'));
  std::vector<std::string> lines = ProbeLinesUntil(probe, "key U+0071");
  EXPECT_TRUE(Has(lines, "key none 0xffcb")) << ::testing::PrintToString(lines);
  EXPECT_FALSE(Has(lines, "key U+0063")) << "F14 became Ctrl+C: " << ::testing::PrintToString(lines);
  EXPECT_FALSE(Has(lines, "key none 0xffe3")) << "Ctrl was pressed: " << ::testing::PrintToString(lines);

  // Slovak: z and y change places against the US keys, and the accented letters sit on the number row.
  const auto layout = zvtest::RunCommand({"setxkbmap", "-display", server.display(), "-layout", "sk"});
  ASSERT_EQ(layout.exit_code, 0) << layout.out;
  struct Typed {
    uint32_t keysym;
    std::string seen;
  };
  const Typed typed[] = {{'a', "key U+0061"}, {'z', "key U+007A"}, {'y', "key U+0079"}, {0xE1, "key U+00E1"}};
  for (const Typed& t : typed) {
    send(KeyStroke(t.keysym));
    lines = ProbeLinesUntil(probe, t.seen);
    EXPECT_TRUE(Has(lines, t.seen)) << std::hex << t.keysym << ": " << ::testing::PrintToString(lines);
  }

  // Blocked: the key goes to the mailslot as records, not to the window.
  auto reader = platform::ipc::GetIpc().CreateMailslot("\\\\.\\mailslot\\ZAVInputMailSlot");
  ASSERT_NE(reader, nullptr);
  send(std::string("\x80\x80\x01", 3));
  send(KeyStroke('b'));
  send(std::string("\x80\x80\x00", 3));
  std::vector<uint32_t> kinds;
  std::string message;
  while (reader->Read(message, 20'000) == 1) {
    ASSERT_EQ(message.size(), 32u);
    kinds.push_back(base::ReadLE32(reinterpret_cast<const uint8_t*>(message.data())));
    if (kinds.back() == 5) break;
  }
  ASSERT_GE(kinds.size(), 3u) << ::testing::PrintToString(kinds);
  EXPECT_EQ(kinds.front(), 4u);  // blocked
  EXPECT_EQ(kinds.back(), 5u);   // unblocked
  EXPECT_NE(std::find(kinds.begin(), kinds.end(), 1u), kinds.end()) << "no key record";
  send(KeyStroke('c'));
  lines = ProbeLinesUntil(probe, "key U+0063");
  EXPECT_TRUE(Has(lines, "key U+0063")) << ::testing::PrintToString(lines);
  EXPECT_FALSE(Has(lines, "key U+0062")) << "a blocked key reached the desktop";

  send(std::string("\x0f\x00", 2));
  EXPECT_EQ(host->Wait(20'000), 0);
  for (int fd : {main_fd, sound_fd, microphone_fd}) {
    if (fd >= 0) ::close(fd);
  }
  // Every letter went through a key of the layout: no Unicode way round the Slovak keys.
  const std::string log = zvtest::ReadFileBytes(dir.File("ZovizuvoDesktop.txt"));
  EXPECT_EQ(log.find("Special case for the Slovak keyboard"), std::string::npos);
  EXPECT_EQ(log.find("insert it as an unicode symbol"), std::string::npos);
}

// The frames of the older release's form B (LE32 72, a 72-byte header with the size at 20..23, 8 zeros,
// the payload, 1 to 8 zeros) found in what the host wrote to the service; each is acknowledged (68).
class FormBFrames {
 public:
  explicit FormBFrames(int fd) : fd_(fd) {}
  // Reads for up to `wait_ms` and takes every whole frame found; false when the host closed the socket.
  bool Read(int wait_ms) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, wait_ms) > 0) {
      char buffer[65536];
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) return false;
      stream_.append(buffer, static_cast<size_t>(n));
    }
    for (;;) {
      const size_t at = stream_.find(std::string("\x40\x48\x00\x00\x00", 5), scanned_);
      if (at == std::string::npos) {
        if (stream_.size() > 5) scanned_ = stream_.size() - 5;
        break;
      }
      if (stream_.size() < at + 5 + 72 + 8) break;
      const auto* header = reinterpret_cast<const uint8_t*>(stream_.data() + at + 5);
      bool zeros = true;
      for (size_t i = 0; i < 80; ++i) {
        if ((i < 20 || i >= 24) && header[i] != 0) zeros = false;
      }
      const uint32_t size = base::ReadLE32(header + 20);
      if (!zeros || size == 0 || size > 4'000'000) {
        scanned_ = at + 1;
        continue;
      }
      const size_t block = size - size % 8 + 88;
      if (stream_.size() < at + 5 + block) break;
      const std::string tail = stream_.substr(at + 5 + 80 + size, 8 - size % 8);
      EXPECT_EQ(tail, std::string(8 - size % 8, '\0'));
      h264_.append(stream_, at + 5 + 80, size);
      scanned_ = at + 5 + block;
      ++frames_;
      EXPECT_EQ(::write(fd_, "\x44", 1), 1);
    }
    return true;
  }
  // Reads until `count` frames have come, for at most `limit_ms`.
  bool ReadUntil(int count, int limit_ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    while (frames_ < count && std::chrono::steady_clock::now() < end)
      if (!Read(200)) break;
    return frames_ >= count;
  }
  // Reads until nothing has come for `quiet_ms` (the host's screen is still), for at most `limit_ms`.
  void ReadUntilQuiet(int quiet_ms, int limit_ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    auto last = std::chrono::steady_clock::now();
    size_t seen = stream_.size();
    while (std::chrono::steady_clock::now() < end &&
           std::chrono::steady_clock::now() - last < std::chrono::milliseconds(quiet_ms)) {
      if (!Read(100)) return;
      if (stream_.size() != seen) {
        seen = stream_.size();
        last = std::chrono::steady_clock::now();
      }
    }
  }
  int frames() const { return frames_; }
  const std::string& h264() const { return h264_; }
  const std::string& stream() const { return stream_; }

 private:
  int fd_;
  std::string stream_, h264_;
  size_t scanned_ = 0;
  int frames_ = 0;
};

// A still screen is sent again only every several seconds: a test that needs its next frame soon
// changes the screen.
class ScreenChanger {
 public:
  explicit ScreenChanger(const std::string& display) : dpy_(XOpenDisplay(display.c_str())) {
    if (dpy_) gc_ = XCreateGC(dpy_, DefaultRootWindow(dpy_), 0, nullptr);
  }
  ~ScreenChanger() {
    if (!dpy_) return;
    XFreeGC(dpy_, gc_);
    XCloseDisplay(dpy_);
  }
  bool ok() const { return dpy_ != nullptr; }
  void Change() {
    XSetForeground(dpy_, gc_, colour_ += 0x404040);
    XFillRectangle(dpy_, DefaultRootWindow(dpy_), gc_, 100, 100, 200, 120);
    XSync(dpy_, False);
  }

 private:
  Display* dpy_;
  GC gc_ = nullptr;
  unsigned long colour_ = 0x336699;
};

// Viewer type 5: the older release's form B, whose payloads are H.264 that ffprobe reads.
TEST(OlderHostProgram, WebViewerFramesInFormBAreH264) {
  if (!zvtest::HaveProgram("ffprobe")) GTEST_SKIP() << "no ffprobe";
  zvtest::XvfbServer server;
  ASSERT_TRUE(server.ok());
  zvtest::TempDir dir;
  ServicePorts ports;
  ASSERT_TRUE(ports.microphone) << "no three free ports ten apart";
  std::string line = OlderLine(ports.main->port());
  line.replace(0, 5, "1 5 ");  // field 2: viewer type 5
  auto host = StartHost(dir.path(), line, server.display());
  const int main_fd = ports.main->Accept(10'000);
  ASSERT_GE(main_fd, 0);
  const int sound_fd = ports.sound->Accept(10'000);
  const int microphone_fd = ports.microphone->Accept(10'000);
  // The first frame carries the parameter sets and the key frame; two changes of the screen give two more.
  FormBFrames found(main_fd);
  ScreenChanger screen(server.display());
  ASSERT_TRUE(screen.ok());
  for (int want = 1; want <= 3 && found.ReadUntil(want, 60'000); ++want) screen.Change();
  const int frames = found.frames();
  const std::string h264 = found.h264();
  ASSERT_GE(frames, 3) << "frames in form B: " << frames;
  const std::string file = dir.File("frames.h264");
  zvtest::WriteFileBytes(file, h264);
  const auto probe = zvtest::RunCommand({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                         "stream=codec_name,width,height", "-of", "csv=p=0", file});
  EXPECT_EQ(probe.out, "h264,1024,768\n");
  ASSERT_EQ(::write(main_fd, "\x0f\x00", 2), 2);
  EXPECT_EQ(host->Wait(20'000), 0);
  for (int fd : {main_fd, sound_fd, microphone_fd}) {
    if (fd >= 0) ::close(fd);
  }
  // The older release's own choice made it, with its own log text.
  const std::string log = zvtest::ReadFileBytes(dir.File("ZovizuvoDesktop.txt"));
  EXPECT_NE(log.find(" : viewer type is WEB, so encode will happen via ffmpeg"), std::string::npos);
  EXPECT_EQ(log.find("FFMPEG : viewer type is WEB"), std::string::npos);
}


// Whether each frame of an H.264 stream is a key frame, in order, as ffprobe reads them.
std::vector<bool> KeyFrames(const std::string& file) {
  const auto probe = zvtest::RunCommand({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                         "frame=key_frame,pict_type", "-of", "csv=p=0", file});
  std::vector<bool> out;
  std::istringstream lines(probe.out);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) out.push_back(line.rfind("1,I", 0) == 0);
  return out;
}

// A key-frame request (126) and the request that pauses, waits and asks a key frame (136): the frame
// the host sends next is an IDR, read back by ffprobe from the frames in form B. On a still screen the
// host sends a frame now and then on its own; with no request before it, that frame is not a key frame.
TEST(OlderHostProgram, KeyFrameRequestsGiveAnIdrNext) {
  if (!zvtest::HaveProgram("ffprobe")) GTEST_SKIP() << "no ffprobe";
  zvtest::XvfbServer server;
  ASSERT_TRUE(server.ok());
  zvtest::TempDir dir;
  ServicePorts ports;
  ASSERT_TRUE(ports.microphone) << "no three free ports ten apart";
  std::string line = OlderLine(ports.main->port());
  line.replace(0, 5, "1 5 ");  // field 2: viewer type 5
  auto host = StartHost(dir.path(), line, server.display());
  const int main_fd = ports.main->Accept(10'000);
  ASSERT_GE(main_fd, 0);
  const int sound_fd = ports.sound->Accept(10'000);
  const int microphone_fd = ports.microphone->Accept(10'000);
  FormBFrames found(main_fd);
  ASSERT_TRUE(found.ReadUntil(1, 60'000));
  struct Step {
    std::string name;
    std::string request;  // empty: none
    bool key_frame_next;
    int first_after = -1;
  };
  std::vector<Step> steps = {{"no request", "", false}, {"126", "\x7e", true}, {"136", "\x88", true}};
  // Each step changes the screen, so its next frame comes at once and shows whether the request made
  // it a key frame.
  const std::string log_path = dir.File("ZovizuvoDesktop.txt");
  auto walks = [&] {
    const std::string log = zvtest::ReadFileBytes(log_path);
    size_t n = 0;
    for (size_t at = log.find("SendKeyFrameDuringP2PSwitch ::"); at != std::string::npos;
         at = log.find("SendKeyFrameDuringP2PSwitch ::", at + 1))
      ++n;
    return n;
  };
  ScreenChanger screen(server.display());
  ASSERT_TRUE(screen.ok());
  // The start can leave a key frame of the host's own pending (the codec notice asks for one, and the
  // first capture can come before it): a first change takes it.
  found.ReadUntilQuiet(3000, 60'000);
  screen.Change();
  ASSERT_TRUE(found.ReadUntil(found.frames() + 1, 60'000)) << "no frame after the first change";
  for (Step& step : steps) {
    // What the last change or request brought has all come: a frame in flight is not the one after.
    found.ReadUntilQuiet(3000, 60'000);
    step.first_after = found.frames();
    if (!step.request.empty()) {
      const size_t before = walks();
      ASSERT_EQ(::write(main_fd, step.request.data(), 1), 1);
      // Both requests end in the key-frame walk, which logs after it has asked for the key frame: a
      // change painted before the host took the request could be encoded ahead of it.
      ASSERT_TRUE(zvtest::WaitUntil([&] { return walks() > before; }, 30'000)) << step.name << " not taken";
    }
    screen.Change();
    ASSERT_TRUE(found.ReadUntil(step.first_after + 1, 60'000)) << "no frame after " << step.name;
  }
  const std::string file = dir.File("frames.h264");
  zvtest::WriteFileBytes(file, found.h264());
  const std::vector<bool> keys = KeyFrames(file);
  ASSERT_EQ(keys.size(), static_cast<size_t>(found.frames()));
  std::string pattern;
  for (bool k : keys) pattern += k ? 'I' : 'p';
  RecordProperty("frames", pattern);
  for (const Step& step : steps) {
    EXPECT_EQ(keys[static_cast<size_t>(step.first_after)], step.key_frame_next)
        << step.name << ": frame " << step.first_after << " of " << pattern;
  }
  ASSERT_EQ(::write(main_fd, "\x0f\x00", 2), 2);
  EXPECT_EQ(host->Wait(20'000), 0);
  for (int fd : {main_fd, sound_fd, microphone_fd}) {
    if (fd >= 0) ::close(fd);
  }
  const std::string log = zvtest::ReadFileBytes(dir.File("ZovizuvoDesktop.txt"));
  EXPECT_NE(log.find("KEY_FRAME_PROTOCOL : TCP/LAN : Received key frame request protocol"), std::string::npos);
}

uint32_t Be32(const std::string& s, size_t at) { return base::ReadBE32(reinterpret_cast<const uint8_t*>(s.data()) + at); }

// The boxes of a fragmented MP4 stream, as (type, whole box); stops at a box that does not fit.
std::vector<std::pair<std::string, std::string>> Boxes(const std::string& bytes, size_t* used) {
  std::vector<std::pair<std::string, std::string>> boxes;
  size_t at = 0;
  while (at + 8 <= bytes.size()) {
    const uint32_t size = Be32(bytes, at);
    if (size < 8 || at + size > bytes.size()) break;
    boxes.emplace_back(bytes.substr(at + 4, 4), bytes.substr(at, size));
    at += size;
  }
  *used = at;
  return boxes;
}

// The current host started with recording on (its field 19) on `display`: what it writes into the
// recording pipe until `segments` media segments have come; the session is then ended.
std::string CurrentHostRecording(const std::string& display, int segments) {
  auto pipe_server = platform::ipc::GetIpc().CreateBytePipeServer("\\\\.\\pipe\\KVTAQRecordS3");
  if (!pipe_server) return "";
  std::mutex mu;
  std::string bytes;
  std::thread reader([&] {
    auto c = pipe_server->Accept(120'000);
    std::string part;
    while (c && c->Read(part, 120'000) == 1) {
      std::lock_guard<std::mutex> g(mu);
      bytes += part;
    }
  });
  auto moofs = [&] {
    std::lock_guard<std::mutex> g(mu);
    size_t used = 0;
    int n = 0;
    for (const auto& box : Boxes(bytes, &used)) n += box.first == "moof";
    return n;
  };
  {
    zvtest::TempDir dir;
    ServicePorts ports;
    if (ports.microphone) {
      const std::string p = std::to_string(ports.main->port()), s = std::to_string(ports.sound->port());
      // Viewer type 11 build 7800, frames with the 16-byte header, its client area the screen's size.
      const std::string line = "1 11 1 0 1 0 " + p + "||" + s +
                               "||5002 0 0 0 0 1 1 0 0 AA-BB-CC 0 0 1 7800 0 0 TOPIC 0 1 1024*768";
      auto host = StartHost(dir.path(), line, display, ZV_HOST_BINARY);
      const int main_fd = ports.main->Accept(10'000);
      const int sound_fd = ports.sound->Accept(10'000);
      // Whatever the host sends is taken and dropped; the recording does not wait for the viewer.
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
      while (main_fd >= 0 && moofs() < segments && std::chrono::steady_clock::now() < end) {
        pollfd pf{main_fd, POLLIN, 0};
        char buffer[65536];
        if (::poll(&pf, 1, 100) > 0 && ::read(main_fd, buffer, sizeof buffer) <= 0) break;
      }
      if (main_fd >= 0 && ::write(main_fd, "\x0f\x00", 2) == 2) host->Wait(20'000);
      for (int fd : {main_fd, sound_fd}) {
        if (fd >= 0) ::close(fd);
      }
    }
  }
  pipe_server->Close();
  reader.join();
  return bytes;
}

// Started with recording on (field 19), the host records into the recording pipe once its first large
// frame is sent; setting the release's fixed-name stop event ends the recording, closes the pipe with
// whole segments only, and leaves the session running.
TEST(OlderHostProgram, RecordingStartedOnTheCommandLineStopsOnTheFixedNameEvent) {
  if (!zvtest::HaveProgram("ffprobe")) GTEST_SKIP() << "no ffprobe";
  zvtest::PrivateRuntime runtime;  // the pipe and the event below and the host's meet in it
  zvtest::XvfbServer server;
  ASSERT_TRUE(server.ok());
  Display* dpy = XOpenDisplay(server.display().c_str());
  ASSERT_NE(dpy, nullptr);
  ASSERT_TRUE(zvtest::PaintTestScreen(dpy, 1024, 768));  // a first frame of more than 10,000 bytes

  // The recording's reader, outside the system: keeps every byte of one connection.
  auto pipe_server = platform::ipc::GetIpc().CreateBytePipeServer("\\\\.\\pipe\\KVTAQRecordS3");
  ASSERT_NE(pipe_server, nullptr);
  std::mutex pipe_mu;
  std::string pipe_bytes;
  std::atomic<bool> pipe_closed{false};
  std::thread pipe_reader([&] {
    auto c = pipe_server->Accept(120'000);
    std::string part;
    while (c && c->Read(part, 120'000) == 1) {
      std::lock_guard<std::mutex> g(pipe_mu);
      pipe_bytes += part;
    }
    pipe_closed = true;
  });
  auto pipe_copy = [&] {
    std::lock_guard<std::mutex> g(pipe_mu);
    return pipe_bytes;
  };

  zvtest::TempDir dir;
  ServicePorts ports;
  ASSERT_TRUE(ports.microphone) << "no three free ports ten apart";
  std::string line = OlderLine(ports.main->port());
  line.replace(0, 5, "1 5 ");                       // field 2: viewer type 5, frames in form B
  line.replace(line.find(" 0 7695 "), 8, " 1 7695 ");  // field 19: recording on
  auto host = StartHost(dir.path(), line, server.display());
  const int main_fd = ports.main->Accept(10'000);
  ASSERT_GE(main_fd, 0);
  const int sound_fd = ports.sound->Accept(10'000);
  const int microphone_fd = ports.microphone->Accept(10'000);
  FormBFrames found(main_fd);
  auto moofs = [&] {
    size_t used = 0;
    int n = 0;
    for (const auto& box : Boxes(pipe_copy(), &used)) n += box.first == "moof";
    return n;
  };
  // Reads (and acknowledges) frames until `done` holds or `limit_ms` has gone by.
  auto read_until = [&](const std::function<bool()>& done, int limit_ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    while (!done() && std::chrono::steady_clock::now() < end)
      if (!found.Read(100)) break;
    return done();
  };
  ASSERT_TRUE(read_until([&] { return moofs() >= 2; }, 120'000)) << "segments: " << moofs();

  auto stop = platform::ipc::GetIpc().OpenEvent("Global\\KVTAQRecordingStop");
  ASSERT_NE(stop, nullptr) << "the host made no stop event under the fixed name";
  ASSERT_TRUE(stop->Set());
  EXPECT_TRUE(read_until([&] { return pipe_closed.load(); }, 30'000)) << "the recording went on";
  pipe_reader.join();
  pipe_server.reset();
  // The stop ends the recording, not the session.
  EXPECT_TRUE(host->running());
  const std::string service_stream = found.stream();
  ASSERT_EQ(::write(main_fd, "\x0f\x00", 2), 2);
  EXPECT_EQ(host->Wait(20'000), 0);
  for (int fd : {main_fd, sound_fd, microphone_fd}) {
    if (fd >= 0) ::close(fd);
  }
  XCloseDisplay(dpy);

  // The service heard the recording size first.
  std::string size_message(1, char(240));
  base::AppendLE32(size_message, 0);
  base::AppendLE32(size_message, 1024);
  base::AppendLE32(size_message, 768);
  EXPECT_NE(service_stream.find(size_message), std::string::npos);

  // The pipe holds whole segments, each an initialisation part (ftyp, moov) and a moof numbered on from
  // 1 in its mfhd, its decode time where the last one ended, followed by its mdat. A reader stores the
  // first initialisation part and every moof and mdat.
  const std::string bytes = pipe_copy();
  size_t used = 0;
  const auto boxes = Boxes(bytes, &used);
  EXPECT_EQ(used, bytes.size()) << "a segment was cut off";
  std::string types, stored;
  uint32_t sequence = 0, frames = 0, ticks = 0;
  for (size_t i = 0; i < boxes.size(); ++i) {
    const auto& [type, box] = boxes[i];
    types += type + " ";
    if (type == "moof") {
      ASSERT_EQ(box.substr(12, 4), "mfhd");
      EXPECT_EQ(Be32(box, 20), ++sequence);
      const size_t tfdt = box.find("tfdt"), trun = box.find("trun");
      ASSERT_NE(tfdt, std::string::npos);
      ASSERT_NE(trun, std::string::npos);
      EXPECT_EQ(Be32(box, tfdt + 12), ticks) << "segment " << sequence;
      const uint32_t count = Be32(box, trun + 8), duration = Be32(box, trun + 20);
      frames += count;
      ticks += count * duration;
      ASSERT_LT(i + 1, boxes.size()) << "a moof without its mdat";
      EXPECT_EQ(boxes[i + 1].first, "mdat");
    }
    if (sequence == 0 || type == "moof" || type == "mdat") stored += box;
  }
  RecordProperty("boxes", types);
  ASSERT_GE(sequence, 2u) << types;
  EXPECT_EQ(types.substr(0, 10), "ftyp moov ") << types;
  EXPECT_EQ(types.substr(types.size() - 5), "mdat ") << types;
  const std::string file = dir.File("recording.mp4");
  zvtest::WriteFileBytes(file, stored);
  const auto probe = zvtest::RunCommand({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                         "-show_entries", "stream=codec_name,width,height,nb_read_frames", "-of",
                                         "default=nw=1", file});
  ASSERT_EQ(probe.exit_code, 0) << probe.out;
  EXPECT_NE(probe.out.find("codec_name=h264\n"), std::string::npos) << probe.out;
  EXPECT_NE(probe.out.find("width=1024\nheight=768\n"), std::string::npos) << probe.out;
  EXPECT_NE(probe.out.find("nb_read_frames=" + std::to_string(frames) + "\n"), std::string::npos) << probe.out;

  const std::string log = zvtest::ReadFileBytes(dir.File("ZovizuvoDesktop.txt"));
  ExpectInOrder(log, {"CMD : Is Recording Enabled : 1", "SENDER THREAD :S3_Recording : Reconecting start record",
                      "RECORDING : stop event signalled", "ZAV : Desktop:: Exiting"});

  // The current host recording the same screen writes the same initialisation part and the same mfhd
  // boxes segment by segment.
  const std::string current = CurrentHostRecording(server.display(), 2);
  size_t current_used = 0;
  const auto current_boxes = Boxes(current, &current_used);
  auto first_two = [](const std::vector<std::pair<std::string, std::string>>& list) {
    std::string init;
    std::vector<std::string> mfhd;
    for (const auto& [type, box] : list) {
      if (mfhd.empty() && (type == "ftyp" || type == "moov")) init += box;
      if (type == "moof" && mfhd.size() < 2) mfhd.push_back(box.substr(8, Be32(box, 8)));
    }
    return std::make_pair(init, mfhd);
  };
  const auto ours = first_two(boxes), theirs = first_two(current_boxes);
  ASSERT_EQ(theirs.second.size(), 2u) << "the current host recorded " << current.size() << " bytes";
  EXPECT_FALSE(ours.first.empty());
  EXPECT_TRUE(ours.first == theirs.first) << "initialisation parts differ: " << ours.first.size() << " and "
                                          << theirs.first.size() << " bytes";
  EXPECT_EQ(ours.second, theirs.second);
}

}  // namespace
