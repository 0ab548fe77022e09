// Files dragged from the viewer's desktop onto the session display, by an XDND source of the test's
// own: the host hears the drag enter and leave (its drag events and log), sees a left-button drag of
// its pointer let go where the files are dropped, and each drop starts the drag-drop helper with the
// session's route, the dropped paths and the next drag index. And the other way: a drag the host's
// user began goes on out of the display and leaves the viewer's marker in the folder it is dropped on.
#include <dirent.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/base64.h"
#include "base/ini.h"
#include "base/text.h"
#include "platform/ipc/ipc.h"
#include "tests/e2e/live/live_session.h"
#include "tests/support/child_process.h"
#include "tests/support/private_network.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xdnd_test_peer.h"

// Last: the X headers define macros that clash with GoogleTest's names.
#include <X11/Xlib.h>

namespace zvtest {
namespace {

class LiveDragDrop : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xwd", "xwininfo", "xdotool", "ffmpeg", "xsetroot"})
      if (!HaveProgram(tool)) GTEST_SKIP() << tool << " is missing";
    RecordProperty("network", EnterPrivateNetwork() ? "private" : "shared");
    session_ = std::make_unique<LiveSession>(1024, 640);
    ASSERT_TRUE(session_->displays_ok());
    bin_ = session_->viewer_data() + "/../bin";
    ASSERT_EQ(RunCommand({"cp", std::string(HELPERS_DIR) + "/ZAVUtilityViewer.exe", bin_ + "/ZAVUtilityViewer.exe"}).exit_code, 0);
    ASSERT_TRUE(session_->StartService()) << session_->LogsForFailure();
    ASSERT_TRUE(session_->StartViewer());
    ASSERT_GE(session_->WaitForHostPicture(60'000), LiveSession::kSamePictureDb) << session_->LogsForFailure();
    display_ = session_->WaitForPlacedDisplayWindow(30'000);
    ASSERT_TRUE(display_);
    host_ = XOpenDisplay(session_->host_x().display().c_str());
    ASSERT_TRUE(host_);
  }
  void TearDown() override {
    if (host_) XCloseDisplay(host_);
  }
  // The host's pointer: where it is and whether its left button is down.
  bool HostButtonDown(int* x = nullptr, int* y = nullptr) {
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(host_, DefaultRootWindow(host_), &root, &child, &rx, &ry, &wx, &wy, &mask);
    if (x) *x = rx;
    if (y) *y = ry;
    return (mask & Button1Mask) != 0;
  }
  bool HostEventSet(const std::string& name) {
    auto event = platform::ipc::GetIpc().OpenEvent(name);
    return event && event->Wait(0) == platform::ipc::WaitResult::kSignaled;
  }

  std::unique_ptr<LiveSession> session_;
  std::optional<WindowGeometry> display_;
  std::string bin_;
  Display* host_ = nullptr;
  TempDir files_;
};

TEST_F(LiveDragDrop, TwoFilesDraggedOverLeavingAndDroppedTwice) {
  files_.Write("one.txt", "1");
  files_.Write("two words.txt", "2");
  const std::string paths = files_.File("one.txt") + "|" + files_.File("two words.txt");
  XdndTestSource source(session_->viewer_x().display(),
                        "file://" + files_.File("one.txt") + "\r\nfile://" + files_.File("two%20words.txt") + "\r\n");
  ASSERT_TRUE(source.ok());
  // Clear of the window the helper stand-in opens at the top left.
  const int cx = display_->x + display_->width * 3 / 4, cy = display_->y + display_->height * 3 / 4;

  // Entering: 192, which the host turns into its drag-enter event.
  EXPECT_EQ(source.MoveTo(cx, cy), std::optional<bool>(true));
  EXPECT_TRUE(WaitUntil([&] { return HostEventSet("Global\\V2HYTADragEnterEvent"); })) << session_->LogsForFailure();
  // Moving over it: the host's pointer drags with the left button.
  EXPECT_EQ(source.MoveTo(cx + 40, cy + 20), std::optional<bool>(true));
  EXPECT_TRUE(WaitUntil([&] { return HostButtonDown(); })) << session_->LogsForFailure();
  // Leaving: 193.
  EXPECT_EQ(source.MoveTo(display_->x + display_->width + 50, display_->y + display_->height + 50), std::nullopt);
  EXPECT_TRUE(WaitUntil([&] {
    return session_->HostLog().find("193 msgtype got  drag leave on host side") != std::string::npos;
  })) << session_->LogsForFailure();

  for (int drop = 1; drop <= 2; ++drop) {
    SCOPED_TRACE(drop);
    EXPECT_EQ(source.MoveTo(cx, cy), std::optional<bool>(true));
    EXPECT_EQ(source.MoveTo(cx + 10 * drop, cy + 10), std::optional<bool>(true));
    EXPECT_TRUE(WaitUntil([&] { return HostButtonDown(); })) << session_->LogsForFailure();
    EXPECT_EQ(source.Drop(), std::optional<bool>(true));
    // The button goes up on the host where the files were dropped, and the helper starts.
    EXPECT_TRUE(WaitUntil([&] { return !HostButtonDown(); })) << session_->LogsForFailure();
    std::vector<std::vector<std::string>> starts;
    ASSERT_TRUE(WaitUntil([&] { return (starts = HelperStarts(bin_, "ZAVUtilityViewer.exe")).size() == size_t(drop); }))
        << session_->LogsForFailure();
    const std::vector<std::string>& words = starts.back();
    ASSERT_EQ(words.size(), 17u);  // the program and its sixteen words
    // The LAN route's record keeps no host text, only its chat port: the helper is told "0" and 5970.
    EXPECT_EQ(base::Base64Decode(words[1]), "0");
    EXPECT_EQ(base::Base64Decode(words[2]), "5970");
    EXPECT_EQ(base::Base64Decode(words[3]), "3");  // the drop operation for a Windows host
    EXPECT_EQ(base::Base64Decode(words[4]), "1");  // the LAN route
    EXPECT_EQ(base::Base64Decode(words[14]), paths);
    EXPECT_EQ(base::Base64Decode(words[15]), std::to_string(drop));
    EXPECT_EQ(words[16], "1");  // the host's OS code, plain
    EXPECT_EQ(base::WideToUtf8(base::ReadIniStringWide(session_->viewer_data() + "/HostDesc.ini", "DragAndDrop",
                                                       "DragPath", u"", 4096)),
              paths);
  }
  EXPECT_EQ(source.data_requests(), 3);
}

}  // namespace
}  // namespace zvtest

namespace zvtest {
namespace {

// Stands in for the host's drag hook: the paths of the drag its user began, kept where the host
// program reads them, and the named event that tells the host (the Rodiru edition's name).
constexpr char kHostDragEvent[] = "Global\\DarezodoveAttendedDragReceived";
constexpr char kMarker[] = "H2Vkvtdnd0987654321";

TEST_F(LiveDragDrop, AHostDragCarriedOutOfTheDisplayLeavesTheMarkerInTheFolder) {
  const std::string& vx = session_->viewer_x().display();
  Display* viewer = XOpenDisplay(vx.c_str());
  ASSERT_TRUE(viewer);
  struct Closer {
    Display* d;
    ~Closer() { XCloseDisplay(d); }
  } closer{viewer};
  const Atom selection = XInternAtom(viewer, "XdndSelection", False);
  // The drop place lies over the lower right of the display; the drag starts at its upper left.
  const std::string folder = files_.File("drop");
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  const int px = display_->x + display_->width - 220, py = display_->y + display_->height - 220;
  XdsTestTarget place(vx, px, py, 200, 200, folder);
  ASSERT_TRUE(place.ok());
  const int sx = display_->x + display_->width / 4, sy = display_->y + display_->height / 4;
  auto viewer_log_count = [&](const std::string& line) {
    const std::string log = session_->ViewerLog();
    size_t n = 0;
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
    return n;
  };

  // The user presses in the display and drags on the host's desktop.
  ASSERT_TRUE(Xdotool(vx, {"mousemove", std::to_string(sx), std::to_string(sy)}));
  ASSERT_TRUE(Xdotool(vx, {"mousedown", "1"}));
  ASSERT_TRUE(Xdotool(vx, {"mousemove", std::to_string(sx + 10), std::to_string(sy + 5)}));
  ASSERT_TRUE(WaitUntil([&] { return HostButtonDown(); })) << session_->LogsForFailure();

  // The host's hook sees the drag begin; the host's drag listener created the event it sets.
  const std::u16string host_paths = u"/srv/shared/r\u00e9sum\u00e9.txt|/srv/shared/b.png";
  ASSERT_TRUE(base::WriteIniStringWide(session_->host_folder() + "/HostDesc.ini", "DragAndDrop", "DragPath", host_paths));
  std::unique_ptr<platform::ipc::NamedEvent> drag_event;
  ASSERT_TRUE(WaitUntil([&] { return (drag_event = platform::ipc::GetIpc().OpenEvent(kHostDragEvent)) != nullptr; }))
      << session_->LogsForFailure();
  drag_event->Set();
  // The viewer hears of it with the host's paths (by the service, which reads them for this route).
  const std::string settings = session_->viewer_data() + "/ZAVSettings.ini";
  std::string told;
  EXPECT_TRUE(WaitUntil([&] {
    told = base::ReadIniString(settings, "General Settings", "H2VDraggedFilepaths", "", 4096);
    return told == base::WideToUtf8(host_paths);
  })) << "the viewer has \"" << told << "\"" << session_->LogsForFailure();

  // The next move in the display carries the drag out of it: the viewer owns the drag's selection.
  ASSERT_TRUE(Xdotool(vx, {"mousemove", std::to_string(sx + 20), std::to_string(sy + 10)}));
  const Window none = None;
  ASSERT_TRUE(WaitUntil([&] { return XGetSelectionOwner(viewer, selection) != none; })) << session_->LogsForFailure();
  ASSERT_TRUE(Xdotool(vx, {"mousemove", std::to_string(px + 100), std::to_string(py + 100)}));
  ASSERT_TRUE(WaitUntil([&] { return place.enters() > 0; })) << session_->LogsForFailure();
  ASSERT_TRUE(Xdotool(vx, {"mouseup", "1"}));

  // Dropped: the marker is in the folder, empty, and the host is told the drag ended outside.
  ASSERT_TRUE(WaitUntil([&] { return place.drops() == 1 && !place.answer().empty(); })) << session_->LogsForFailure();
  EXPECT_EQ(place.offered_name(), kMarker);
  EXPECT_EQ(place.answer(), "S");
  struct stat st {};
  ASSERT_EQ(lstat((folder + "/" + kMarker).c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_size, 0);
  EXPECT_TRUE(WaitUntil([&] {
    return session_->HostLog().find("202 msgtype  drag and drop cancel on host side") != std::string::npos;
  })) << session_->LogsForFailure();
  EXPECT_TRUE(WaitUntil([&] { return XGetSelectionOwner(viewer, selection) == none; }));
  EXPECT_EQ(viewer_log_count("entering in to before DoDragDrop CLIENTCONECTION"), 1u);

  // The host's drag is spent: the next press and move in the display stay a plain drag on the host,
  // whose button goes up with the viewer's.
  ASSERT_TRUE(Xdotool(vx, {"mousemove", std::to_string(sx), std::to_string(sy)}));
  ASSERT_TRUE(Xdotool(vx, {"mousedown", "1"}));
  ASSERT_TRUE(Xdotool(vx, {"mousemove", std::to_string(sx + 30), std::to_string(sy + 30)}));
  ASSERT_TRUE(Xdotool(vx, {"mousemove", std::to_string(sx + 60), std::to_string(sy + 40)}));
  ASSERT_TRUE(Xdotool(vx, {"mouseup", "1"}));
  EXPECT_TRUE(WaitUntil([&] { return !HostButtonDown(); })) << session_->LogsForFailure();
  EXPECT_EQ(viewer_log_count("entering in to before DoDragDrop CLIENTCONECTION"), 1u);
  EXPECT_EQ(place.drops(), 1);
}

}  // namespace
}  // namespace zvtest
