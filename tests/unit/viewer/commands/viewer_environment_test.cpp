// The environment the viewer describes: version codes, architecture names, the local address, the
// input mode per host and the viewer id key, each as a table; free space against coreutils' stat.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/host/input/log_capture.h"
#include "viewer/commands/viewer_environment.h"

namespace viewer {
namespace {

WindowsVersionInfo Win(int product, int major, int minor, int build = 0) {
  WindowsVersionInfo v;
  v.product_type = product;
  v.major = major;
  v.minor = minor;
  v.build = build;
  return v;
}

TEST(ViewerEnvironment, WindowsVersionCodes) {
  struct Case {
    const char* name;
    std::optional<WindowsVersionInfo> info;
    int32_t code;
    bool server;
  };
  WindowsVersionInfo not_nt = Win(1, 10, 0);
  not_nt.platform_id = 1;
  const Case cases[] = {
      {"query failed", std::nullopt, 0, false},
      {"not the NT family", not_nt, 0, false},
      {"Windows 7", Win(1, 6, 1), 2, false},
      {"Vista", Win(1, 6, 0), 1, false},
      {"2012 server", Win(3, 6, 2), 4, true},
      {"2012 domain controller", Win(2, 6, 2), 4, true},
      {"Windows 8 workstation", Win(1, 6, 2), 1, false},
      {"XP", Win(1, 5, 1), 1, false},
      {"2003 server", Win(3, 5, 2), 1, true},
      {"Windows 10", Win(1, 10, 0), 0, false},
      {"Windows 8.1 server", Win(3, 6, 3), 0, true},
      {"NT 4", Win(1, 4, 0), 3, false},
      {"the announced identity", AnnouncedWindowsVersion(), 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool server = !c.server;
    EXPECT_EQ(GetLocalWindowsVersion(c.info, &server), c.code);
    EXPECT_EQ(server, c.server);
  }
}

TEST(ViewerEnvironment, OSVersionNumbers) {
  struct Case {
    std::optional<WindowsVersionInfo> info;
    double number;
  };
  const Case cases[] = {
      {Win(1, 10, 0, 22000), 11}, {Win(1, 10, 0, 21999), 10}, {Win(1, 6, 1), 7},  {Win(1, 6, 2), 8},
      {Win(1, 6, 3), 8.1},        {Win(1, 6, 0), 20},         {Win(1, 5, 1), 20}, {std::nullopt, 20},
      {AnnouncedWindowsVersion(), 10},
  };
  for (const Case& c : cases) EXPECT_EQ(GetOSVersionNumber(c.info, 20), c.number);
}

TEST(ViewerEnvironment, ArchitectureNames) {
  struct Case {
    std::optional<uint16_t> native;
    bool wow64;
    uint16_t arch;
    const char* name;
  };
  const Case cases[] = {
      {332, false, 9, "x86 (32-bit)"},
      {448, true, 9, "ARM (32-bit)"},
      {34404, false, 0, "x64 (AMD64)"},
      {43620, false, 0, "ARM64"},
      {1, false, 9, "Unknown architecture"},
      {std::nullopt, true, 0, "x86 (32-bit) running on x64 (WOW64)"},
      {std::nullopt, false, 0, "x86 (32-bit)"},
      {std::nullopt, false, 5, "ARM (32-bit)"},
      {std::nullopt, false, 6, "Itanium-based"},
      {std::nullopt, false, 9, "x64 (AMD64)"},
      {std::nullopt, false, 12, "ARM64"},
      {std::nullopt, false, 7, "Unknown architecture"},
  };
  for (const Case& c : cases) EXPECT_EQ(ProcessorArchitectureText(c.native, c.wow64, c.arch), c.name);
  // This machine, by uname's own answer.
  const std::string machine = zvtest::RunCommand({"uname", "-m"}).out;
  const std::string expected = machine.rfind("x86_64", 0) == 0 ? "x64 (AMD64)" : machine.rfind("aarch64", 0) == 0 ? "ARM64" : "";
  if (!expected.empty()) {
    EXPECT_EQ(GetProcessorArchitecture(), expected);
  }
}

TEST(ViewerEnvironment, LocalAddressPick) {
  using List = std::optional<std::vector<std::string>>;
  EXPECT_EQ(PickLocalAddress(List({"10.0.0.1", "192.168.1.20"}), ""), "192.168.1.20");
  EXPECT_EQ(PickLocalAddress(std::nullopt, "10.0.0.9"), "10.0.0.9");
  EXPECT_EQ(PickLocalAddress(List({"10.0.0.1", "a-text-longer-than-20"}), ""), "");
  EXPECT_EQ(PickLocalAddress(List(std::vector<std::string>{}), "10.0.0.9"), "10.0.0.9");
}

TEST(ViewerEnvironment, UnicodeInputModeRows) {
  struct Case {
    const char* name;
    int32_t os, build, major, minor;
    bool instant;
    const char* mode;
  };
  const Case cases[] = {
      {"mac 7710", 2, 7710, 0, 0, false, "2"},
      {"mac 7709", 2, 7709, 0, 0, false, "1"},
      {"mac 7634", 2, 7634, 0, 0, false, "1"},
      {"mac 7633", 2, 7633, 0, 0, false, "0"},
      {"win 7663 on 10", 1, 7663, 10, 0, false, "2"},
      {"win 7663 on 6.0", 1, 7663, 6, 0, false, "0"},
      {"win 7663 on 6.1", 1, 7663, 6, 1, false, "2"},
      {"win 7662", 1, 7662, 10, 0, false, "1"},
      {"win 7649", 1, 7649, 10, 0, false, "1"},
      {"win 7648", 1, 7648, 10, 0, false, "0"},
      {"linux 460", 6, 460, 0, 0, false, "2"},
      {"linux 459", 6, 459, 0, 0, false, "1"},
      {"linux 440", 6, 440, 0, 0, false, "1"},
      {"linux 439", 6, 439, 0, 0, false, "0"},
      {"android 140", 4, 140, 0, 0, false, "2"},
      {"android 139", 4, 139, 0, 0, false, "1"},
      {"android 100", 4, 100, 0, 0, false, "1"},
      {"android 99", 4, 99, 0, 0, false, "0"},
      {"instant win 7663", 1, 7663, 10, 0, true, "2"},
      {"instant win 7662", 1, 7662, 10, 0, true, "0"},
      {"instant mac 7710", 2, 7710, 0, 0, true, "2"},
      {"instant mac 7709", 2, 7709, 0, 0, true, "0"},
      {"instant linux 460", 6, 460, 0, 0, true, "2"},
      {"instant android 200", 4, 200, 0, 0, true, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GetUnicodeInputMode(c.os, c.build, c.major, c.minor, c.instant), c.mode);
  }
}

// A newer Android host's mode is logged as it is chosen, also when an instant connection then sends
// its own mode in its place.
TEST(ViewerEnvironment, TheAndroidModeIsLoggedBeforeAnInstantConnectionReplacesIt) {
  struct Case {
    const char* name;
    int32_t build;
    bool instant;
    const char* mode;
    size_t lines;
  };
  const Case cases[] = {
      {"android 140", 140, false, "2", 1},
      {"instant android 140", 140, true, "0", 1},
      {"instant android 139", 139, true, "0", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zvtest::LogCapture log;
    EXPECT_EQ(GetUnicodeInputMode(4, c.build, 0, 0, c.instant), c.mode);
    EXPECT_EQ(log.Count("Android M2O 2: sending unicode as 2"), c.lines) << log.Text();
  }
}

TEST(ViewerEnvironment, ViewerIdKey) {
  struct Case {
    int32_t os, build;
    bool web, first_frame;
    const char* key;
  };
  const Case cases[] = {
      {1, 7680, false, true, "ID"},      {1, 7684, false, true, "ID"},  {1, 7685, false, true, "TEMP_ID"},
      {1, 7679, false, false, "TEMP_ID"}, {2, 7800, false, true, "ID"}, {6, 100, false, false, "ID"},
      {1, 7800, true, false, "ID"},      {1, 7800, true, true, "TEMP_ID"},
  };
  for (const Case& c : cases) EXPECT_EQ(ViewerIdKey(c.os, c.build, c.web, c.first_frame), c.key);
}

TEST(ViewerEnvironment, DiskFreeAgreesWithStat) {
  zvtest::TempDir dir;
  // Free blocks (the administrator's reserve included) and the fundamental block size.
  const std::string out = zvtest::RunCommand({"stat", "-f", "-c", "%f %S", dir.path()}).out;
  unsigned long long blocks = 0, size = 0;
  ASSERT_EQ(std::sscanf(out.c_str(), "%llu %llu", &blocks, &size), 2) << out;
  const uint64_t expected = (blocks * size) >> 20;
  const uint64_t got = GetDiskFreeMB(dir.path());
  // Other programs write to the same volume meanwhile: a few megabytes either way.
  EXPECT_LE(got > expected ? got - expected : expected - got, 64u);
  EXPECT_EQ(GetDiskFreeMB(dir.File("missing/folder")), 0u);
}

TEST(ViewerEnvironment, HostDescIniPathGluesTheFileToTheFolder) {
  std::string asked;
  auto reader = [&](const std::string& path_ini) {
    asked = path_ini;
    return std::string("/data/zav");  // no trailing separator
  };
  EXPECT_EQ(GetHostDescIniPath("/opt/zav/ZAVCoreViewer", reader), "/data/zavHostDesc.ini");
  EXPECT_EQ(asked, "/opt/zav/Path.ini");
  EXPECT_EQ(GetHostDescIniPath("ZAVCoreViewer", reader), "");
}

TEST(ViewerEnvironment, RenamedHostDescIsOneLineOfAtMost63Units) {
  const std::u16string seventy(70, u'a');
  const std::u16string smile = u"\U0001F600";  // one character, two UTF-16 units
  struct Case {
    const char* name;
    std::u16string stored, want;
  };
  const Case cases[] = {
      {"short names stay", u"Reception PC", u"Reception PC"},
      {"70 characters keep 63", seventy, std::u16string(63, u'a')},
      {"exactly 63 stay", std::u16string(63, u'b'), std::u16string(63, u'b')},
      {"a pair across the cut goes whole", std::u16string(62, u'c') + smile, std::u16string(62, u'c')},
      {"a pair before the cut stays", std::u16string(61, u'd') + smile + u"ef", std::u16string(61, u'd') + smile},
      {"line breaks and controls go", u"Front\r\n[desk]\t\x7F\u2028PC", u"Front[desk]PC"},
      {"a control goes, but took its place in the 63", u"\t" + seventy, std::u16string(62, u'a')},
      {"empty stays empty", u"", u""},
  };
  for (const Case& c : cases) EXPECT_EQ(RenamedHostDesc(c.stored), c.want) << c.name;
  EXPECT_EQ(GetWindowTitleText(""), " - Zovizuvo\u2122");
}

}  // namespace
}  // namespace viewer
