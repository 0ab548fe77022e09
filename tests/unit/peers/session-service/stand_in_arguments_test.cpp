// The stand-ins check their arguments at start and say what is wrong, instead of failing later or
// misnaming the fault.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"

namespace {

// The program's exit code and what it wrote to standard error and output.
zvtest::CommandResult RunProgram(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"sh", "-c", "\"$0\" \"$@\" 2>&1", program};
  argv.insert(argv.end(), args.begin(), args.end());
  return zvtest::RunCommand(argv);
}

TEST(StandInArguments, BadArgumentsAreRefusedAtStartSayingWhatIsWrong) {
  zvtest::TempDir dir;
  dir.Write("key", "4242\n");
  ASSERT_EQ(::chmod(dir.File("key").c_str(), 0600), 0);
  std::filesystem::create_directories(dir.File("folder"));
  const std::string viewer = dir.File("viewer");
  std::filesystem::copy_file("/bin/true", viewer);
  const std::string missing_folder_log = dir.File("nowhere/log.txt");
  struct Case {
    const char* name;
    std::string program;
    std::vector<std::string> args;
    int code;
    std::string says;
  };
  const Case cases[] = {
      {"service: key file missing", SESSION_SERVICE, {"--key-file", dir.File("none"), "--host", viewer}, 1,
       "key file " + dir.File("none") + " not found"},
      {"service: key file is a folder", SESSION_SERVICE, {"--key-file", dir.File("folder"), "--host", viewer}, 1,
       "key file " + dir.File("folder") + " is a folder"},
      {"service: host missing", SESSION_SERVICE, {"--key-file", dir.File("key"), "--host", dir.File("none")}, 2,
       "--host " + dir.File("none") + " is not a program that can be run"},
      {"service: host is a folder", SESSION_SERVICE, {"--key-file", dir.File("key"), "--host", dir.File("folder")}, 2,
       "--host " + dir.File("folder") + " is not a program that can be run"},
      {"service: log folder missing", SESSION_SERVICE,
       {"--key-file", dir.File("key"), "--host", viewer, "--log", missing_folder_log}, 2,
       "--log " + missing_folder_log + ": folder " + dir.File("nowhere/") + " does not exist"},
      {"launcher: key file is a folder", LAUNCHER_STAND_IN,
       {"--viewer", viewer, "--data", dir.File("data"), "--key-file", dir.File("folder")}, 1,
       "key file " + dir.File("folder") + " is a folder"},
      {"launcher: log folder missing", LAUNCHER_STAND_IN,
       {"--viewer", viewer, "--data", dir.File("data"), "--key-file", dir.File("key"), "--log", missing_folder_log}, 2,
       "--log " + missing_folder_log + ": folder " + dir.File("nowhere/") + " does not exist"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = RunProgram(c.program, c.args);
    EXPECT_EQ(result.exit_code, c.code);
    EXPECT_NE(result.out.find(c.says), std::string::npos) << result.out;
  }
}

// The launcher's log lives in the data folder it makes: the folder comes first, so no line is lost.
TEST(StandInArguments, LauncherLogsIntoTheDataFolderItMakes) {
  zvtest::TempDir dir;
  dir.Write("key", "4242\n");
  ASSERT_EQ(::chmod(dir.File("key").c_str(), 0600), 0);
  const std::string viewer = dir.File("viewer");
  std::filesystem::copy_file("/bin/true", viewer);
  const auto result = RunProgram(LAUNCHER_STAND_IN, {"--viewer", viewer, "--data", dir.File("data"), "--key-file",
                                              dir.File("key")});
  EXPECT_EQ(result.exit_code, 0) << result.out;
  const std::string log = zvtest::ReadFileBytes(dir.File("data/ZAVLauncherStandIn.txt"));
  EXPECT_NE(log.find("LAUNCHER : viewer started"), std::string::npos) << log;
  EXPECT_NE(log.find("LAUNCHER : viewer ended, code 0, signal 0"), std::string::npos) << log;
}

// The launcher waits beside the viewer for the whole session, and any local user reads its command line:
// the access token is gone from it before the viewer starts, the other arguments keep their place.
TEST(StandInArguments, LauncherHidesTheAccessTokenFromItsCommandLine) {
  zvtest::TempDir dir;
  dir.Write("key", "4242\n");
  ASSERT_EQ(::chmod(dir.File("key").c_str(), 0600), 0);
  // The viewer copies what another user would read of its parent, the launcher.
  const std::string viewer = dir.File("viewer");
  dir.Write("viewer", "#!/bin/sh\ncat /proc/$PPID/cmdline > \"$(dirname \"$0\")/launcher_cmdline\"\n");
  ASSERT_EQ(::chmod(viewer.c_str(), 0700), 0);
  const std::vector<std::string> args = {"--viewer", viewer, "--data", dir.File("data"), "--key-file",
                                         dir.File("key"), "--access-token", "token-456", "--host-ip", "127.0.0.1"};
  const auto result = RunProgram(LAUNCHER_STAND_IN, args);
  ASSERT_EQ(result.exit_code, 0) << result.out;
  const std::string cmdline = zvtest::ReadFileBytes(dir.File("launcher_cmdline"));
  std::vector<std::string> seen;
  for (size_t start = 0; start < cmdline.size();) {
    const size_t end = cmdline.find('\0', start);
    seen.push_back(cmdline.substr(start, end - start));
    start = end == std::string::npos ? cmdline.size() : end + 1;
  }
  ASSERT_EQ(seen.size(), args.size() + 1) << cmdline;
  for (size_t i = 0; i < args.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seen[i + 1], i == 7 ? std::string(args[i].size(), '*') : args[i]);
  }
  EXPECT_EQ(cmdline.find("token-456"), std::string::npos);
}

}  // namespace
