// The peer-to-peer library stand-in, through the programs' binding: pairing, the ordered and reliable
// stream under the fault switch, close releasing blocked calls, credentials, and its export list.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "peers/p2p/udp_session.h"
#include "tests/support/child_process.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/peers/p2p/test_peer.h"

namespace {

// The fault switch's file is named before the library is loaded and changed while sessions run.
const std::string& FaultFile() {
  static const std::string path = "/tmp/zv-p2p-faults-" + std::to_string(::getpid());
  return path;
}
void SetFaults(const std::string& text) {
  const std::string tmp = FaultFile() + ".tmp";
  std::ofstream(tmp) << text;
  std::rename(tmp.c_str(), FaultFile().c_str());
}
const bool g_env = [] {
  ::setenv("ZV_P2P_FAULTS", FaultFile().c_str(), 1);
  return true;
}();

class P2PStandInTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(common::initP2PLib(P2P_LIBRARY_DIR)); }
  static void TearDownTestSuite() {
    common::DestroyP2PLib();
    std::remove(FaultFile().c_str());
  }
  void SetUp() override { SetFaults(""); }
  void TearDown() override { SetFaults(""); }

  // Two sessions of this process connected to each other.
  static void ConnectPair(zvtest::TestPeer& a, zvtest::TestPeer& b) {
    a.StartConnect(b.PairText());
    b.StartConnect(a.PairText());
    ASSERT_GT(a.WaitStream(20'000), 0);
    ASSERT_GT(b.WaitStream(20'000), 0);
  }
};

TEST_F(P2PStandInTest, TwoProcessesPairPingPongAndStreamWholeAndInOrderUnderFaults) {
  constexpr uint64_t kBytes = 256ull << 20;
  zvtest::TempDir dir;
  const std::string host_file = dir.path() + "/host.txt", viewer_file = dir.path() + "/viewer.txt";
  zvtest::ChildOptions options;
  options.capture_stdout = true;
  // The stand-in's detached session threads may still be ending when the peer exits, and the leak
  // checker crashes stopping a world whose threads are leaving; leaks are checked in this process.
  options.env = {{"ZV_P2P_FAULTS", FaultFile()}, {"ASAN_OPTIONS", "detect_leaks=0"}};
  zvtest::ChildProcess host({P2P_TEST_PEER, P2P_LIBRARY_DIR, host_file, viewer_file, std::to_string(kBytes)}, options);
  ASSERT_TRUE(host.ok());

  zvtest::TestPeer viewer(0);
  const std::string own = viewer.PairText();
  ASSERT_FALSE(own.empty());
  {
    std::ofstream(viewer_file + ".tmp") << own;
    std::rename((viewer_file + ".tmp").c_str(), viewer_file.c_str());
  }
  std::string host_text;
  ASSERT_TRUE(zvtest::WaitUntil(
      [&] {
        std::ifstream in(host_file);
        std::stringstream s;
        s << in.rdbuf();
        host_text = s.str();
        return !host_text.empty();
      },
      30'000));
  viewer.StartConnect(host_text);
  ASSERT_GT(viewer.WaitStream(20'000), 0);
  EXPECT_EQ(host.ReadLine(20'000), "connected");

  uint8_t ping[4];
  ASSERT_TRUE(viewer.ReadExact(ping, 4));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(ping), 4), "ping");
  ASSERT_TRUE(viewer.Write("pong"));
  EXPECT_EQ(host.ReadLine(20'000), "pong");

  // From here on a share of the datagrams both ways is lost, doubled or late.
  SetFaults("drop=2 dup=2 reorder=3");
  std::thread writer([&] {
    std::vector<uint8_t> chunk(1 << 20);
    for (uint64_t off = 0; off < kBytes; off += chunk.size()) {
      for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = zvtest::StreamByte(off + i);
      if (!viewer.Write(chunk.data(), chunk.size())) return;
    }
  });
  std::vector<uint8_t> in(65536);
  uint64_t got = 0, first_bad = UINT64_MAX;
  while (got < kBytes) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(in.size() - got % 1000, kBytes - got));
    const P2PReadResult r = common::P2PLibReadMsg(viewer.WaitStream(0), P2PBuffer{in.data(), static_cast<intptr_t>(n),
                                                                                  static_cast<intptr_t>(n)});
    ASSERT_GT(r.count, 0) << "after " << got;
    for (intptr_t i = 0; i < r.count; ++i)
      if (in[static_cast<size_t>(i)] != zvtest::StreamByte(got + i) && first_bad == UINT64_MAX) first_bad = got + i;
    got += static_cast<uint64_t>(r.count);
  }
  writer.join();
  EXPECT_EQ(first_bad, UINT64_MAX);
  EXPECT_EQ(host.ReadLine(120'000), "received ok " + std::to_string(kBytes));
  SetFaults("");
  viewer.Close();
  EXPECT_EQ(host.Wait(30'000), 0);
}

TEST_F(P2PStandInTest, ReadsOfCapacityOneSplitAMessage) {
  zvtest::TestPeer a, b;
  ConnectPair(a, b);
  ASSERT_TRUE(a.Write("hello, peer"));
  std::string received;
  while (received.size() < 11) {
    uint8_t byte = 0;
    const P2PReadResult r = common::P2PLibReadMsg(b.WaitStream(0), P2PBuffer{&byte, 1, 1});
    ASSERT_EQ(r.count, 1);
    received += static_cast<char>(byte);
  }
  EXPECT_EQ(received, "hello, peer");
}

TEST_F(P2PStandInTest, CloseFreesABlockedConnect) {
  zvtest::TestPeer a, silent;
  a.StartConnect(silent.PairText(), 15);  // the silent end never connects
  ASSERT_TRUE(a.WaitState(P2P_STATE_CHECKING, 10'000));
  a.Close();
  int64_t result = 0;
  // Well before the 15 s limit.
  ASSERT_TRUE(a.WaitConnectReturned(8'000, &result));
  EXPECT_NE(result, 0);
}

TEST_F(P2PStandInTest, CloseFreesABlockedReadAndTheStreamFailsAfter) {
  zvtest::TestPeer a, b;
  ConnectPair(a, b);
  std::atomic<intptr_t> read_result{1};
  std::atomic<bool> returned{false};
  std::thread reader([&] {
    uint8_t buf[16];
    read_result = common::P2PLibReadMsg(b.WaitStream(0), P2PBuffer{buf, 16, 16}).count;
    returned = true;
  });
  b.Close();
  EXPECT_TRUE(zvtest::WaitUntil([&] { return returned.load(); }, 10'000));
  reader.join();
  EXPECT_LT(read_result.load(), 0);
  EXPECT_EQ(common::P2PLibWriteMsg(b.WaitStream(0), P2PBuffer{nullptr, 0, 0}), -1);
  // The other end learns of it.
  EXPECT_TRUE(a.WaitState(P2P_STATE_DISCONNECTED, 15'000));
}

// Datagrams that a stranger sends with guessed credentials, from its own address.
void SendForged(uint16_t port, uint8_t type, const std::vector<uint8_t>& body) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (int i = 0; i < 20; ++i) {
    std::vector<uint8_t> d = {'Z', 'V', 'P', '2', type};
    for (size_t k = 0; k < 2 * p2pstandin::kCredentialBytes; ++k) d.push_back(static_cast<uint8_t>(rand()));
    d.insert(d.end(), body.begin(), body.end());
    ::sendto(fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
  ::close(fd);
}

uint16_t PortOf(const std::string& pair_text) {
  auto p = p2pstandin::ParsePairText(pair_text);
  return p ? ntohs(p->address.sin_port) : 0;
}

TEST_F(P2PStandInTest, AGuessedCredentialChangesNothing) {
  // A session still checking is not connected by a stranger.
  zvtest::TestPeer checking, idle;
  checking.StartConnect(idle.PairText(), 1);
  ASSERT_TRUE(checking.WaitState(P2P_STATE_CHECKING, 10'000));
  SendForged(PortOf(checking.PairText()), 1, {});
  SendForged(PortOf(checking.PairText()), 2, {});
  int64_t result = 0;
  ASSERT_TRUE(checking.WaitConnectReturned(10'000, &result));
  EXPECT_NE(result, 0);
  EXPECT_TRUE(checking.WaitState(P2P_STATE_FAILED, 5'000));
  EXPECT_EQ(checking.WaitStream(0), -1);

  // A connected stream takes no stranger's bytes and no stranger's goodbye.
  zvtest::TestPeer a, b;
  ConnectPair(a, b);
  std::vector<uint8_t> data(8, 0);
  data.insert(data.end(), {'f', 'o', 'r', 'g', 'e', 'd'});
  SendForged(PortOf(b.PairText()), 3, data);
  SendForged(PortOf(b.PairText()), 6, {});
  ASSERT_TRUE(a.Write("real"));
  uint8_t got[4];
  ASSERT_TRUE(b.ReadExact(got, 4));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(got), 4), "real");
  ASSERT_TRUE(a.Write("more"));
  ASSERT_TRUE(b.ReadExact(got, 4));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(got), 4), "more");
  for (int64_t s : b.States()) EXPECT_NE(s, P2P_STATE_DISCONNECTED);
}

TEST_F(P2PStandInTest, ASilentPeerGivesDisconnectedAndConnectReturns) {
  zvtest::TempDir dir;
  const std::string host_file = dir.path() + "/host.txt", viewer_file = dir.path() + "/viewer.txt";
  zvtest::ChildOptions options;
  options.capture_stdout = true;
  zvtest::ChildProcess host({P2P_TEST_PEER, P2P_LIBRARY_DIR, host_file, viewer_file, "0"}, options);
  zvtest::TestPeer viewer;
  std::ofstream(viewer_file + ".tmp") << viewer.PairText();
  std::rename((viewer_file + ".tmp").c_str(), viewer_file.c_str());
  std::string host_text;
  ASSERT_TRUE(zvtest::WaitUntil(
      [&] {
        std::stringstream s;
        s << std::ifstream(host_file).rdbuf();
        host_text = s.str();
        return !host_text.empty();
      },
      30'000));
  viewer.StartConnect(host_text);
  ASSERT_GT(viewer.WaitStream(20'000), 0);
  EXPECT_EQ(host.ReadLine(20'000), "connected");
  ASSERT_TRUE(host.Signal(SIGKILL));
  int64_t result = -1;
  ASSERT_TRUE(viewer.WaitConnectReturned(30'000, &result));
  EXPECT_EQ(result, 0);  // the connection had been made
  EXPECT_TRUE(viewer.WaitState(P2P_STATE_DISCONNECTED, 5'000));
}

TEST_F(P2PStandInTest, BadRemoteTextsAreRejected) {
  struct Case {
    std::string text;
    bool ok;
  };
  const std::string cred(32, 'a');
  const Case cases[] = {
      {"zvp2p 1 127.0.0.1 4000 " + cred, true},
      {"zvp2p 1 127.0.0.1 0 " + cred, false},
      {"zvp2p 1 127.0.0.1 70000 " + cred, false},
      {"zvp2p 1 localhost 4000 " + cred, false},
      {"zvp2p 1 127.0.0.1 4000 " + cred.substr(1), false},
      {"zvp2p 1 127.0.0.1 4000 " + cred + "0", false},
      {"zvp2p 1 127.0.0.1 4000 " + std::string(31, 'a') + "g", false},
      {"zvp2p 2 127.0.0.1 4000 " + cred, false},
      {"zvp2p 1 127.0.0.1 4000 " + cred + " trailing", false},
      {"zvp2p 1 127.0.0.1 4000 " + cred + std::string(300, ' '), false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(p2pstandin::ParsePairText(c.text).has_value(), c.ok) << c.text;
}

TEST_F(P2PStandInTest, ExportsExactlyTheElevenFunctionsAndTheUnusedOnesFail) {
  const zvtest::CommandResult nm = zvtest::RunCommand({"nm", "-D", "--defined-only", P2P_LIBRARY});
  ASSERT_EQ(nm.exit_code, 0);
  std::set<std::string> names;
  std::istringstream lines(nm.out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string address, type, name;
    if (words >> address >> type >> name) names.insert(name);
  }
  EXPECT_EQ(names, std::set<std::string>(common::kP2PExports.begin(), common::kP2PExports.end()));

  uint8_t buf[4] = {};
  const P2PBuffer b{buf, 4, 4};
  EXPECT_EQ(reinterpret_cast<p2p_enable_udp_msg_fn>(common::P2PEntryPoint("p2p_enable_udp_msg"))(1), -1);
  EXPECT_EQ(reinterpret_cast<p2p_write_fn>(common::P2PEntryPoint("p2p_write"))(1, b), -1);
  EXPECT_LT(reinterpret_cast<p2p_read_fn>(common::P2PEntryPoint("p2p_read"))(1, b).count, 0);
  EXPECT_EQ(reinterpret_cast<p2p_send_udp_msg_fn>(common::P2PEntryPoint("p2p_send_udp_msg"))(1, b), -1);
  EXPECT_LT(reinterpret_cast<p2p_receive_udp_msg_fn>(common::P2PEntryPoint("p2p_receive_udp_msg"))(1, b).count, 0);
  // Unknown handles fail too.
  EXPECT_EQ(common::P2PLibClose(987654321), -1);
  EXPECT_EQ(common::P2PLibPairInfo(987654321).text, nullptr);
}

}  // namespace
