// The broker's answers as the parser and the listen loop read them: relay host, acknowledgement in its
// quoted and bare forms, another host's answer, and answers that are not for us.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "base/clock.h"
#include "base/event.h"
#include "tests/support/temp_dir.h"
#include "viewer/connection/broker_thread.h"

namespace {

using viewer::BrokerAnswer;
using viewer::BrokerState;

TEST(BrokerAnswer, ParserReadsTheFieldsItKnows) {
  struct Case {
    const char* answer;
    const char* desc;
    const char* second;
    const char* relay_host;
    bool known;
    bool ack;
  };
  const Case cases[] = {
      {R"({"type":"BestProxy","hostname":"h","bestproxy":"relay-7.example:443","ack":"1","desc":"Desk"})", "Desk",
       "relay-7.example:443", "relay-7.example:443", true, true},
      // Short relay hosts are read whole.
      {R"({"type":"BestProxy","bestproxy":"r1","desc":"Desk"})", "Desk", "r1", "r1", true, false},
      // No desc: the result is empty, what was read stays.
      {R"({"type":"BestProxy","bestproxy":"relay-a","ack":"1"})", "", "relay-a", "relay-a", true, true},
      {R"({"Error":"offline","screencount":"2","desc":"x"})", "x", "offline", "", false, false},
      {"ConnectionTimeout", "", "", "", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    BrokerState s;
    s.ack = false;
    std::string second = "stale";
    EXPECT_EQ(viewer::ParseBrokerMessage(c.answer, second, s), c.desc);
    EXPECT_EQ(second, c.second);
    EXPECT_EQ(s.relay_host, c.relay_host);
    EXPECT_EQ(s.relay_host_known, c.known);
    EXPECT_EQ(s.ack, c.ack);
  }
}

TEST(BrokerAnswer, ListenLoopJudgesEachAnswer) {
  struct Case {
    const char* text;
    const char* known_relay;  // relay host known before
    BrokerAnswer result;
    const char* relay_host;
    bool ack;
  };
  const Case cases[] = {
      {R"({"type":"BestProxy","hostdesc":"Desk","bestproxy":"relay-b","ack":"1"})", "", BrokerAnswer::kAccepted,
       "relay-b", true},
      {R"({"type":"bestproxy","hostdesc":"Desk","bestproxy":"relay-b","ack":"0","x":"1"})", "",
       BrokerAnswer::kAccepted, "relay-b", false},
      {R"({"type":"BestProxy","hostdesc":"Desk","bestproxy":"relay-b","ack": 0 })", "", BrokerAnswer::kAccepted,
       "relay-b", false},
      {R"({"type":"BestProxy","hostdesc":"Desk","bestproxy":"relay-b","ack":0,"y":"2"})", "", BrokerAnswer::kAccepted,
       "relay-b", false},
      // Another host's answer is ignored, unless a relay host is already known.
      {R"({"type":"BestProxy","hostdesc":"Other","bestproxy":"relay-b","ack":"1"})", "", BrokerAnswer::kListenAgain,
       "", true},
      {R"({"type":"BestProxy","hostdesc":"Other","bestproxy":"relay-b"})", "relay-k", BrokerAnswer::kAccepted,
       "relay-k", true},
      {R"({"type":"Status","hostdesc":"Desk"})", "", BrokerAnswer::kListenAgain, "", true},
      {"relay-k", "relay-k", BrokerAnswer::kAccepted, "relay-k", true},
      {"no type", "", BrokerAnswer::kListenAgain, "", true},
      {"", "", BrokerAnswer::kListenAgain, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    BrokerState s;
    s.relay_host = c.known_relay;
    s.retry_count = 2;
    EXPECT_EQ(viewer::ExamineBrokerAnswer(c.text, "Desk", s), c.result);
    EXPECT_EQ(s.relay_host, c.relay_host);
    if (c.result == BrokerAnswer::kAccepted) {
      EXPECT_EQ(s.ack, c.ack);
      EXPECT_TRUE(s.relay_host_known);
      EXPECT_EQ(s.retry_count, 0);
    } else {
      EXPECT_EQ(s.retry_count, 2);
    }
  }
}

// A broker that takes the viewer, then says the host rejected it, on every channel opened to it.
class RejectingBroker final : public easywsclient::WebSocket {
 public:
  explicit RejectingBroker(std::atomic<int>& requests) : requests_(requests) {}
  void pollRx() override {
    std::lock_guard l(mu_);
    if (step_ < 2) pending_ = step_++ == 0 ? R"({"host_details":{}})" : "Host Rejected";
  }
  std::optional<easywsclient::Bytes> receiveMessage(bool* text) override {
    std::lock_guard l(mu_);
    if (pending_.empty()) return std::nullopt;
    *text = true;
    easywsclient::Bytes out(pending_.begin(), pending_.end());
    pending_.clear();
    return out;
  }
  void sendText(const std::string& m) override {
    if (m.find("MESSAGE_TO") != std::string::npos) requests_.fetch_add(1);
  }
  void flushTx() override {}
  void sendBinaryBytes(std::span<const uint8_t>) override {}
  void sendBinaryString(const std::string&) override {}
  void sendPingFrame() override {}
  void closeConnection() override { state_ = easywsclient::ReadyState::Closed; }
  easywsclient::ReadyState readyState() const override { return state_; }
  int socketHandle() const override { return 9; }
  void dispatchText(const std::function<void(const std::string&)>&) override {}

 private:
  std::atomic<int>& requests_;
  std::mutex mu_;
  int step_ = 0;
  std::string pending_;
  std::atomic<easywsclient::ReadyState> state_{easywsclient::ReadyState::Open};
};

// A refusal while a relay host is known is a failed answer: the thread asks again on a new channel
// after the first, second and fourth failure, and gives up at the third and from the fifth on. The
// count carries over from earlier broker steps.
TEST(BrokerThread, FailedAnswersRestartTheBrokerUntilTheThirdOrFromTheFifth) {
  struct Case {
    int32_t retries_before;
    int requests;  // one per channel the thread opened
    int32_t retries_after;
  };
  const Case cases[] = {{0, 3, 3}, {1, 2, 3}, {2, 1, 3}, {3, 2, 5}, {4, 1, 5}, {5, 1, 6}, {9, 1, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE("failures before: " + std::to_string(c.retries_before));
    zvtest::TempDir dir;
    base::FakeClock clock{1'000'000, true};
    std::atomic<int> opens{0}, requests{0}, exits{0};
    viewer::BrokerContext ctx;
    ctx.settings_path = dir.File("ZAVSettings.ini");
    ctx.relay_topic = "topic-1";
    ctx.host_desc = "Desk";
    ctx.host_mac_id = "00-11-22-33-44-55";
    ctx.broker_host = "broker.example";
    ctx.viewer_id = "V";
    ctx.access_token = "T";
    ctx.channel.settings_path = ctx.settings_path;
    ctx.channel.clock = &clock;
    ctx.channel.opener = [&](const viewer::WebSocketOpenRequest&) -> std::unique_ptr<easywsclient::WebSocket> {
      opens.fetch_add(1);
      return std::make_unique<RejectingBroker>(requests);
    };
    ctx.build_request = [](std::string&, int32_t, std::string& logged) {
      logged = "MESSAGE_TO";
      return std::string("MESSAGE_TO");
    };
    ctx.exit_process = [&] { exits.fetch_add(1); };
    BrokerState state;
    state.relay_host = "relay-k";
    state.relay_host_known = true;
    state.retry_count = c.retries_before;
    viewer::BrokerThread broker(std::move(ctx), state);
    base::Event stop;
    BrokerState out;
    ASSERT_TRUE(broker.Wait(60'000, stop, out));
    EXPECT_EQ(requests.load(), c.requests);
    EXPECT_EQ(opens.load(), c.requests);
    EXPECT_EQ(out.retry_count, c.retries_after);
    EXPECT_EQ(out.relay_host, "relay-k");
    EXPECT_EQ(exits.load(), 0) << "a refusal while a relay host is known does not end the viewer";
  }
}

}  // namespace
