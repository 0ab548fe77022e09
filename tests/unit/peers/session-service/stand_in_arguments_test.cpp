// The stand-ins check their arguments at start and say what is wrong, instead of failing later or
// misnaming the fault.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/base64.h"
#include "tests/support/child_process.h"
#include "tests/support/other_user.h"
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
  dir.Write("open_token", "tok\n");
  ASSERT_EQ(::chmod(dir.File("open_token").c_str(), 0644), 0);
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
      {"service: relay address on the command line", SESSION_SERVICE,
       {"--key-file", dir.File("key"), "--host", viewer, "--relay-url", "wss://localhost:1/?token=t"}, 2,
       "--relay-url would put the relay token on the command line"},
      {"service: relay address file readable by others", SESSION_SERVICE,
       {"--key-file", dir.File("key"), "--host", viewer, "--relay-url-file", dir.File("open_token")}, 1,
       "relay address file " + dir.File("open_token") + " is readable by others; make it 0600"},
      {"service: listen address that is no address", SESSION_SERVICE,
       {"--key-file", dir.File("key"), "--host", viewer, "--listen", "localhost:1", "--log", dir.File("log.txt")}, 2,
       "--listen localhost:1 is not an IPv4 address"},
      {"service: listen address of no interface here", SESSION_SERVICE,
       {"--key-file", dir.File("key"), "--host", viewer, "--listen", "192.0.2.1", "--log", dir.File("log.txt")}, 1,
       "cannot listen on 192.0.2.1:"},
      {"service: monitorless Linux host without a build", SESSION_SERVICE,
       {"--key-file", dir.File("key"), "--host", viewer, "--monitorless-linux-host", "0"}, 2,
       "[--monitorless-linux-host BUILD]"},
      {"launcher: viewer missing", LAUNCHER_STAND_IN,
       {"--viewer", dir.File("none"), "--data", dir.File("data"), "--key-file", dir.File("key")}, 2,
       "--viewer " + dir.File("none") + " is not a program that can be run"},
      {"launcher: viewer is a folder", LAUNCHER_STAND_IN,
       {"--viewer", dir.File("folder"), "--data", dir.File("data"), "--key-file", dir.File("key")}, 2,
       "--viewer " + dir.File("folder") + " is not a program that can be run"},
      {"launcher: key file is a folder", LAUNCHER_STAND_IN,
       {"--viewer", viewer, "--data", dir.File("data"), "--key-file", dir.File("folder")}, 1,
       "key file " + dir.File("folder") + " is a folder"},
      {"launcher: access token on the command line", LAUNCHER_STAND_IN,
       {"--viewer", viewer, "--data", dir.File("data"), "--key-file", dir.File("key"), "--access-token", "tok"}, 2,
       "--access-token takes only a secret marker"},
      {"launcher: access token file readable by others", LAUNCHER_STAND_IN,
       {"--viewer", viewer, "--data", dir.File("data"), "--key-file", dir.File("key"), "--access-token-file",
        dir.File("open_token")},
       1, "access token file " + dir.File("open_token") + " is readable by others; make it 0600"},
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

std::vector<std::string> CmdlineItems(const std::string& cmdline) {
  std::vector<std::string> seen;
  for (size_t start = 0; start < cmdline.size();) {
    const size_t end = cmdline.find('\0', start);
    seen.push_back(cmdline.substr(start, end - start));
    start = end == std::string::npos ? cmdline.size() : end + 1;
  }
  return seen;
}

