#include "viewer/connection/lan_authentication.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/ini.h"
#include "platform/process/fake_process.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/viewer/connection/socket_pair.h"

namespace {

using protocol::HostIdentity;
using protocol::HostOs;

TEST(KeyRules, DefaultKeyAndPopupValue) {
  EXPECT_EQ(viewer::ApplyDefaultKeyRule("7351", "true", "7351", "ABCDEF"), "ABCD");
  EXPECT_EQ(viewer::ApplyDefaultKeyRule("7351", "True", "7351", "ABCDEF"), "7351");
  EXPECT_EQ(viewer::ApplyDefaultKeyRule("1234", "true", "7351", "ABCDEF"), "1234");
  EXPECT_EQ(viewer::KeyFromPopupValue("\"secret\""), "secret");
  EXPECT_EQ(viewer::KeyFromPopupValue("\"\""), "");
  EXPECT_EQ(viewer::KeyFromPopupValue(""), "");
}

// The popup is told which host asks (its description and HostMacID) and how to ask; an instant
// connection or a reconnection asks nothing.
TEST(HostKeyPopup, StartsWithTheHostsWordsOnlyWhenAKeyIsNeeded) {
  struct Case {
    const char* name;
    bool instant, reconnecting, fail_start;
    bool expect_result;
    bool expect_start;
  } cases[] = {
      {"asked", false, false, false, true, true},
      {"instant", true, false, false, true, false},
      {"reconnecting", false, true, false, true, false},
      {"cannot start", false, false, true, false, true},
  };
  for (const auto& c : cases) {
    platform::process::FakeProcessControl processes;
    platform::process::ScopedProcessesOverride scope(processes);
    processes.FailStarts(c.fail_start);
    viewer::HostKeyPopupRequest r;
    r.program_dir = "/opt/zv";
    r.mode = "applaunch_vhk";
    r.host_desc = "Office PC";
    r.host_mac_id = "00-11-22";
    r.instant = c.instant;
    r.reconnecting = c.reconnecting;
    EXPECT_EQ(viewer::LaunchHostKeyPopup(r), c.expect_result) << c.name;
    const auto starts = processes.starts();
    ASSERT_EQ(starts.size(), c.expect_start ? 1u : 0u) << c.name;
    if (starts.empty()) continue;
    EXPECT_EQ(starts[0].program, "/opt/zv/ZAVViewerHostKeyPopup.exe") << c.name;
    EXPECT_EQ(starts[0].args, (std::vector<std::string>{"applaunch_vhk", "T2ZmaWNlIFBD", "Perennia", "00-11-22"}))
        << c.name;
    EXPECT_TRUE(starts[0].options.wait) << c.name;
  }
}

struct AuthTest : ::testing::Test {
  zvtest::TempDir dir;
  zvtest::SocketPair pair;
  std::vector<int> statuses;
  int host_user_asked = 0;  // the connecting animation told that the host's user is asked
  std::vector<int64_t> recv_timeouts;
  viewer::AuthContext Context() {
    viewer::AuthContext c;
    c.data = pair.ours.get();
    c.set_recv_timeout = [this](int64_t ms) { recv_timeouts.push_back(ms); };
    c.sleep = [](int64_t) {};
    c.settings_path = dir.path() + "/ZAVSettings.ini";
    c.host_mac_section = "00-11";
    c.host_desc_section = "Office PC";
    c.host_desc = "Office PC";
    c.relay_topic = "TOPIC-1";
    c.default_key = "7351";
    c.host = {HostOs::kWindows, 7800, 10, 0, 0};
    c.has_pipe = [] { return true; };
    c.pipe_status = [this](int code) { statuses.push_back(code); };
    c.waiting_for_host_user = [this] { ++host_user_asked; };
    return c;
  }
};

TEST_F(AuthTest, EveryResultWordGivesItsOutcome) {
  struct Case {
    uint32_t word;
    bool has_extra;
    uint32_t extra;  // block count or host user's answer, little-endian
    std::string text;
    int32_t win_login_failed;
    int32_t block_count;
  } cases[] = {
      {0, false, 0, "0", 0, 0},       {1, false, 0, "1", 0, 0},      {2, false, 0, "2", 0, 0},
      {3, true, 30, "1", 1, 30},      {3, true, 200000, "1", 1, 0},  {4, true, 45, "1", 2, 45},
      {5, true, 0, "0", 0, 0},        {5, true, 7, "1", 3, 0},       {9, false, 0, "2", 0, 0},
  };
  for (const Case& c : cases) {
    zvtest::SocketPair p;
    pair.ours = std::move(p.ours);
    std::swap(pair.peer, p.peer);
    viewer::HostKeyState key;
    key.key = "4242";
    key.key_attempts = 2;
    pair.WriteBE(protocol::kAuthScheme);
    pair.WriteBE(c.word);
    if (c.has_extra) pair.WriteLE(c.extra);
    int32_t failed = -1;
    const std::string text = viewer::Authenticate(Context(), key, true, failed, "1");
    EXPECT_EQ(text, c.text) << c.word;
    EXPECT_EQ(failed, c.win_login_failed) << c.word;
    EXPECT_EQ(key.block_count, c.block_count) << c.word;
    EXPECT_EQ(pair.Read(100), protocol::TransformKeyBlock("4242", 2, 100)) << c.word;
    EXPECT_EQ(key.key_attempts, c.text == "0" ? 0 : 2) << c.word;
  }
}

TEST_F(AuthTest, HostUserQuestionWaitsLongerAndTellsTheLauncher) {
  viewer::HostKeyState key;
  pair.WriteBE(protocol::kAuthScheme);
  pair.WriteBE(5);
  pair.WriteLE(0);
  int32_t failed = -1;
  EXPECT_EQ(viewer::Authenticate(Context(), key, true, failed, "1"), "0");
  EXPECT_EQ(recv_timeouts, (std::vector<int64_t>{30000, 12000}));
  EXPECT_EQ(statuses, std::vector<int>{1033});
  EXPECT_EQ(host_user_asked, 1);
}

TEST_F(AuthTest, NoAnswerFromTheHostUserIsADenial) {
  viewer::HostKeyState key;
  pair.WriteBE(protocol::kAuthScheme);
  pair.WriteBE(5);
  pair.ClosePeer();
  int32_t failed = -1;
  EXPECT_EQ(viewer::Authenticate(Context(), key, true, failed, "1"), "1");
  EXPECT_EQ(failed, 3);
}

TEST_F(AuthTest, DefaultKeyRuleSendsTheTopicPrefix) {
  base::WriteIniString(Context().settings_path, "00-11", "ispkdefault", "true");
  viewer::HostKeyState key;
  key.key = "7351";
  pair.WriteBE(protocol::kAuthScheme);
  pair.WriteBE(0);
  int32_t failed = -1;
  EXPECT_EQ(viewer::Authenticate(Context(), key, true, failed, "1"), "0");
  EXPECT_EQ(pair.Read(100), protocol::TransformKeyBlock("TOPI", 2, 100));
}

TEST_F(AuthTest, LaterAttemptAsksThePopupForTheKey) {
  auto ctx = Context();
  std::string popup_argument;
  ctx.launch_popup = [&](const std::string& arg) {
    popup_argument = arg;
    base::WriteIniString(ctx.settings_path, "General Settings", "ViewerHostKey", "[typed]");
    return true;
  };
  viewer::HostKeyState key;
  key.key = "old";
  pair.WriteBE(protocol::kAuthScheme);
  pair.WriteBE(0);
  int32_t failed = -1;
  EXPECT_EQ(viewer::Authenticate(ctx, key, false, failed, "1"), "0");
  EXPECT_EQ(popup_argument, "1");
  EXPECT_EQ(pair.Read(100), protocol::TransformKeyBlock("typed", 2, 100));
  EXPECT_EQ(base::ReadIniString(ctx.settings_path, "General Settings", "ViewerHostKey", "<none>"), "");
  EXPECT_EQ(key.key, "typed");
}

TEST_F(AuthTest, CancelledPopupSendsExitAndEndsTheViewer) {
  auto ctx = Context();
  ctx.launch_popup = [&](const std::string&) {
    base::WriteIniString(ctx.settings_path, "General Settings", "ViewerHostKey", "[4]");
    return true;
  };
  bool exited = false;
  ctx.exit_process = [&] { exited = true; };
  viewer::HostKeyState key;
  int32_t failed = -1;
  viewer::Authenticate(ctx, key, false, failed, "1");
  EXPECT_TRUE(exited);
  EXPECT_EQ(pair.Read(16), std::string("EXIT") + std::string(12, '\0'));
  EXPECT_EQ(statuses, (std::vector<int>{1011, 1014}));
}

TEST_F(AuthTest, UnreadableSchemeMarksTheReadFailureForLaterAttempts) {
  pair.ClosePeer();
  viewer::HostKeyState key;
  int32_t failed = -1;
  EXPECT_EQ(viewer::Authenticate(Context(), key, true, failed, "1"), "1");
  EXPECT_TRUE(key.lan_read_failed);
  EXPECT_EQ(viewer::Authenticate(Context(), key, false, failed, "1"), viewer::kRetryMark);
}

}  // namespace
