// The relay stand-in, run as its program: a python3-websockets client and the viewer's own channel
// against it.
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <fstream>

#include <gtest/gtest.h>

#include <thread>

#include "base/ini.h"
#include "common/websocket/conn_ctx.h"
#include "common/websocket/web_socket.h"
#include "peers/relay/relay_secrets.h"
#include "peers/relay/relay_server.h"
#include "tests/support/child_process.h"
#include "tests/support/other_user.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_ca.h"
#include "viewer/connection/web_service_client.h"
#include "viewer/connection/zav_web_socket.h"

namespace {

using easywsclient::Bytes;
using easywsclient::ReadyState;

std::string Str(const std::optional<Bytes>& m) { return m ? std::string(m->begin(), m->end()) : "<none>"; }

constexpr int kWaitMs = 30'000;
constexpr char kToken[] = "relay-test-token-1";

class Trace final : public viewer::IWebSocketChannelListener {
 public:
  void SetConnectionErrorReason(std::string reason, std::string code) override { Add("reason " + reason + " " + code); }
  void OnWebSocketClose(int32_t kind) override { Add("close " + std::to_string(kind)); }
  int32_t DecrementOpenWebSocketCount() override {
    Add("decrement");
    return 0;
  }
  void OnSessionOverridden() override { Add("overridden"); }
  void UnbindDeviceOnTcpChannelClose() override { Add("unbind"); }
  std::vector<std::string> Calls() {
    std::lock_guard l(mu_);
    return calls_;
  }

 private:
  void Add(const std::string& c) {
    std::lock_guard l(mu_);
    calls_.push_back(c);
  }
  std::mutex mu_;
  std::vector<std::string> calls_;
};

class RelayStandIn : public ::testing::Test {
 protected:
  void SetUp() override {
    ca_ = std::make_unique<zvtest::TestCa>(dir_.path());
    ASSERT_TRUE(ca_->ok());
    cert_ = ca_->Issue("relay", "localhost", {"DNS:localhost", "IP:127.0.0.1"});
    ASSERT_FALSE(cert_.cert.empty());
    // alice owns "alices-pc" and lets bob in by request; mallory is just another account.
    dir_.Write("secrets", std::string("token ") + kToken +
                              "\nuser alice correct-horse\nuser bob bobs-pass\nuser mallory mallorys-pass\n"
                              "machine alices-pc alice\nallow alices-pc bob\nhost AA-BB-CC alices-pc\n");
    chmod(dir_.File("secrets").c_str(), 0600);
    base::WriteIniString(ini_, "Network Settings", "RelayCAFile", ca_->ca_file());
    base::WriteIniString(ini_, "Network Settings", "WebServiceCAFile", ca_->ca_file());
  }
  void TearDown() override { viewer::SetRelayHost(""); }