// Any local user reads any process's command line from the instant it exists, before the program
// could hide anything: no secret is ever put there. The launcher takes its token from a file of its
// own and hands the viewer markers in place of the key and the token, the secrets beside them in the
// viewer's environment, which another user cannot read.
TEST(StandInArguments, NoSecretReachesTheLaunchersOrTheViewersCommandLine) {
  zvtest::TempDir dir;
  const std::string key = "4242-key", token = "token-456";
  dir.Write("key", key + "\n");
  dir.Write("token", token + "\n");
  ASSERT_EQ(::chmod(dir.File("key").c_str(), 0600), 0);
  ASSERT_EQ(::chmod(dir.File("token").c_str(), 0600), 0);
  // The viewer keeps what it was started with as it was at its exec (its own /proc entry, and its
  // parent's), then waits for the test's other user to look at it.
  const std::string viewer = dir.File("viewer");
  dir.Write("viewer",
            "#!/bin/sh\n"
            "d=$(dirname \"$0\")\n"
            "cat /proc/$$/cmdline > \"$d/viewer_cmdline\"\n"
            "cat /proc/$PPID/cmdline > \"$d/launcher_cmdline\"\n"
            "env | grep '^ZV_SECRET_' | sort > \"$d/viewer_env\"\n"
            "echo $$ $PPID > \"$d/pids.part\" && mv \"$d/pids.part\" \"$d/pids\"\n"
            "i=0; while [ ! -e \"$d/go\" ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done\n");
  ASSERT_EQ(::chmod(viewer.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(dir.path().c_str(), 0700), 0);
  zvtest::ChildOptions options;
  options.output_file = dir.File("output");
  zvtest::ChildProcess launcher({LAUNCHER_STAND_IN, "--viewer", viewer, "--data", dir.File("data"), "--key-file",
                                 dir.File("key"), "--access-token-file", dir.File("token"), "--host-ip", "127.0.0.1"},
                                options);
  ASSERT_TRUE(launcher.ok());
  ASSERT_TRUE(zvtest::WaitUntil([&] { return std::filesystem::exists(dir.File("pids")) || !launcher.running(); }))
      << zvtest::ReadFileBytes(dir.File("output"));
  int viewer_pid = 0, launcher_pid = 0;
  ASSERT_EQ(std::sscanf(zvtest::ReadFileBytes(dir.File("pids")).c_str(), "%d %d", &viewer_pid, &launcher_pid), 2);

  const std::vector<std::string> viewer_argv = CmdlineItems(zvtest::ReadFileBytes(dir.File("viewer_cmdline")));
  ASSERT_EQ(viewer_argv.size(), 19u);  // the shell, the script, the 17 fields
  EXPECT_EQ(viewer_argv[2 + 2], "ZVSECRET:HostKey");
  EXPECT_EQ(viewer_argv[2 + 13], "ZVSECRET:AccessToken");
  EXPECT_EQ(viewer_argv[2 + 16], "");  // no host OS password: an empty field, as before
  for (const char* file : {"viewer_cmdline", "launcher_cmdline"}) {
    const std::string cmdline = zvtest::ReadFileBytes(dir.File(file));
    for (const std::string& secret : {key, base::Base64Encode(key), token})
      EXPECT_EQ(cmdline.find(secret), std::string::npos) << file << " holds " << secret;
  }
  EXPECT_EQ(zvtest::ReadFileBytes(dir.File("viewer_env")),
            "ZV_SECRET_AccessToken=" + token + "\nZV_SECRET_HostKey=" + base::Base64Encode(key) + "\n");

  zvtest::OtherUser other;
  if (other.available()) {
    const int code = other.RunAs([&] {
      for (int pid : {viewer_pid, launcher_pid}) {
        std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
        const std::string text(std::istreambuf_iterator<char>(cmdline), {});
        if (text.empty()) return 10;  // not the process we meant to look at
        for (const std::string& secret : {key, base::Base64Encode(key), token})
          if (text.find(secret) != std::string::npos) return 11;
        std::ifstream environ("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
        char c;
        if (environ.get(c)) return 12;  // another user's environment must stay closed
      }
      return 0;
    });
    EXPECT_EQ(code, 0);
  }
  dir.Write("go", "");
  EXPECT_EQ(launcher.Wait(30'000), 0) << zvtest::ReadFileBytes(dir.File("output"));
  for (const std::string& secret : {key, base::Base64Encode(key), token})
    EXPECT_EQ(zvtest::ReadFileBytes(dir.File("data/ZAVLauncherStandIn.txt")).find(secret), std::string::npos);
}

}  // namespace
