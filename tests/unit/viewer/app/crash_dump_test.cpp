#include "viewer/app/crash_dump.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <regex>
#include <set>

#include "platform/process/linux_process.h"
#include "tests/support/temp_dir.h"

namespace {

std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') names.insert(e->d_name);
    ::closedir(d);
  }
  return names;
}

TEST(CrashDump, ACrashingViewerLeavesItsReportAndKeepsTheNewestFiveOld) {
  zvtest::TempDir state;
  const std::string folder = state.path() + "/Zovizuvo/CrashDump";
  ASSERT_EQ(::mkdir((state.path() + "/Zovizuvo").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  std::set<std::string> expect;
  for (int i = 0; i < 7; ++i) {
    std::string name = "viewer_dump-2024010" + std::to_string(i + 1) + "-120000-100-" + std::to_string(i) + ".dmp";
    zvtest::WriteFileBytes(folder + "/" + name, "old");
    timespec t[2] = {{1'600'000'000 + i, 0}, {1'600'000'000 + i, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (folder + "/" + name).c_str(), t, 0), 0);
    if (i >= 2) expect.insert(name);
  }
  for (const char* other : {"readme.txt", "crash_dump-20240101-000000-1-1.dmp"}) {
    zvtest::WriteFileBytes(folder + "/" + other, "keep");
    expect.insert(other);
  }

  const char* old_state = std::getenv("XDG_STATE_HOME");
  std::string saved = old_state ? old_state : "";
  ::setenv("XDG_STATE_HOME", state.path().c_str(), 1);
  platform::process::LinuxProcessControl processes;
  auto started = processes.Start(VIEWER_APP_TEST_PEER, {"crash"}, {.hidden = true});
  if (old_state)
    ::setenv("XDG_STATE_HOME", saved.c_str(), 1);
  else
    ::unsetenv("XDG_STATE_HOME");
  ASSERT_TRUE(started.started);
  EXPECT_EQ(processes.WaitForExit(started.pid, 20000).signal, SIGSEGV);

  std::set<std::string> names = Names(folder);
  std::string report;
  for (const auto& n : names)
    if (!expect.count(n)) report = n;
  EXPECT_TRUE(std::regex_match(report, std::regex("viewer_dump-\\d{8}-\\d{6}-" + std::to_string(started.pid) + "-" +
                                                  std::to_string(started.pid) + "\\.dmp")))
      << report;
  expect.insert(report);
  EXPECT_EQ(names, expect);
}

TEST(CrashDump, AppTypeIgnoresEmptyText) {
  viewer::SetCrashDumpAppType("viewer_dump");
  viewer::SetCrashDumpAppType("");
  EXPECT_EQ(viewer::CrashDumpAppType(), "viewer_dump");
}

}  // namespace
