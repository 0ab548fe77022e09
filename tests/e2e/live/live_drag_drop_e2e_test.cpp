// Files dragged from the viewer's desktop onto the session display, by an XDND source of the test's
// own: the host hears the drag enter and leave (its drag events and log), sees a left-button drag of
// its pointer let go where the files are dropped, and each drop starts the drag-drop helper with the
// session's route, the dropped paths and the next drag index.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/base64.h"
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

// The argument vectors the helper stand-in recorded in `folder`, oldest first by process id.
std::vector<std::vector<std::string>> HelperStarts(const std::string& folder, const std::string& name) {
  std::vector<std::pair<long, std::vector<std::string>>> found;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string file = e->d_name;
      const std::string prefix = name + ".";
      if (file.rfind(prefix, 0) != 0 || file.size() < 5 || file.substr(file.size() - 5) != ".args") continue;
      const std::string bytes = ReadFileBytes(folder + "/" + file);
      std::vector<std::string> words;
      size_t start = 0;
      for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\0') continue;
        words.push_back(bytes.substr(start, i - start));
        start = i + 1;
      }
      found.emplace_back(std::stol(file.substr(prefix.size())), words);
    }
    closedir(d);
  }
  std::sort(found.begin(), found.end());
  std::vector<std::vector<std::string>> out;
  for (auto& f : found) out.push_back(std::move(f.second));
  return out;
}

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
    display_ = FindWindowByName(session_->viewer_x().display(), LiveSession::kDisplayWindow);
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
    EXPECT_EQ(base::Base64Decode(words[4]), "1");  // the LAN route
    EXPECT_EQ(base::Base64Decode(words[14]), paths);
    EXPECT_EQ(base::Base64Decode(words[15]), std::to_string(drop));
  }
  EXPECT_EQ(source.data_requests(), 3);
}

}  // namespace
}  // namespace zvtest
