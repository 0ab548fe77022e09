// The LAN handshake against a host played on a socket pair: version, key, screen description.
#include "viewer/connection/lan_handshake.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "base/ini.h"
#include "common/protocol/lan_handshake_rules.h"
#include "tests/unit/host/input/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/viewer/connection/display_text_parser.h"
#include "tests/unit/viewer/connection/socket_pair.h"

namespace {

using protocol::HostOs;

// The decoder's set-up and the fixed pause after the screen description overlap: each hook waits for
// the other to have begun, which only happens when they run at the same time. Run one after the
// other, the set-up's wait runs out first.
TEST(LanHandshake, TheDecodersAreSetUpDuringThePauseAfterTheScreenDescription) {
  zvtest::TempDir dir;
  zvtest::SocketPair pair;
  pair.Write("RFB 007.038\n");
  pair.WriteBE(protocol::kAuthScheme);
  pair.WriteBE(0);  // the key is accepted at the first attempt
  pair.WriteText("DESKTOP-1");
  pair.WriteText("1||1366||768||1366*768*32*1");

  std::mutex mu;
  std::condition_variable cv;
  bool pausing = false, decoders_ready = false, set_up_in_pause = false;
  int32_t width = 0, height = 0;
  constexpr auto kLimit = std::chrono::seconds(10);

  viewer::HandshakeContext ctx;
  ctx.auth.data = pair.ours.get();
  ctx.auth.set_recv_timeout = [](int64_t) {};
  ctx.auth.settings_path = dir.path() + "/ZAVSettings.ini";
  ctx.auth.host_mac_section = "00-11";
  ctx.auth.host_desc_section = ctx.auth.host_desc = "Office PC";
  ctx.auth.host = {HostOs::kWindows, 7800, 10, 0, 0};
  ctx.host_version_number = 7800;
  ctx.screen_hooks.parse_display = zvtest::ParseDisplayText;
  ctx.screen_hooks.sleep = [](int64_t) {};
  ctx.auth.sleep = [&](int64_t ms) {
    if (ms != 100) return;
    std::unique_lock lock(mu);
    pausing = true;
    cv.notify_all();
    cv.wait_for(lock, kLimit, [&] { return decoders_ready; });
  };
  ctx.initialize_decoders = [&](int32_t w, int32_t h) {
    std::unique_lock lock(mu);
    set_up_in_pause = cv.wait_for(lock, kLimit, [&] { return pausing; });
    width = w;
    height = h;
    decoders_ready = true;
    cv.notify_all();
  };

  viewer::HostKeyState key;
  key.key = "4242";
  const viewer::HandshakeResult result = viewer::DoHandshake(ctx, key, viewer::VersionState{});
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.attempts, 1);
  std::lock_guard lock(mu);
  EXPECT_TRUE(set_up_in_pause) << "the decoders were set up before the pause began";
  EXPECT_TRUE(decoders_ready) << "the handshake returned before the decoders were set up";
  EXPECT_EQ(width, 1366);
  EXPECT_EQ(height, 768);
}

