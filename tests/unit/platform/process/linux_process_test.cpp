#include "platform/process/linux_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>

#include "tests/support/temp_dir.h"

namespace {

using namespace platform::process;

bool HasPid(const std::vector<RunningProcess>& list, int pid) {
  return std::any_of(list.begin(), list.end(), [&](const RunningProcess& p) { return p.pid == pid; });
}

// A program is only found once its exec has set up its arguments, a moment after the start returns.
std::vector<RunningProcess> WaitForCount(ProcessControl& control, const std::string& name, size_t n) {
  std::vector<RunningProcess> found;
  for (int i = 0; i < 4000; ++i) {
    found = control.FindByName(name);
    if (found.size() >= n) break;
    ::usleep(1000);
  }
  return found;
}

TEST(LinuxProcess, ArgumentsReachTheProgramVerbatim) {
  zvtest::TempDir dir;
  LinuxProcessControl control;
  std::vector<std::string> args = {"record", dir.File("argv"), "two words", "a;b", "$(id)", "\"quoted\"", ""};
  StartResult r = control.Start(PROCESS_TEST_PEER, args, {.hidden = true, .wait = true});
  ASSERT_TRUE(r.started);
  EXPECT_TRUE(r.exit.ended);
  EXPECT_EQ(r.exit.code, 0);
  std::string expect = std::string(PROCESS_TEST_PEER) + "\n";
  for (const auto& a : args) expect += a + "\n";
  EXPECT_EQ(dir.Read("argv"), expect);
}

TEST(LinuxProcess, OnlyAbsolutePathsAreStarted) {
  LinuxProcessControl control;
  for (const char* program : {"process_test_peer", "./process_test_peer", ""})
    EXPECT_FALSE(control.Start(program, {"sleep", "0"}, {}).started) << program;
}

TEST(LinuxProcess, WaitReportsExitCodeAndTimeOut) {
  LinuxProcessControl control;
  StartResult r = control.Start(PROCESS_TEST_PEER, {"sleep", "300"}, {.wait = true, .wait_timeout_ms = 10});
  ASSERT_TRUE(r.started);
  EXPECT_FALSE(r.exit.ended);
  ExitStatus s = control.WaitForExit(r.pid, 20000);
  EXPECT_TRUE(s.ended);
  EXPECT_EQ(s.code, 3);
}

TEST(LinuxProcess, FindsProgramsByTheBaseNameOfArgv0) {
  zvtest::TempDir dir;
  const std::string named = dir.File("ZAVUtilityViewer.exe");  // longer than the kernel's command name
  ASSERT_EQ(::symlink(PROCESS_TEST_PEER, named.c_str()), 0);
  LinuxProcessControl control;
  StartResult r = control.Start(named, {"sleep", "20000"}, {});
  ASSERT_TRUE(r.started);
  EXPECT_TRUE(HasPid(WaitForCount(control, "ZAVUtilityViewer.exe", 1), r.pid));
  EXPECT_FALSE(HasPid(control.FindByName("ZAVUtilityViewe"), r.pid));
  EXPECT_FALSE(HasPid(control.FindByName("zavutilityviewer.exe"), r.pid));
  EXPECT_TRUE(control.IsProcessRunning("ZAVUtilityViewer.exe"));
  EXPECT_TRUE(control.EndProcess(r.pid, 2000));
  EXPECT_FALSE(HasPid(control.FindByName("ZAVUtilityViewer.exe"), r.pid));
}

TEST(LinuxProcess, EndsOnlyProgramsItStarted) {
  zvtest::TempDir dir;
  // A name of this run's own: the USB helper's name, which other tests and the viewer look for, would
  // meet their processes (and they ours) on a machine running tests side by side.
  const std::string name = "ZvOwnPrograms" + std::to_string(::getpid()) + ".exe";
  const std::string named = dir.File(name);
  ASSERT_EQ(::symlink(PROCESS_TEST_PEER, named.c_str()), 0);
  LinuxProcessControl control;
  // A program of the same name that we did not start: our child starts it and leaves.
  StartResult starter = control.Start(PROCESS_TEST_PEER, {"orphan", named, "20000"}, {.wait = true});
  ASSERT_EQ(starter.exit.code, 0);
  std::vector<RunningProcess> strangers = WaitForCount(control, name, 1);
  ASSERT_EQ(strangers.size(), 1u);
  StartResult mine1 = control.Start(named, {"sleep", "20000"}, {});
  StartResult mine2 = control.Start(named, {"sleep", "20000"}, {});
  ASSERT_TRUE(mine1.started && mine2.started);
  ASSERT_EQ(WaitForCount(control, name, 3).size(), 3u);

  EXPECT_EQ(control.EndOwnProgramsNamed(name, 2000), 2);
  auto left = control.FindByName(name);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].pid, strangers[0].pid);
  EXPECT_FALSE(control.EndProcess(strangers[0].pid, 100));
  EXPECT_FALSE(control.EndProcess(static_cast<int>(::getppid()), 100));
  EXPECT_EQ(::kill(strangers[0].pid, 0), 0);  // untouched
  ::kill(strangers[0].pid, SIGKILL);          // the test's own clean-up
}

TEST(LinuxProcess, ProgramBaseNames) {
  struct Case {
    const char* argv0;
    const char* name;
  } cases[] = {{"/opt/zv/ZAVUtilityViewer.exe", "ZAVUtilityViewer.exe"},
               {"C:\\Program Files\\ZovizuvoUSB.exe", "ZovizuvoUSB.exe"},
               {"plain", "plain"},
               {"/trailing/", ""}};
  for (const auto& c : cases) EXPECT_EQ(ProgramBaseName(c.argv0), c.name) << c.argv0;
  EXPECT_EQ(FirstCmdlineField(std::string_view("/bin/x\0-a\0", 10)), "/bin/x");
}

}  // namespace
