// The viewer program with a display: its frame window appears on a private Xvfb, the accelerator keys
// reach the frame, and a close request ends it cleanly.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "base/base64.h"
#include "platform/process/linux_process.h"
#include "tests/support/private_runtime.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xvfb_server.h"

namespace {

std::string B64(std::string_view s) { return base::Base64Encode(s); }

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (had_) ::setenv(name_, old_.c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

bool WaitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 2000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(ViewerProgramX11, FrameTakesTheAcceleratorKeysAndClosesOnRequest) {
  zvtest::XvfbServer xvfb;
  ASSERT_TRUE(xvfb.ok());
  ScopedEnv display("DISPLAY", xvfb.display());
  zvtest::PrivateRuntime runtime;
  zvtest::TempDir folder;
  const std::string program = folder.File("ZAVCoreViewer");
  zvtest::WriteFileBytes(program, zvtest::ReadFileBytes(ZAV_CORE_VIEWER));
  ::chmod(program.c_str(), 0755);
  folder.Write("ZAVCoreViewer_en_EN.dll", zvtest::ReadFileBytes(LANGUAGE_LIBRARY));
  folder.Write("Path.ini", "[Path]\npath=" + folder.path() + "/\n");
  ScopedEnv state("XDG_STATE_HOME", folder.File("state"));

  platform::process::LinuxProcessControl processes;
  // A launcher's 17 fields; the route is not the direct LAN one.
  const std::vector<std::string> args = {B64("topic"), B64("AA-BB"), B64("key"), B64("X11 Host"), B64("0"), B64("1"),
                                         "", B64("127.0.0.1"), B64("X11 Host"), B64("1"), B64("7.8.0.0"),
                                         B64("10.0"), B64("1"), "token", "TCP", B64("user"), ""};
  auto started = processes.Start(program, args, {.hidden = true});
  ASSERT_TRUE(started.started);
  const std::string log_path = folder.File("ZovizuvoViewer_X11 Host.txt");
  auto log_has = [&](const std::string& text) {
    return zvtest::ReadFileBytes(log_path).find(text) != std::string::npos;
  };
  ASSERT_TRUE(WaitFor([&] { return log_has("MAIN : message loop started"); }));

  // The frame window carries the host description as its title.
  std::string window;
  ASSERT_TRUE(WaitFor([&] {
    window = zvtest::RunCommand({"xdotool", "search", "--name", "X11 Host"}).out;
    return !window.empty();
  }));
  window = window.substr(0, window.find('\n'));
  // The frame stays hidden until a connection sizes it; there is no host here, so map it for the keys.
  zvtest::RunCommand({"xdotool", "windowmap", "--sync", window});
  zvtest::RunCommand({"xdotool", "windowfocus", "--sync", window});
  zvtest::RunCommand({"xdotool", "key", "--clearmodifiers", "ctrl+alt+Right"});
  zvtest::RunCommand({"xdotool", "key", "--clearmodifiers", "ctrl+alt+Left"});
  EXPECT_TRUE(WaitFor([&] { return log_has("SESSION : frame command 141"); }));
  EXPECT_TRUE(WaitFor([&] { return log_has("SESSION : frame command 140"); }));

  ASSERT_EQ(::kill(started.pid, SIGTERM), 0);
  auto status = processes.WaitForExit(started.pid, 20000);
  ASSERT_TRUE(status.ended);
  EXPECT_EQ(status.code, 0);
  EXPECT_TRUE(log_has("SESSION : frame window destroyed"));
  EXPECT_TRUE(log_has("MAIN : message loop ended"));
}

}  // namespace
