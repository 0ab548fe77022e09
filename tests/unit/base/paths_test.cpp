#include "base/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/ini.h"
#include "base/logger.h"
#include "base/path_file.h"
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
  ::setenv("XDG_STATE_HOME", dir.File("state").c_str(), 1);
  ::mkdir(dir.File("data").c_str(), 0700);
  ::mkdir(dir.File("lma").c_str(), 0700);
  dir.Write("Path.ini", "[Path]\npath=" + dir.path() + "/data/\n");
  dir.Write("LMAPath.ini", "[Path]\npath=" + dir.path() + "/lma/\n");
  EXPECT_EQ(base::ResolveSettingsIniPath(dir.path(), "Path.ini", false), dir.path() + "/data/ZAVSettings.ini");
  EXPECT_EQ(base::ResolveSettingsIniPath(dir.path(), "LMAPath.ini", false), dir.path() + "/lma/ZAVSettings.ini");
  EXPECT_EQ(base::GetIniFilePath(dir.path(), "LMAPath.ini"), dir.path() + "/lma/ZAVSettings.ini");
  // No path file: the product folder, never the folder the program was started in.
  const std::string product = dir.path() + "/state/Zovizuvo/";
  EXPECT_EQ(base::ResolveSettingsIniPath(dir.path() + "/none", "Path.ini", false), product + "ZAVSettings.ini");
  std::string settings, print;
  base::GetIniAndPrintPaths(dir.path(), "LMAPath.ini", settings, print);
  EXPECT_EQ(settings, dir.path() + "/lma/ZAVSettings.ini");
  EXPECT_EQ(print, dir.path() + "/lma//Print/");  // appended without a separator, as the product does
  base::GetIniAndPrintPaths(dir.path() + "/none", "LMAPath.ini", settings, print);
  EXPECT_EQ(settings, product + "ZAVSettings.ini");
  EXPECT_EQ(print, product + "/Print/");
  base::TakePendingPathFileProblems();
  ::unsetenv("XDG_STATE_HOME");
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

std::string Utf16File(const std::string& ascii) {
  std::string bytes = "\xFF\xFE";
  for (char c : ascii) bytes += {c, '\0'};
  return bytes;
}

// A missing or damaged path file is named with what is wrong, and the product folder stands in for the
// data folder so the program still has its log and settings somewhere it owns.
TEST(Paths, DamagedPathFileIsNamedAndTheProductFolderUsed) {
  zvtest::TempDir dir;
  ::setenv("XDG_STATE_HOME", dir.File("state").c_str(), 1);
  ::mkdir(dir.File("bin").c_str(), 0700);
  ::mkdir(dir.File("data").c_str(), 0700);
  dir.Write("a-file", "x");
  const std::string data = dir.path() + "/data/";
  struct Case {
    std::string bytes;     // the path file; "<dir>": a folder in its place
    const char* problem;   // null: usable
  } cases[] = {
      {"[Path]\npath=" + data + "\n", nullptr},
      {Utf16File("[Path]\r\npath=" + data + "\r\n"), nullptr},
      {std::string("\x7F" "ELF\x02\x01\x01\0\0\0", 10) + "[Path]\npath=" + data, "is not a text file"},
      {"[Other]\npath=" + data + "\n", "has no [Path] section"},
      {"[Path]\nfolder=" + data + "\n", "names no data folder"},
      {"[Path]\npath=data/\n", "names a relative data folder"},
      {"[Path]\npath=" + dir.path() + "/gone/\n", "names a data folder that does not exist"},
      {"[Path]\npath=" + dir.path() + "/a-file\n", "names a data folder that is not a folder"},
      {"[Path]\npath=" + data + "\n;" + std::string(10 << 20, 'x') + "\n", "bytes long"},
      {"<dir>", "is not a regular file"},
      {"<none>", "is missing"},
  };
  for (const auto& c : cases) {
    const std::string file = dir.File("bin/Path.ini");
    ::rmdir(file.c_str());
    ::unlink(file.c_str());
    if (c.bytes == "<dir>")
      ::mkdir(file.c_str(), 0700);
    else if (c.bytes != "<none>")
      dir.Write("bin/Path.ini", c.bytes);
    const base::DataFolderRead read = base::CheckDataFolder(dir.File("bin"), "Path.ini");
    const std::string folder = base::ReadDataFolder(dir.File("bin"), "Path.ini");
    if (!c.problem) {
      EXPECT_EQ(read.problem, "");
      EXPECT_EQ(folder, data);
      continue;
    }
    EXPECT_NE(read.problem.find(file), std::string::npos) << read.problem;
    EXPECT_NE(read.problem.find(c.problem), std::string::npos) << read.problem;
    EXPECT_EQ(folder, dir.path() + "/state/Zovizuvo/") << c.problem;
  }
  EXPECT_EQ(base::TakePendingPathFileProblems().size(), std::size(cases) - 2);  // one line each, no logger
  ::unsetenv("XDG_STATE_HOME");
}

