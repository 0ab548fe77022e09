#include "viewer/app/viewer_startup.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "base/base64.h"
#include "base/ini.h"
#include "base/text.h"
#include "tests/support/temp_dir.h"

namespace viewer {
namespace {

TEST(ResolveStartupPaths, FilesLieInTheFolderThatPathIniNames) {
  zvtest::TempDir dir;
  ASSERT_EQ(::mkdir(dir.File("data").c_str(), 0700), 0);
  dir.Write("Path.ini", "[Path]\npath=" + dir.path() + "/data/\n");
  const StartupPaths p = ResolveStartupPaths(dir.File("ZAVCoreViewer"));
  EXPECT_EQ(p.data_folder, dir.path() + "/data/");
  EXPECT_EQ(p.settings_path, dir.path() + "/data/ZAVSettings.ini");
  EXPECT_EQ(p.host_desc_ini_path, dir.path() + "/data/HostDesc.ini");

  // Without Path.ini, or without a program folder to find it in, the user's product folder serves:
  // never the folder the viewer happens to be started in.
  ::setenv("XDG_STATE_HOME", dir.File("state").c_str(), 1);
  const std::string product = dir.path() + "/state/Zovizuvo/";
  zvtest::TempDir empty;
  for (const std::string& program : {empty.File("ZAVCoreViewer"), std::string("ZAVCoreViewer")}) {
    const StartupPaths fallback = ResolveStartupPaths(program);
    EXPECT_EQ(fallback.data_folder, product) << program;
    EXPECT_EQ(fallback.settings_path, product + "ZAVSettings.ini") << program;
    EXPECT_EQ(fallback.host_desc_ini_path, product + "HostDesc.ini") << program;
  }
  ::unsetenv("XDG_STATE_HOME");
}

TEST(HostDescForLogNames, DescriptionSourcesAndCleaning) {
  zvtest::TempDir dir;
  StartupPaths paths{dir.path() + "/", dir.File("ZAVSettings.ini"), dir.File("HostDesc.ini")};
  ASSERT_TRUE(base::WriteIniStringWide(paths.host_desc_ini_path, "AA-BB", "HostDesc", u"Büro: PC/2"));
  const std::string long_desc = std::string(130, 'x') + "a/b:c";

  struct Case {
    const char* name;
    bool unicode;
    bool zip_launch;
    std::string mac;
    std::string field;
    std::u16string expected_unicode;
    std::u16string expected_file;
  };
  const Case cases[] = {
      {"plain field, all nine characters", false, false, "AA-BB", "a\\b/c:d?e\"f<g>h|i*j", u"",
       u"a b c d e f g h i j"},
      {"plain field longer than 127 cleaned over its whole length", false, false, "AA-BB", long_desc, u"",
       base::Utf8ToWide(std::string(130, 'x') + "a b c")},
      {"plain field cut at 511 bytes", false, false, "AA-BB", std::string(600, 'd'), u"",
       std::u16string(511, u'd')},
      {"unicode from HostDesc.ini", true, false, "AA-BB", "ignored", u"Büro: PC/2", u"Büro  PC 2"},
      {"unicode, host without a section", true, false, "CC-DD", "ignored", u"", u""},
      {"unicode, zip launch takes the base64 field", true, true, "AA-BB", base::Base64Encode("Zip/Host?"),
       u"Zip/Host?", u"Zip Host "},
  };
  for (const Case& c : cases) {
    base::WriteIniString(paths.settings_path, "General Settings", "zip_launch", c.zip_launch ? "1" : "0");
    LaunchLine launch{"", false, c.unicode, false};
    ViewerCommandLine fields;
    fields.HostMacID = c.mac;
    fields.HostDesc = c.field;
    const HostDescription d = HostDescForLogNames(launch, fields, paths);
    EXPECT_EQ(base::WideToUtf8(d.unicode), base::WideToUtf8(c.expected_unicode)) << c.name;
    EXPECT_EQ(base::WideToUtf8(d.for_file_names), base::WideToUtf8(c.expected_file)) << c.name;
  }
  EXPECT_EQ(UsbLogFileName(u"a b"), "ZovizuvoUSBViewer_a b.txt");
  EXPECT_EQ(MainLogFileName(u"Büro"), "ZovizuvoViewer_Büro.txt");
}

TEST(StartupLogLines, BannerThenCommandLineWithoutSecrets) {
  const std::string key = base::Base64Encode("host-key"), password = base::Base64Encode("secret-password");
  const std::string line = base::Base64Encode("topic") + " " + base::Base64Encode("mac") + " " + key + " " +
                           base::Base64Encode("desc") + " " + base::Base64Encode("0") + " " +
                           base::Base64Encode("1") + " u h s e v o 0 token-123 LAN user " + password;
  const LaunchLine launch{line, true, false, true};
  const auto fields = ParseCommandLine(launch.line, false);
  ASSERT_TRUE(fields);
  const auto lines = StartupLogLines("Global\\ZovizuvoViewer_topicmac", launch, *fields);
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[0], std::string(79, '#'));
  EXPECT_EQ(lines[1], "<-----------------MAIN : Zovizuvo Client Application Started.------------------>");
  EXPECT_EQ(lines[2], std::string(79, '#'));
  EXPECT_EQ(lines[3], "MAIN : Mutex : [   Global\\ZovizuvoViewer_topicmac   ]");
  EXPECT_EQ(lines[4].rfind("CMD :  ", 0), 0u);
  EXPECT_EQ(lines.back(), "CLIENT MACHINE TYPE : 64 bit machine");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "CMD : IsFromWeb : 1"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "CMD : IsInstant : 1"), lines.end());
  for (const std::string& l : lines) {
    for (const std::string& secret : {key, password, std::string("host-key"), std::string("secret-password"),
                                      std::string("token-123")}) {
      EXPECT_EQ(l.find(secret), std::string::npos) << l;
    }
  }
}

TEST(ReadStartupSettings, OnlyTheExactOneTurnsAFlagOn) {
  zvtest::TempDir dir;
  const std::string ini = dir.File("ZAVSettings.ini");
  struct Case {
    const char* value;  // null: key missing
    bool on;
  };
  const Case cases[] = {{"1", true}, {"0", false}, {nullptr, false}, {"yes", false}, {"11", false}, {" 1", true}};
  for (const Case& c : cases) {
    base::WritePrivateProfileString("General Settings", "debug_viewer", c.value, ini);
    base::WritePrivateProfileString("General Settings", "crashdump_viewer", c.value, ini);
    const StartupSettings s = ReadStartupSettings(ini);
    EXPECT_EQ(s.debug, c.on) << (c.value ? c.value : "(missing)");
    EXPECT_EQ(s.crash_dumps, c.on) << (c.value ? c.value : "(missing)");
  }
}

}  // namespace
}  // namespace viewer
