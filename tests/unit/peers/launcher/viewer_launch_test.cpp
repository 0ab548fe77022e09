// The launcher stand-in's command line, read back by the viewer's own parser, and the folder it prepares.
#include "peers/launcher/viewer_launch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

#include "base/base64.h"
#include "base/ini.h"
#include "base/paths.h"
#include "tests/support/temp_dir.h"
#include "viewer/app/command_line.h"

namespace launcher {
namespace {

std::string Join(const std::vector<std::string>& items) {
  std::string line;
  for (size_t i = 0; i < items.size(); ++i) line += (i ? " " : "") + items[i];
  return line;
}

TEST(ViewerLaunch, EveryFieldSurvivesTheViewersParser) {
  struct Case {
    const char* name;
    ViewerLaunch launch;
  };
  ViewerLaunch full;
  full.topic = "topic-1";
  full.host_mac = "00-11-22-33-44-55";
  full.host_key = "4242 with blanks";  // base64 on the line: blanks are fine
  full.host_desc = "Demo host";
  full.host_ip = "192.168.7.9";
  full.access_token = "tok_en";
  full.host_os_username = "user name";
  full.host_os_password = "pass word";
  ViewerLaunch empty_credentials = full;
  empty_credentials.host_os_username.clear();
  empty_credentials.host_os_password.clear();
  empty_credentials.sound = false;
  for (const Case& c : {Case{"full", full}, Case{"empty credentials", empty_credentials}}) {
    SCOPED_TRACE(c.name);
    const auto items = BuildViewerArguments(c.launch);
    ASSERT_EQ(items.size(), 17u);
    // The viewer rebuilds its line from argv joined by single blanks.
    std::vector<const char*> argv = {"ZAVCoreViewer"};
    for (const auto& item : items) argv.push_back(item.c_str());
    const std::string line = viewer::CommandLineFromArgs(argv);
    EXPECT_EQ(line, Join(items));
    // The secrets never stand on the line: their fields hold markers, and the viewer puts back what
    // travelled beside the line.
    for (const std::string& secret : {c.launch.host_key, base::Base64Encode(c.launch.host_key), c.launch.access_token,
                                      c.launch.host_os_password, base::Base64Encode(c.launch.host_os_password)})
      if (!secret.empty()) {
        EXPECT_EQ(line.find(secret), std::string::npos) << secret;
      }
    EXPECT_EQ(items[2], "ZVSECRET:HostKey");
    EXPECT_EQ(items[13], "ZVSECRET:AccessToken");
    std::map<std::string, std::string, std::less<>> passed;
    for (const auto& s : ViewerSecrets(c.launch)) passed[s.name] = s.value;
    std::string resolved = viewer::CutMarkerWords(line).line;
    ASSERT_EQ(viewer::ResolveSecretItems(resolved, platform::process::ReceivedSecrets(passed)), std::nullopt);
    const auto parsed = viewer::ParseCommandLine(resolved, false);
    ASSERT_TRUE(parsed.has_value());
    viewer::ViewerCommandLine want;
    want.ProxyTopic = c.launch.topic;
    want.HostMacID = c.launch.host_mac;
    want.HostKey = c.launch.host_key;
    want.HostDesc = c.launch.host_desc;
    want.IsNewAcc = 1;
    want.Proxy = 0;
    want.UdpServerAddress = "";
    want.HostIp = c.launch.host_ip;
    want.scriptHostDesc = c.launch.host_desc;
    want.EnableSound = c.launch.sound ? "1" : "0";
    want.hostVersion = "7.8.0.0";
    want.HostOSDetail = "10.0";
    want.IsAdminMode = 1;
    want.AccessToken = c.launch.access_token;
    want.IsLANorTCP = "GO_LAN:DIRECT";
    want.HostOsUsername = c.launch.host_os_username;
    want.CommandTail = c.launch.host_os_password;
    EXPECT_EQ(*parsed, want);
    // Empty fields stay items of their own: the positions after them do not shift.
    EXPECT_EQ(items[6], "");
    EXPECT_EQ(items[16].empty(), c.launch.host_os_password.empty());
  }
}

TEST(ViewerLaunch, PreparesAFolderTheViewerFindsWithTheLanSwitchOn) {
  zvtest::TempDir dir;
  ASSERT_EQ(::mkdir(dir.File("bin").c_str(), 0700), 0);
  ViewerLaunch launch;
  launch.host_desc = "Desk A";
  ASSERT_TRUE(PrepareViewerFolder(dir.File("bin/ZAVCoreViewer"), dir.File("data"), launch));

  // The viewer's own reading of the path file.
  const std::string data = base::ReadDataFolder(dir.File("bin"), "Path.ini");
  EXPECT_EQ(data, dir.File("data") + "/");
  const std::string ini = data + "ZAVSettings.ini";
  EXPECT_EQ(base::ReadIniString(ini, "Network Settings", "EnableLan", "", 32), "1");
  EXPECT_EQ(base::ReadIniString(ini, "Desk A", "HostOS", "", 8), "1");
  struct stat st {};
  ASSERT_EQ(::stat(ini.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);
  ASSERT_EQ(::stat(dir.File("data").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST(ViewerLaunch, RelativePathsAreRefused) {
  zvtest::TempDir dir;
  EXPECT_FALSE(PrepareViewerFolder("ZAVCoreViewer", dir.File("data"), {}));
  EXPECT_FALSE(PrepareViewerFolder(dir.File("ZAVCoreViewer"), "data", {}));
}

TEST(ViewerLaunch, KeyFileMustBeTheOwnersAloneAndHoldAKey) {
  zvtest::TempDir dir;
  struct Case {
    const char* content;
    mode_t mode;
    bool ok;
    const char* key;
  };
  for (const Case& c : {Case{"4242\r\nrest\n", 0600, true, "4242"}, Case{"4242\n", 0640, false, ""},
                        Case{"\n", 0600, false, ""}}) {
    SCOPED_TRACE(c.content);
    dir.Write("key", c.content);
    ASSERT_EQ(::chmod(dir.File("key").c_str(), c.mode), 0);
    std::string key, error;
    EXPECT_EQ(ReadKeyFile(dir.File("key"), key, error), c.ok) << error;
    if (c.ok) EXPECT_EQ(key, c.key);
    else EXPECT_FALSE(error.empty());
  }
  // Each failure says what is wrong with the file.
  std::filesystem::create_directories(dir.File("folder"));
  for (const auto& [name, says] : {std::pair<std::string, std::string>{"missing", "not found"},
                                   {"folder", "is a folder"}, {"key", "holds no key"}}) {
    std::string key, error;
    EXPECT_FALSE(ReadKeyFile(dir.File(name), key, error));
    EXPECT_EQ(error, "key file " + dir.File(name) + " " + says);
  }
}

}  // namespace
}  // namespace launcher
