// The network watcher on a fake clock: a loss is reported once, with the session's reason 14, and a
// watcher that is replaced or stopped ends without reporting.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include "base/clock.h"
#include "tests/support/child_process.h"
#include "tests/unit/viewer/session/command_session.h"
#include "viewer/session/network_issue_watch.h"

namespace viewer {
namespace {

TEST(NetworkIssueWatch, OneLossOneReportThenTheWatcherEnds) {
  base::FakeClock clock;
  base::ScopedClockOverride use(clock);
  std::atomic<bool> network{true};
  std::atomic<int> probes{0}, losses{0};
  NetworkIssueWatch watch;
  watch.Start([&] { return probes.fetch_add(1), network.load(); }, [&] { losses.fetch_add(1); });
  // Time moves in tenths of a period, so no probe is skipped over; three go by with the network present.
  auto advance_until = [&](const std::function<bool()>& done) {
    return zvtest::WaitUntil([&] {
      if (done()) return true;
      clock.Advance(NetworkIssueWatch::kPeriodMs / 10);
      return done();
    }, 20'000);
  };
  ASSERT_TRUE(advance_until([&] { return probes.load() == 3; }));
  EXPECT_EQ(losses.load(), 0);
  network = false;
  ASSERT_TRUE(advance_until([&] { return losses.load() == 1; }));
  const int64_t lost_at = clock.NowMs();
  advance_until([&] { return clock.NowMs() >= lost_at + 5 * NetworkIssueWatch::kPeriodMs; });
  watch.Stop();
  EXPECT_EQ(losses.load(), 1);
  EXPECT_EQ(probes.load(), 4);
}

TEST(NetworkIssueWatch, ReplacedAndStoppedWatchersEndWithoutProbing) {
  base::FakeClock clock;
  base::ScopedClockOverride use(clock);
  std::atomic<int> first{0}, second{0}, losses{0};
  NetworkIssueWatch watch;
  watch.Start([&] { return first.fetch_add(1), false; }, [&] { losses.fetch_add(1); });
  watch.Start([&] { return second.fetch_add(1), true; }, [&] { losses.fetch_add(1); });
  watch.Stop();  // no time passed: neither probed, and Stop did not wait for a period
  EXPECT_EQ(first.load() + second.load() + losses.load(), 0);
}

TEST(NetworkIssueWatch, SessionReconnectsWithReasonFourteen) {
  zvtest::CommandSession s(zvtest::HostKind{});
  std::atomic<bool> network{true};
  s->parts().watches.SetNetworkProbe([&] { return network.load(); });
  s.Connect();
  s->parts().watches.StartNetworkIssueWatch();
  const int attempts = s.route->attempts.load();
  network = false;
  ASSERT_TRUE(zvtest::WaitUntil([&] { return s->parts().watches.network_losses_reported() == 1; }, 20'000));
  EXPECT_EQ(s->parts().reports.reason_code(), "14");
  EXPECT_EQ(s->parts().reports.reason_text(), "VIEWER_NETWORK_ISSUE_14");
  EXPECT_EQ(s->parts().reports.reconnection_reason(), "Viewer Network Issue");
  EXPECT_TRUE(zvtest::WaitUntil([&] { return s.route->attempts.load() > attempts; }, 20'000));
  EXPECT_EQ(s->parts().watches.network_losses_reported(), 1);
}

}  // namespace
}  // namespace viewer
