// Bulk throughput of a shared USB device on each of its routes, through the programs' own code. The
// viewer side is always its USB/IP server (listener, import, export, forwarding) with a scripted
// device. On the LAN route the host end is a TCP loopback socket, on the relay route the viewer's own
// websocket channel through the relay stand-in over TLS; on both the test importer plays the host, as
// the host imports over peer-to-peer only. On the peer-to-peer route the viewer's channel session and
// the host's USB/IP client with its in-memory controller talk through the library stand-in.
// Each round is a 64 KiB bulk OUT and the same 64 KiB read back IN, checked byte for byte.
//
//   zv_usbip_route_bench [--seconds N] [--routes lan,relay,p2p] [--usb-log FILE]   (N per route; default 3)
// Prints "usb <route> <MB/s> <rounds>" per route, MB/s counting URB data both ways; a route that could
// not be measured prints "usb <route> - <reason>".
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "base/byte_order.h"
#include "common/p2p/p2p_library.h"
#include "common/p2p/p2p_session.h"
#include "common/usbip/usb_log.h"
#include "host/p2p/p2p_viewer_link.h"
#include "host/usb/usb_ip_client.h"
#include "peers/relay/relay_server.h"
#include "platform/usb/fake_usb_backend.h"
#include "platform/usb/fake_vhci.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_ca.h"
#include "tests/support/usbip_test_client.h"
#include "tests/unit/peers/p2p/test_peer.h"
#include "viewer/connection/usb_web_socket.h"
#include "viewer/connection/zav_web_socket.h"
#include "viewer/input/usb/usbip_server.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;
using zvtest::UsbipTestClient;

constexpr size_t kUrb = 64 * 1024;
constexpr uint32_t kBulkEp = 1;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

struct Result {
  double mbs = -1;
  int rounds = 0;
  std::string failure;
};

void Print(const char* route, const Result& r) {
  if (r.failure.empty()) std::printf("usb %s %.1f %d\n", route, r.mbs, r.rounds);
  else std::printf("usb %s - %s\n", route, r.failure.c_str());
  std::fflush(stdout);
}

// The viewer's side: one scripted device bound to the stub, its server, and the bus id it exports.
struct Viewer {
  explicit Viewer(zvtest::TempDir& dir) {
    backend.AddDevice(platform::usb::FakeUsbBackend::MakeDevice(0x1234, 0x5678, "1-1", true, 3));
    std::ofstream(dir.File("usb.ids")) << "1234  Scripted Devices\n";
    server = std::make_unique<viewer::usb::UsbipServer>(dir.File("ZAVSettings.ini"), dir.path(), backend);
    for (const auto& d : server->devices().EnumerateWithDevno())
      if (d.entry.stub_bound) busid = "1-" + std::to_string(d.devnum);
  }
  ~Viewer() {
    if (server) server->SetBindStatus(0);
  }
  platform::usb::FakeUsbBackend backend;
  std::unique_ptr<viewer::usb::UsbipServer> server;
  std::string busid;
};

// The test importer on a route: one send per piece, reads of exact counts.
struct Importer {
  std::function<bool(const Bytes&)> send;
  std::function<bool(uint8_t*, size_t)> recv;

  std::string Import(const std::string& busid) {
    if (!send(UsbipTestClient::OpHeader(0x8003)) || !send(UsbipTestClient::BusId(busid))) return "import not sent";
    uint8_t h[8], record[312];
    if (!recv(h, 8)) return "no import reply";
    if (base::ReadBE16(h + 2) != 0x0003 || base::ReadBE32(h + 4) != 0) return "import refused";
    if (!recv(record, sizeof record)) return "no device record";
    return "";
  }

  // Bulk rounds until `seconds` have passed.
  Result Bulk(double seconds) {
    Result r;
    Bytes data(kUrb), back(kUrb);
    uint8_t h[48];
    uint32_t seq = 1;
    const auto start = Clock::now();
    while (r.rounds < 2 || Seconds(start) < seconds) {
      for (size_t i = 0; i < kUrb; i += 997) data[i] = static_cast<uint8_t>(r.rounds + i);
      if (!send(UsbipTestClient::Submit(seq++, 0, kBulkEp, data, 0)) ||
          !send(UsbipTestClient::Submit(seq++, 1, kBulkEp, {}, static_cast<int32_t>(kUrb)))) {
        r.failure = "a submit could not be sent";
        return r;
      }
      if (!recv(h, 48) || base::ReadBE32(h + 20) != 0 || !recv(h, 48) || base::ReadBE32(h + 24) != kUrb ||
          !recv(back.data(), kUrb)) {
        r.failure = "a reply was missing or failed";
        return r;
      }
      if (back != data) {
        r.failure = "bulk IN did not return what went OUT";
        return r;
      }
      ++r.rounds;
    }
    r.mbs = 2.0 * r.rounds * kUrb / Seconds(start) / 1e6;
    return r;
  }
};

