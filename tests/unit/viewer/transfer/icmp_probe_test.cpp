// The reachability probe the file-transfer engine's monitor runs every second.
#include "platform/net/icmp_probe.h"

#include <gtest/gtest.h>

namespace viewer::transfer {
namespace {

TEST(IcmpProbe, LoopbackAnswersAndBadTargetsDoNot) {
  auto probe = platform::CreateIcmpProbe("127.0.0.1");
  if (!probe->LoadApi()) GTEST_SKIP() << "no ICMP socket on this machine";
  EXPECT_TRUE(probe->PingOnce());
  EXPECT_FALSE(platform::CreateIcmpProbe("not-an-address")->LoadApi());
}

}  // namespace
}  // namespace viewer::transfer
