#include "viewer/connection/zav_web_socket.h"

#include <gtest/gtest.h>

#include <deque>
#include <future>

#include "base/base64.h"
#include "base/ini.h"
#include "tests/support/temp_dir.h"

namespace viewer {
namespace {

using easywsclient::Bytes;
using easywsclient::ReadyState;

// A websocket whose polls play a script: each pollRx takes the next step (nothing, a message, or the
// connection closing); an exhausted script brings nothing.
class ScriptedWebSocket final : public easywsclient::WebSocket {
 public:
  struct Step {
    // kTextThenClose: a text message arrives together with the connection's end.
    enum Kind { kNothing, kText, kBinary, kClose, kTextThenClose } kind = kNothing;
    std::string data;
  };
  void Add(Step::Kind kind, std::string data = {}, int times = 1) {
    std::lock_guard l(mu_);
    for (int i = 0; i < times; ++i) script_.push_back({kind, data});
  }
  int polls() const { return polls_; }
  std::vector<std::string> sent() {
    std::lock_guard l(mu_);
    return sent_;
  }
  bool close_called() const { return close_called_; }

  void flushTx() override {}
  void pollRx() override {
    ++polls_;
    std::lock_guard l(mu_);
    if (script_.empty()) return;
    Step s = script_.front();
    script_.pop_front();
    if (s.kind == Step::kClose || s.kind == Step::kTextThenClose) state_ = ReadyState::Closed;
    if (s.kind != Step::kClose && s.kind != Step::kNothing) pending_ = s;
  }
  std::optional<Bytes> receiveMessage(bool* text) override {
    std::lock_guard l(mu_);
    if (!pending_) return std::nullopt;
    *text = pending_->kind == Step::kText || pending_->kind == Step::kTextThenClose;
    Bytes out(pending_->data.begin(), pending_->data.end());
    pending_.reset();
    return out;
  }
  void sendText(const std::string& m) override { Record("text:" + m); }
  void sendBinaryBytes(std::span<const uint8_t> m) override { Record("bin:" + std::string(m.begin(), m.end())); }
  void sendBinaryString(const std::string& m) override { Record("bin:" + m); }
  void sendPingFrame() override {}
  void closeConnection() override {
    close_called_ = true;
    state_ = ReadyState::Closed;
  }
  ReadyState readyState() const override { return state_; }
  int socketHandle() const override { return 7; }
  void dispatchText(const std::function<void(const std::string&)>&) override {}

 private:
  void Record(const std::string& m) {
    std::lock_guard l(mu_);
    if (state_ == ReadyState::Open) sent_.push_back(m);
  }
  std::mutex mu_;
  std::deque<Step> script_;
  std::optional<Step> pending_;
  std::vector<std::string> sent_;
  std::atomic<int> polls_{0};
  std::atomic<ReadyState> state_{ReadyState::Open};
  std::atomic<bool> close_called_{false};
};

class Trace final : public IWebSocketChannelListener {
 public:
  void SetConnectionErrorReason(std::string reason, std::string code) override { calls.push_back("reason " + reason + " " + code); }
  void OnWebSocketClose(int32_t kind) override { calls.push_back("close " + std::to_string(kind)); }
  int32_t DecrementOpenWebSocketCount() override {
    calls.push_back("decrement");
    return 0;
  }
  void OnSessionOverridden() override { calls.push_back("overridden"); }
  void UnbindDeviceOnTcpChannelClose() override { calls.push_back("unbind"); }
  std::vector<std::string> calls;
};

using S = ScriptedWebSocket::Step;
using Calls = std::vector<std::string>;

class ChannelTest : public ::testing::Test {
 protected:
  // A channel of `kind` whose open gives `ws` (nothing: every open fails).
  std::unique_ptr<ZAVWebSocket> Make(int32_t kind, ScriptedWebSocket* ws, int* opens = nullptr) {
    WebSocketEnvironment env;
    env.settings_path = ini_;
    env.clock = &clock_;
    env.opener = [this, ws, opens](const WebSocketOpenRequest& r) -> std::unique_ptr<easywsclient::WebSocket> {
      last_request_ = r;
      if (opens) ++*opens;
      if (!ws) return nullptr;
      // The channel owns what it is given; the test keeps its own view through a forwarding shell.
      return std::unique_ptr<easywsclient::WebSocket>(new Forward(*ws));
    };
    SetRelayHost("relay.example");
    auto c = std::make_unique<ZAVWebSocket>("u", "", "m", "0", "", &connected_, true, "TOKEN", "v", false, kind, " ", env);
    c->setChannelListener(&trace_);
    return c;
  }
  // Sleeps of `ms` since the last MarkSleeps().
  int SleepsOf(int64_t ms) {
    const auto all = clock_.Sleeps();
    int n = 0;
    for (size_t i = sleeps_mark_; i < all.size(); ++i) n += all[i] == ms;
    return n;
  }
  void MarkSleeps() { sleeps_mark_ = clock_.Sleeps().size(); }
  size_t sleeps_mark_ = 0;
  std::string RetryNote() { return base::ReadIniString(ini_, "RetryStringForLog", "Value", ""); }


