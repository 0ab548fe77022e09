// The listeners dispatching into the real session object through its interfaces.
#include <gtest/gtest.h>

#include "common/protocol/fake_channels.h"
#include "tests/unit/host/input/log_capture.h"
#include "tests/unit/viewer/session/host_script.h"
#include "tests/unit/viewer/session/session_fixture.h"
#include "viewer/session/zav_client_connection.h"
#include "viewer/session/recording_screen_update_sink.h"
#include "viewer/session/zav_msg_handler.h"

namespace viewer {
namespace {

TEST(SessionDispatchTest, HostMessagesReachTheSessionObject) {
  zvtest::SessionFixture fx;
  ZAVClientConnection session(zvtest::SessionFixture::Args(), fx.Env());
  protocol::FakeByteStream lan;
  ZAVMsgHandler handler;
  handler.Init(nullptr);
  handler.SetLanSockets(&lan, nullptr);
  handler.SetHostVersionInfo(protocol::kProductHost);
  handler.SetSession(&session, &session, &session, &session);

  zvtest::HostScript s;
  s.Type(23).Raw({0x80, 0x07, 0, 0, 0x38, 0x04, 0, 0, 0, 0, 0, 0});  // 1920 x 1080
  s.LengthAndText(131, "session-77");
  s.Type(70);  // end of session: the reader stops without a disconnect
  s.PlayLan(lan);
  handler.StartHostMsgListenerThreadFromLAN();

  int32_t w = 0, h = 0;
  session.GetRemoteScreenSize(w, h);
  EXPECT_EQ(w, 1920);
  EXPECT_EQ(h, 1080);
  // Kept with the host's description, not among the program-wide settings.
  EXPECT_EQ(fx.Get("Office PC", "SessionID"), "session-77");
  EXPECT_EQ(fx.Get("General Settings", "SessionID"), "<none>");
  EXPECT_TRUE(handler.stop_listening());
}

// An old-form clipboard message of length 0 is the sign of a broken stream: the session hears of it.
TEST(SessionDispatchTest, EmptyOldFormClipboardTextReportsTheBrokenConnection) {
  protocol::FakeByteStream lan;
  RecordingScreenUpdateSink sink;
  ZAVMsgHandler handler;
  handler.Init(nullptr);
  handler.SetLanSockets(&lan, nullptr);
  handler.SetHostVersionInfo(protocol::HostIdentity{protocol::HostOs::kWindows, 7600, 10, 0, 0});
  handler.SetScreenUpdate(&sink);

  zvtest::HostScript s;
  s.LengthAndText(111, "", true);
  s.Type(70);  // end of session: the reader stops without a disconnect of its own
  s.PlayLan(lan);
  handler.StartHostMsgListenerThreadFromLAN();
  const auto trace = sink.Trace();
  ASSERT_FALSE(trace.empty());
  EXPECT_EQ(trace.front(), "OnDisconnect()");
  EXPECT_EQ(sink.Count("OnDisconnect()"), 1u);
}

// A newer-form clipboard message cut short on the socket says which read lost it: the version byte,
// the header after it, (with neither line) the content, or a chunk's length or bytes.
TEST(SessionDispatchTest, ACutClipboardMessageSaysWhichReadFailed) {
  struct Case {
    protocol::Bytes sent;
    const char* line;
  };
  const Case cases[] = {
      {{111}, "CLIPBOARD : ReadExact at step0"},
      {{111, 1}, "CLIPBOARD : ReadExact at step1"},
      {{111, 1, 0, 0, 0}, "CLIPBOARD : ReadExact at step1"},
      {{111, 1, 10, 0, 0, 0, 20, 0, 0, 0, 0xA3, 0x0F, 0, 0}, "ZAV : Connection : message 111 on LAN could not be read"},
      // An item announced in two chunks, its first chunk cut in its length or in its bytes.
      {{111, 1, 10, 0, 0, 0, 20, 0, 0, 0, 0xA3, 0x0F, 2, 0, 111, 0, 0}, "CLIPBOARD : ReadChunkData at step0"},
      {{111, 1, 10, 0, 0, 0, 20, 0, 0, 0, 0xA3, 0x0F, 2, 0, 111, 0, 0, 0, 8, 1, 2}, "CLIPBOARD : ReadChunkData at step1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    zvtest::LogCapture log;
    protocol::FakeByteStream lan;
    RecordingScreenUpdateSink sink;
    ZAVMsgHandler handler;
    handler.Init(nullptr);
    handler.SetLanSockets(&lan, nullptr);
    handler.SetHostVersionInfo(protocol::kProductHost);
    handler.SetScreenUpdate(&sink);
    zvtest::HostScript s;
    s.Raw(c.sent);
    s.PlayLan(lan);
    handler.StartHostMsgListenerThreadFromLAN();
    EXPECT_TRUE(log.Contains(c.line)) << log.Text();
    for (const char* other : {"CLIPBOARD : ReadExact at step0", "CLIPBOARD : ReadExact at step1",
                              "CLIPBOARD : ReadChunkData at step0", "CLIPBOARD : ReadChunkData at step1"}) {
      if (std::string(other) != c.line) {
        EXPECT_FALSE(log.Contains(other));
      }
    }
    EXPECT_EQ(sink.Count("OnDisconnect()"), 1u);
  }
}

TEST(SessionDispatchTest, PlayerParametersInThePlayersOrder) {
  const auto p = SessionScreenUpdate::PlayerParameters(800, 600, {0, 1, 2, 3, 4, 5, 6, 7});
  EXPECT_EQ(p.width, 800);
  EXPECT_EQ(p.p, (std::array<int32_t, 8>{6, 7, 0, 1, 3, 2, 5, 4}));
}

}  // namespace
}  // namespace viewer
