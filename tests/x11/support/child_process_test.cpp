// A test program that is ended from outside (a CTest time-out's SIGKILL, a stopped run) runs none of
// its own code again, yet what it started through the shared helpers ends with it: no X server,
// program or port of it is left for the rest of the run.
#include "tests/support/child_process.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace zvtest {
namespace {

bool Gone(pid_t pid) {
  const std::string stat = ReadFileBytes("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  // A zombie has ended; only its parent's wait is left.
  return close == std::string::npos || stat.compare(close + 2, 1, "Z") == 0;
}

TEST(ChildProcessTest, WhatAKilledTestStartedEndsWithIt) {
  ChildOptions o;
  o.capture_stdout = true;
  ChildProcess parent(std::vector<std::string>{TEST_LIKE_PARENT}, o);
  std::vector<pid_t> started;
  for (std::string line = parent.ReadLine(60'000); line != "ready"; line = parent.ReadLine(60'000)) {
    ASSERT_FALSE(line.empty()) << "the test-like parent did not get its programs going";
    started.push_back(static_cast<pid_t>(std::atoi(line.c_str())));
  }
  ASSERT_GE(started.size(), 4u);
  for (pid_t pid : started) ASSERT_FALSE(Gone(pid)) << pid;
  // Only the parent, as CTest's time-out does: its children are in process groups of their own.
  ASSERT_TRUE(parent.Signal(SIGKILL));
  EXPECT_EQ(parent.Wait(30'000), 128 + SIGKILL);
  for (pid_t pid : started) {
    EXPECT_TRUE(WaitUntil([&] { return Gone(pid); }, 30'000)) << "process " << pid << " outlived the test that started it";
    if (!Gone(pid)) ::kill(pid, SIGKILL);
  }
}

}  // namespace
}  // namespace zvtest
