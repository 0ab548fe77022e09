// View-only mode in a whole session: chosen from the toolbar's View menu with the real pointer, it
// keeps clicks and keys from reaching the host's desktop (its events file gains nothing); leaving it
// asks in the real dialog, and Yes lets input through again.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/ini.h"
#include "platform/ui/window_geometry.h"
#include "tests/e2e/live/live_session.h"
#include "tests/support/private_network.h"
#include "tests/support/run_command.h"

namespace zvtest {
namespace {

constexpr char kHostSection[] = "00-00-00-00-00-00";  // the launcher stand-in's host MAC
constexpr char kDialogTitle[] = "Disable View Only Mode";

class LiveViewOnly : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xdotool", "xwininfo", "xwd", "ffmpeg"})
      if (!HaveProgram(tool)) GTEST_SKIP() << tool << " is missing";
    RecordProperty("network", EnterPrivateNetwork() ? "private" : "shared");
    session_ = std::make_unique<LiveSession>(1024, 640);
    ASSERT_TRUE(session_->displays_ok());
    ASSERT_TRUE(session_->StartService()) << session_->LogsForFailure();
    events_ = session_->host_folder() + "/events.txt";
    desktop_ = std::make_unique<ChildProcess>(std::vector<std::string>{
        ZV_DEMO_DESKTOP, "--display", session_->host_x().display(), "--scene", "static", "--events", events_});
    ASSERT_TRUE(WaitForFileText(events_, "ready ", 10'000));
    ASSERT_TRUE(session_->StartViewer());
    ASSERT_GE(session_->WaitForHostPicture(60'000), LiveSession::kSamePictureDb) << session_->LogsForFailure();
    window_ = session_->WaitForPlacedDisplayWindow(30'000);
    ASSERT_TRUE(window_.has_value()) << session_->LogsForFailure();
  }

  std::string Display() const { return session_->viewer_x().display(); }
  std::string Settings() const { return session_->viewer_data() + "/ZAVSettings.ini"; }
  std::string Stored() { return base::ReadIniString(Settings(), kHostSection, "ViewOnly", "", 8); }
  size_t EventCount() {
    std::istringstream in(ReadFileBytes(events_));
    size_t n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
  }
  std::vector<std::string> EventsAfter(size_t seen) {
    std::istringstream in(ReadFileBytes(events_));
    std::vector<std::string> out;
    size_t n = 0;
    for (std::string line; std::getline(in, line); ++n)
      if (n >= seen) out.push_back(line);
    return out;
  }
  bool Click(int x, int y) {
    return Xdotool(Display(), {"mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1"});
  }
  // View (the second of the bar's 35-unit buttons of 313 units), then View Only in its menu: Best Fit,
  // Original, a separator, Show Remote Cursor, a separator, View Only; items 24 pixels high under a
  // 1-pixel border and 2 pixels of padding.
  void ChooseViewOnly() {
    std::optional<WindowGeometry> bar;
    ASSERT_TRUE(WaitUntil([&] { return (bar = SessionToolBar(Display())).has_value(); }, 30'000)) << session_->LogsForFailure();
    const size_t log_before = session_->ViewerLog().size();
    ASSERT_TRUE(Click(bar->x + bar->width * 52 / 313, bar->y + bar->height / 2));
    std::optional<WindowGeometry> menu;
    ASSERT_TRUE(WaitUntil([&] {
      for (const WindowGeometry& g : WindowsAbove(Display(), window_->id))
        if (g.y >= bar->y + bar->height - 2 && g.height > 100) menu = g;
      return menu.has_value();
    }, 20'000)) << "the View menu did not open" << session_->LogsForFailure();
    ASSERT_TRUE(Click(menu->x + menu->width / 2, menu->y + 1 + 2 + 24 + 24 + 9 + 24 + 9 + 12));
    ASSERT_TRUE(WaitUntil([&] {
      return session_->ViewerLog().find("ToolBar : View Only clicked", log_before) != std::string::npos;
    }, 20'000)) << session_->LogsForFailure();
  }
  // The host's pointer target: the middle of the display window.
  void ClickAndTypeInTheSession() {
    ASSERT_TRUE(Click(window_->x + window_->width / 2, window_->y + window_->height / 2));
    ASSERT_TRUE(Xdotool(Display(), {"type", "--delay", "60", "vo"}));
  }

  std::unique_ptr<LiveSession> session_;
  std::unique_ptr<ChildProcess> desktop_;
  std::string events_;
  std::optional<WindowGeometry> window_;
};

TEST_F(LiveViewOnly, InputStopsAtTheViewerAndReturnsAfterYes) {
  ASSERT_NO_FATAL_FAILURE(ChooseViewOnly());
  ASSERT_TRUE(WaitUntil([&] { return Stored() == "1"; }, 20'000)) << session_->LogsForFailure();
  const size_t seen = EventCount();
  ASSERT_NO_FATAL_FAILURE(ClickAndTypeInTheSession());

  // Leaving asks; Yes in the dialog ends view-only.
  ASSERT_NO_FATAL_FAILURE(ChooseViewOnly());
  std::optional<WindowGeometry> dialog;
  ASSERT_TRUE(WaitUntil([&] { return (dialog = FindWindowByName(Display(), kDialogTitle)).has_value(); }, 20'000))
      << "no confirmation dialog" << session_->LogsForFailure();
  EXPECT_EQ(Stored(), "1");
  const ui::RECT client = ui::ClientFromWindowRect(
      ui::RECT{dialog->x, dialog->y, dialog->x + dialog->width, dialog->y + dialog->height}, 0x90C800C0, 0, false);
  // Yes spans 70..120 of the 250-unit width and 50..64 of the 75-unit height.
  ASSERT_TRUE(Click(client.left + (client.right - client.left) * 95 / 250,
                    client.top + (client.bottom - client.top) * 57 / 75));
  ASSERT_TRUE(WaitUntil([&] { return Stored() == "0"; }, 20'000)) << session_->LogsForFailure();
  EXPECT_TRUE(WaitUntil([&] { return !FindWindowByName(Display(), kDialogTitle).has_value(); }, 20'000));

  // Input flows again. Events reach the host in the order they were sent, so anything the view-only
  // input had let through would stand before this click.
  ASSERT_NO_FATAL_FAILURE(ClickAndTypeInTheSession());
  std::vector<std::string> fresh;
  ASSERT_TRUE(WaitUntil([&] {
    fresh = EventsAfter(seen);
    int keys = 0;
    for (const auto& l : fresh) keys += l.rfind("key ", 0) == 0;
    return keys >= 2;
  }, 20'000)) << ::testing::PrintToString(EventsAfter(seen)) << session_->LogsForFailure();
  std::vector<std::string> input;
  for (const auto& l : fresh)
    if (l.rfind("click ", 0) == 0 || l.rfind("key ", 0) == 0) input.push_back(l);
  ASSERT_EQ(input.size(), 3u) << ::testing::PrintToString(fresh);
  EXPECT_EQ(input[0].rfind("click ", 0), 0u);
  EXPECT_EQ(input[1], "key v");
  EXPECT_EQ(input[2], "key o");
}

}  // namespace
}  // namespace zvtest
