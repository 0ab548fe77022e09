// The relay sound channel's retries under a fake clock: refusals, the host asked to open its side
// again, the hand-over once joined, and the unique host id by host build.
#include "viewer/connection/remote_sound_channel.h"

#include <gtest/gtest.h>

#include "base/clock.h"

namespace {

struct SoundRun {
  base::FakeClock clock;
  int opened = 0, restarts = 0, closed = 0, handed = 0, write_failures = 0;
  int joined_on = 0;  // the attempt the relay joins; 0: never
  int restart_result = 1;
  std::vector<std::string> ids;

  bool Run(int32_t host_os, int32_t build, const std::string& reconnect = "3") {
    viewer::RemoteSoundContext c;
    c.host_os = host_os;
    c.host_build = build;
    c.reconnect_text = reconnect;
    c.open = [&](const std::string& id) {
      ids.push_back(id);
      viewer::SoundChannelAttempt a;
      a.reply = ++opened == joined_on ? "{\"success_code\":\"202\"}" : "{\"error_code\":\"404\"}";
      a.hand_over = [&] { ++handed; };
      a.close = [&] { ++closed; };
      return a;
    };
    c.send_restart = [&] {
      ++restarts;
      return restart_result;
    };
    c.on_write_failed = [&] { ++write_failures; };
    c.sleep = [&](int64_t ms) {
      clock.Advance(ms);
      return false;
    };
    return viewer::RemoteSoundChannel(c);
  }
};

TEST(RemoteSoundChannel, ElevenRefusalsAskTheHostTenTimesOverFiftyFiveSeconds) {
  SoundRun r;
  const int64_t start = r.clock.NowMs();
  EXPECT_FALSE(r.Run(1, 7800));
  EXPECT_EQ(r.opened, 11);
  EXPECT_EQ(r.closed, 11);
  EXPECT_EQ(r.restarts, 10);
  EXPECT_EQ(r.handed, 0);
  EXPECT_EQ(r.clock.NowMs() - start, 55'000);
}

TEST(RemoteSoundChannel, AJoinedChannelIsHandedOver) {
  SoundRun r;
  r.joined_on = 3;
  r.restart_result = -1;
  EXPECT_TRUE(r.Run(1, 7800));
  EXPECT_EQ(r.handed, 1);
  EXPECT_EQ(r.restarts, 2);
  // A message 66 that cannot be written is a lost connection.
  EXPECT_EQ(r.write_failures, 2);
}

TEST(RemoteSoundChannel, UniqueHostIdByHostBuild) {
  struct Case {
    int32_t os, build;
    const char* id;
  };
  for (const Case& c : {Case{1, 7679, " "}, Case{1, 7680, "R"}, Case{1, 7684, "R"}, Case{1, 7685, " "},
                        Case{2, 7682, " "}}) {
    EXPECT_EQ(viewer::SoundUniqueHostId(c.os, c.build, "R"), c.id) << c.os << " " << c.build;
  }
}

}  // namespace
