// The demo desktop and the stamp reader on an Xvfb of their own, driven and checked with xdotool and xwd.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/byte_order.h"
#include "peers/demo-desktop/clock_stamp.h"
#include "tests/support/child_process.h"
#include "tests/support/xwd_image.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xvfb_server.h"

extern char** environ;

namespace {

constexpr int kW = 1024, kH = 768;

// A program of ours started with an argument vector and ended with SIGTERM.
class Child {
 public:
  explicit Child(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
  }
  ~Child() { Stop(); }
  bool ok() const { return pid_ > 0; }
  bool Signal(int sig) const { return pid_ > 0 && kill(pid_, sig) == 0; }
  // SIGTERM, then the exit code (-1 when it did not exit normally).
  int Stop() {
    if (pid_ <= 0) return -1;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Waits (a sanity bound, not a timing check) until the file holds a line equal to `line`.
bool WaitForLine(const std::string& path, const std::string& line, int timeout_ms = 30000) {  // a slow start on a loaded machine or under a sanitizer
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    for (const auto& l : Lines(zvtest::ReadFileBytes(path)))
      if (l == line) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
};

// "button NAME X Y W H" from the events file.
bool ButtonRect(const std::string& events_path, const std::string& name, Rect* r) {
  for (const auto& l : Lines(zvtest::ReadFileBytes(events_path))) {
    std::istringstream in(l);
    std::string word, n;
    if (in >> word >> n && word == "button" && n == name && in >> r->x >> r->y >> r->w >> r->h) return true;
  }
  return false;
}

class DemoDesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(xvfb_.display().empty()) << "Xvfb did not start";
  }

  // Each start gets a fresh events file, so its "ready" line is its own.
  std::unique_ptr<Child> StartDemo(const std::string& scene, bool stamp = false) {
    events_ = dir_.File("events" + std::to_string(++starts_) + ".txt");
    std::vector<std::string> args = {DEMO_DESKTOP_PATH, "--display", xvfb_.display(), "--scene", scene, "--events", events_};
    if (stamp) args.push_back("--stamp");
    auto child = std::make_unique<Child>(args);
    EXPECT_TRUE(child->ok());
    EXPECT_TRUE(WaitForLine(events_, "ready " + std::to_string(kW) + " " + std::to_string(kH)));
    return child;
  }

  zvtest::CommandResult Tool(std::vector<std::string> argv) {
    argv.insert(argv.begin(), {"env", "DISPLAY=" + xvfb_.display()});
    return zvtest::RunCommand(argv);
  }

  std::string XwdRoot() { return Tool({"xwd", "-root", "-silent"}).out; }
  std::vector<uint8_t> RootPixels() { return zvtest::RootPixels(xvfb_.display()); }

  zvtest::XvfbServer xvfb_{kW, kH};
  zvtest::TempDir dir_;
  std::string events_;
  int starts_ = 0;
};

TEST_F(DemoDesktopTest, ReportsReadyAndItsButtonsAndEndsCleanlyOnSigterm) {
  auto demo = StartDemo("demo");
  const auto lines = Lines(zvtest::ReadFileBytes(events_));
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "ready 1024 768");
  for (const char* name : {"Alpha", "Beta", "Gamma"}) {
    Rect r;
    ASSERT_TRUE(ButtonRect(events_, name, &r)) << name;
    EXPECT_GT(r.w, 0);
    EXPECT_LE(r.x + r.w, kW);
    EXPECT_LE(r.y + r.h, kH);
  }
  EXPECT_EQ(demo->Stop(), 0);
}

TEST_F(DemoDesktopTest, AClickOnAButtonIsReportedWithItsNameAndPoint) {
  auto demo = StartDemo("demo");
  Rect beta;
  ASSERT_TRUE(ButtonRect(events_, "Beta", &beta));
  const int x = beta.x + beta.w / 2, y = beta.y + beta.h / 2;
  ASSERT_EQ(Tool({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "1"}).exit_code, 0);
  EXPECT_TRUE(WaitForLine(events_, "click " + std::to_string(x) + " " + std::to_string(y) + " Beta 1"));
  ASSERT_EQ(Tool({"xdotool", "mousemove", "7", "9", "click", "3"}).exit_code, 0);
  EXPECT_TRUE(WaitForLine(events_, "click 7 9 none 3"));
  ASSERT_EQ(Tool({"xdotool", "click", "4"}).exit_code, 0);
  EXPECT_TRUE(WaitForLine(events_, "wheel +1"));
}

TEST_F(DemoDesktopTest, TypedTextArrivesAsKeyLines) {
  auto demo = StartDemo("typing");
  ASSERT_EQ(Tool({"xdotool", "type", "--delay", "20", "Hello"}).exit_code, 0);
  ASSERT_TRUE(WaitForLine(events_, "key o"));
  std::vector<std::string> keys;
  for (const auto& l : Lines(zvtest::ReadFileBytes(events_)))
    if (l.rfind("key ", 0) == 0) keys.push_back(l);
  EXPECT_EQ(keys, (std::vector<std::string>{"key H", "key e", "key l", "key l", "key o"}));
  ASSERT_EQ(Tool({"xdotool", "key", "Return"}).exit_code, 0);
  EXPECT_TRUE(WaitForLine(events_, "key <Return>"));
}

