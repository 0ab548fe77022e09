// The broker's answers as the parser and the listen loop read them: relay host, acknowledgement in its
// quoted and bare forms, another host's answer, and answers that are not for us.
#include <gtest/gtest.h>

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

}  // namespace
