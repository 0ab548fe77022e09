#include "base/paths.h"

#include <gtest/gtest.h>

#include "base/ini.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(Paths, ExeDirectoryCutsTheLegacySubfolderOnly) {
  struct Case {
    const char* program;
    const char* dir;
  } cases[] = {
      {"/opt/zovizuvo/ZAVCoreViewer", "/opt/zovizuvo"},
      {"/opt/zovizuvo/legacy/ZAVCoreViewer", "/opt/zovizuvo"},
      {"/opt/zovizuvo/Legacy/ZAVCoreViewer", "/opt/zovizuvo/Legacy"},  // case-sensitive
      {"/opt/zovizuvo/mylegacy/ZAVCoreViewer", "/opt/zovizuvo/mylegacy"},
      {"ZAVCoreViewer", "ZAVCoreViewer"},
  };
  for (const auto& c : cases) EXPECT_EQ(base::ExeDirectoryOf(c.program), c.dir) << c.program;
}

TEST(Paths, ProgramPathIsThisTestBinary) {
  EXPECT_NE(base::GetProgramPath().find("base_tests"), std::string::npos);
}

TEST(Paths, SettingsPathComesFromThePathFile) {
  zvtest::TempDir dir;
  dir.Write("Path.ini", "[Path]\npath=" + dir.path() + "/data/\n");
  dir.Write("LMAPath.ini", "[Path]\npath=" + dir.path() + "/lma/\n");
  EXPECT_EQ(base::ResolveSettingsIniPath(dir.path(), "Path.ini", false), dir.path() + "/data/ZAVSettings.ini");
  EXPECT_EQ(base::ResolveSettingsIniPath(dir.path(), "LMAPath.ini", false), dir.path() + "/lma/ZAVSettings.ini");
  EXPECT_EQ(base::ResolveSettingsIniPath(dir.path() + "/none", "Path.ini", false), "ZAVSettings.ini");
  std::string settings, print;
  base::GetIniAndPrintPaths(dir.path(), "LMAPath.ini", settings, print);
  EXPECT_EQ(settings, dir.path() + "/lma/ZAVSettings.ini");
  EXPECT_EQ(print, dir.path() + "/lma//Print/");  // appended without a separator, as the product does
}

TEST(Paths, GlobalEventNamesCarryAtMostNinePrefixCharacters) {
  zvtest::TempDir dir;
  struct Case {
    const char* prefix;  // null: no key
    const char* name;
  } cases[] = {
      {"ABC", "Global\\ABCPrintEvent"},
      {nullptr, "Global\\PrintEvent"},
      {"ABCDEFGHIJK", "Global\\ABCDEFGHIPrintEvent"},
  };
  for (const auto& c : cases) {
    const auto p = dir.File("s.ini");
    base::WritePrivateProfileString("General Settings", "EventPrefix", c.prefix, p);
    EXPECT_EQ(base::MakeGlobalEventName(p, "PrintEvent"), c.name);
  }
}

// Writes the path file once the clock passes a given time, as an installer finishing late would.
class LateWriterClock : public base::Clock {
 public:
  LateWriterClock(std::string file, int64_t at) : file_(std::move(file)), at_(at) {}
  int64_t NowMs() override { return now_; }
  void SleepMs(int64_t ms) override {
    sleeps.push_back(ms);
    now_ += ms;
    if (now_ >= at_) base::WriteIniString(file_, "Path", "path", "/data/");
  }
  void WaitUntil(std::condition_variable&, std::unique_lock<std::mutex>&, int64_t) override {}
  std::vector<int64_t> sleeps;

 private:
  std::string file_;
  int64_t at_;
  int64_t now_ = 0;
};

TEST(Paths, DataFolderRetrySchedule) {
  struct Case {
    int64_t written_at;  // ms after the first read; -1: never
    std::string value;
    std::vector<int64_t> sleeps;
  } cases[] = {
      {0, "/data/", {}},
      {4000, "/data/", {1000, 2000, 2000}},  // fourth read, after 1 + 2 + 2 seconds
      {-1, "", {1000, 2000, 2000, 2000, 2000}},
  };
  for (const auto& c : cases) {
    zvtest::TempDir dir;
    if (c.written_at == 0) dir.Write("LMAPath.ini", "[Path]\npath=/data/\n");
    LateWriterClock clock(dir.File("LMAPath.ini"), c.written_at < 0 ? INT64_MAX : c.written_at);
    EXPECT_EQ(base::GetDataFolderWithRetry(dir.path(), "LMAPath.ini", clock), c.value);
    EXPECT_EQ(clock.sleeps, c.sleeps);
  }
}

}  // namespace
