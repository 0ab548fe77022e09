// The LAN route starts the connection's threads 100 ms apart. A host sends its first frame at once:
// the reader, started first, reads it during those pauses, and its notice of the first frame (which
// takes the session's connection lock) does not wait for the last thread to start.
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "base/clock.h"
#include "base/lock_watch.h"
#include "common/protocol/peer_identity.h"
#include "tests/unit/viewer/session/session_fixture.h"
#include "viewer/connection/lan_route.h"
#include "viewer/session/recording_screen_update_sink.h"
#include "viewer/session/zav_client_connection.h"
#include "viewer/session/zav_msg_handler.h"

namespace {

using viewer::SessionConnection;
using viewer::ZAVClientConnection;
using viewer::ZAVMsgHandler;

bool WaitUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 4000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

// The reader's notice of the first frame goes on to the session, as the session's own forwarder does.
class FirstFrameSink final : public viewer::RecordingScreenUpdateSink {
 public:
  void OnFirstframeReceived() override {
    if (ZAVClientConnection* s = session.load()) s->OnFirstframeReceived();
    seen = true;
  }
  std::atomic<ZAVClientConnection*> session{nullptr};
  std::atomic<bool> seen{false};
};

TEST(LanListenerStart, TheReaderReadsDuringThePausesBetweenThreadStarts) {
  // Outlives the session: threads that waited on it may still look at it as they end.
  base::FakeClock clock;
  zvtest::SessionFixture fx;
  ZAVClientConnection session(zvtest::SessionFixture::Args(), fx.Env());
  int video[2], sound[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, video), 0);
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sound), 0);
  FirstFrameSink sink;
  sink.session = &session;
  auto handler = std::make_shared<ZAVMsgHandler>();
  handler->Init(nullptr);
  SessionConnection c;
  c.handler = handler;
  c.main_socket = std::make_unique<protocol::SocketStream>(video[0]);
  c.sound_socket = std::make_unique<protocol::SocketStream>(sound[0]);
  handler->SetLanSockets(c.main_socket.get(), c.sound_socket.get());
  handler->SetHostVersionInfo(protocol::kProductHost);
  handler->SetScreenUpdate(&sink);
  // The first frame's type byte is waiting before any reader runs.
  const uint8_t frame = 64;
  ASSERT_EQ(write(video[1], &frame, 1), 1);

  const int64_t sleeps_under_lock = base::SleepsUnderWatchedLock();
  std::atomic<bool> adopted{false};
  // Time stands still: the starter stays in its first pause until the test moves the clock on.
  base::ScopedClockOverride frozen(clock);
  std::thread connect([&] {
    session.AdoptConnection(std::move(c), viewer::StartLanRouteListeners);
    adopted = true;
  });
  EXPECT_TRUE(WaitUntil([&] { return sink.seen.load(); })) << "the reader waited for the hand-over to end";
  EXPECT_FALSE(adopted.load());
  // From here time runs, for the hand-over's end and the session's.
  std::atomic<bool> done{false};
  std::thread ticker([&] {
    while (!done.load()) {
      clock.Advance(10);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  connect.join();
  EXPECT_EQ(base::SleepsUnderWatchedLock(), sleeps_under_lock) << "a sleep under a watched lock";
  session.Shutdown();
  done = true;
  ticker.join();
  close(video[1]);
  close(sound[1]);
}

// The check itself: a sleep under a watched lock is counted, one after it is let go is not.
TEST(LockWatch, CountsSleepsUnderAWatchedLockOnly) {
  base::FakeClock clock(0, true);
  base::WatchedMutex mu("test lock");
  const int64_t before = base::SleepsUnderWatchedLock();
  {
    std::lock_guard<base::WatchedMutex> lock(mu);
    EXPECT_STREQ(base::WatchedLockHeld(), "test lock");
    clock.SleepMs(5);
  }
  EXPECT_EQ(base::SleepsUnderWatchedLock(), before + 1);
  EXPECT_EQ(base::WatchedLockHeld(), nullptr);
  clock.SleepMs(5);
  base::Event event;
  event.Set();
  {
    std::lock_guard<base::WatchedMutex> lock(mu);
    EXPECT_TRUE(event.Wait(50));  // set already: no wait
  }
  EXPECT_EQ(base::SleepsUnderWatchedLock(), before + 1);
}

}  // namespace
