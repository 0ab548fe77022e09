// A close request (SIGTERM) in the viewer's first half second, whatever its start and opening exchange
// are doing at that moment: the viewer ends soon after, each time. The close runs on the UI thread and
// joins the session's threads, which at those moments may be waiting on the UI thread themselves.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/live/live_session.h"
#include "tests/support/private_network.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"

namespace zvtest {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// What a user waits at most for a closing viewer; a viewer that deadlocks never ends.
constexpr milliseconds kCloseLimit{2'000};
// How long the test waits for the end before it calls it a hang and kills the viewer.
constexpr int kHangMs = 15'000;

// The state letter of /proc/<pid>/stat; empty once the process is gone.
std::string ProcessState(pid_t pid) {
  const std::string stat = ReadFileBytes("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? std::string() : stat.substr(close + 2, 1);
}
bool Ended(pid_t pid) {
  const std::string state = ProcessState(pid);
  return state.empty() || state == "Z" || state == "X";
}

class LiveCloseSignal : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xdotool", "xwininfo"})
      if (!HaveProgram(tool)) GTEST_SKIP() << tool << " is missing";
    RecordProperty("network", EnterPrivateNetwork() ? "private" : "shared");
    session_ = std::make_unique<LiveSession>(1024, 640);
    ASSERT_TRUE(session_->displays_ok());
    ASSERT_TRUE(session_->StartService()) << session_->LogsForFailure();
  }

  // The viewer the launcher started, from the moment it runs as the viewer; 0 when none came.
  pid_t WaitForViewer() {
    const auto give_up = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < give_up) {
      if (!session_->launcher()->running()) return 0;
      const std::vector<pid_t> viewers = GroupMembersNamed(session_->launcher()->pid(), "ZAVCoreViewer");
      if (!viewers.empty()) return viewers.front();
      std::this_thread::sleep_for(milliseconds(1));
    }
    return 0;
  }

  std::unique_ptr<LiveSession> session_;
};

TEST_F(LiveCloseSignal, ASigtermInTheFirstHalfSecondEndsTheViewerEachTime) {
  std::vector<int> delays_ms;
  for (int ms = 50; ms <= 500; ms += 50) delays_ms.push_back(ms);
  std::string figures;
  for (int delay_ms : delays_ms) {
    SCOPED_TRACE("SIGTERM " + std::to_string(delay_ms) + " ms after the start");
    ASSERT_TRUE(session_->StartViewer());
    const pid_t viewer = WaitForViewer();
    ASSERT_GT(viewer, 0) << session_->LogsForFailure();
    // The moment of the signal is what the case is about; the result is waited for below.
    std::this_thread::sleep_until(Clock::now() + milliseconds(delay_ms));
    const Clock::time_point signalled = Clock::now();
    ASSERT_EQ(::kill(viewer, SIGTERM), 0);
    const bool ended = WaitUntil([&] { return Ended(viewer); }, kHangMs);
    const auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - signalled);
    figures += std::to_string(delay_ms) + ":" + (ended ? std::to_string(took.count()) : std::string("hung")) + " ";
    if (!ended) {
      // Gathered before the kill: where the viewer's threads stand.
      const std::string stacks =
          HaveProgram("gdb")
              ? RunCommand({"gdb", "-p", std::to_string(viewer), "-batch", "-ex", "thread apply all bt 12"}).out
              : std::string();
      ::kill(viewer, SIGKILL);
      ADD_FAILURE() << "the viewer still runs " << kHangMs << " ms after SIGTERM\n" << stacks.substr(0, 20'000)
                    << session_->LogsForFailure();
    } else {
      EXPECT_LE(took, kCloseLimit) << session_->LogsForFailure();
    }
    // The launcher hands on the viewer's end; whatever host the attempt started ends with it.
    EXPECT_GE(session_->launcher()->Wait(kHangMs), 0) << session_->LogsForFailure();
    EXPECT_TRUE(WaitUntil([&] { return session_->HostPids().empty(); }, 60'000)) << session_->LogsForFailure();
  }
  RecordProperty("close_ms", figures);
  std::printf("close after SIGTERM (delay:ms) %s\n", figures.c_str());
}

}  // namespace
}  // namespace zvtest
