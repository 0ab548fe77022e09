#include "platform/process/crash_report.h"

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

using namespace platform::process;

std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  DIR* d = ::opendir(folder.c_str());
  if (!d) return names;
  while (dirent* e = ::readdir(d))
    if (e->d_name[0] != '.') names.insert(e->d_name);
  ::closedir(d);
  return names;
}

// "YYYYMMDD-HHMMSS" of now, in local time; compares in time order as a string.
std::string LocalStamp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  return CrashDumpFileName("", local, 0, 0).substr(1, 15);
}

TEST(CrashReport, FileNameFollowsTheDumpPattern) {
  std::tm t{};
  t.tm_year = 2024 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 7;
  t.tm_hour = 9;
  t.tm_min = 5;
  t.tm_sec = 3;
  EXPECT_EQ(CrashDumpFileName("viewer_dump", t, 4412, 980), "viewer_dump-20240307-090503-4412-980.dmp");
}

TEST(CrashReport, ACrashingChildLeavesAReportUnderThePattern) {
  zvtest::TempDir dir;
  const std::string folder = dir.File("CrashDump");
  LinuxProcessControl control;
  const std::string before = LocalStamp();
  StartResult r = control.Start(PROCESS_TEST_PEER, {"crash", folder, "viewer_dump"}, {.hidden = true});
  ASSERT_TRUE(r.started);
  ExitStatus s = control.WaitForExit(r.pid, 20000);
  const std::string after = LocalStamp();
  EXPECT_EQ(s.signal, SIGSEGV);  // the fault still ends the process as it would have

  auto names = Names(folder);
  ASSERT_EQ(names.size(), 1u);
  const std::string name = *names.begin();
  std::smatch m;
  ASSERT_TRUE(std::regex_match(name, m, std::regex(R"(viewer_dump-(\d{8})-(\d{6})-(\d+)-(\d+)\.dmp)"))) << name;
  EXPECT_EQ(m[3].str(), std::to_string(r.pid));
  EXPECT_EQ(m[4].str(), std::to_string(r.pid));  // it faulted on its main thread

  struct stat st{};
  ASSERT_EQ(::stat((folder + "/" + name).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The name carries the local time of the crash; a second may tick while the report is written.
  const std::string named = m[1].str() + "-" + m[2].str();
  EXPECT_LE(before, named);
  EXPECT_LE(named, after);

  std::string report = zvtest::ReadFileBytes(folder + "/" + name);
  EXPECT_NE(report.find("signal: 11 (SIGSEGV)"), std::string::npos) << report;
  EXPECT_NE(report.find("fault address: 0x0000000000000010"), std::string::npos) << report;
  EXPECT_NE(report.find("backtrace:\n"), std::string::npos);
#if defined(__x86_64__)
  EXPECT_NE(report.find("rip = 0x"), std::string::npos);
#endif
  EXPECT_GT(report.size() - report.find("backtrace:\n"), 40u);  // frames follow
}

TEST(CrashReport, SelectsAllButTheNewestFiveOfTheAppType) {
  std::vector<DumpFileEntry> entries;
  for (int i = 0; i < 7; ++i) entries.push_back({"/d/viewer_dump-" + std::to_string(i) + ".dmp", false, 100 - i});
  entries.push_back({"/d/other.txt", false, 0});
  entries.push_back({"/d/viewer_dump-folder", true, 0});
  entries.push_back({"/d/x-viewer_dump.log", false, 50});  // the app type anywhere in the name counts
  auto doomed = SelectDumpsToDelete(entries, "viewer_dump", 5);
  // Oldest are the highest indexes (times 94, 95), then the .log at 50 is the very oldest.
  EXPECT_EQ(doomed, (std::vector<std::string>{"/d/x-viewer_dump.log", "/d/viewer_dump-6.dmp", "/d/viewer_dump-5.dmp"}));
  EXPECT_TRUE(SelectDumpsToDelete(entries, "viewer_dump", 10).empty());
}

TEST(CrashReport, PruningKeepsTheNewestFiveAndOtherFiles) {
  zvtest::TempDir dir;
  const std::string folder = dir.File("CrashDump");
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  std::set<std::string> newest;
  for (int i = 0; i < 7; ++i) {
    // Names sort against their age, so only the times can pick the survivors.
    std::string name = "viewer_dump-2024030" + std::to_string(9 - i) + "-000000-1-1.dmp";
    zvtest::WriteFileBytes(folder + "/" + name, "report");
    timespec times[2] = {{1'700'000'000 + i * 60, 0}, {1'700'000'000 + i * 60, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (folder + "/" + name).c_str(), times, 0), 0);
    if (i >= 2) newest.insert(name);
  }
  zvtest::WriteFileBytes(folder + "/notes.txt", "x");
  zvtest::WriteFileBytes(folder + "/host_dump-20240101-000000-1-1.dmp", "x");
  PruneCrashReports(folder, "viewer_dump");
  std::set<std::string> expect = newest;
  expect.insert("notes.txt");
  expect.insert("host_dump-20240101-000000-1-1.dmp");
  EXPECT_EQ(Names(folder), expect);
}

}  // namespace
