// The legacy UDP puncher binds a loopback socket and sends nothing: checked with ss and a tshark
// capture on the loopback interface.
#include "viewer/connection/udp_hole_puncher.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "base/logger.h"
#include "tests/support/child_process.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"

namespace {

bool SsListsLoopbackPort(uint16_t port) {
  const zvtest::CommandResult r = zvtest::RunCommand({"ss", "-uan"});
  return r.out.find("127.0.0.1:" + std::to_string(port) + " ") != std::string::npos;
}

class UdpHolePuncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base::LoggerConfig config;
    config.echo_stdout = false;
    base::CreateLoggerAt(dir_.path() + "/viewer.log", config);
  }
  void TearDown() override { base::DestroyLoggerForTesting(); }
  std::string Log() {
    base::GetLogger()->Flush();
    std::stringstream s;
    s << std::ifstream(dir_.path() + "/viewer.log").rdbuf();
    return s.str();
  }
  zvtest::TempDir dir_;
  viewer::UdpHolePuncher puncher_;
};

TEST_F(UdpHolePuncherTest, BindsOnLoopbackAndAnotherStartClosesTheEarlierSocket) {
  EXPECT_TRUE(puncher_.Start("127.0.0.1", 4567, "viewer:test"));
  puncher_.WaitWorker();
  const uint16_t first = puncher_.LocalPort();
  ASSERT_NE(first, 0);
  EXPECT_TRUE(SsListsLoopbackPort(first));
  EXPECT_FALSE(puncher_.IsConnected());
  EXPECT_TRUE(puncher_.SetUdpRecvTimeout(600'000));
  EXPECT_NE(Log().find("ZAV : UDP : Start"), std::string::npos);

  EXPECT_TRUE(puncher_.Start("127.0.0.1", 4567, "viewer:again"));
  puncher_.WaitWorker();
  const uint16_t second = puncher_.LocalPort();
  ASSERT_NE(second, 0);
  EXPECT_TRUE(SsListsLoopbackPort(second));
  if (second != first) {
    EXPECT_FALSE(SsListsLoopbackPort(first));
  }
}

TEST_F(UdpHolePuncherTest, AnUnresolvableNameLogsTheFailureAndLeavesTheSocketUnbound) {
  int asked = 0;
  puncher_.SetResolverForTest([&](const std::string& name, in_addr&, int& error) {
    ++asked;
    EXPECT_EQ(name, "no-such-host.invalid");
    error = -2;
    return false;
  });
  EXPECT_TRUE(puncher_.Start("no-such-host.invalid", 4567, "viewer:x"));
  puncher_.WaitWorker();
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(puncher_.LocalPort(), 0);
  const std::string log = Log();
  EXPECT_NE(log.find("^^^P2PNAT:ResolveHost:gethostbyname failed address string: no-such-host.invalid Error:-2^^^"),
            std::string::npos);
  EXPECT_NE(log.find("^^^^^^^^^HolePuncherProc():Resolve failed"), std::string::npos);
}

TEST_F(UdpHolePuncherTest, ResolvesDottedAddressesWithoutTheResolver) {
  puncher_.SetResolverForTest([](const std::string&, in_addr&, int&) { return false; });
  struct Case {
    const char* name;
    int result;
  };
  for (const Case& c : {Case{"127.0.0.1", 1}, Case{"10.1.2.3", 1}, Case{"1.2.3", 0}, Case{"host.invalid", 0}}) {
    in_addr out{};
    EXPECT_EQ(puncher_.ResolveHost(c.name, out), c.result) << c.name;
  }
}

TEST_F(UdpHolePuncherTest, ALongTagKeeps511Characters) {
  const std::string tag = "viewer:" + std::string(593, 'x');
  ASSERT_EQ(tag.size(), 600u);
  puncher_.Start("127.0.0.1", 4567, tag);
  puncher_.WaitWorker();
  EXPECT_EQ(puncher_.tag(), tag.substr(0, 511));
}

TEST_F(UdpHolePuncherTest, ALoopbackCaptureShowsNoDatagramFromIt) {
  if (!zvtest::HaveProgram("tshark")) GTEST_SKIP() << "tshark is not installed";
  // Every loopback UDP datagram, one line each: source port, destination port.
  const std::string lines = dir_.path() + "/udp.txt";
  zvtest::ChildOptions options;
  options.output_file = lines;
  zvtest::ChildProcess capture(
      {"tshark", "-i", "lo", "-f", "udp", "-l", "-T", "fields", "-e", "udp.srcport", "-e", "udp.dstport"}, options);
  ASSERT_TRUE(zvtest::WaitForFileText(lines, "Capturing on", 30'000));

  puncher_.Start("127.0.0.1", 4567, "viewer:capture");
  puncher_.WaitWorker();
  const uint16_t port = puncher_.LocalPort();
  ASSERT_NE(port, 0);

  // A marker datagram of our own shows when the capture has seen everything sent before it.
  const int marker = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(9);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_TRUE(zvtest::WaitUntil(
      [&] {
        ::sendto(marker, "marker", 6, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        return zvtest::WaitForFileText(lines, "\t9\n", 200);
      },
      30'000));
  ::close(marker);
  capture.Stop();
  std::stringstream captured;
  captured << std::ifstream(lines).rdbuf();
  std::istringstream in(captured.str());
  for (std::string line; std::getline(in, line);) EXPECT_NE(line.rfind(std::to_string(port) + "\t", 0), 0u) << line;
}

}  // namespace