  int StartRelay(std::vector<std::string> extra = {}) {
    std::vector<std::string> argv = {ZV_RELAY_PROGRAM, "--cert", cert_.cert, "--key", cert_.key, "--secrets",
                                     dir_.File("secrets"), "--record", dir_.File("record.txt"), "--probe-bytes", "300000"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    zvtest::ChildOptions o;
    o.capture_stdout = true;
    relay_ = std::make_unique<zvtest::ChildProcess>(argv, o);
    const std::string line = relay_->ReadLine(kWaitMs);
    if (line.rfind("RELAY PORT ", 0) != 0) return 0;
    port_ = std::stoi(line.substr(11));
    viewer::SetRelayHost("localhost:" + std::to_string(port_));
    return port_;
  }
  std::unique_ptr<viewer::ZAVWebSocket> Channel(int32_t kind, const std::string& machine, const std::string& viewer_id,
                                                int32_t& connected) {
    viewer::WebSocketEnvironment env;
    env.settings_path = ini_;
    auto c = std::make_unique<viewer::ZAVWebSocket>("u", "", machine, "0", "", &connected, true, kToken, viewer_id,
                                                    false, kind, " ", env);
    c->setChannelListener(&trace_);
    return c;
  }
  std::unique_ptr<easywsclient::WebSocket> Side(bool viewer, const std::string& machine, const std::string& token) {
    easywsclient::ConnectOptions o;
    o.ca_file = ca_->ca_file();
    return easywsclient::from_url("wss://localhost:" + std::to_string(port_) + "/proxy/connect?username=u&action=" +
                                      (viewer ? "connect_to_host_machine" : "start_host_machine") +
                                      "&machine_id=" + machine + "&token=" + token + "&auth=true",
                                  "", o);
  }
  std::unique_ptr<easywsclient::WebSocket> HostSide(const std::string& machine, const std::string& token = kToken) {
    return Side(false, machine, token);
  }
  // The account's own token, from the web service's registration.
  std::string Register(const std::string& user, const std::string& password) {
    std::string answer;
    if (!viewer::CallWebService(ini_, 99, {"localhost", port_}, "", "", "", "1", user, password, answer)) return "";
    const std::string key = "\"access_token\":\"";
    const size_t at = answer.find(key);
    return at == std::string::npos ? "" : answer.substr(at + key.size(), answer.find('"', at + key.size()) - at - key.size());
  }
  // The broker's connection request for `machine`; the broker's answer.
  std::string RequestConnection(const std::string& machine, const std::string& token) {
    easywsclient::ConnectOptions o;
    o.ca_file = ca_->ca_file();
    auto broker = easywsclient::from_url(
        "wss://localhost:" + std::to_string(port_) + "/proxy/remotehosts?username=u&token=" + token, "", o);
    if (!broker) return "<no broker>";
    if (Str(Next(*broker)).find("host_details") == std::string::npos) return "<no host details>";
    broker->sendText("{\"message_type\":\"MESSAGE_TO\",\"to_machine_id\":\"00-11\",\"to_username\":\"u\","
                     "message_details:{\"type\":\"connect\",\"hostdesc\":\"" + machine + "\"}}");
    broker->flushTx();
    const std::string answer = Str(Next(*broker));
    broker->closeConnection();
    return answer;
  }
  static std::optional<Bytes> Next(easywsclient::WebSocket& ws, bool* text = nullptr) {
    std::optional<Bytes> m;
    zvtest::WaitUntil(
        [&] {
          ws.pollRx();
          bool t = false;
          m = ws.receiveMessage(&t);
          if (text) *text = t;
          return m.has_value() || ws.readyState() != ReadyState::Open;
        },
        kWaitMs);
    return m;
  }

  zvtest::TempDir dir_;
  std::string ini_ = dir_.File("ZAVSettings.ini");
  std::unique_ptr<zvtest::TestCa> ca_;
  zvtest::ServerCert cert_;
  std::unique_ptr<zvtest::ChildProcess> relay_;
  int port_ = 0;
  Trace trace_;
};

TEST_F(RelayStandIn, PassesAPython3WebsocketsClient) {
  ASSERT_GT(StartRelay(), 0);
  const auto r = zvtest::RunCommand({ZV_SYSTEM_PYTHON3, ZV_RELAY_CLIENT, std::to_string(port_), ca_->ca_file(), kToken,
                                     "alice", "correct-horse"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("OK"), std::string::npos) << r.out;
  const std::string record = zvtest::ReadFileBytes(dir_.File("record.txt"));
  EXPECT_NE(record.find("POST /cgi-bin/zav/v3/register_user_client.cgi body: id username password"), std::string::npos)
      << record;
  EXPECT_NE(record.find("CONNECT machine_id=pyhost side=viewer"), std::string::npos) << record;
  // The record names fields, never their values.
  EXPECT_EQ(record.find("correct-horse"), std::string::npos) << record;
  EXPECT_EQ(record.find(kToken), std::string::npos) << record;
}

TEST_F(RelayStandIn, ViewerAndHostExchangeAThousandMessagesEachWayInOrder) {
  ASSERT_GT(StartRelay(), 0);
  auto host = HostSide("machine-42");
  ASSERT_TRUE(host);
  int32_t connected = 0;
  auto viewer_channel = Channel(viewer::kChannelKindMain, "machine-42", "v", connected);
  ASSERT_EQ(connected, 1);
  uint8_t ended = 0;
  EXPECT_NE(viewer_channel->RecieveDataAsString(&ended, false, 10).find("\"success_code\":\"202\""), std::string::npos);
  EXPECT_NE(Str(Next(*host)).find("\"success_code\":\"202\""), std::string::npos);

  constexpr int kCount = 1000;
  std::thread viewer_sender([&] {
    for (int i = 0; i < kCount; ++i) viewer_channel->SendDataAsString("from viewer " + std::to_string(i));
  });
  std::thread host_sender([&] {
    for (int i = 0; i < kCount; ++i) {
      host->sendBinaryString("from host " + std::to_string(i) + std::string(static_cast<size_t>(i * 37 % 3000), 'x'));
      host->flushTx();
    }
  });
  std::vector<std::string> at_host, at_viewer;
  std::thread host_reader([&] {
    while (static_cast<int>(at_host.size()) < kCount) {
      auto m = Next(*host);
      if (!m) break;
      at_host.push_back(Str(m));
    }
  });
  viewer_channel->SetReceiveLimit(30);
  while (static_cast<int>(at_viewer.size()) < kCount) {
    auto m = viewer_channel->ReceiveMessage();
    if (!m) break;
    at_viewer.push_back(std::string(m->data.begin(), m->data.end()));
  }
  viewer_sender.join();
  host_sender.join();
  host_reader.join();
  ASSERT_EQ(at_host.size(), static_cast<size_t>(kCount));
  ASSERT_EQ(at_viewer.size(), static_cast<size_t>(kCount));
  for (int i = 0; i < kCount; ++i) {
    ASSERT_EQ(at_host[i], "from viewer " + std::to_string(i));
    ASSERT_EQ(at_viewer[i], "from host " + std::to_string(i) + std::string(static_cast<size_t>(i * 37 % 3000), 'x'));
  }
  EXPECT_TRUE(trace_.Calls().empty());

  // The host side leaves: the relay tells the viewer, which reports the host gone.
  host->closeConnection();
  ended = 0;
  EXPECT_NE(viewer_channel->RecieveDataAsString(&ended, false, 20).find("\"error_code\":\"404\""), std::string::npos);
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(trace_.Calls(), (std::vector<std::string>{"decrement", "reason HOST_DISCONNECTED_11 11", "close 0"}));
}

TEST_F(RelayStandIn, SpeedTestAndBrokerChannels) {
  ASSERT_GT(StartRelay({"--best-proxy", "relay2.example:443", "--reject-machine", "shy-host"}), 0);
  int32_t connected = 0;
  auto ping = Channel(viewer::kChannelKindSpeedTest, "m", "v", connected);
  ASSERT_EQ(connected, 1);
  uint8_t ended = 0;
  EXPECT_NE(ping->RecieveDataAsString(&ended, false, 0).find("\"success_code\":\"202\""), std::string::npos);
  const uint8_t probe = '<';
  ASSERT_EQ(ping->SendDataAsBinary(&probe, 1), 1);
  const auto size = ping->RecieveDataAsBinary(20, 0);
  ASSERT_EQ(size.size(), 4u);
  EXPECT_EQ((size[0] << 24) | (size[1] << 16) | (size[2] << 8) | size[3], 300000);
  size_t got = 0;
  while (got < 300000 && !ended) got += ping->RecieveDataAsString(&ended, true, 120).size();
  EXPECT_EQ(got, 300000u);

  for (const std::string& target : {std::string("good-host"), std::string("shy-host")}) {
    // For the broker, the machine-id argument is the broker's host and the viewer id the machine id.
    auto broker = Channel(viewer::kChannelKindBroker, "localhost:" + std::to_string(port_), "me", connected);
    ASSERT_EQ(connected, 1);
    ended = 0;
    EXPECT_NE(broker->RecieveDataAsString(&ended, false, 10).find("\"host_details\":"), std::string::npos);
    ASSERT_EQ(broker->SendDataAsText("{\"message_type\":\"MESSAGE_TO\",\"to_machine_id\":\"" + target + "\"}"), 1);
    const std::string answer = broker->RecieveDataAsStringForBestProxy(&ended, false, 20);
    if (target == "shy-host") {
      EXPECT_EQ(answer, "HOST_DENIED");
    } else {
      EXPECT_NE(answer.find("\"type\":\"BestProxy\""), std::string::npos) << answer;
      EXPECT_NE(answer.find("relay2.example:443"), std::string::npos) << answer;
    }
    broker->CloseWebSocket();
  }
}

constexpr char kJoined[] = "\"success_code\":\"202\"";
constexpr char kInvalid[] = "\"invalid token\"";

TEST_F(RelayStandIn, AnotherAccountJoinsOnlyWhatItOwnsOrWasGranted) {
  ASSERT_GT(StartRelay({"--log", dir_.File("relay.txt")}), 0);
  const std::string alice = Register("alice", "correct-horse");
  const std::string bob = Register("bob", "bobs-pass");
  const std::string mallory = Register("mallory", "mallorys-pass");
  ASSERT_FALSE(alice.empty());
  ASSERT_FALSE(bob.empty());
  ASSERT_FALSE(mallory.empty());

  auto host = HostSide("alices-pc", alice);
  ASSERT_TRUE(host);
  // Refused before anything reaches the host: another account's host or viewer side, with or without
  // a connection request of its own.
  struct Refusal {
    const char* what;
    bool viewer;
    const std::string& token;
    bool request_first;
    const char* machine = "alices-pc";
  };
  const Refusal refusals[] = {
      {"another account's viewer side", true, mallory, false},
      {"another account's host side", false, mallory, false},
      {"another account's viewer side after its own request", true, mallory, true},
      {"an allowed account's viewer side without a request", true, bob, false},
      {"another account's viewer side naming the host machine id", true, mallory, false, "AA-BB-CC"},
      {"another account's viewer side naming its id and the host machine id", true, mallory, true, "m-1_AA-BB-CC"},
  };
  for (const auto& r : refusals) {
    if (r.request_first) {
      EXPECT_NE(RequestConnection("alices-pc", r.token).find("BestProxy"), std::string::npos) << r.what;
    }
    auto side = Side(r.viewer, r.machine, r.token);
    ASSERT_TRUE(side) << r.what;
    EXPECT_NE(Str(Next(*side)).find(kInvalid), std::string::npos) << r.what;
  }
  // A stylus channel keeps the viewer's own id: its host side is handed it.
  auto stylus_host = HostSide("alices-laptop_AA-BB-CC_1_stylus", alice);
  auto stylus = Side(true, "alices-laptop_AA-BB-CC_1_stylus", alice);
  ASSERT_TRUE(stylus_host && stylus);
  EXPECT_NE(Str(Next(*stylus)).find(kJoined), std::string::npos);
  EXPECT_NE(Str(Next(*stylus_host)).find(kJoined), std::string::npos);
  // The owner's viewer joins, naming the host by its host machine id after the viewer's own id.
  auto first = Side(true, "alices-laptop_7_AA-BB-CC", alice);
  ASSERT_TRUE(first);
  EXPECT_NE(Str(Next(*first)).find(kJoined), std::string::npos);
  EXPECT_NE(Str(Next(*host)).find(kJoined), std::string::npos);
  // A second viewer side of the same session, even the owner's, needs a request made after the first joined.
  auto second = Side(true, "alices-pc", alice);
  EXPECT_NE(Str(Next(*second)).find(kInvalid), std::string::npos);
  host->sendBinaryString("picture");
  host->flushTx();
  EXPECT_EQ(Str(Next(*first)), "picture");
  // bob, allowed by alice, asks through the broker and may then take the session over.
  EXPECT_NE(RequestConnection("alices-pc", bob).find("BestProxy"), std::string::npos);
  auto granted = Side(true, "alices-pc", bob);
  EXPECT_NE(Str(Next(*granted)).find(kJoined), std::string::npos);

  // A machine nobody listed belongs to the account whose host side opened it first.
  auto claimed = HostSide("claimed-pc");
  ASSERT_TRUE(claimed);
  auto intruder = Side(true, "claimed-pc", mallory);
  EXPECT_NE(Str(Next(*intruder)).find(kInvalid), std::string::npos);
  auto own = Side(true, "claimed-pc", kToken);
  EXPECT_NE(Str(Next(*own)).find(kJoined), std::string::npos);
  // A viewer side that comes before the host side is let go when the host's account is not its own.
  auto early = Side(true, "late-pc", mallory);
  ASSERT_TRUE(early);
  auto late = HostSide("late-pc");
  ASSERT_TRUE(late);
  EXPECT_NE(Str(Next(*early)).find(kInvalid), std::string::npos);

  // The log says why and names no token.
  relay_->Signal(SIGTERM);
  relay_->Wait(kWaitMs);
  const std::string log = zvtest::ReadFileBytes(dir_.File("relay.txt"));
  EXPECT_NE(log.find("refused a viewer side for alices-pc: invalid token"), std::string::npos) << log;
  for (const auto& secret : {std::string(kToken), alice, bob, mallory, std::string("mallorys-pass")})
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

// The file-transfer viewer's channel ("_ft" after the machine) is admitted by the machine's grants, as
// the session's viewer is: the owner and an account granted the machine join it, another account does
// not; the same account may open it again over a stale connection of its own.
TEST_F(RelayStandIn, TheFileTransferChannelIsAdmittedAsTheSessionsViewerIs) {
  ASSERT_GT(StartRelay({"--log", dir_.File("relay.txt")}), 0);
  const std::string alice = Register("alice", "correct-horse");
  const std::string bob = Register("bob", "bobs-pass");
  const std::string mallory = Register("mallory", "mallorys-pass");
  ASSERT_FALSE(alice.empty());
  ASSERT_FALSE(bob.empty());
  ASSERT_FALSE(mallory.empty());
  auto host = HostSide("alices-pc", alice);
  ASSERT_TRUE(host);
  auto ft_host = HostSide("alices-pc_ft", alice);
  ASSERT_TRUE(ft_host);
  auto intruder = Side(true, "alices-pc_ft", mallory);
  ASSERT_TRUE(intruder);
  EXPECT_NE(Str(Next(*intruder)).find(kInvalid), std::string::npos);
  auto ungranted = Side(true, "alices-pc_ft", bob);
  ASSERT_TRUE(ungranted);
  EXPECT_NE(Str(Next(*ungranted)).find(kInvalid), std::string::npos);
  // bob's request for the machine grants its file-transfer channel too.
  EXPECT_NE(RequestConnection("alices-pc", bob).find("BestProxy"), std::string::npos);
  auto first = Side(true, "alices-pc_ft", bob);
  ASSERT_TRUE(first);
  EXPECT_NE(Str(Next(*first)).find(kJoined), std::string::npos);
  EXPECT_NE(Str(Next(*ft_host)).find(kJoined), std::string::npos);
  // A stale connection of the same account is replaced; another account still may not.
  auto again = Side(true, "alices-pc_ft", bob);
  ASSERT_TRUE(again);
  EXPECT_NE(Str(Next(*again)).find(kJoined), std::string::npos);
  auto intruder_again = Side(true, "alices-pc_ft", mallory);
  ASSERT_TRUE(intruder_again);
  EXPECT_NE(Str(Next(*intruder_again)).find(kInvalid), std::string::npos);
  ft_host->sendBinaryString("listing");
  ft_host->flushTx();
  EXPECT_EQ(Str(Next(*again)), "listing");
}

// A viewer side that waits in vain for a host side of its id (a host named by another id, and no
// `host` line that makes the two one) is told in the log when it leaves: what is missing and which
// host sides are open. One that a `host` line names is not.
TEST_F(RelayStandIn, AViewerSideNoHostJoinedIsLoggedWithWhatIsMissing) {
  const std::string log = dir_.File("relay.txt");
  ASSERT_GT(StartRelay({"--log", log}), 0);
  const std::string alice = Register("alice", "correct-horse");
  ASSERT_FALSE(alice.empty());
  auto host = HostSide("alices-pc", alice);
  ASSERT_TRUE(host);
  // As a viewer of a host that takes unicode input names it: its own id, then the host machine id.
  auto lost = Side(true, "_12_DD-EE-FF", alice);
  ASSERT_TRUE(lost);
  lost->closeConnection();
  const std::string hint = "RELAY : the viewer side _12_DD-EE-FF left after ";
  ASSERT_TRUE(zvtest::WaitForFileText(log, hint, kWaitMs)) << zvtest::ReadFileBytes(log);
  const std::string text = zvtest::ReadFileBytes(log);
  const std::string line = text.substr(text.find(hint), text.find('\n', text.find(hint)) - text.find(hint));
  EXPECT_NE(line.find("no host side opened it, and the secrets file has no line \"host DD-EE-FF <machine id>\""),
            std::string::npos) << line;
  EXPECT_NE(line.find("host sides open: alices-pc"), std::string::npos) << line;

  auto named = Side(true, "AA-BB-CC", alice);
  ASSERT_TRUE(named);
  EXPECT_NE(Str(Next(*named)).find(kJoined), std::string::npos);
  named->closeConnection();
  ASSERT_TRUE(zvtest::WaitForFileText(log, "RELAY : alices-pc side viewer left", kWaitMs)) << zvtest::ReadFileBytes(log);
  EXPECT_EQ(zvtest::ReadFileBytes(log).find("the viewer side AA-BB-CC left after"), std::string::npos);
}

int ThreadsOf(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  }
  return -1;
}

int ConnectPlain(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  timeval tv{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Another user's flood: `plain` silent connections and `tls` handshakes left after the client's hello,
// held until `stop_fd` reads end of file. Exits 0 when it could open them.
int Flood(int port, int plain, int tls, int ready_fd, int stop_fd) {
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = files.rlim_max;
  setrlimit(RLIMIT_NOFILE, &files);
  std::vector<int> held;
  int opened = 0;
  for (int i = 0; i < plain; ++i) {
    const int fd = ConnectPlain(port);
    if (fd >= 0) {
      held.push_back(fd);
      ++opened;
    }
  }
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  std::vector<SSL*> half_open;
  for (int i = 0; i < tls; ++i) {
    const int fd = ConnectPlain(port);
    if (fd < 0) continue;
    fcntl(fd, F_SETFL, O_NONBLOCK);
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    SSL_connect(ssl);  // sends the hello and would wait for the answer: it never reads it
    half_open.push_back(ssl);
    held.push_back(fd);
    ++opened;
  }
  const char ready = 'r';
  if (write(ready_fd, &ready, 1) != 1) return 3;
  char b = 0;
  while (read(stop_fd, &b, 1) > 0) {
  }
  return opened > (plain + tls) / 2 ? 0 : 4;
}

TEST_F(RelayStandIn, AnotherUsersFloodLeavesThreadsBoundedAndAClientGetsThrough) {
  zvtest::OtherUser other;
  if (!other.available()) GTEST_SKIP() << "needs root to make a test user";
  ASSERT_GT(StartRelay({"--log", dir_.File("relay.txt")}), 0);
  int ready[2], stop[2];
  ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(stop, O_CLOEXEC), 0);
  int flood_result = -1;
  std::thread flood([&] {
    flood_result = other.RunAs([&] {
      close(ready[0]);
      close(stop[1]);
      return Flood(port_, 1000, 1000, ready[1], stop[0]);
    });
  });
  // The parent's own ends stay open until the child has surely forked: the child's end of file on
  // `stop` comes when the parent closes its write end.
  pollfd p{ready[0], POLLIN, 0};
  const bool flooding = poll(&p, 1, 300'000) == 1;
  if (!flooding) {
    close(stop[1]);
    flood.join();
  }
  ASSERT_TRUE(flooding);

  // Only the waiting connections' threads, the accept thread and the main thread.
  const int threads = ThreadsOf(relay_->pid());
  RecordProperty("relay_threads_during_flood", threads);
  EXPECT_GT(threads, 0);
  EXPECT_LE(threads, 2 + relay::RelayServer::kMaxWaiting);
  // This user's host and viewer still pair, while the flood holds every connection it could open.
  auto host = HostSide("busy-pc");
  ASSERT_TRUE(host);
  int32_t connected = 0;
  auto viewer_channel = Channel(viewer::kChannelKindMain, "busy-pc", "v", connected);
  ASSERT_EQ(connected, 1);
  uint8_t ended = 0;
  EXPECT_NE(viewer_channel->RecieveDataAsString(&ended, false, 20).find(kJoined), std::string::npos);
  EXPECT_NE(Str(Next(*host)).find(kJoined), std::string::npos);
  EXPECT_LE(ThreadsOf(relay_->pid()), 2 + relay::RelayServer::kMaxWaiting + 2);

  close(stop[1]);
  flood.join();
  for (int fd : {ready[0], ready[1], stop[0]}) close(fd);
  EXPECT_EQ(flood_result, 0);
  relay_->Signal(SIGTERM);
  relay_->Wait(kWaitMs);
  const std::string log = zvtest::ReadFileBytes(dir_.File("relay.txt"));
  EXPECT_NE(log.find("RELAY : refused a connection from uid " + std::to_string(other.uid())), std::string::npos) << log;
}

TEST_F(RelayStandIn, OversizeRequestsAreAnsweredAndLogged) {
  ASSERT_GT(StartRelay({"--log", dir_.File("relay.txt")}), 0);
  struct Case {
    std::string request;
    const char* status;
  };
  const Case cases[] = {
      {"GET /proxy/connect?" + std::string(9000, 'a') + " HTTP/1.1\r\n\r\n", "HTTP/1.1 414"},
      {"GET / HTTP/1.1\r\n" + std::string(20, 'X') + ": " + std::string(17000, 'b') + "\r\n\r\n", "HTTP/1.1 431"},
  };
  for (const auto& c : cases) {
    const websocket::Deadline deadline{websocket::SteadyNowMs() + kWaitMs};
    std::string error;
    const int fd = websocket::ConnectTcp("127.0.0.1", port_, deadline, error);
    ASSERT_GE(fd, 0) << error;
    websocket::ConnCtx ctx(fd);
    ASSERT_TRUE(ctx.StartClientTls("localhost", ca_->ca_file(), deadline, error)) << error;
    ctx.WriteAll(c.request.data(), c.request.size(), deadline);
    std::string answer;
    uint8_t b = 0;
    while (answer.size() < 12 && ctx.ReadByte(b, deadline)) answer.push_back(static_cast<char>(b));
    EXPECT_EQ(answer, c.status);
  }
  relay_->Signal(SIGTERM);
  relay_->Wait(kWaitMs);
  const std::string log = zvtest::ReadFileBytes(dir_.File("relay.txt"));
  EXPECT_NE(log.find("refused: request line over 8192 bytes"), std::string::npos) << log;
  EXPECT_NE(log.find("refused: request head over 16384 bytes"), std::string::npos) << log;
}

TEST_F(RelayStandIn, RefusesSecretsReadableByOthers) {
  chmod(dir_.File("secrets").c_str(), 0644);
  zvtest::ChildOptions o;
  o.output_file = dir_.File("relay.err");
  zvtest::ChildProcess relay({ZV_RELAY_PROGRAM, "--cert", cert_.cert, "--key", cert_.key, "--secrets", dir_.File("secrets")}, o);
  EXPECT_EQ(relay.Wait(kWaitMs), 1);
  EXPECT_NE(zvtest::ReadFileBytes(dir_.File("relay.err")).find("make it 0600"), std::string::npos);
}

}  // namespace

TEST(RelaySecretsTest, AViewerSideThatNamesAHostMachineIdIsItsMachinesChannel) {
  zvtest::TempDir dir;
  dir.Write("secrets", "token t\nhost 00-11-22-33-44-55 Office%20PC\nhost AA_BB lab-pc\n");
  chmod(dir.File("secrets").c_str(), 0600);
  relay::RelaySecrets secrets;
  std::string error;
  ASSERT_TRUE(secrets.Load(dir.File("secrets"), error)) << error;
  const struct {
    const char* id;
    const char* channel;
  } cases[] = {
      // Unicode mode 0 names the description, mode 1 the host machine id, mode 2 the viewer's id before it.
      {"Office%20PC", "Office%20PC"},
      {"00-11-22-33-44-55", "Office%20PC"},
      {"V1_17_00-11-22-33-44-55", "Office%20PC"},
      {"V1_17_00-11-22-33-44-55_rs", "Office%20PC_rs"},
      {"V1_17_00-11-22-33-44-55_ping", "Office%20PC_ping"},
      {"00-11-22-33-44-55_ft", "Office%20PC_ft"},
      // A host machine id that holds underscores.
      {"V1_AA_BB", "lab-pc"},
      {"V1_AA_BB_rs", "lab-pc_rs"},
      // Only whole pieces of the id count.
      {"V1_00-11-22-33-44-556", "V1_00-11-22-33-44-556"},
      {"V1_AA", "V1_AA"},
      // Stylus and USB channels keep the viewer's own id.
      {"V1_00-11-22-33-44-55_1_stylus", "V1_00-11-22-33-44-55_1_stylus"},
      {"V1_00-11-22-33-44-55_usb_ping", "V1_00-11-22-33-44-55_usb_ping"},
      {"unrelated", "unrelated"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(secrets.ViewerChannelOf(c.id), c.channel) << c.id;
}
