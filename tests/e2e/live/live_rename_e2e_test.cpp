// The launcher renames the host while a session runs: the stand-in writes the new name to HostDesc.ini
// and sets the rename event, and the session window's title (as xprop reads it) follows, cut to 63
// characters; a second rename is followed as well.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "tests/e2e/live/live_session.h"
#include "tests/support/private_network.h"
#include "tests/support/run_command.h"

namespace zvtest {
namespace {

constexpr char kHostMac[] = "00-00-00-00-00-00";  // the launcher stand-in's host MAC
constexpr char kSuffix[] = " - Zovizuvo\u2122";

class LiveRename : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xdotool", "xwininfo", "xprop"})
      if (!HaveProgram(tool)) GTEST_SKIP() << tool << " is missing";
    RecordProperty("network", EnterPrivateNetwork() ? "private" : "shared");
    session_ = std::make_unique<LiveSession>(800, 500);
    ASSERT_TRUE(session_->displays_ok());
    ASSERT_TRUE(session_->StartService()) << session_->LogsForFailure();
    ASSERT_TRUE(session_->StartViewer());
    // The waiter is started at the first frame; a rename set before it would still be seen (the event
    // stays set), but the test then would not show the waiter acting on a signal.
    ASSERT_TRUE(WaitUntil([&] {
      return session_->ViewerLog().find("WaitingForEventFromSuiteToRenameWindowTitle: Event Name:") != std::string::npos;
    }, 60'000)) << session_->LogsForFailure();
    std::optional<WindowGeometry> display;
    ASSERT_TRUE(WaitUntil([&] { return (display = FindWindowByName(Display(), LiveSession::kDisplayWindow)).has_value(); },
                          30'000)) << session_->LogsForFailure();
    frame_ = TopLevelOf(Display(), display->id);
    ASSERT_TRUE(frame_.has_value());
  }

  std::string Display() const { return session_->viewer_x().display(); }
  std::string Title() const { return RunCommand({"xprop", "-display", Display(), "-id", frame_->id, "_NET_WM_NAME"}).out; }

  void Rename(const std::string& name) {
    ChildProcess launcher({ZV_LAUNCHER, "--signal", "rename", "--data", session_->viewer_data(), "--mac", kHostMac,
                           "--name", name});
    ASSERT_EQ(launcher.Wait(20'000), 0);
  }
  void ExpectTitle(const std::string& want) {
    std::string seen;
    EXPECT_TRUE(WaitUntil([&] { return (seen = Title()).find('"' + want + '"') != std::string::npos; }, 30'000))
        << seen << session_->LogsForFailure();
  }

  std::unique_ptr<LiveSession> session_;
  std::optional<WindowGeometry> frame_;
};

TEST_F(LiveRename, TitleFollowsEachRenameCutTo63Characters) {
  ExpectTitle(std::string(LiveSession::kHostDesc) + kSuffix);

  // 70 characters, two of them outside ASCII: the title keeps the first 63.
  std::string seventy = "B\u00fcro \u00e9tage ";
  while (seventy.size() < 72) seventy += 'x';  // 13 bytes hold the first 11 characters, so 72 bytes hold 70
  const std::string first63 = seventy.substr(0, 65);  // 63 characters
  Rename(seventy);
  ExpectTitle(first63 + kSuffix);

  Rename("Front desk");
  ExpectTitle(std::string("Front desk") + kSuffix);
}

}  // namespace
}  // namespace zvtest
