// Network presence from the local interfaces: the rule as a table, and the kernel's own answer read
// back against `ip`, before and after the process moves into a namespace with only loopback.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "platform/net/network_state.h"
#include "tests/support/private_network.h"
#include "tests/support/run_command.h"

namespace platform {
namespace {

TEST(NetworkState, Rule) {
  const NetInterface lo{"lo", true, true, true}, eth{"eth0", true, false, true}, down{"eth1", false, false, true},
      bare{"eth2", true, false, false};
  struct Case {
    const char* name;
    std::vector<NetInterface> interfaces;
    const char* peer;
    bool want;
  };
  const Case cases[] = {
      {"an interface up with an address", {lo, eth}, "192.168.1.20", true},
      {"loopback alone is no network", {lo}, "192.168.1.20", false},
      {"a peer on loopback is never cut", {}, "127.0.0.1", true},
      {"the whole 127/8 is loopback", {lo}, "127.4.5.6", true},
      {"IPv6 loopback", {}, "::1", true},
      {"an interface down does not count", {lo, down}, "10.0.0.1", false},
      {"an interface without address does not count", {lo, bare}, "10.0.0.1", false},
      {"a name is not taken for loopback", {lo}, "127.example.com", false},
  };
  for (const Case& c : cases) EXPECT_EQ(HasNetworkFor(c.interfaces, c.peer), c.want) << c.name;
}

std::set<std::string> IpLinkNames() {
  const auto r = zvtest::RunCommand({"ip", "-o", "link", "show"});
  std::set<std::string> names;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) {
    // "1: lo: <LOOPBACK,UP,...>"; a veth shows as "name@peer".
    const size_t a = line.find(": "), b = line.find(": ", a + 2);
    if (a == std::string::npos || b == std::string::npos) continue;
    std::string name = line.substr(a + 2, b - a - 2);
    name = name.substr(0, name.find('@'));
    names.insert(name);
  }
  return names;
}

TEST(NetworkState, KernelInterfacesMatchIpAndLoopbackOnlyIsOffline) {
  if (!zvtest::HaveProgram("ip")) GTEST_SKIP() << "ip is missing";
  std::set<std::string> ours;
  for (const NetInterface& i : ListNetInterfaces()) ours.insert(i.name);
  EXPECT_EQ(ours, IpLinkNames());

  if (!zvtest::EnterPrivateNetwork()) GTEST_SKIP() << "no network namespace here";
  const auto now = ListNetInterfaces();
  ASSERT_EQ(now.size(), 1u);
  EXPECT_TRUE(now[0].loopback);
  EXPECT_TRUE(now[0].up);
  EXPECT_FALSE(HasNetworkFor(now, "192.168.1.20"));
  EXPECT_TRUE(HasNetworkFor(now, "127.0.0.1"));
}

// A relay on this machine, in a namespace with nothing but loopback: a route to the peer counts as a
// network, whichever interface carries it; an address without a route does not.
TEST(NetworkState, ARouteToThePeerIsANetworkOnLoopbackAlone) {
  if (!zvtest::HaveProgram("ip")) GTEST_SKIP() << "ip is missing";
  if (!zvtest::EnterPrivateNetwork()) GTEST_SKIP() << "no network namespace here";
  struct Case {
    const char* peer;
    bool want;
  };
  const Case before[] = {{"127.0.0.1", true}, {"127.9.8.7", true}, {"localhost", true}, {"10.88.1.1", false},
                         {"192.0.2.1", false}, {"", false}, {"no-such-host.invalid", false}};
  for (const Case& c : before) EXPECT_EQ(HasRouteTo(c.peer), c.want) << c.peer;
  // A route for 10.88/16 through loopback, as a relay reached through a local tunnel or proxy has.
  ASSERT_EQ(zvtest::RunCommand({"ip", "route", "add", "10.88.0.0/16", "dev", "lo"}).exit_code, 0);
  EXPECT_TRUE(HasRouteTo("10.88.1.1"));
  EXPECT_FALSE(HasRouteTo("10.89.1.1"));
  EXPECT_FALSE(HasNetworkFor(ListNetInterfaces(), "10.88.1.1"));  // the interfaces alone would say offline
}

}  // namespace
}  // namespace platform