TEST_F(DemoDesktopTest, TheStaticSceneDoesNotChangeWhileTheDemoSceneDoes) {
  {
    auto demo = StartDemo("static");
    const std::vector<uint8_t> first = RootPixels();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::vector<uint8_t> second = RootPixels();
    ASSERT_FALSE(first.empty());
    EXPECT_TRUE(first == second) << "the static scene changed";
  }
  auto demo = StartDemo("demo");
  const std::vector<uint8_t> first = RootPixels();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_FALSE(first.empty());
  EXPECT_FALSE(first == RootPixels()) << "the demo scene should move";
}

TEST_F(DemoDesktopTest, TheStampOnScreenTellsWhenTheFrameWasShown) {
  auto demo = StartDemo("static", /*stamp=*/true);
  const uint64_t before = zvstamp::MonotonicMicros();
  auto grab = zvtest::ParseXwd(XwdRoot());
  const uint64_t after = zvstamp::MonotonicMicros();
  ASSERT_TRUE(grab);
  auto stamp = zvstamp::ReadStamp(grab->pixels.data(), grab->width, grab->height, grab->stride);
  ASSERT_TRUE(stamp);
  const uint64_t shown = zvstamp::UnwrapStamp(*stamp, after);
  // The frame on screen was stamped before the grab ended and not long before it began (a frame at 60
  // per second; the bound leaves room for a loaded machine).
  EXPECT_LE(shown, after);
  EXPECT_GE(shown + 500'000, before);
}

// A scene drawn slower than its rate still ends on SIGTERM: every pixel of a 4K screen at the highest
// rate keeps the loop behind, so it never reaches its wait.
TEST_F(DemoDesktopTest, ADesktopBehindItsRateStillEndsOnSigterm) {
  zvtest::XvfbServer large{3840, 2160};
  std::vector<std::string> args = {DEMO_DESKTOP_PATH, "--display", large.display(), "--scene", "everypixel",
                                   "--fps", "240", "--events", dir_.File("events.txt")};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
  ASSERT_TRUE(WaitForLine(dir_.File("events.txt"), "ready 3840 2160"));
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  int status = 0;
  const bool ended = zvtest::WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 30'000);
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  ASSERT_TRUE(ended) << "the desktop went on drawing after SIGTERM";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(DemoDesktopTest, TheStampReaderTimesAMovingStamp) {
  auto demo = StartDemo("motion", /*stamp=*/true);
  const std::string out = dir_.File("delays.txt");
  auto result = zvtest::RunCommand({STAMP_READER_PATH, "--display", xvfb_.display(), "--out", out, "--duration", "3"});
  ASSERT_EQ(result.exit_code, 0) << result.out;
  EXPECT_NE(result.out.find("stamps="), std::string::npos) << result.out;
  std::set<uint64_t> stamps;
  for (const auto& line : Lines(zvtest::ReadFileBytes(out))) {
    std::istringstream in(line);
    uint64_t seen = 0, stamp = 0, delay = 0;
    ASSERT_TRUE(in >> seen >> stamp >> delay) << line;
    EXPECT_EQ(seen - stamp, delay) << line;
    EXPECT_LE(stamp, seen) << line;
    EXPECT_LT(delay, 1'000'000u) << line;
    stamps.insert(stamp);
  }
  EXPECT_GT(stamps.size(), 10u);
}

// A display that keeps an old picture (here: its drawer stopped) shows no stamp from after a given
// time; once the drawer runs again, the first stamp at or after that time is reported.
TEST_F(DemoDesktopTest, TheStampReaderCountsOnlyStampsFromAfterAGivenTime) {
  auto demo = StartDemo("static", /*stamp=*/true);
  const std::string out = dir_.File("seen.txt");
  auto read_first = [&](uint64_t after, int seconds) {
    std::vector<std::string> argv = {STAMP_READER_PATH, "--display", xvfb_.display(), "--out", out,
                                     "--duration", std::to_string(seconds), "--first"};
    if (after) argv.insert(argv.end(), {"--after", std::to_string(after)});
    return zvtest::RunCommand(argv);
  };
  ASSERT_EQ(read_first(0, 30).exit_code, 0) << "no stamp on the display";
  ASSERT_TRUE(demo->Signal(SIGSTOP));
  // Every stamp drawn so far holds a time from before this, whenever the server shows it.
  const uint64_t stopped = zvstamp::MonotonicMicros();
  auto stale = read_first(0, 30);
  EXPECT_EQ(stale.exit_code, 0) << "the old picture's stamp is still on the display: " << stale.out;
  auto none = read_first(stopped, 1);
  EXPECT_EQ(none.exit_code, 1) << none.out;
  EXPECT_EQ(zvtest::ReadFileBytes(out), "");
  ASSERT_TRUE(demo->Signal(SIGCONT));
  auto fresh = read_first(stopped, 30);
  ASSERT_EQ(fresh.exit_code, 0) << fresh.out;
  const auto lines = Lines(zvtest::ReadFileBytes(out));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_GT(std::stoull(lines[0]), stopped);
  // Without --first there is no single picture to wait for.
  EXPECT_EQ(zvtest::RunCommand({STAMP_READER_PATH, "--display", xvfb_.display(), "--out", out, "--after", "1"}).exit_code, 2);
}

}  // namespace
