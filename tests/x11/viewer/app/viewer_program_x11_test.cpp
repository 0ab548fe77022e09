// The viewer program with a display: its frame window appears on a private Xvfb, the accelerator keys
// reach the frame, a close request ends it cleanly, and a display that goes away ends it with a code.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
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

// A copy of the viewer in a folder of its own, started with a launcher's 17 fields on `display`.
class ViewerOnDisplay {
 public:
  explicit ViewerOnDisplay(const std::string& display) : display_("DISPLAY", display) {
    program_ = folder_.File("ZAVCoreViewer");
    zvtest::WriteFileBytes(program_, zvtest::ReadFileBytes(ZAV_CORE_VIEWER));
    ::chmod(program_.c_str(), 0755);
    folder_.Write("ZAVCoreViewer_en_EN.dll", zvtest::ReadFileBytes(LANGUAGE_LIBRARY));
    folder_.Write("Path.ini", "[Path]\npath=" + folder_.path() + "/\n");
  }
  platform::process::StartResult Start() {
    // The route is not the direct LAN one.
    const std::vector<std::string> args = {B64("topic"), B64("AA-BB"), B64("key"), B64("X11 Host"), B64("0"),
                                           B64("1"), "", B64("127.0.0.1"), B64("X11 Host"), B64("1"),
                                           B64("7.8.0.0"), B64("10.0"), B64("1"), "token", "TCP", B64("user"), ""};
    return processes.Start(program_, args, {.hidden = true});
  }
  bool LogHas(const std::string& text) const {
    return zvtest::ReadFileBytes(folder_.File("ZovizuvoViewer_X11 Host.txt")).find(text) != std::string::npos;
  }

  platform::process::LinuxProcessControl processes;

 private:
  ScopedEnv display_;
  zvtest::PrivateRuntime runtime_;
  zvtest::TempDir folder_;
  ScopedEnv state_{"XDG_STATE_HOME", folder_.File("state")};
  std::string program_;
};

TEST(ViewerProgramX11, FrameTakesTheAcceleratorKeysAndClosesOnRequest) {
  zvtest::XvfbServer xvfb;
  ASSERT_TRUE(xvfb.ok());
  ViewerOnDisplay viewer(xvfb.display());
  auto& processes = viewer.processes;
  auto started = viewer.Start();
  ASSERT_TRUE(started.started);
  auto log_has = [&](const std::string& text) { return viewer.LogHas(text); };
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

// Every thread holding a connection to the display notices its loss; the viewer must end once, with a
// code and a line saying why, whether the loss comes while it runs or while it closes.
TEST(ViewerProgramX11, ADisplayThatGoesAwayEndsTheViewerWithACodeNotACrash) {
  struct Case {
    const char* name;
    bool closing;  // a close request just before the display goes
  } cases[] = {{"running", false}, {"closing", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<zvtest::XvfbServer> xvfb(std::in_place);
    ASSERT_TRUE(xvfb->ok());
    ViewerOnDisplay viewer(xvfb->display());
    auto started = viewer.Start();
    ASSERT_TRUE(started.started);
    ASSERT_TRUE(WaitFor([&] { return viewer.LogHas("MAIN : message loop started"); }));
    // The frame window is up, so the UI thread's connection is in use.
    ASSERT_TRUE(WaitFor([&] {
      return !zvtest::RunCommand({"xdotool", "search", "--name", "X11 Host"}).out.empty();
    }));
    const std::string display = xvfb->display();
    if (c.closing) {
      ASSERT_EQ(::kill(started.pid, SIGTERM), 0);
    }
    xvfb.reset();

    auto status = viewer.processes.WaitForExit(started.pid, 20000);
    ASSERT_TRUE(status.ended);
    EXPECT_EQ(status.signal, 0);
    EXPECT_EQ(status.code, 1);
    EXPECT_TRUE(viewer.LogHas("X11: connection to display " + display + " lost; ending with code 1"));
  }
}

}  // namespace
