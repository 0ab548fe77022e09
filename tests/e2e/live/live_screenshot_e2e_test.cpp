// Screenshots in a whole session: the launcher asks the viewer for one (its print-screen event with
// type "3"); the viewer saves the host's picture as it decoded it, as a PNG at the launcher's path.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/ini.h"
#include "platform/ipc/ipc.h"
#include "platform/ui/window_geometry.h"
#include "tests/e2e/live/live_session.h"
#include "tests/support/private_network.h"
#include "tests/support/run_command.h"

namespace zvtest {
namespace {

// The launcher stand-in's host MAC names the viewer's section for this host and its events.
constexpr char kHostSection[] = "00-00-00-00-00-00";

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    ::closedir(d);
  }
  return names;
}

TEST(LiveScreenshot, TheLaunchersRequestSavesTheHostsPictureAsPng) {
  for (const char* tool : {"Xvfb", "xdotool", "xwininfo", "ffmpeg", "pngcheck"})
    if (!HaveProgram(tool)) GTEST_SKIP() << tool << " is missing";
  RecordProperty("network", EnterPrivateNetwork() ? "private" : "shared");
  LiveSession session(1024, 640);
  ASSERT_TRUE(session.displays_ok());
  const std::string folder = session.viewer_data() + "/shots";
  ASSERT_EQ(RunCommand({"mkdir", "-p", folder}).exit_code, 0);
  const std::string settings = session.viewer_data() + "/ZAVSettings.ini";
  base::WriteIniString(settings, kHostSection, "PrintScreenType", "3");
  // The launcher gives the file's full path, its name included.
  base::WriteIniString(settings, kHostSection, "PrintScreenFilePath", folder + "/launcher shot.png");

  ASSERT_TRUE(session.StartService()) << session.LogsForFailure();
  ASSERT_TRUE(session.StartViewer());
  ASSERT_GE(session.WaitForHostPicture(60'000), LiveSession::kSamePictureDb) << session.LogsForFailure();

  // The viewer makes the event once its first picture is shown; the launcher sets it.
  const std::string name = std::string("Global\\") + kHostSection + "_PrintScreen";
  std::unique_ptr<platform::ipc::NamedEvent> event;
  ASSERT_TRUE(WaitUntil([&] { return (event = platform::ipc::GetIpc().OpenEvent(name)) != nullptr; }, 30'000))
      << session.LogsForFailure();
  ASSERT_TRUE(event->Set());
  std::vector<std::string> files;
  ASSERT_TRUE(WaitUntil([&] { return !(files = FilesIn(folder)).empty(); }, 30'000)) << session.LogsForFailure();
  // Written under a temporary name and renamed: the one file is the finished screenshot.
  ASSERT_TRUE(WaitUntil([&] {
    files = FilesIn(folder);
    return files.size() == 1 && files[0] == "launcher shot.png";
  }, 10'000)) << (files.empty() ? "" : files[0]);
  const std::string png = folder + "/" + files[0];

  const auto check = RunCommand({"pngcheck", png});
  EXPECT_EQ(check.exit_code, 0) << check.out;
  const auto raw = RunCommand({"ffmpeg", "-hide_banner", "-loglevel", "error", "-i", png, "-frames:v", "1", "-pix_fmt",
                               "bgr24", "-f", "rawvideo", "-"});
  ASSERT_EQ(raw.exit_code, 0);
  const int w = LiveSession::kHostWidth, h = LiveSession::kHostHeight;
  ASSERT_EQ(raw.out.size(), static_cast<size_t>(w) * h * 3) << "the screenshot is the host's picture at its own size";
  const Picture shot{w, h, std::vector<uint8_t>(raw.out.begin(), raw.out.end())};
  // The screenshot is the decoded picture, not what a road drew: no colour adjustment on either side.
  const double db = Psnr(shot, session.HostScreenAt(w, h));
  RecordProperty("screenshot_psnr_db", std::to_string(db));
  // The decoded picture at its own size, with no scaling between: 38.6 dB on the still desktop.
  EXPECT_GE(db, 35.0);
  EXPECT_NE(session.ViewerLog().find("PRINTSCREEN : Received event from suite : type = 3"), std::string::npos);
  // Logged after the file is renamed into place, so possibly after the test found it.
  EXPECT_TRUE(WaitUntil([&] { return session.ViewerLog().find("PRINTSCREEN : Saved image successfully.") != std::string::npos; },
                        30'000))
      << session.LogsForFailure();
}

// Grabs the display window until two grabs in a row are alike outside what lies over it.
bool StillWindow(LiveSession& session, WindowGeometry* shown, Picture* window, std::vector<WindowGeometry>* holes) {
  const std::string display = session.viewer_x().display();
  const std::string grab = session.viewer_data() + "/window.xwd";
  Picture before;
  *window = Picture{};
  return WaitUntil([&] {
    before = *window;
    const auto found = FindWindowByName(display, LiveSession::kDisplayWindow);
    if (!found) return false;
    *shown = *found;
    *window = GrabWindow(display, shown->id, grab);
    holes->clear();
    for (WindowGeometry g : WindowsAbove(display, shown->id)) {
      g.x -= shown->x;
      g.y -= shown->y;
      holes->push_back(g);
    }
    return window->width > 0 && window->width < LiveSession::kHostWidth && window->height < LiveSession::kHostHeight &&
           PsnrOutside(*window, before, *holes) >= 50;
  }, 30'000);
}

// Switches the viewer to the original-size view (View, the bar's second button > Original, its second
// item) and waits until the menu has gone and the window's picture holds still: two grabs in a row
// alike. `holes` are the windows lying over the display window (the toolbar), in its coordinates.
void OpenOriginalView(LiveSession& session, WindowGeometry* shown, Picture* window, std::vector<WindowGeometry>* holes) {
  const std::string display = session.viewer_x().display();
  std::optional<WindowGeometry> bar;
  ASSERT_TRUE(WaitUntil([&] { return (bar = SessionToolBar(display)).has_value(); }, 30'000)) << session.LogsForFailure();
  const auto buttons = ChildWindows(display, bar->id);
  ASSERT_GE(buttons.size(), 2u);
  ASSERT_TRUE(Xdotool(display, {"mousemove", std::to_string(buttons[1].x + buttons[1].width / 2),
                                std::to_string(buttons[1].y + buttons[1].height / 2), "click", "1"}));
  ASSERT_TRUE(WaitUntil([&] { return session.ViewerLog().find("ToolBar : View button clicked") != std::string::npos; },
                        20'000));
  const std::string original = "Changed window state to Original Fit";
  ASSERT_TRUE(WaitUntil([&] {
    Xdotool(display, {"key", "--delay", "150", "Down", "Down", "Return"});
    return WaitUntil([&] { return session.ViewerLog().find(original) != std::string::npos; }, 3'000);
  }, 30'000)) << session.LogsForFailure();
  ASSERT_TRUE(StillWindow(session, shown, window, holes)) << session.LogsForFailure();
}

// Has the viewer save its screenshot (the host's picture as decoded) at a new path in `folder`, given
// as the launcher gives it; that path, empty when none came.
std::string TakeScreenshot(LiveSession& session, const std::string& folder) {
  const std::string name = std::string("Global\\") + kHostSection + "_PrintScreen";
  std::unique_ptr<platform::ipc::NamedEvent> event;
  EXPECT_TRUE(WaitUntil([&] { return (event = platform::ipc::GetIpc().OpenEvent(name)) != nullptr; }, 30'000))
      << session.LogsForFailure();
  if (!event) return {};
  // The picture is written under another name and then takes its own: wait for that name.
  const std::string fresh = "shot-" + std::to_string(FilesIn(folder).size() + 1) + ".png";
  base::WriteIniString(session.viewer_data() + "/ZAVSettings.ini", kHostSection, "PrintScreenFilePath",
                       folder + "/" + fresh);
  EXPECT_TRUE(event->Set());
  bool saved = false;
  EXPECT_TRUE(WaitUntil([&] {
    const std::vector<std::string> files = FilesIn(folder);
    return saved = std::find(files.begin(), files.end(), fresh) != files.end();
  }, 30'000)) << session.LogsForFailure();
  if (!saved) return {};
  const std::string png = folder + "/" + fresh;
  const auto check = RunCommand({"pngcheck", png});
  EXPECT_EQ(check.exit_code, 0) << check.out;
  return png;
}

// The PSNR in dB of the window, which carries both scroll bars, against the screenshot `png` shown
// from (`x`, `y`) at its own size, one to one.
double WindowAgainstScreenshot(const std::string& png, const Picture& window, std::vector<WindowGeometry> holes, int x,
                               int y) {
  if (png.empty()) return 0;
  const int w = window.width, h = window.height;
  const int cw = w - ui::kScrollBarSize, ch = h - ui::kScrollBarSize;
  holes.push_back({"", cw, 0, ui::kScrollBarSize, h});
  holes.push_back({"", 0, ch, w, ui::kScrollBarSize});
  const auto raw = RunCommand({"ffmpeg", "-hide_banner", "-loglevel", "error", "-i", png, "-frames:v", "1", "-vf",
                               "crop=" + std::to_string(cw) + ":" + std::to_string(ch) + ":" + std::to_string(x) + ":" +
                                   std::to_string(y) + ",pad=" + std::to_string(w) + ":" + std::to_string(h) + ":0:0",
                               "-pix_fmt", "bgr24", "-f", "rawvideo", "-"});
  EXPECT_EQ(raw.exit_code, 0);
  const Picture part{w, h, std::vector<uint8_t>(raw.out.begin(), raw.out.end())};
  return PsnrOutside(part, window, holes);
}

// In the original-size view the window shows the picture from its top-left corner at its own size:
// that corner of the screenshot matches an xwd grab of the window (outside the toolbar).
TEST(LiveScreenshot, InTheOriginalSizeViewItMatchesAGrabOfTheViewersWindow) {
  for (const char* tool : {"Xvfb", "xdotool", "xwininfo", "xwd", "ffmpeg", "pngcheck"})
    if (!HaveProgram(tool)) GTEST_SKIP() << tool << " is missing";
  RecordProperty("network", EnterPrivateNetwork() ? "private" : "shared");
  LiveSession session(1024, 640);
  ASSERT_TRUE(session.displays_ok());
  const std::string folder = session.viewer_data() + "/shots";
  ASSERT_EQ(RunCommand({"mkdir", "-p", folder}).exit_code, 0);
  const std::string settings = session.viewer_data() + "/ZAVSettings.ini";
  base::WriteIniString(settings, kHostSection, "PrintScreenType", "3");
  ASSERT_TRUE(session.StartService()) << session.LogsForFailure();
  ASSERT_TRUE(session.StartViewer());
  ASSERT_GE(session.WaitForHostPicture(60'000), LiveSession::kSamePictureDb) << session.LogsForFailure();
  WindowGeometry shown;
  Picture window;
  std::vector<WindowGeometry> holes;
  OpenOriginalView(session, &shown, &window, &holes);
  if (HasFatalFailure()) return;
  const double db = WindowAgainstScreenshot(TakeScreenshot(session, folder), window, holes, 0, 0);
  RecordProperty("window_psnr_db", std::to_string(db));
  EXPECT_GE(db, 35.0) << window.width << "x" << window.height;
}

// The drawn scroll bars of the original-size view scroll the picture: two clicks on the right arrow
// (2 pixels each) and one in the track right of the thumb (a quarter page) move it sideways, and the
// vertical thumb dragged past the track's end shows the picture's bottom; the window then shows the
// picture from that offset.
TEST(LiveScreenshot, TheScrollBarsScrollTheOriginalSizeView) {
  for (const char* tool : {"Xvfb", "xdotool", "xwininfo", "xwd", "ffmpeg", "pngcheck"})
    if (!HaveProgram(tool)) GTEST_SKIP() << tool << " is missing";
  RecordProperty("network", EnterPrivateNetwork() ? "private" : "shared");
  LiveSession session(1024, 640);
  ASSERT_TRUE(session.displays_ok());
  const std::string folder = session.viewer_data() + "/shots";
  ASSERT_EQ(RunCommand({"mkdir", "-p", folder}).exit_code, 0);
  const std::string settings = session.viewer_data() + "/ZAVSettings.ini";
  base::WriteIniString(settings, kHostSection, "PrintScreenType", "3");
  ASSERT_TRUE(session.StartService()) << session.LogsForFailure();
  ASSERT_TRUE(session.StartViewer());
  ASSERT_GE(session.WaitForHostPicture(60'000), LiveSession::kSamePictureDb) << session.LogsForFailure();
  WindowGeometry shown;
  Picture window;
  std::vector<WindowGeometry> holes;
  OpenOriginalView(session, &shown, &window, &holes);
  if (HasFatalFailure()) return;

  const std::string display = session.viewer_x().display();
  const int cw = window.width - ui::kScrollBarSize, ch = window.height - ui::kScrollBarSize;
  const auto at = [&](int x, int y) { return std::vector<std::string>{std::to_string(shown.x + x), std::to_string(shown.y + y)}; };
  const auto move_click = [&](int x, int y) {
    std::vector<std::string> args{"mousemove"};
    for (const std::string& v : at(x, y)) args.push_back(v);
    args.insert(args.end(), {"click", "1"});
    ASSERT_TRUE(Xdotool(display, args));
  };
  const int bar_middle = ui::kScrollBarSize / 2;
  // The right arrow twice, then the track just left of that arrow.
  move_click(cw - bar_middle, ch + bar_middle);
  move_click(cw - bar_middle, ch + bar_middle);
  move_click(cw - ui::kScrollBarSize - 4, ch + bar_middle);
  // The vertical thumb, at the top of its track, dragged well below the window.
  std::vector<std::string> drag{"mousemove"};
  for (const std::string& v : at(cw + bar_middle, ui::kScrollBarSize + 6)) drag.push_back(v);
  drag.insert(drag.end(), {"mousedown", "1", "mousemove_relative", "0", "150", "mousemove"});
  for (const std::string& v : at(cw + bar_middle, window.height + 80)) drag.push_back(v);
  drag.insert(drag.end(), {"mouseup", "1"});
  ASSERT_TRUE(Xdotool(display, drag));
  const int x = 2 + 2 + cw / 4, y = LiveSession::kHostHeight - ch;
  // The screenshot is the host's picture whatever the view shows.
  const std::string png = TakeScreenshot(session, folder);
  ASSERT_FALSE(png.empty());
  // The picture moves up and left: wait for the window to hold still at its new place. Holding still
  // after the clicks is not enough: a slow viewer may take the drag a while after it showed them.
  double db = 0;
  WaitUntil([&] {
    return StillWindow(session, &shown, &window, &holes) && (db = WindowAgainstScreenshot(png, window, holes, x, y)) >= 35;
  }, 60'000);
  RecordProperty("scrolled_psnr_db", std::to_string(db));
  EXPECT_GE(db, 35.0) << "at " << x << "," << y;
  // Not the corner any more.
  EXPECT_LT(WindowAgainstScreenshot(png, window, holes, 0, 0), 30.0);
}

}  // namespace
}  // namespace zvtest