TEST(Paths, PathFileProblemFoundBeforeTheLogIsItsFirstLine) {
  zvtest::TempDir dir;
  ::setenv("XDG_STATE_HOME", dir.File("state").c_str(), 1);
  ::mkdir(dir.File("bin").c_str(), 0700);
  dir.Write("bin/Path.ini", "[Path]\npath=relative/\n");
  base::DestroyLoggerForTesting();
  const std::string folder = base::ReadDataFolder(dir.File("bin"), "Path.ini");
  base::CreateLoggerAt(folder + "first.txt", {.echo_stdout = false});
  base::WriteLog(0, "second");
  base::DestroyLoggerForTesting();
  const std::string log = zvtest::ReadFileBytes(dir.File("state/Zovizuvo/first.txt"));
  const size_t problem = log.find("Path file " + dir.File("bin/Path.ini") + " names a relative data folder");
  ASSERT_NE(problem, std::string::npos) << log;
  EXPECT_LT(problem, log.find("second"));
  ::unsetenv("XDG_STATE_HOME");
}

// Writes the path file once the clock passes a given time, as an installer finishing late would.
class LateWriterClock : public base::Clock {
 public:
  LateWriterClock(std::string file, std::string value, int64_t at)
      : file_(std::move(file)), value_(std::move(value)), at_(at) {}
  int64_t NowMs() override { return now_; }
  void SleepMs(int64_t ms) override {
    sleeps.push_back(ms);
    now_ += ms;
    if (now_ >= at_) base::WriteIniString(file_, "Path", "path", value_);
  }
  void WaitUntil(std::condition_variable&, std::unique_lock<std::mutex>&, int64_t) override {}
  std::vector<int64_t> sleeps;

 private:
  std::string file_;
  std::string value_;
  int64_t at_;
  int64_t now_ = 0;
};

TEST(Paths, DataFolderRetrySchedule) {
  struct Case {
    int64_t written_at;  // ms after the first read; -1: never
    bool found;
    std::vector<int64_t> sleeps;
  } cases[] = {
      {0, true, {}},
      {4000, true, {1000, 2000, 2000}},  // fourth read, after 1 + 2 + 2 seconds
      {-1, false, {1000, 2000, 2000, 2000, 2000}},
  };
  for (const auto& c : cases) {
    zvtest::TempDir dir;
    ::setenv("XDG_STATE_HOME", dir.File("state").c_str(), 1);
    const std::string data = dir.path() + "/";
    if (c.written_at == 0) dir.Write("LMAPath.ini", "[Path]\npath=" + data + "\n");
    LateWriterClock clock(dir.File("LMAPath.ini"), data, c.written_at < 0 ? INT64_MAX : c.written_at);
    // Never written: the product folder, named in the log, after the last read.
    EXPECT_EQ(base::GetDataFolderWithRetry(dir.path(), "LMAPath.ini", clock),
              c.found ? data : dir.path() + "/state/Zovizuvo/");
    EXPECT_EQ(clock.sleeps, c.sleeps);
  }
  base::TakePendingPathFileProblems();
  ::unsetenv("XDG_STATE_HOME");
}

// The stand-in folder is the user's alone: one open to others is narrowed, and a link or a folder of
// another user's is never used (a fresh private folder serves instead).
TEST(Paths, TheProductFolderIsTheUsersOwnAndPrivate) {
  zvtest::TempDir dir;
  ::setenv("XDG_STATE_HOME", dir.File("state").c_str(), 1);
  ::mkdir(dir.File("state").c_str(), 0700);
  ::mkdir(dir.File("state/Zovizuvo").c_str(), 0777);
  ::chmod(dir.File("state/Zovizuvo").c_str(), 0777);
  EXPECT_EQ(base::GetProductDataFolder(), dir.File("state/Zovizuvo"));
  struct stat st {};
  ASSERT_EQ(::stat(dir.File("state/Zovizuvo").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  ::rmdir(dir.File("state/Zovizuvo").c_str());
  ::mkdir(dir.File("elsewhere").c_str(), 0700);
  ASSERT_EQ(::symlink(dir.File("elsewhere").c_str(), dir.File("state/Zovizuvo").c_str()), 0);
  const std::string fresh = base::GetProductDataFolder();
  const std::string prefix = "/tmp/Zovizuvo-" + std::to_string(::geteuid()) + "-";
  EXPECT_EQ(fresh.rfind(prefix, 0), 0u) << fresh;
  ASSERT_EQ(::lstat(fresh.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_uid, ::geteuid());
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A damaged path file then lands there too, not behind the link.
  ::mkdir(dir.File("bin").c_str(), 0700);
  EXPECT_EQ(base::ReadDataFolder(dir.File("bin"), "Path.ini"), fresh + "/");
  EXPECT_EQ(::rmdir(fresh.c_str()), 0);
  base::TakePendingPathFileProblems();
  ::unsetenv("XDG_STATE_HOME");
}

}  // namespace