 public:
  // Forwards to a scripted websocket the test still holds.
  class Forward final : public easywsclient::WebSocket {
   public:
    explicit Forward(ScriptedWebSocket& w) : w_(w) {}
    void flushTx() override { w_.flushTx(); }
    void pollRx() override { w_.pollRx(); }
    std::optional<Bytes> receiveMessage(bool* t) override { return w_.receiveMessage(t); }
    void sendText(const std::string& m) override { w_.sendText(m); }
    void sendBinaryBytes(std::span<const uint8_t> m) override { w_.sendBinaryBytes(m); }
    void sendBinaryString(const std::string& m) override { w_.sendBinaryString(m); }
    void sendPingFrame() override {}
    void closeConnection() override { w_.closeConnection(); }
    ReadyState readyState() const override { return w_.readyState(); }
    int socketHandle() const override { return w_.socketHandle(); }
    void dispatchText(const std::function<void(const std::string&)>&) override {}

   private:
    ScriptedWebSocket& w_;
  };

 protected:
  zvtest::TempDir dir_;
  std::string ini_ = dir_.File("ZAVSettings.ini");
  base::FakeClock clock_{1'000'000, true};
  Trace trace_;
  int32_t connected_ = -1;
  WebSocketOpenRequest last_request_;
};

TEST_F(ChannelTest, AttemptsPerKind) {
  struct Case {
    int32_t kind;
    int opens;
  };
  for (const Case c : {Case{0, 1}, Case{3, 1}, Case{4, 1}, Case{5, 1}, Case{1, 14}, Case{2, 14}}) {
    int opens = 0;
    MarkSleeps();
    auto ch = Make(c.kind, nullptr, &opens);
    EXPECT_EQ(opens, c.opens) << c.kind;
    EXPECT_EQ(connected_, 0);
    EXPECT_EQ(SleepsOf(300), c.opens - 1) << c.kind;
    EXPECT_EQ(ch->SendDataAsText("x"), -1);
  }
  EXPECT_EQ(trace_.calls, Calls{});  // a text send on no websocket reports nothing
}

TEST_F(ChannelTest, ConnectedChannelSendsOneFramePerMessage) {
  ScriptedWebSocket ws;
  auto ch = Make(0, &ws);
  EXPECT_EQ(connected_, 1);
  EXPECT_EQ(last_request_.url, "wss://relay.example/proxy/connect?username=u&action=connect_to_host_machine&machine_id=m&token=TOKEN&auth=true");
  EXPECT_FALSE(last_request_.use_proxy);
  const uint8_t b[] = {'h', 'i'};
  EXPECT_EQ(ch->SendDataAsBinary(b, 2), 1);
  EXPECT_EQ(ch->SendDataAsString("s"), 1);
  EXPECT_EQ(ch->SendDataAsText("t"), 1);
  EXPECT_EQ(ws.sent(), (std::vector<std::string>{"bin:hi", "bin:s", "text:t"}));
  ch->CloseWebSocket();
  EXPECT_TRUE(ws.close_called());
  EXPECT_EQ(ch->SendDataAsBinary(b, 2), -1);
  EXPECT_EQ(ch->SendDataAsString("s"), -1);
  EXPECT_EQ(trace_.calls, (Calls{"reason VIEWER_WEBSOCKET_CLOSED_9 9", "reason VIEWER_WEBSOCKET_NOT_CONNECTED_10 10"}));
}

TEST_F(ChannelTest, EmptyRelayHostTakesTheConfiguredDefault) {
  base::WriteIniString(ini_, "Network Settings", "DefaultRelayHost", "relay.configured.example");
  SetRelayHost("");
  WebSocketEnvironment env{ini_, &clock_, [this](const WebSocketOpenRequest& r) {
                             last_request_ = r;
                             return std::unique_ptr<easywsclient::WebSocket>();
                           }};
  ZAVWebSocket ch("u", "", "m", "0", "", &connected_, true, "T", "v", false, 0, " ", env);
  EXPECT_EQ(GetRelayHost(), "relay.configured.example");
  EXPECT_EQ(last_request_.url.rfind("wss://relay.configured.example/proxy/connect?", 0), 0u) << last_request_.url;
  SetRelayHost("");
}

TEST_F(ChannelTest, ProxySettings) {
  struct Case {
    const char* type;
    bool proxy;
  };
  base::WriteIniString(ini_, "Proxy Settings", "proxyip", "10.1.2.3");
  base::WriteIniString(ini_, "Proxy Settings", "proxyport", "3128");
  base::WriteIniString(ini_, "Proxy Settings", "username", "pu");
  base::WriteIniString(ini_, "Proxy Settings", "password", "pw");
  for (const Case c : {Case{"", false}, Case{"0", false}, Case{"1", true}, Case{"2", true}}) {
    base::WriteIniString(ini_, "Proxy Settings", "proxytype", c.type);
    ScriptedWebSocket ws;
    MarkSleeps();
    auto ch = Make(0, &ws);
    EXPECT_EQ(last_request_.use_proxy, c.proxy) << c.type;
    EXPECT_EQ(SleepsOf(2000), c.proxy ? 1 : 0) << c.type;
    if (c.proxy) {
      EXPECT_EQ(last_request_.proxy_host, "10.1.2.3");
      EXPECT_EQ(last_request_.proxy_port, 3128);
      EXPECT_EQ(last_request_.proxy_credentials, base::Base64Encode(std::string("pu:pw")));
    }
  }
}

TEST(ChannelConnect, WorkerGivenUpOnAfterTwentySecondsAndItsLateResultClosed) {
  zvtest::TempDir dir;
  base::FakeClock clock;  // moves only when told
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  ScriptedWebSocket late;
  std::atomic<int> opens{0};
  WebSocketEnvironment env{dir.File("ZAVSettings.ini"), &clock,
                           [&](const WebSocketOpenRequest& r) -> std::unique_ptr<easywsclient::WebSocket> {
                             ++opens;
                             EXPECT_EQ(r.options.timeout_ms, 20'000);
                             released.wait();
                             return std::make_unique<ChannelTest::Forward>(late);
                           }};
  int32_t connected = -1;
  std::thread advancer([&] {
    while (clock.WaitPolls() == 0 || opens == 0) std::this_thread::yield();
    clock.Advance(19'999);
    clock.Advance(1);
  });
  {
    ZAVWebSocket ch("u", "", "m", "0", "", &connected, true, "T", "v", false, 0, " ", env);
    advancer.join();
    EXPECT_EQ(connected, 0);
    EXPECT_EQ(opens, 1);
    EXPECT_EQ(base::ReadIniString(env.settings_path, "RetryStringForLog", "Value", ""),
              "Connection not created due to timeout. Mostly firewall");
    release.set_value();  // the worker finishes late
  }  // the channel waits for its worker on the way out
  EXPECT_TRUE(late.close_called());
  EXPECT_TRUE(late.sent().empty());
}

TEST_F(ChannelTest, StringLoopGivesUpAfter501EmptyPolls) {
  for (int32_t limit : {20, 0}) {
    ScriptedWebSocket ws;
    auto ch = Make(0, &ws);
    uint8_t ended = 0;
    EXPECT_EQ(ch->RecieveDataAsString(&ended, false, limit), "");
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(ws.polls(), 501) << limit;
    EXPECT_EQ(RetryNote(), limit == 0 ? "Slow connection. Timeout happened" : "") << limit;
  }
  EXPECT_EQ(trace_.calls, Calls{});
}

TEST_F(ChannelTest, StringLoopEdges) {
  {  // closed at the call
    ScriptedWebSocket ws;
    auto ch = Make(0, &ws);
    ws.closeConnection();
    uint8_t ended = 0;
    EXPECT_EQ(ch->RecieveDataAsString(&ended, false, 10), "CLOSED");
    EXPECT_EQ(ended, 0);
  }
  {  // stopped
    ScriptedWebSocket ws;
    auto ch = Make(0, &ws);
    ch->StopReceivingData();
    uint8_t ended = 0;
    EXPECT_EQ(ch->RecieveDataAsString(&ended, false, 10), "");
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(ws.polls(), 0);
  }
  EXPECT_EQ(trace_.calls, Calls{});
  {  // the relay's notice, kept
    ScriptedWebSocket ws;
    auto ch = Make(0, &ws);
    ws.Add(S::kNothing, {}, 3);
    ws.Add(S::kText, R"({"error_code":"404"})");
    uint8_t ended = 0;
    EXPECT_EQ(ch->RecieveDataAsString(&ended, false, 10), R"({"error_code":"404"})");
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(trace_.calls, (Calls{"decrement", "reason HOST_DISCONNECTED_11 11", "close 0"}));
  }
  trace_.calls.clear();
  {  // dropped: reported, and the wait goes on to the next message
    ScriptedWebSocket ws;
    auto ch = Make(3, &ws);
    ws.Add(S::kText, R"({"error_code":"404"})");
    ws.Add(S::kBinary, "data");
    uint8_t ended = 0;
    EXPECT_EQ(ch->RecieveDataAsString(&ended, true, 10), "data");
    EXPECT_EQ(trace_.calls, (Calls{"decrement", "reason HOST_DISCONNECTED_11 11", "close 3"}));
  }
  trace_.calls.clear();
  {  // closes while waiting
    ScriptedWebSocket ws;
    auto ch = Make(0, &ws);
    ws.Add(S::kNothing);
    ws.Add(S::kClose);
    uint8_t ended = 0;
    EXPECT_EQ(ch->RecieveDataAsString(&ended, false, 10), "");
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(trace_.calls, (Calls{"reason VIEWER_WEBSOCKET_CLOSED_9 9", "close 0"}));
  }
}

TEST_F(ChannelTest, PingModeWaitsBySecondsWithoutGivingUp) {
  ScriptedWebSocket ws;
  auto ch = Make(1, &ws);
  ws.Add(S::kNothing, {}, 700);
  ws.Add(S::kBinary, "late");
  uint8_t ended = 0;
  MarkSleeps();
  EXPECT_EQ(ch->RecieveDataAsString(&ended, false, 0), "late");
  EXPECT_EQ(ended, 0);
  EXPECT_EQ(SleepsOf(1000), 700);
  EXPECT_EQ(SleepsOf(40), 0);
}

TEST_F(ChannelTest, BinaryLoopEdges) {
  struct Case {
    const char* what;
    int32_t limit;
    bool usb;
    std::vector<S> script;
    std::string result;
    Calls calls;
    std::string note;
  };
  const std::string notice = R"({"error_code":"404"})";
  const Case cases[] = {
      {"message", 10, false, {{S::kNothing, ""}, {S::kBinary, "abc"}}, "abc", {}, ""},
      {"text comes back as bytes", 10, false, {{S::kText, "txt"}}, "txt", {}, ""},
      {"user limit", 4, false, {}, "", {"reason HOST_DATA_RECEIVE_TIMEOUT_13 13", "close 0"}, ""},
      {"default limit", 0, false, {}, "", {"reason HOST_DATA_RECEIVE_TIMEOUT_20SEC_12 12", "close 0"}, "Slow connection. Timeout happened"},
      {"closed during the poll", 10, false, {{S::kClose, ""}}, "", {"reason VIEWER_WEBSOCKET_CLOSED_9 9", "close 0"}, ""},
      {"notice", 10, false, {{S::kText, notice}}, notice, {"decrement", "reason HOST_DISCONNECTED_11 11", "close 0"}, ""},
      {"usb: text dropped", 4, true, {{S::kText, "hello"}}, "", {}, ""},
      {"usb: notice unbinds", 4, true, {{S::kText, notice}}, "", {"unbind"}, ""},
      {"usb: closed during the poll unbinds", 4, true, {{S::kClose, ""}}, "", {"unbind"}, ""},
      {"what came with the close still comes out", 10, false, {{S::kTextThenClose, "last"}}, "last",
       {"reason VIEWER_WEBSOCKET_CLOSED_9 9", "close 0"}, ""},
      {"usb: text that came with the close dropped", 4, true, {{S::kTextThenClose, "last"}}, "", {"unbind"}, ""},
      {"usb: silent but open", 4, true, {}, "", {}, ""},
  };
  for (const auto& c : cases) {
    trace_.calls.clear();
    base::WriteIniString(ini_, "RetryStringForLog", "Value", "");
    ScriptedWebSocket ws;
    auto ch = Make(0, &ws);
    for (const auto& s : c.script) ws.Add(s.kind, s.data);
    const auto got = ch->RecieveDataAsBinary(c.limit, c.usb ? 1 : 0);
    EXPECT_EQ(std::string(got.begin(), got.end()), c.result) << c.what;
    EXPECT_EQ(trace_.calls, c.calls) << c.what;
    EXPECT_EQ(RetryNote(), c.note) << c.what;
  }
}

TEST_F(ChannelTest, SoundLoopTearsTheSoundChannelDown) {
  {
    ScriptedWebSocket ws;
    auto ch = Make(3, &ws);
    EXPECT_TRUE(ch->RecieveSoundDataAsString(2).empty());
    EXPECT_EQ(ws.polls(), 51);
    EXPECT_EQ(trace_.calls, Calls{"overridden"});
  }
  trace_.calls.clear();
  {
    ScriptedWebSocket ws;
    auto ch = Make(3, &ws);
    ws.Add(S::kClose);
    EXPECT_TRUE(ch->RecieveSoundDataAsString(2).empty());
    EXPECT_EQ(trace_.calls, Calls{});  // a close ends the loop without a report
  }
}

// The message handler's reads of the sound channel wait as the sound loop does: 120 seconds of
// silence tear the sound channel down and leave the session alone.
TEST_F(ChannelTest, TheHandlersSoundReadsGoThroughTheSoundLoop) {
  {
    ScriptedWebSocket ws;
    auto ch = Make(3, &ws);
    ws.Add(S::kBinary, "A");
    const auto m = ch->ReceiveMessage();
    ASSERT_TRUE(m);
    EXPECT_EQ(std::string(m->data.begin(), m->data.end()), "A");
  }
  {
    ScriptedWebSocket ws;
    auto ch = Make(3, &ws);
    EXPECT_FALSE(ch->ReceiveMessage());
    EXPECT_EQ(ws.polls(), 120 * 25 + 1);
    EXPECT_EQ(trace_.calls, Calls{"overridden"});
  }
}

TEST_F(ChannelTest, BestProxyWait) {
  struct Case {
    const char* what;
    int32_t kind;
    std::vector<S> script;
    std::string result;
    uint8_t ended;
    Calls calls;
  };
  const std::string best = R"({"type":"BestProxy","bestproxy":"relay2.example"})";
  const std::string notice = R"({"error_code":"404"})";
  const Case cases[] = {
      {"rejected", 2, {{S::kNothing, ""}, {S::kText, "Host Rejected"}}, "HOST_DENIED", 1, {}},
      {"best proxy", 2, {{S::kText, R"({"host_details":"x"})"}, {S::kText, best}}, best, 0, {}},
      {"silent", 2, {}, "", 0, {}},
      {"binary only", 2, {{S::kBinary, "b"}, {S::kBinary, "b"}}, "", 0, {}},
      {"notice in ping mode", 2, {{S::kText, notice}}, notice, 1, {}},
      {"notice outside ping mode", 0, {{S::kText, notice}}, notice, 1, {"decrement", "reason HOST_DISCONNECTED_11 11", "close 0"}},
      {"closed", 2, {{S::kClose, ""}}, "", 1, {"reason VIEWER_WEBSOCKET_CLOSED_9 9"}},
  };
  for (const auto& c : cases) {
    trace_.calls.clear();
    ScriptedWebSocket ws;
    auto ch = Make(c.kind, &ws);
    for (const auto& s : c.script) ws.Add(s.kind, s.data);
    uint8_t ended = 0;
    EXPECT_EQ(ch->RecieveDataAsStringForBestProxy(&ended, false, 20), c.result) << c.what;
    EXPECT_EQ(ended, c.ended) << c.what;
    EXPECT_EQ(trace_.calls, c.calls) << c.what;
    if (std::string(c.what) == "silent") {
      EXPECT_EQ(ws.polls(), 201);
    }
  }
  ScriptedWebSocket closed;
  auto ch = Make(2, &closed);
  closed.closeConnection();
  uint8_t ended = 0;
  EXPECT_EQ(ch->RecieveDataAsStringForBestProxy(&ended, false, 20), "ConnectionClosed");
  EXPECT_EQ(ended, 1);
}

}  // namespace
}  // namespace viewer