Result Lan(double seconds) {
  zvtest::TempDir dir;
  Viewer viewer(dir);
  const int l = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (::bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(l, 1) != 0 ||
      ::getsockname(l, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    return {-1, 0, "no loopback socket"};
  const int host = ::socket(AF_INET, SOCK_STREAM, 0);
  if (::connect(host, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return {-1, 0, "no loopback connection"};
  const int usb = ::accept(l, nullptr, nullptr);
  int one = 1;
  ::setsockopt(host, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  viewer::usb::UsbipServer::HostLinks links;
  links.lan_socket = usb;
  viewer.server->SetMsgHandler(links);
  viewer.server->SetBindStatus(1);
  viewer.server->StartLanListener();
  UsbipTestClient client(host);
  Importer importer{[&](const Bytes& b) { return client.WriteAll(b); },
                    [&](uint8_t* p, size_t n) { return client.ReadAll(p, n); }};
  Result r;
  r.failure = importer.Import(viewer.busid);
  if (r.failure.empty()) r = importer.Bulk(seconds);
  ::shutdown(host, SHUT_RDWR);
  viewer.server->SetBindStatus(0);
  for (int fd : {l, host}) ::close(fd);
  viewer.server.reset();
  ::close(usb);
  return r;
}

Result Relay(double seconds) {
  zvtest::TempDir dir;
  zvtest::TestCa ca(dir.path());
  const auto cert = ca.Issue("relay", "localhost", {"DNS:localhost"});
  dir.Write("secrets", "token bench-token\n");
  ::chmod(dir.File("secrets").c_str(), 0600);
  relay::RelaySecrets secrets;
  std::string error;
  if (!secrets.Load(dir.File("secrets"), error)) return {-1, 0, error};
  relay::RelayOptions options;
  options.cert_file = cert.cert;
  options.key_file = cert.key;
  relay::RelayServer relay(options, secrets);
  if (!relay.Start(error)) return {-1, 0, error};
  const std::string base = "wss://localhost:" + std::to_string(relay.port()) +
                           "/proxy/connect?username=u&machine_id=usb-bench&token=bench-token&action=";
  easywsclient::ConnectOptions o;
  o.ca_file = ca.ca_file();

  // The viewer's USB channel, opened by its own websocket class; only the address is the bench's.
  std::unique_ptr<viewer::ZAVWebSocket> ws;
  std::thread viewer_open([&] {
    viewer::WebSocketEnvironment env;
    env.settings_path = dir.File("ZAVSettings.ini");
    env.opener = [&](const viewer::WebSocketOpenRequest& request) {
      easywsclient::ConnectOptions with_ca = request.options;
      with_ca.ca_file = ca.ca_file();
      return easywsclient::from_url(base + "connect_to_host_machine", "", with_ca);
    };
    int32_t connected = 0;
    ws = std::make_unique<viewer::ZAVWebSocket>("u", "u", "usb-bench", "0", "", &connected, true, "bench-token", "v",
                                                false, viewer::kChannelKindUsb, "1", env);
  });
  auto host = easywsclient::from_url(base + "start_host_machine", "", o);
  viewer_open.join();
  if (!host || !ws || !ws->IsConnected()) {
    relay.Stop();
    return {-1, 0, "the channel did not open"};
  }
  // Messages from the host's side, read as one stream.
  Bytes pending;
  auto next_message = [&](Bytes& into) {
    const auto give_up = Clock::now() + std::chrono::seconds(20);
    while (host->readyState() == easywsclient::ReadyState::Open && Clock::now() < give_up) {
      host->pollRx();
      bool text = false;
      if (auto m = host->receiveMessage(&text)) {
        if (!text) into.insert(into.end(), m->begin(), m->end());
        return true;
      }
      pollfd p{host->socketHandle(), POLLIN, 0};
      ::poll(&p, 1, 10);
    }
    return false;
  };
  uint8_t ended = 0;
  Bytes joined;
  const bool paired = viewer::RelayAnswerJoined(ws->RecieveDataAsString(&ended, false, 20)) && next_message(joined);
  Result r;
  if (!paired) r.failure = "the relay did not pair the two sides";
  {
    zvtest::TempDir server_dir;
    Viewer viewer(server_dir);
    viewer::usb::UsbipServer::HostLinks links;
    links.websocket = ws.get();
    viewer.server->SetMsgHandler(links);
    viewer.server->SetBindStatus(1);
    viewer.server->StartWebSocketListener();
    Importer importer{[&](const Bytes& b) {
                        host->sendBinaryBytes(b);
                        host->flushTx();
                        return host->readyState() == easywsclient::ReadyState::Open;
                      },
                      [&](uint8_t* p, size_t n) {
                        while (pending.size() < n)
                          if (!next_message(pending)) return false;
                        std::memcpy(p, pending.data(), n);
                        pending.erase(pending.begin(), pending.begin() + static_cast<long>(n));
                        return true;
                      }};
    if (paired) r.failure = importer.Import(viewer.busid);
    if (paired && r.failure.empty()) r = importer.Bulk(seconds);
    viewer.server->SetBindStatus(0);
    host->closeConnection();
    ws->StopReceivingData();
    ws->CloseWebSocket();
  }
  relay.Stop();
  return r;
}

// What the viewer's channel session needs of its owner to pair.
class PairingCallback final : public common::IP2PSessionCallback {
 public:
  bool SendPairInfoToHost(const std::string& text, int32_t) override {
    std::lock_guard<std::mutex> lock(mu_);
    text_ = text;
    cv_.notify_all();
    return true;
  }
  void P2PConnected(int32_t) override {}
  void SetChannelSession(int32_t, protocol::P2PChannel*) override {}
  void processData(const uint8_t*, size_t, int32_t) override {}
  bool onP2PDisconnected(int32_t) override { return false; }
  void StopP2PListener() override {}
  bool StartP2PRestartTimer(int32_t) override { return false; }
  void startHostP2PConnect(int32_t) override {}
  bool DisableP2P() override { return true; }
  void StartP2PListener() override {}
  std::string WaitText() {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait_for(lock, std::chrono::seconds(20), [this] { return !text_.empty(); });
    return text_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::string text_;
};

// The host's channel 1 as its link reads and writes it, on the host's end of the library session.
class PeerReaderWriter final : public host::IP2PUsbReaderWriter {
 public:
  explicit PeerReaderWriter(zvtest::TestPeer& peer) : peer_(peer) {}
  virtual ~PeerReaderWriter() = default;
  bool ReadFromChannel(int64_t length, int) override {
    last_.resize(static_cast<size_t>(length));
    if (peer_.ReadExact(last_.data(), last_.size())) return true;
    last_.clear();
    return false;
  }
  int32_t WriteToChannel(const uint8_t* data, int64_t length, uint8_t type, int) override {
    std::lock_guard<std::mutex> lock(write_mu_);
    return peer_.Write(&type, 1) && peer_.Write(data, static_cast<size_t>(length)) ? static_cast<int32_t>(length) : 0;
  }
  int32_t WriteByteToChannel(uint8_t byte, int) override {
    std::lock_guard<std::mutex> lock(write_mu_);
    return peer_.Write(&byte, 1) ? 1 : 0;
  }
  const uint8_t* GetLastReadData(int) override { return last_.data(); }
  int64_t GetLastReadLength(int) override { return static_cast<int64_t>(last_.size()); }
  int32_t WriteRawToChannel(const uint8_t* data, int64_t length, int) override {
    std::lock_guard<std::mutex> lock(write_mu_);
    return peer_.Write(data, static_cast<size_t>(length)) ? static_cast<int32_t>(length) : 0;
  }

 private:
  zvtest::TestPeer& peer_;
  std::mutex write_mu_;
  Bytes last_;
};

// The controller's URBs as the kernel numbers them (host order; the client writes the wire order).
Bytes VhciSubmit(uint32_t seq, uint32_t dir, const Bytes& out, uint32_t in_length) {
  Bytes b(48, 0);
  base::WriteLE32(&b[0], 1);
  base::WriteLE32(&b[4], seq);
  base::WriteLE32(&b[12], dir);
  base::WriteLE32(&b[16], kBulkEp);
  base::WriteLE32(&b[24], dir == 0 ? static_cast<uint32_t>(out.size()) : in_length);
  b.insert(b.end(), out.begin(), out.end());
  return b;
}
Bytes VhciReply(const Bytes& submit, uint32_t actual, const Bytes& data) {
  Bytes r(48, 0);
  base::WriteLE32(&r[0], 3);
  std::copy(submit.begin() + 4, submit.begin() + 20, r.begin() + 4);
  base::WriteLE32(&r[24], actual);
  r.insert(r.end(), data.begin(), data.end());
  return r;
}

// One import of `rounds` on a freshly paired channel; `elapsed` from the import to the last reply.
std::string P2PPass(int rounds, double& elapsed) {
  zvtest::TempDir dir;
  PairingCallback callback;
  common::P2PSession session(common::kP2PUsb, "stun.invalid");
  session.setP2PCallback(&callback);
  session.SetSendPairInfo(true);
  zvtest::TestPeer host(1);
  if (!session.startHolePunching()) return "the channel did not start pairing";
  const std::string viewer_text = callback.WaitText();
  host.StartConnect(viewer_text);
  session.OnHostpairinfo(host.PairText());
  uint8_t pong[4];
  if (host.WaitStream(30'000) <= 0 || !host.Write("ping") || !host.ReadExact(pong, 4)) return "the channel did not connect";

  std::string failure;
  std::mutex write_lock;
  {
    Viewer viewer(dir);
    viewer.server->SetMsgHandler({});
    viewer.server->SetP2PSessionCallback(&session, &write_lock, nullptr);  // the bench owns the channel
    viewer.server->SetBindStatus(1);
    viewer.server->StartUdpListener();
    PeerReaderWriter rw(host);
    platform::usb::FakeVhciController vhci;
    host::UsbIpClient client(vhci);
    client.SetP2PUsbReaderWriter(&rw);
    std::vector<platform::usb::FakeVhciController::Step> steps;
    uint32_t seq = 1;
    for (int i = 0; i < rounds; ++i) {
      Bytes data(kUrb, static_cast<uint8_t>(i));
      const Bytes out = VhciSubmit(seq++, 0, data, 0);
      steps.push_back({out, VhciReply(out, kUrb, {})});
      const Bytes in = VhciSubmit(seq++, 1, {}, kUrb);
      steps.push_back({in, VhciReply(in, kUrb, data)});
    }
    vhci.SetScript(std::move(steps));
    const auto start = Clock::now();
    if (client.AttachDevice(viewer.busid) != 0) failure = "the host could not import the device";
    else if (!vhci.WaitScriptEnd(120'000)) failure = "the URBs did not all come back";
    else if (!vhci.mismatches().empty()) failure = "a reply differed: " + vhci.mismatches();
    elapsed = Seconds(start);
    client.Detach("3240");
    viewer.server->SetBindStatus(0);
    host.Close();
    session.stop();
  }
  return failure;
}

Result PeerToPeer(double seconds) {
  if (!common::initP2PLib(P2P_LIBRARY_DIR)) return {-1, 0, "the library stand-in did not load"};
  // The controller's script is written before the import, so a short trial sizes the measured run.
  double elapsed = 0;
  Result r;
  r.failure = P2PPass(16, elapsed);
  if (!r.failure.empty()) return r;
  r.rounds = std::max(16, static_cast<int>(16 * seconds / std::max(elapsed, 1e-3)));
  r.failure = P2PPass(r.rounds, elapsed);
  if (r.failure.empty()) r.mbs = 2.0 * r.rounds * kUrb / elapsed / 1e6;
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 3;
  std::string routes = "lan,relay,p2p", log;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--seconds") seconds = std::max(0.2, std::atof(argv[i + 1]));
    else if (a == "--routes") routes = argv[i + 1];
    else if (a == "--usb-log") log = argv[i + 1];
  }
  zvtest::TempDir logs;
  usbip::CreateUsbLogger(log.empty() ? logs.File("usb.txt") : log, false);
  const std::string list = "," + routes + ",";
  if (list.find(",lan,") != std::string::npos) Print("lan", Lan(seconds));
  if (list.find(",relay,") != std::string::npos) Print("relay", Relay(seconds));
  if (list.find(",p2p,") != std::string::npos) Print("p2p", PeerToPeer(seconds));
  return 0;
}
