#include "peers/session-service/host_command_notices.h"

#include <gtest/gtest.h>

#include "common/protocol/remote_stylus_request.h"

namespace session_service {
namespace {

// What each command the host carries out invisibly gets on the host's screen; switches only when on.
TEST(HostCommandNotices, EachInvisibleCommandIsExplainedOthersAreNot) {
  struct Case {
    protocol::Bytes wire;
    const char* starts_with;  // nullptr: no notice
    const char* names;
  };
  protocol::RemoteStylusRequest stylus;
  stylus.relay_host = "relay.example:443\x01";
  stylus.channel_id = "v_AA:BB_3_stylus";
  stylus.enable = 1;
  protocol::Bytes stylus_on{174};
  for (uint8_t b : stylus.Serialize()) stylus_on.push_back(b);
  protocol::Bytes stylus_off = stylus_on;
  stylus_off.back() = 0;
  stylus.relay_host.clear();
  protocol::Bytes stylus_no_relay{174};
  for (uint8_t b : stylus.Serialize()) stylus_no_relay.push_back(b);
  const Case cases[] = {
      {{80}, "Ctrl+Alt+Del:", "no secure attention sequence"},
      {{81}, "Lock Now:", "loginctl lock-session"},
      {{124, '1'}, "Lock On Session End:", "has nothing to lock"},
      {{124, 1}, "Lock On Session End:", "logind"},
      {{124, '0'}, nullptr, nullptr},
      {{124}, nullptr, nullptr},
      {{9, 9, 1, 0, 0}, "Blank Host Screen:", "has no monitor power to switch"},
      {{9, 9, 0, 0, 0}, nullptr, nullptr},
      {{9, 1, 0, 0, 0}, nullptr, nullptr},  // the state is the byte after the repeated type
      {stylus_on, "Enable Remote Stylus:", "(relay.example:443?)"},  // the named relay, shown printable
      {stylus_off, nullptr, nullptr},
      {stylus_no_relay, "Enable Remote Stylus:", "the host tries its default relay"},
      {{113}, nullptr, nullptr},  // the sticky note is the service's own, not the host's
      {{4, 1, 0, 0, 0, 0, 0, 0x41}, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    ViewerMessage m;
    m.type = c.wire.empty() ? 0 : c.wire[0];
    m.wire = c.wire;
    const std::string text = HostCommandNotice(m);
    SCOPED_TRACE(testing::Message() << "type " << int(m.type) << ", " << c.wire.size() << " bytes");
    if (!c.starts_with) {
      EXPECT_EQ(text, "");
      continue;
    }
    EXPECT_EQ(text.rfind(c.starts_with, 0), 0u) << text;
    EXPECT_NE(text.find(c.names), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace session_service
