// The key exchange over the relay, the relay route's choices and its refusal reports, against a
// scripted service.
#include "viewer/connection/relay_authentication.h"

#include <gtest/gtest.h>

#include <deque>

#include "base/byte_order.h"
#include "base/ini.h"
#include "common/protocol/lan_handshake_rules.h"
#include "tests/support/temp_dir.h"
#include "viewer/connection/relay_route.h"

namespace {

using viewer::AuthenticateForWebSocket;
using viewer::HostKeyState;
using viewer::RelayAuthInputs;

protocol::Bytes BigEndian32(uint32_t v) {
  protocol::Bytes b(4);
  base::WriteBE32(b.data(), v);
  return b;
}
protocol::Bytes LE(uint32_t v) {
  protocol::Bytes b(4);
  base::WriteLE32(b.data(), v);
  return b;
}

// Plays the service: answers each read from its queue (nothing when empty) and keeps what was sent,
// with the limit of every read.
class ScriptedService final : public viewer::IRelayMessages {
 public:
  std::deque<std::optional<protocol::Bytes>> replies;
  std::vector<std::string> sent;
  std::vector<int32_t> limits;
  std::optional<protocol::Bytes> ReceiveBinary(int32_t limit_s) override {
    limits.push_back(limit_s);
    if (replies.empty()) return std::nullopt;
    auto r = replies.front();
    replies.pop_front();
    return r;
  }
  std::optional<std::string> ReceiveString(int32_t limit_s) override {
    auto b = ReceiveBinary(limit_s);
    if (!b) return std::nullopt;
    return std::string(b->begin(), b->end());
  }
  int SendString(const std::string& bytes) override {
    sent.push_back(bytes);
    return 1;
  }
};

struct RelayAuthTest : ::testing::Test {
  zvtest::TempDir dir;
  std::string ini = dir.File("ZAVSettings.ini");
  std::vector<int> pipe;
  int host_user_asked = 0;  // the connecting animation told that the host's user is asked
  int popups = 0;
  std::deque<std::string> popup_keys;  // what the user types, each wrapped as the popup writes it
  viewer::AuthContext Ctx() {
    viewer::AuthContext a;
    a.settings_path = ini;
    a.host_mac_section = "mac";
    a.host_desc_section = "desc";
    a.host_desc = "desc";
    a.relay_topic = "topic";
    a.default_key = "7351";
    a.sleep = [](int64_t) {};
    a.has_pipe = [] { return true; };
    a.pipe_status = [this](int code) { pipe.push_back(code); };
    a.waiting_for_host_user = [this] { ++host_user_asked; };
    a.launch_popup = [this](const std::string&) {
      ++popups;
      if (!popup_keys.empty()) {
        base::WriteIniString(ini, "General Settings", "ViewerHostKey", "[" + popup_keys.front() + "]");
        popup_keys.pop_front();
      }
      return true;
    };
    return a;
  }
  RelayAuthInputs In(const std::string& version = "7.8.0.0", int32_t platform = 1) {
    RelayAuthInputs in;
    in.host_platform = platform;
    in.host_version_text = version;
    in.time_text = [] { return "202612142359"; };
    return in;
  }
};

TEST_F(RelayAuthTest, ResultsAndTheirOutcomes) {
  struct Case {
    uint32_t result;
    std::vector<protocol::Bytes> after;  // block count or host user's answer
    bool ok;
    int32_t win_login_failed;
    bool quiet_end;
    int32_t block_count;
    const char* rm_value;
  };
  const Case cases[] = {
      {0, {}, true, 0, false, 0, ""},
      {3, {LE(120)}, false, 1, false, 120, "0"},
      {4, {LE(7)}, false, 2, false, 7, "0"},
      {3, {LE(100'001)}, false, 1, false, 0, "0"},
      {5, {LE(0)}, true, 0, false, 0, ""},
      {5, {LE(1)}, false, 3, false, 0, ""},
      {5, {}, false, 0, false, 0, ""},  // the host user never answered
      {9, {}, false, -1, true, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    base::WriteIniString(ini, "desc", "RMValue", "");
    ScriptedService s;
    s.replies = {BigEndian32(2), BigEndian32(c.result)};
    for (const auto& b : c.after) s.replies.push_back(b);
    HostKeyState key;
    key.key = "4242";
    const auto out = AuthenticateForWebSocket(Ctx(), In(), s, key);
    EXPECT_EQ(out.ok, c.ok);
    EXPECT_EQ(out.win_login_failed, c.win_login_failed);
    EXPECT_EQ(out.quiet_end, c.quiet_end);
    EXPECT_EQ(key.block_count, c.block_count);
    EXPECT_EQ(base::ReadIniString(ini, "desc", "RMValue", "", 8), c.rm_value);
    ASSERT_EQ(s.sent.size(), 1u);
    // The key as one message: each byte raised by the scheme, no padding.
    EXPECT_EQ(s.sent[0], protocol::TransformKeyBlock("4242", 2, 4));
    EXPECT_EQ(popups, 0);
  }
}

// The host user gets the long wait on a Wayland Linux host only; the inputs carry the version as given.
TEST(RelayAuthInputs, OnlyAWaylandLinuxHostGetsTheLongWaitForTheHostUser) {
  struct Case {
    int32_t os;
    const char* detail;
    bool wayland;
  };
  const Case cases[] = {{6, "ubuntu22-wayland", true}, {6, "fedora-wayland-gnome", true}, {6, "ubuntu22", false},
                        {6, "wayland", false},         {2, "13.4-wayland", false},        {1, "10.0-wayland", false},
                        {4, "-wayland", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.os) + " " + c.detail);
    const viewer::RelayAuthInputs in = viewer::RelayAuthInputsOf(6, "7.8.0.0", c.os, c.detail);
    EXPECT_EQ(in.wayland_host, c.wayland);
    EXPECT_EQ(in.host_platform, 6);
    EXPECT_EQ(in.host_version_text, "7.8.0.0");
  }
}

TEST_F(RelayAuthTest, ReadsAreMadeTwiceWithTheirLimits) {
  ScriptedService s;
  s.replies = {std::nullopt, BigEndian32(2), std::nullopt, BigEndian32(5), std::nullopt, LE(0)};
  HostKeyState key;
  key.key = "1";
  auto in = In();
  in.wayland_host = true;
  EXPECT_TRUE(AuthenticateForWebSocket(Ctx(), in, s, key).ok);
  EXPECT_EQ(s.limits, (std::vector<int32_t>{12, 12, 12, 12, 300, 300}));
  EXPECT_EQ(pipe, (std::vector<int>{1033}));
  EXPECT_EQ(host_user_asked, 1);

  ScriptedService silent;
  EXPECT_FALSE(AuthenticateForWebSocket(Ctx(), In(), silent, key).ok);
  EXPECT_EQ(silent.limits.size(), 2u);
  EXPECT_TRUE(silent.sent.empty());
}

TEST_F(RelayAuthTest, AnUnsupportedSchemeSendsNoKey) {
  ScriptedService s;
  s.replies = {BigEndian32(1)};
  HostKeyState key;
  key.key = "4242";
  const auto out = AuthenticateForWebSocket(Ctx(), In(), s, key);
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.win_login_failed, -1);
  EXPECT_TRUE(s.sent.empty());
}

TEST_F(RelayAuthTest, WrongKeysAskThePopupUntilTheTwoMinuteNotice) {
  ScriptedService s;
  s.replies = {BigEndian32(2), BigEndian32(1), BigEndian32(2), BigEndian32(1), BigEndian32(2), BigEndian32(1)};
  popup_keys = {"k2", "k3"};
  HostKeyState key;
  key.key = "k1";
  const auto out = AuthenticateForWebSocket(Ctx(), In(), s, key);
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(popups, 2);
  EXPECT_EQ(s.sent, (std::vector<std::string>{protocol::TransformKeyBlock("k1", 2, 2),
                                              protocol::TransformKeyBlock("k2", 2, 2),
                                              protocol::TransformKeyBlock("k3", 2, 2)}));
  // The third wrong key, the second from the popup, brings the two-minute notice.
  EXPECT_EQ(pipe, (std::vector<int>{1021}));
  EXPECT_EQ(base::ReadIniString(ini, "desc", "DateValue", "", 64), "202612142359");
}

TEST_F(RelayAuthTest, AnOlderHostGetsOneAttempt) {
  EXPECT_EQ(viewer::RelayAuthAttempts(726, 1), 1);
  EXPECT_EQ(viewer::RelayAuthAttempts(727, 1), 3);
  EXPECT_EQ(viewer::RelayAuthAttempts(723, 2), 1);
  EXPECT_EQ(viewer::RelayAuthAttempts(726, 2), 3);
  ScriptedService s;
  s.replies = {BigEndian32(2), BigEndian32(1), BigEndian32(2), BigEndian32(0)};
  HostKeyState key;
  key.key = "k1";
  EXPECT_FALSE(AuthenticateForWebSocket(Ctx(), In("7.2.6", 1), s, key).ok);
  EXPECT_EQ(s.sent.size(), 1u);
  EXPECT_EQ(popups, 0);
}

TEST_F(RelayAuthTest, AnEmptyKeyWithAKnownHostUserStillRunsTheExchange) {
  auto ctx = Ctx();
  ctx.host_os_username = "alice";
  ScriptedService s;
  s.replies = {BigEndian32(2), BigEndian32(0)};
  HostKeyState key;
  EXPECT_TRUE(AuthenticateForWebSocket(ctx, In(), s, key).ok);
  EXPECT_EQ(s.sent, (std::vector<std::string>{""}));
  EXPECT_EQ(popups, 0);
}

TEST_F(RelayAuthTest, CancellingThePopupSendsExitAndEnds) {
  auto ctx = Ctx();
  bool exited = false;
  ctx.exit_process = [&] { exited = true; };
  popup_keys = {"4"};
  ScriptedService s;
  HostKeyState key;
  EXPECT_FALSE(AuthenticateForWebSocket(ctx, In(), s, key).ok);
  EXPECT_TRUE(exited);
  EXPECT_EQ(s.sent, (std::vector<std::string>{"EXIT"}));
  EXPECT_EQ(pipe, (std::vector<int>{1011}));
}

TEST(RelayRouteRules, TimeTextHasNoFixedWidth) {
  std::tm t{};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 0;
  t.tm_mday = 5;
  t.tm_hour = 3;
  t.tm_min = 4;
  t.tm_sec = 9;
  EXPECT_EQ(viewer::CurrentTimeText(t), "202615349");
}

TEST(RelayRouteRules, ProxyNumberSequences) {
  using viewer::ProxyStep;
  // First connection, normal flow, three entries: 1 directly, then 2, 3 and back to 1.
  struct Case {
    std::string host;
    int32_t proxy_no;
    bool reconnecting, web;
    int32_t os, count;
    ProxyStep::Kind kind;
    int32_t next;
  };
  const Case cases[] = {
      {"relayA", 1, false, false, 1, 3, ProxyStep::kDirect, 2},
      {"relayB", 2, false, false, 1, 3, ProxyStep::kNext, 3},
      {"relayC", 3, false, false, 1, 3, ProxyStep::kNext, 1},
      {"relayA", 0, false, false, 1, 3, ProxyStep::kDirect, 0},
      {"", 1, false, false, 1, 0, ProxyStep::kNext, 1},
      {"", 1, false, false, 1, 3, ProxyStep::kNext, 2},
      {"relayB", 2, true, false, 1, 3, ProxyStep::kBroker, 2},
      {"", 1, false, true, 1, 5, ProxyStep::kBroker, 1},
      {"relayA", 2, false, false, 3, 3, ProxyStep::kBroker, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host + " " + std::to_string(c.proxy_no));
    const ProxyStep s = viewer::DecideProxyStep(c.host, c.proxy_no, c.reconnecting, c.web, c.os, c.count);
    EXPECT_EQ(s.kind, c.kind);
    EXPECT_EQ(s.proxy_no, c.next);
  }
}

// The launcher relays the request to the host on a first connection (never for an iOS host, whose
// relay the broker names), and on the attempt that goes straight to the first entry.
TEST(RelayRouteRules, WhenTheRequestGoesToTheLauncher) {
  struct Case {
    int32_t proxy_no;
    std::string host;
    bool reconnecting;
    int32_t os;
    bool hands;
  } cases[] = {
      {1, "", false, 1, true},       {2, "relayB", false, 1, true}, {1, "relayA", true, 1, true},
      {2, "relayB", true, 1, false}, {1, "", true, 1, false},       {1, "", false, 3, false},
      {2, "relayB", false, 3, false}, {1, "relayA", false, 3, true}, {3, "", false, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.proxy_no << " '" << c.host << "' " << c.reconnecting << " os " << c.os);
    EXPECT_EQ(viewer::HandsRequestToLauncher(c.proxy_no, c.host, c.reconnecting, c.os), c.hands);
  }
}

TEST(RelayRouteRules, NormalFlowRelayHost) {
  zvtest::TempDir dir;
  const std::string ini = dir.File("ZAVSettings.ini");
  base::WriteIniString(ini, "desc", "HostBestProxy1", "relayA:35");
  base::WriteIniString(ini, "desc", "HostBestProxy2", "relayB");
  EXPECT_EQ(viewer::ChooseNormalFlowRelayHost(ini, "desc", 1), "relayA");
  EXPECT_EQ(viewer::ChooseNormalFlowRelayHost(ini, "desc", 2), "relayB");
  EXPECT_EQ(viewer::ChooseNormalFlowRelayHost(ini, "desc", 3), "");
  base::WriteIniString(ini, "desc", "UseAvgPing", "1");
  EXPECT_EQ(viewer::ChooseNormalFlowRelayHost(ini, "desc", 1), "");
  // The configured proxy URL keeps its port.
  base::WriteIniString(ini, "General Settings", "proxyurl", "localhost:4443");
  EXPECT_EQ(viewer::ChooseNormalFlowRelayHost(ini, "desc", 1), "localhost:4443");
}

TEST(RelayRouteRules, AccessTokenOfARegistrationAnswer) {
  EXPECT_EQ(viewer::AccessTokenOfAnswer("{\"access_token\":\"abc\",\"status\":\"success\"}"), "abc");
  EXPECT_EQ(viewer::AccessTokenOfAnswer("{\"access_token\": \"abc\" ,\"x\":1}"), "abc");
  EXPECT_FALSE(viewer::AccessTokenOfAnswer("{\"access_token\":\"abc\"}").has_value());  // no comma after it
  EXPECT_FALSE(viewer::AccessTokenOfAnswer("{\"access_token\":abc,}").has_value());
  EXPECT_FALSE(viewer::AccessTokenOfAnswer("Error: Invalid combination of username and/or password").has_value());
}

TEST(RelayRouteRules, WebServiceRequests) {
  const auto r5 = viewer::BuildWebServiceRequest(5, "T", "D", "X", "I", "U", "P");
  EXPECT_EQ(r5.path, "/cgi-bin/zav/v1/insession_indicator_new.cgi");
  EXPECT_EQ(r5.body, "token=T");
  const auto r99 = viewer::BuildWebServiceRequest(99, "T", "D", "X", "I", "U", "P");
  EXPECT_EQ(r99.body, "id=I&username=U&password=P");
  EXPECT_EQ(viewer::BuildWebServiceRequest(16, "T", "D", "X", "", "", "").body,
            "token=T&host_description=D&ping_structure={X}");
  EXPECT_EQ(viewer::BuildWebServiceRequest(22, "T", "D", "", "", "", "").path,
            "cgi-bin/zav/v1/zovizuvo_update_session_client.cgi");
  EXPECT_EQ(viewer::BuildWebServiceRequest(22, "T", "D", "", "", "", "").body,
            "token=T&host_description=D&session_indicator=0");
  EXPECT_EQ(viewer::BuildWebServiceRequest(20, "T", "D", "", "", "", "").body, "");
  EXPECT_TRUE(viewer::BuildWebServiceRequest(7, "T", "D", "", "", "", "").path.empty());
  EXPECT_EQ(viewer::UrlEncode("a b&c=d/é"), "a%20b%26c%3Dd%2F%C3%A9");
}

TEST(RelayRouteRules, RefusalReports) {
  using Ini = std::vector<std::pair<std::string, std::string>>;
  auto r = viewer::RefusalReportFor(1, 120, true, true, "desc");
  EXPECT_EQ(r.ini, (Ini{{"Applauncher_BlockConenctSeconds", "120"}, {"Applauncher_ErrorMessage", "Blocked"},
                        {"RMValue", "0"}}));
  EXPECT_EQ(r.pipe_code, 1030);
  EXPECT_EQ(r.pipe_text, "desc|120");
  r = viewer::RefusalReportFor(1, 0, true, true, "desc");
  EXPECT_EQ(r.ini, (Ini{{"Applauncher_ErrorMessage", "WrongAuth"}, {"RMValue", "0"}}));
  EXPECT_EQ(r.pipe_text, "desc");
  r = viewer::RefusalReportFor(2, 60, false, true, "desc");
  EXPECT_TRUE(r.ini.empty());
  EXPECT_EQ(r.pipe_code, 1031);
  EXPECT_EQ(r.pipe_text, "desc|60");
  r = viewer::RefusalReportFor(3, 0, false, true, "desc");
  EXPECT_EQ(r.pipe_code, 1032);
  EXPECT_EQ(r.signals, (std::vector<std::string>{"1032"}));
  r = viewer::RefusalReportFor(-1, 0, true, true, "desc");
  EXPECT_EQ(r.pipe_code, 1014);
  EXPECT_EQ(r.ini, (Ini{{"Applauncher_ErrorMessage", "UnableToConnect"}, {"Applauncher_BlockConenctSeconds", ""},
                        {"Applauncher_ErrorMessage", "UnableToConnect"}}));
  r = viewer::RefusalReportFor(0, 0, false, true, "desc");
  EXPECT_EQ(r.pipe_code, 1014);
  EXPECT_TRUE(r.ini.empty());
  // Without the launcher's pipe only the settings are written.
  r = viewer::RefusalReportFor(-1, 0, true, false, "desc");
  EXPECT_EQ(r.pipe_code, 0);
  EXPECT_EQ(r.ini, (Ini{{"Applauncher_ErrorMessage", "UnableToConnect"}}));
}

}  // namespace

TEST(RelayDragDrop, HostsThatTakeNoDroppedFilesOverTheRelay) {
  struct Case {
    int32_t os, build;
    bool revoked;
  } cases[] = {
      {1, 7612, true}, {1, 7613, false}, {2, 768, true}, {2, 769, false}, {6, 9999, true},
      {3, 9999, true}, {4, 9999, true}, {5, 1, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(viewer::RevokesDisplayDragDrop(c.os, c.build), c.revoked) << c.os << " build " << c.build;
}
