// A scripted session service on loopback starts the real host program with a 26-field command line,
// then drives and ends the session the way the service does.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/byte_order.h"
#include "tests/support/child_process.h"
#include "tests/support/loopback_listener.h"
#include "tests/support/temp_dir.h"

namespace {

using Listener = zvtest::LoopbackListener;

// Starts a copy of the host from `dir`/bin, whose path file names `dir` as the data folder: the log
// lands there, and the data-folder read does not wait for a missing path file.
std::unique_ptr<zvtest::ChildProcess> StartHost(const std::string& dir, const std::string& line) {
  const std::string binary = zvtest::CopyHostProgram(ZV_HOST_BINARY, dir + "/bin", dir);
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
  options.unset_env = {"DISPLAY"};  // never the caller's display: this session runs without one
  return std::make_unique<zvtest::ChildProcess>(argv, options);
}

std::string CommandLine(uint16_t main_port, uint16_t sound_port, uint16_t redirect_port) {
  return "1 11 1 1 0 0 " + std::to_string(main_port) + "||" + std::to_string(sound_port) + "||" +
         std::to_string(redirect_port) + " 0 0 1 1 1 0 0 1 AA-BB-CC 0 0 0 7800 1 0 SECRETTOPIC 0 1920*1080 1280*720";
}

// Each of `lines` occurs in `log`, in this order.
void ExpectInOrder(const std::string& log, const std::vector<std::string>& lines) {
  size_t at = 0;
  for (const auto& line : lines) {
    const size_t found = log.find(line, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n--- log ---\n" << log;
    at = found + line.size();
  }
}

TEST(HostProgram, ConnectsLogsAndShutsDownInOrderWhenTheServiceCloses) {
  zvtest::TempDir dir;
  Listener main_listener, sound_listener, redirect_listener;
  auto host = StartHost(dir.path(), CommandLine(main_listener.port(), sound_listener.port(), redirect_listener.port()));
  const int main_fd = main_listener.Accept(10'000);
  ASSERT_GE(main_fd, 0);
  const int sound_fd = sound_listener.Accept(10'000);
  ASSERT_GE(sound_fd, 0);
  // The microphone receiver connects the redirect port from its own thread, once the engine runs.
  const int redirect_fd = redirect_listener.Accept(10'000);
  ASSERT_GE(redirect_fd, 0);
  // A frame acknowledgement and a key event, as the service relays them, then the service goes.
  std::string script("\x44\x04\x04\x01\x00\x00", 6);
  base::AppendBE32(script, 0x61);
  ASSERT_EQ(::write(main_fd, script.data(), script.size()), ssize_t(script.size()));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ::close(main_fd);
  EXPECT_EQ(host->Wait(15'000), 0);
  ::close(sound_fd);
  ::close(redirect_fd);

  const std::string log = zvtest::ReadFileBytes(dir.File("ZovizuvoDesktop.txt"));
  ExpectInOrder(log, {
      std::string(79, '#'), "MAIN : Zovizuvo Desktop Application Started.", std::string(79, '#'),
      "CMD : Connection Type : 1", "CMD : Viewer Resolution received from Client : 1280*720",
      "ZAV : Desktop : Default.",
      "IPC : Received IPC Port no, MainPort : " + std::to_string(main_listener.port()) +
          ", SoundPort : " + std::to_string(sound_listener.port()) +
          ", RedirectPort : " + std::to_string(redirect_listener.port()),
      "IPC : Main socket connected sucessfully.", "IPC : Sound socket connected sucessfully.",
      "ZAV : Desktop:: Service integration success", "ZAV : Desktop:: before Message Engine Started",
      "ZAV : Desktop : WaitingForZAVPrintEvent", "ZAV : Desktop : WaitingForZAVSystemRestartEvent",
      "StartZAVMsgReceiverThread enterd", "ZAV : Desktop : ReadExact Failed",
      "ZAVMsgReceiver::TriggerAllTheWaitingThreadToClose completed",
      "ZAV : Desktop : StartZAVMsgReceiverThread close : Started",
      "ZAV : Desktop:: Message Engine closing", "ZAV : Desktop:: Shutdown started",
      "ZAV : Desktop : zavVideoEncoding : clear", "ZAV : Desktop:: Shutdown after resetting settings",
      "ZAV : Desktop:: Shutdown end", "ZAV : Desktop:: Exiting"});
  ExpectInOrder(log, {"ZAV : Desktop:: before Message Engine Started", "ZAV : CreateThread for WaitingForZAVPrintEvent",
                      "StartRedirectMicSoundMsgReceiverThread started",
                      "IPC : REDIRECTMIC : Connected to server port sucessfully.",
                      "Listen IPC for StartRedirectMicSoundMsgReceiverThread created.."});
  EXPECT_EQ(log.find("SECRETTOPIC"), std::string::npos) << "the proxy topic reached the log";
  // No stylus message came, so the stylus side was never made.
  const std::string stylus_log = zvtest::ReadFileBytes(dir.File("ZovizuvoStylus.txt"));
  EXPECT_EQ(stylus_log.find("REMOTE_STYLUS : IniFilePath is"), std::string::npos) << stylus_log;
}

TEST(HostProgram, ShutdownRequestFromTheServiceEndsTheSession) {
  zvtest::TempDir dir;
  Listener main_listener, sound_listener, redirect_listener;
  auto host = StartHost(dir.path(), CommandLine(main_listener.port(), sound_listener.port(), redirect_listener.port()));
  const int main_fd = main_listener.Accept(10'000);
  ASSERT_GE(main_fd, 0);
  const int sound_fd = sound_listener.Accept(10'000);
  ASSERT_EQ(::write(main_fd, "\x0f\x00", 2), 2);
  EXPECT_EQ(host->Wait(15'000), 0);
  ::close(main_fd);
  ::close(sound_fd);
  ExpectInOrder(zvtest::ReadFileBytes(dir.File("ZovizuvoDesktop.txt")),
                {"ZAV : Desktop : Received shutdown request...", "ZAV : Desktop:: Shutdown started",
                 "ZAV : Desktop:: Exiting"});
}

TEST(HostProgram, NoServiceIsAFatalExit) {
  zvtest::TempDir dir;
  uint16_t dead_port;
  { Listener l; dead_port = l.port(); }
  auto host = StartHost(dir.path(), CommandLine(dead_port, dead_port, dead_port));
  EXPECT_EQ(host->Wait(15'000), 1);
  ExpectInOrder(zvtest::ReadFileBytes(dir.File("ZovizuvoDesktop.txt")),
                {"ZAV : Desktop:: Service integration failed", "ZAV : Desktop:: Shutdown after resetting settings",
                 "ZAV : Desktop:: Exiting"});
}

}  // namespace
