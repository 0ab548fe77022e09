#include "common/websocket/websocket_url.h"

#include <gtest/gtest.h>

namespace websocket {
namespace {

TEST(WebSocketUrl, FormsInOrder) {
  struct Case {
    const char* url;
    bool ok;
    WebSocketUrl want;
    const char* host_line;
  };
  const Case cases[] = {
      {"wss://h/proxy/connect?x=1", true, {true, "h", 443, "proxy/connect?x=1"}, "h:443"},
      {"ws://h:80/a", true, {false, "h", 80, "a"}, "h"},
      {"ws://h:8080", true, {false, "h", 8080, ""}, "h:8080"},
      {"wss://h", true, {true, "h", 443, ""}, "h:443"},
      {"ws://h", true, {false, "h", 80, ""}, "h"},
      {"wss://127.0.0.1:9443/p q", true, {true, "127.0.0.1", 9443, "p"}, "127.0.0.1:9443"},
      {"wsss://h/a", false, {}, ""},
      {"xs://h/a", false, {}, ""},
      {"https://h/a", false, {}, ""},
      {"wss://h:0/a", false, {}, ""},
      {"wss://h:70000/a", false, {}, ""},
      {"", false, {}, ""},
  };
  for (const auto& c : cases) {
    const auto got = ParseWebSocketUrl(c.url);
    ASSERT_EQ(got.has_value(), c.ok) << c.url;
    if (!c.ok) continue;
    EXPECT_EQ(*got, c.want) << c.url;
    EXPECT_EQ(HostHeaderValue(*got), c.host_line) << c.url;
  }
}

TEST(WebSocketUrl, FieldsAtTheLimitAreRefused) {
  EXPECT_TRUE(ParseWebSocketUrl("wss://" + std::string(1022, 'h') + "/p"));
  EXPECT_FALSE(ParseWebSocketUrl("wss://" + std::string(1023, 'h') + "/p"));
  EXPECT_FALSE(ParseWebSocketUrl("wss://h/" + std::string(1023, 'p')));
  EXPECT_FALSE(ParseWebSocketUrl("wss://h/" + std::string(5000, 'p')));
}

}  // namespace
}  // namespace websocket
