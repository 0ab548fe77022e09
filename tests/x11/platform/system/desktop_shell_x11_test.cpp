// The desktop shell on a private Xvfb, checked with the X tools a user would use.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

#include "base/ini.h"
#include "host/app/desktop_appearance.h"
#include "platform/process/fake_process.h"
#include "platform/system/system.h"
#include "viewer/session/helper_launches.h"
#include "tests/support/child_process.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xvfb_server.h"
#include "tests/support/xwd_image.h"

namespace {

using zvtest::RunCommand;

bool RootHasPixmap(const std::string& display) {
  return RunCommand({"xprop", "-display", display, "-root"}).out.find("_XROOTPMAP_ID") != std::string::npos;
}

TEST(DesktopShellX11, WallpaperIsSavedThenRemovedThenRestoredExactly) {
  zvtest::XvfbServer x(320, 240);
  ASSERT_TRUE(x.ok());
  zvtest::TempDir dir;
  const std::string image = dir.File("picture.png");
  ASSERT_EQ(RunCommand({"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=160x120", "-frames:v",
                        "1", image})
                .exit_code,
            0);
  ASSERT_EQ(RunCommand({"env", "DISPLAY=" + x.display(), "hsetroot", "-fill", image}).exit_code, 0);
  ASSERT_TRUE(RootHasPixmap(x.display()));
  const std::vector<uint8_t> original = zvtest::RootPixels(x.display());
  ASSERT_FALSE(original.empty());

  auto shell = platform::system::OpenX11DesktopShell(x.display());
  ASSERT_TRUE(shell);
  const std::string ini = dir.File("ZAVSettings.ini");
  base::WriteIniString(ini, "General Settings", "RemoveWallpaper", "1");

  {  // the first host run: saved, marked, left in place
    host::DesktopAppearance appearance(*shell);
    host::RunDesktopAppearance(appearance, ini, dir.path() + "/");
  }
  EXPECT_EQ(base::ReadIniString(ini, "General Settings", "HideWallPaper", "", 8), "1");
  EXPECT_TRUE(RootHasPixmap(x.display()));
  const std::string saved = base::ReadIniString(ini, "General Settings", "WallPaperPath", "", 1024);
  EXPECT_EQ(saved, dir.path() + "/" + host::kWallpaperFileName);
  // The saved file is a PNG that ffprobe reads at the screen's size.
  EXPECT_EQ(RunCommand({"ffprobe", "-v", "error", "-show_entries", "stream=width,height", "-of", "csv=p=0", saved}).out,
            "320,240\n");

  {  // the next run removes it
    host::DesktopAppearance appearance(*shell);
    host::RunDesktopAppearance(appearance, ini, dir.path() + "/");
  }
  EXPECT_FALSE(RootHasPixmap(x.display()));
  EXPECT_FALSE(zvtest::RootPixels(x.display()) == original);

  host::RestoreWallpaperFromSettings(*shell, ini);  // message 149
  EXPECT_TRUE(RootHasPixmap(x.display()));
  EXPECT_TRUE(zvtest::RootPixels(x.display()) == original);
  EXPECT_EQ(base::ReadIniString(ini, "General Settings", "HideWallPaper", "", 8), "0");
}

TEST(DesktopShellX11, FontSmoothingOffShowsInTheResourceDatabase) {
  zvtest::XvfbServer x(320, 240);
  ASSERT_TRUE(x.ok());
  ASSERT_EQ(RunCommand({"xrdb", "-display", x.display(), "-load", "-"}, "Xft.dpi: 96\nXft.rgba: rgb\n").exit_code, 0);
  auto shell = platform::system::OpenX11DesktopShell(x.display());
  ASSERT_TRUE(shell);
  EXPECT_EQ(shell->FontSmoothing(), true);
  EXPECT_EQ(shell->ClearType(), true);
  zvtest::TempDir dir;
  const std::string ini = dir.File("ZAVSettings.ini");
  base::WriteIniString(ini, "General Settings", "FontSmothing", "1");
  base::WriteIniString(ini, "General Settings", "DisableAero", "1");
  host::DesktopAppearance appearance(*shell);
  host::RunDesktopAppearance(appearance, ini, dir.path() + "/");
  const std::string db = RunCommand({"xrdb", "-display", x.display(), "-query"}).out;
  EXPECT_NE(db.find("Xft.antialias:\t0"), std::string::npos) << db;
  EXPECT_NE(db.find("Xft.rgba:\tnone"), std::string::npos) << db;
  EXPECT_NE(db.find("Xft.dpi:\t96"), std::string::npos) << db;  // other resources stay
  EXPECT_EQ(shell->CompositionEnabled(), false);  // no compositing manager on a bare Xvfb
  EXPECT_FALSE(shell->DisableComposition());
}

// The screen saver and a left-handed pointer as xset and xmodmap, the user's own tools, see them.
TEST(DesktopShellX11, ScreenSaverAndSwappedButtonsAreTheServersOwn) {
  zvtest::XvfbServer x(320, 240);
  ASSERT_TRUE(x.ok());
  auto shell = platform::system::OpenX11DesktopShell(x.display());
  ASSERT_TRUE(shell);
  auto timeout = [&] {
    const std::string out = RunCommand({"xset", "-display", x.display(), "q"}).out;
    const size_t at = out.find("timeout:");
    return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + 8);
  };
  ASSERT_EQ(RunCommand({"xset", "-display", x.display(), "s", "300"}).exit_code, 0);
  EXPECT_EQ(shell->ScreenSaverOn(), true);
  EXPECT_TRUE(shell->SetScreenSaverOn(false));
  EXPECT_EQ(timeout(), 0);
  EXPECT_EQ(shell->ScreenSaverOn(), false);
  EXPECT_TRUE(shell->SetScreenSaverOn(true));
  EXPECT_GT(timeout(), 0);

