#include "viewer/connection/channel_url.h"

#include <gtest/gtest.h>

namespace viewer {
namespace {

TEST(ChannelUrl, EveryKind) {
  auto base = [] {
    ChannelUrlRequest r;
    r.relay_host = "relay.example";
    r.user_name = "u";
    r.machine_id = "m";
    r.token = "t";
    r.viewer_id = "v";
    return r;
  };
  struct Case {
    const char* what;
    ChannelUrlRequest request;
    const char* url;
  };
  std::vector<Case> cases;
  cases.push_back({"main", base(), "wss://relay.example/proxy/connect?username=u&action=connect_to_host_machine&machine_id=m&token=t&auth=true"});
  {
    auto r = base();
    r.token_owner = "o";
    cases.push_back({"token owner o", r, "wss://relay.example/proxy/connect?username=u&action=connect_to_host_machine&token_owner=o&machine_id=m&token=t&auth=true"});
  }
  {
    auto r = base();
    r.token_owner = "u";
    cases.push_back({"token owner equal to user", r, "wss://relay.example/proxy/connect?username=u&action=connect_to_host_machine&machine_id=m&token=t&auth=true"});
  }
  {
    auto r = base();
    r.connect = false;
    cases.push_back({"start action", r, "wss://relay.example/proxy/connect?username=u&action=start_host_machine&machine_id=m&token=t&auth=true"});
  }
  {
    auto r = base();
    r.kind = kChannelKindSound;
    r.unique_host_id = "h";
    cases.push_back({"sound with unique host id", r, "wss://relay.example/proxy/connect?username=u&action=connect_to_host_machine&machine_id=m_h_rs&token=t&auth=true"});
    r.unique_host_id = " ";
    cases.push_back({"sound without", r, "wss://relay.example/proxy/connect?username=u&action=connect_to_host_machine&machine_id=m_rs&token=t&auth=true"});
    r.kind = kChannelKindUsb;
    cases.push_back({"usb", r, "wss://relay.example/proxy/connect?username=u&action=connect_to_host_machine&machine_id=m_usb_ping&ping=yes&token=t&auth=true"});
    r.kind = kChannelKindStylus;
    r.token_owner = "o";
    cases.push_back({"stylus with owner", r, "wss://relay.example/proxy/connect?username=u&action=connect_to_host_machine&token_owner=o&machine_id=m_stylus&token=t&auth=true"});
  }
  {
    auto r = base();
    r.kind = kChannelKindSpeedTest;
    cases.push_back({"speed test", r, "wss://relay.example/proxy/connect?username=u&action=connect_to_host_machine&machine_id=m_ping&ping=yes&token=t&auth=true"});
    r.kind = 9;
    cases.push_back({"kind outside 0-5 is a speed test", r, "wss://relay.example/proxy/connect?username=u&action=connect_to_host_machine&machine_id=m_ping&ping=yes&token=t&auth=true"});
  }
  {
    auto r = base();
    r.kind = kChannelKindBroker;
    r.machine_id = "broker.example";
    r.viewer_id = "my machine";
    cases.push_back({"broker", r, "wss://broker.example/proxy/remotehosts?username=u&action=connect&token=t&machine_id=my%20machine"});
    r.token_owner = "o";
    cases.push_back({"broker with owner", r, "wss://broker.example/proxy/remotehosts?username=u&action=connect&token_owner=o&token=t&machine_id=my%20machine"});
  }
  {
    auto r = base();
    r.machine_id = "a b";
    cases.push_back({"space", r, "wss://relay.example/proxy/connect?username=u&action=connect_to_host_machine&machine_id=a%20b&token=t&auth=true"});
    r.machine_id = "m";
    r.machine_id_mode = "2";
    r.viewer_id = "V";
    r.host_machine_id = "H";
    cases.push_back({"mode 2", r, "wss://relay.example/proxy/connect?username=u&action=connect_to_host_machine&machine_id=V_H&token=t&auth=true"});
    r.machine_id_mode = "1";
    cases.push_back({"mode 1, id differs from user", r, "wss://relay.example/proxy/connect?username=u&action=connect_to_host_machine&machine_id=H&token=t&auth=true"});
    r.machine_id = "u";
    cases.push_back({"mode 1, id equals user", r, "wss://relay.example/proxy/connect?username=u&action=connect_to_host_machine&machine_id=u&token=t&auth=true"});
  }
  for (const auto& c : cases) EXPECT_EQ(BuildChannelUrl(c.request), c.url) << c.what;
}

TEST(ChannelUrl, PingModeKinds) {
  for (int32_t k : {0, 3, 4, 5}) EXPECT_FALSE(IsPingModeKind(k)) << k;
  for (int32_t k : {1, 2, 6, -1}) EXPECT_TRUE(IsPingModeKind(k)) << k;
}

}  // namespace
}  // namespace viewer