// An accepted key starts the session's event threads, tells the launcher and writes RMValue in the
// order of the attempt that was accepted. Each step is recorded with the RMValue it found.
TEST(LanHandshake, EachAcceptedAttemptHasItsOwnOrderOfSteps) {
  struct Case {
    int accepted_at;
    std::vector<std::string> steps;
  } cases[] = {
      // After the first attempt the decoders are set up beside the pause (the test above), so unrecorded.
      {1, {"repaint/", "repaint/", "1004/", "whiteboard/", "1002/", "print/1", "copy/1", "print/1", "pause/1",
           "lock/1", "repaint/1"}},
      {2, {"repaint/", "repaint/", "1004/", "whiteboard/0", "1002/0", "print/0", "copy/0", "decoders/0", "lock/1",
           "repaint/1"}},
      {3, {"repaint/", "repaint/", "1004/", "whiteboard/0", "print/1", "copy/1", "1002/1", "decoders/1", "lock/1",
           "repaint/1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.accepted_at);
    zvtest::TempDir dir;
    zvtest::SocketPair pair;
    zvtest::LogCapture log;
    pair.Write("RFB 007.038\n");
    for (int attempt = 1; attempt <= c.accepted_at; ++attempt) {
      pair.WriteBE(protocol::kAuthScheme);
      pair.WriteBE(attempt == c.accepted_at ? 0 : 1);
    }
    pair.WriteText("DESKTOP-1");
    pair.WriteText("1||1366||768||1366*768*32*1");

    std::vector<std::string> steps;
    viewer::HandshakeContext ctx;
    const std::string ini = dir.path() + "/ZAVSettings.ini";
    auto step = [&](const std::string& name) {
      const std::string rm = base::ReadIniString(ini, "Office PC", "RMValue", "", 10);
      steps.push_back(name + "/" + rm);
    };
    ctx.auth.data = pair.ours.get();
    ctx.auth.set_recv_timeout = [](int64_t) {};
    ctx.auth.settings_path = ini;
    ctx.auth.host_mac_section = "00-11";
    ctx.auth.host_desc_section = ctx.auth.host_desc = "Office PC";
    ctx.auth.host = {HostOs::kWindows, 7800, 10, 0, 0};
    ctx.auth.has_pipe = [] { return true; };
    ctx.auth.pipe_status = [&](int code) { step(std::to_string(code)); };
    ctx.auth.sleep = [&](int64_t ms) {
      if (ms == 100) step("pause");
    };
    ctx.host_version_number = 7800;
    ctx.screen_hooks.parse_display = zvtest::ParseDisplayText;
    ctx.screen_hooks.sleep = [](int64_t) {};
    ctx.initialize_decoders = [&, first = c.accepted_at == 1](int32_t, int32_t) {
      if (!first) step("decoders");
    };
    ctx.apply_lock_on_session_end = [&] {
      step("lock");
      return true;
    };
    ctx.start_whiteboard_events = [&] { step("whiteboard"); };
    ctx.start_print_screen_events = [&] { step("print"); };
    ctx.start_copy_paste_events = [&] { step("copy"); };
    ctx.repaint = [&] { step("repaint"); };

    viewer::HostKeyState key;
    key.key = "4242";
    const viewer::HandshakeResult result = viewer::DoHandshake(ctx, key, viewer::VersionState{});
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.attempts, c.accepted_at);
    EXPECT_EQ(steps, c.steps);
    EXPECT_EQ(log.Count("Handshake 3 mmm 2 \r\n"), c.accepted_at == 1 ? 1u : 0u);
    EXPECT_EQ(base::ReadIniString(ini, "00-11", "IsConnected", "", 10), c.accepted_at == 3 ? "1" : "");
  }
}

}  // namespace

namespace {

// Which hosts take the three-attempt branch and which get the better-quality choice, at the edges of
// the host versions that decide it.
TEST(LanHandshake, TheHostsVersionAndPlatformChooseTheBranchAndTheQuality) {
  struct Case {
    int32_t version, platform;
    bool newer, better_quality;
  };
  const Case cases[] = {
      {726, 1, false, true}, {727, 1, true, true},  {728, 1, true, false}, {7800, 1, true, false},
      {723, 2, false, true}, {724, 2, true, true},  {726, 2, true, true},  {727, 2, true, false},
      {0, 3, true, false},   {0, 4, true, false},   {0, 6, true, false},   {7800, 5, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.version) + " on platform " + std::to_string(c.platform));
    const viewer::HandshakeBranch b = viewer::ChooseHandshakeBranch(c.version, c.platform);
    EXPECT_EQ(b.newer, c.newer);
    EXPECT_EQ(b.better_quality, c.better_quality);
  }
}

}  // namespace
