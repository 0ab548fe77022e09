// File transfer a user starts in a whole session: the toolbar's File Transfer button opens the
// file-transfer viewer's window (found by _NET_WM_PID) beside the session, the program joins the
// session's host and lists both sides, and closing the viewer closes it in order (the viewer ends the
// program it started and tells it "103|Connection Closed").
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/live/live_session.h"
#include "tests/support/private_network.h"
#include "tests/support/run_command.h"

namespace zvtest {
namespace {

std::string ReadLog(const std::string& path) { return ReadFileBytes(path); }

TEST(LiveFileTransfer, ToolbarButtonOpensTheFileTransferViewerWhichEndsWithTheSession) {
  for (const char* tool : {"Xvfb", "xdotool", "xwininfo", "ffmpeg"})
    if (!HaveProgram(tool)) GTEST_SKIP() << tool << " is missing";
  RecordProperty("network", EnterPrivateNetwork() ? "private" : "shared");
  LiveSession session(1024, 640);
  ASSERT_TRUE(session.displays_ok());
  const std::string bin = session.viewer_data() + "/../bin";
  ASSERT_FALSE(CopyProgram(std::string(HELPERS_DIR) + "/KVTFTViewer.exe", bin).empty());
  ASSERT_TRUE(session.StartService()) << session.LogsForFailure();
  ASSERT_TRUE(session.StartViewer());
  ASSERT_GE(session.WaitForHostPicture(60'000), LiveSession::kSamePictureDb) << session.LogsForFailure();
  const std::string display = session.viewer_x().display();
  ::setenv("DISPLAY", display.c_str(), 1);

  // The toolbar: Close, View, Utilities, Actions, File Transfer, left to right.
  std::optional<WindowGeometry> frame, bar;
  ASSERT_TRUE(WaitUntil([&] {
    const auto shown = FindWindowByName(display, LiveSession::kDisplayWindow);
    frame = shown ? TopLevelOf(display, shown->id) : std::nullopt;
    if (!frame) return false;
    for (const WindowGeometry& g : WindowsAbove(display, shown->id))
      if (g.y == frame->y + 1 && g.x == frame->x + (frame->width - g.width) / 2 && g.height < 60) bar = g;
    return bar.has_value();
  }, 30'000)) << session.LogsForFailure();
  const auto buttons = ChildWindows(display, bar->id);
  ASSERT_GE(buttons.size(), 5u);
  const WindowGeometry& ft_button = buttons[4];
  ASSERT_TRUE(Xdotool(display, {"mousemove", std::to_string(ft_button.x + ft_button.width / 2),
                                std::to_string(ft_button.y + ft_button.height / 2), "click", "1"}));

  // The program's window: its _NET_WM_PID names a process called KVTFTViewer.exe.
  std::string window, pid;
  ASSERT_TRUE(WaitUntil([&] {
    const auto found = RunCommand({"xdotool", "search", "--name", "^File Transfer - "});
    window = found.out.substr(0, found.out.find('\n'));
    if (window.empty()) return false;
    const auto p = RunCommand({"xprop", "-display", display, "-id", window, "_NET_WM_PID"}).out;
    const auto eq = p.find("= ");
    pid = eq == std::string::npos ? "" : p.substr(eq + 2, p.find_first_of("\n ", eq + 2) - eq - 2);
    return !pid.empty();
  }, 60'000)) << session.LogsForFailure();
  EXPECT_EQ(ReadFileBytes("/proc/" + pid + "/comm"), "KVTFTViewer.exe\n");
  const std::string ft_log = session.viewer_data() + "/KVTFTViewer.log";
  // It lists the host's drive: its remote count text says what the folder holds.
  ASSERT_TRUE(WaitUntil([&] {
    int counts = 0;
    for (const WindowGeometry& g : ChildWindows(display, window)) {
      const std::string name = WindowName(display, g.id);
      if (name.find(" File") != std::string::npos && name.find(" Folder") != std::string::npos) ++counts;
    }
    return counts == 2;
  }, 60'000)) << session.LogsForFailure() << ReadLog(session.viewer_data() + "/KVTFTViewer.log");
  const std::string shot = std::string(SHOTS_DIR) + "/live-file-transfer.png";
  RunCommand({"mkdir", "-p", SHOTS_DIR});
  RunCommand({"ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab", "-i", display, "-frames:v", "1", shot});
  const std::string viewer_log = session.ViewerLog();
  EXPECT_NE(viewer_log.find("FILE_TRANSFER : Launched successfully."), std::string::npos);
  // Its secrets did not travel on its command line.
  const std::string cmdline = ReadFileBytes("/proc/" + pid + "/cmdline");
  EXPECT_NE(cmdline.find("ZVSECRET:FT_HOST_KEY"), std::string::npos);

  // Closing the session: the viewer tells the program, which closes its window and ends.
  ASSERT_TRUE(AskWindowToClose(display, frame->id));
  ASSERT_TRUE(WaitUntil([&] { return ::access(("/proc/" + pid + "/comm").c_str(), F_OK) != 0; }, 60'000))
      << session.LogsForFailure();
  EXPECT_EQ(RunCommand({"xdotool", "search", "--name", "^File Transfer - "}).out, "");
  // The closing viewer ends the program it started and tells it the connection closed; either way the
  // program closes its window in order (its log is written at its orderly end).
  const std::string log = ReadLog(ft_log);
  EXPECT_TRUE(log.find("FT : the session's connection closed") != std::string::npos ||
              log.find("FT : ended by signal 15") != std::string::npos)
      << log;
}

}  // namespace
}  // namespace zvtest