  auto first_and_third = [&] {
    // "xmodmap -pp": a table of "physical number" and "button code" rows.
    std::istringstream in(RunCommand({"xmodmap", "-display", x.display(), "-pp"}).out);
    std::map<int, int> map;
    std::string line;
    while (std::getline(in, line)) {
      int physical = 0, code = 0;
      if (std::sscanf(line.c_str(), " %d %d", &physical, &code) == 2) map[physical] = code;
    }
    return std::make_pair(map[1], map[3]);
  };
  EXPECT_EQ(shell->MouseButtonsSwapped(), false);
  ASSERT_EQ(RunCommand({"xmodmap", "-display", x.display(), "-e", "pointer = 3 2 1"}).exit_code, 0);
  EXPECT_EQ(shell->MouseButtonsSwapped(), true);
  EXPECT_TRUE(shell->SetMouseButtonsSwapped(false));
  EXPECT_EQ(first_and_third(), std::make_pair(1, 3));
  EXPECT_TRUE(shell->SetMouseButtonsSwapped(true));
  EXPECT_EQ(first_and_third(), std::make_pair(3, 1));
}

TEST(DesktopShellX11, RaisesOnlyTheWindowOfTheGivenProcess) {
  zvtest::XvfbServer x(320, 240);
  ASSERT_TRUE(x.ok());
  zvtest::TempDir dir;
  const std::string bin = dir.path() + "/bin";
  for (const char* h : {"KVTFTViewer.exe", "ZAVUtilityViewer.exe"})
    ASSERT_FALSE(zvtest::CopyProgram(std::string(HELPERS_DIR) + "/" + h, bin).empty());
  auto top_window = [&] {
    // xwininfo lists the root's children from the top of the stack down.
    const std::string out = RunCommand({"xwininfo", "-display", x.display(), "-root", "-children"}).out;
    const size_t q = out.find('"');
    return q == std::string::npos ? std::string() : out.substr(q + 1, out.find('"', q + 1) - q - 1);
  };
  zvtest::ChildOptions options;
  options.env = {{"DISPLAY", x.display()}};
  zvtest::ChildProcess ft({bin + "/KVTFTViewer.exe"}, options);
  ASSERT_TRUE(zvtest::WaitUntil([&] { return top_window() == "KVTFTViewer.exe"; }, 20'000));
  zvtest::ChildProcess utility({bin + "/ZAVUtilityViewer.exe"}, options);
  ASSERT_TRUE(zvtest::WaitUntil([&] { return top_window() == "ZAVUtilityViewer.exe"; }, 20'000));

  auto shell = platform::system::OpenX11DesktopShell(x.display());
  ASSERT_TRUE(shell);
  EXPECT_FALSE(shell->RaiseWindowOfProcess(ft.pid() + 100000, true));  // a pid with no window
  EXPECT_EQ(top_window(), "ZAVUtilityViewer.exe");
  EXPECT_TRUE(shell->RaiseWindowOfProcess(ft.pid(), true));
  EXPECT_EQ(top_window(), "KVTFTViewer.exe");
}

TEST(DesktopShellX11, FileTransferViewerComesToFrontOnlyWhenItIsThisSessions) {
  zvtest::XvfbServer x(320, 240);
  ASSERT_TRUE(x.ok());
  zvtest::TempDir dir;
  const std::string bin = dir.path() + "/bin";
  for (const char* h : {"KVTFTViewer.exe", "ZAVUtilityViewer.exe"})
    ASSERT_FALSE(zvtest::CopyProgram(std::string(HELPERS_DIR) + "/" + h, bin).empty());
  auto top_window = [&] {
    const std::string out = RunCommand({"xwininfo", "-display", x.display(), "-root", "-children"}).out;
    const size_t q = out.find('"');
    return q == std::string::npos ? std::string() : out.substr(q + 1, out.find('"', q + 1) - q - 1);
  };
  zvtest::ChildOptions options;
  options.env = {{"DISPLAY", x.display()}};
  zvtest::ChildProcess ft({bin + "/KVTFTViewer.exe"}, options);
  ASSERT_TRUE(zvtest::WaitUntil([&] { return top_window() == "KVTFTViewer.exe"; }, 20'000));
  zvtest::ChildProcess utility({bin + "/ZAVUtilityViewer.exe"}, options);
  ASSERT_TRUE(zvtest::WaitUntil([&] { return top_window() == "ZAVUtilityViewer.exe"; }, 20'000));

  // The process list holds just this file-transfer viewer (other tests may run stand-ins of that name).
  platform::process::FakeProcessControl processes;
  processes.AddRunning("KVTFTViewer.exe", ft.pid());
  platform::process::ScopedProcessesOverride processes_override(processes);
  auto shell = platform::system::OpenX11DesktopShell(x.display());
  ASSERT_TRUE(shell);
  platform::system::ScopedDesktopShellOverride shell_override(*shell);

  viewer::HelperSessionFacts facts;
  facts.settings_path = dir.File("ZAVSettings.ini");
  facts.program_folder = bin;
  facts.host_section = "MAC9";
  viewer::HelperLaunches launches(facts, {});
  base::WriteIniString(facts.settings_path, "MAC9", "FtPid", std::to_string(ft.pid() + 1));
  EXPECT_FALSE(launches.CheckForFTViewerExeAndBringToFront());
  EXPECT_EQ(top_window(), "ZAVUtilityViewer.exe");
  base::WriteIniString(facts.settings_path, "MAC9", "FtPid", std::to_string(ft.pid()));
  EXPECT_TRUE(launches.CheckForFTViewerExeAndBringToFront());
  EXPECT_EQ(top_window(), "KVTFTViewer.exe");
}

}  // namespace
