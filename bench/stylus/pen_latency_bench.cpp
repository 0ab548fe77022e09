// The pen's way on one machine: the viewer's pen capture turns pen messages into 22-byte records and
// sends them over the relay websocket (through the relay stand-in, TLS both sides) or, with "p2p", over
// the stylus peer-to-peer channel (the library stand-in on loopback); the host's stylus channel (its
// listener and pen injection) injects them into a recording pen. Prints the latency from the pen
// message to the injection of its record: p50, p95 and the maximum, over the moves of a stroke sent one
// every 5 ms. Usage: zv_pen_latency_bench [moves] [relay|p2p]
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "base/ini.h"
#include "bench/p2p/service_tap.h"
#include "host/p2p/p2p_viewer_link.h"
#include "tests/unit/peers/p2p/test_peer.h"
#include "common/websocket/web_socket.h"
#include "host/input/stylus_websock.h"
#include "peers/relay/relay_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_ca.h"
#include "viewer/input/pen_capture.h"

namespace {

using Steady = std::chrono::steady_clock;

// The host's pen: the time each record reached it.
struct Arrivals {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<Steady::time_point> at;
};

class TimedPen final : public platform::input::SyntheticPen {
 public:
  explicit TimedPen(Arrivals* a) : a_(a) {}
  bool Inject(const platform::input::PenPointerInput&) override {
    std::lock_guard<std::mutex> lock(a_->mu);
    a_->at.push_back(Steady::now());
    a_->cv.notify_all();
    return true;
  }

 private:
  Arrivals* a_;
};

// The viewer's end: records out on its websocket.
class Sender final : public viewer::IPenCapure {
 public:
  explicit Sender(easywsclient::WebSocket* ws) : ws_(ws) {}
  void OnPenEvent(const std::array<uint8_t, viewer::kPenEventRecordSize>& r) override {
    ws_->sendBinaryBytes({r.data(), r.size()});
    ws_->flushTx();
  }
  void OnStylusAttached(bool) override {}

 private:
  easywsclient::WebSocket* ws_;
};

// The viewer's end on the stylus peer-to-peer channel.
class P2PSender final : public viewer::IPenCapure {
 public:
  explicit P2PSender(zvtest::TestPeer* peer) : peer_(peer) {}
  void OnPenEvent(const std::array<uint8_t, viewer::kPenEventRecordSize>& r) override { peer_->Write(r.data(), r.size()); }
  void OnStylusAttached(bool) override {}

 private:
  zvtest::TestPeer* peer_;
};

// The host's stylus channel reads the link's stylus channel, as the encoding object lets it.
class StylusChannelOf final : public host::IstylusVideoEncCallbk {
 public:
  explicit StylusChannelOf(host::P2PViewerLink& link) : link_(link) {}
  bool IsStylusP2PConnected() override { return link_.IsStylusP2PConnected(); }
  int32_t WriteP2PChannel(const uint8_t* data, int64_t length, int channel) override {
    return link_.WriteRawToChannel(data, length, channel);
  }
  bool ReadP2PChannel(int64_t length, int channel) override { return link_.ReadFromChannel(length, channel); }
  const uint8_t* GetP2PReadBuffer(int channel) override { return link_.GetLastReadData(channel); }
  int64_t GetP2PReadLength(int channel) override { return link_.GetLastReadLength(channel); }
  int GetAttachedMonitorCount() override { return 1; }
  int32_t GetMonitorLeft() override { return 0; }
  int32_t GetMonitorTop() override { return 0; }

 private:
  host::P2PViewerLink& link_;
};

double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
  const int moves = argc > 1 ? std::atoi(argv[1]) : 1000;
  const bool p2p = argc > 2 && std::string(argv[2]) == "p2p";
  if (moves <= 0) {
    std::fprintf(stderr, "usage: zv_pen_latency_bench [moves] [relay|p2p]\n");
    return 1;
  }
  zvtest::TempDir dir;
  zvtest::TestCa ca(dir.path());
  const auto cert = ca.Issue("relay", "localhost", {"DNS:localhost"});
  dir.Write("secrets", "token bench-token\n");
  chmod(dir.File("secrets").c_str(), 0600);
  relay::RelaySecrets secrets;
  std::string error;
  if (!ca.ok() || !secrets.Load(dir.File("secrets"), error)) {
    std::fprintf(stderr, "pen_latency_bench: no test CA or relay secrets: %s\n", error.c_str());
    return 1;
  }
  relay::RelayOptions options;
  options.cert_file = cert.cert;
  options.key_file = cert.key;
  relay::RelayServer relay(options, secrets);
  if (!relay.Start(error)) {
    std::fprintf(stderr, "pen_latency_bench: relay: %s\n", error.c_str());
    return 1;
  }
  easywsclient::ConnectOptions tls;
  tls.ca_file = ca.ca_file();
  const std::string base = "wss://localhost:" + std::to_string(relay.port()) +
                           "/proxy/connect?username=u&machine_id=pen&token=bench-token&action=";

  // The host: its stylus channel as message 174 "on" starts it, on the relay stand-in.
  const std::string ini = dir.File("ZAVSettings.ini");
  base::WriteIniString(ini, "Network Settings", "StylusRelayAllowList", "localhost");
  Arrivals arrivals;
  host::StylusWebsockDeps deps;
  deps.settings_path = ini;
  deps.make_injector = [&] {
    host::PenInjectorDeps p;
    p.make_pen = [&] { return std::make_unique<TimedPen>(&arrivals); };
    return p;
  };
  deps.open = [&](const std::string&, const easywsclient::ConnectOptions&) {
    return easywsclient::from_url(base + "start_host_machine", "", tls);
  };
  host::StylusWebsock host_side(deps);
  host_side.SetScreenSize(1920, 1080);
  host_side.Connect(protocol::RemoteStylusRequest{"localhost:" + std::to_string(relay.port()), "pen", 1}.Serialize());

  // The viewer: its websocket paired with the host's, then the pen capture.
  auto ws = easywsclient::from_url(base + "connect_to_host_machine", "", tls);
  if (!ws) {
    std::fprintf(stderr, "pen_latency_bench: the viewer's websocket did not open\n");
    return 1;
  }
  for (bool paired = false; !paired && ws->readyState() == easywsclient::ReadyState::Open;) {
    ws->pollRx();
    bool text = false;
    paired = ws->receiveMessage(&text).has_value();
  }
  Sender sender(ws.get());
  viewer::PenCapture capture(nullptr);
  capture.SetSink(&sender);

  // On the peer-to-peer road the viewer pairs the stylus channel (148 through the service, the
  // library's ping answered), and the host's listener reads the channel instead of the websocket.
  std::unique_ptr<zvbench::ServiceTap> service;
  std::unique_ptr<host::P2PViewerLink> link;
  std::unique_ptr<StylusChannelOf> channel;
  std::unique_ptr<zvtest::TestPeer> peer;
  std::unique_ptr<P2PSender> p2p_sender;
  if (p2p) {
    if (!common::initP2PLib(P2P_LIBRARY_DIR)) {
      std::fprintf(stderr, "pen_latency_bench: the peer-to-peer library did not load\n");
      return 1;
    }
    service = std::make_unique<zvbench::ServiceTap>();
    host::P2PLinkDeps link_deps;
    link_deps.service = service->sender();
    link_deps.viewer_type = 11;
    link_deps.viewer_build = 7800;
    link = std::make_unique<host::P2PViewerLink>(std::move(link_deps));
    peer = std::make_unique<zvtest::TestPeer>(0);
    link->StartHolePunchingThread(peer->PairText(), host::kP2PStylusChannel);
    const std::string host_text = service->WaitPairText(148);
    link->UpdateRemotePairInfoForChannel(host::kP2PStylusChannel);
    peer->StartConnect(host_text);
    uint8_t ping[4];
    if (host_text.empty() || peer->WaitStream(20'000) <= 0 || !peer->ReadExact(ping, 4) || !peer->Write("pong")) {
      std::fprintf(stderr, "pen_latency_bench: the stylus channel did not pair\n");
      return 1;
    }
    for (int i = 0; i < 20'000 && !link->IsStylusP2PConnected(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!link->IsStylusP2PConnected()) {
      std::fprintf(stderr, "pen_latency_bench: the host's link did not take the stylus channel\n");
      return 1;
    }
    channel = std::make_unique<StylusChannelOf>(*link);
    host_side.SetVideoEncCallback(channel.get());
    p2p_sender = std::make_unique<P2PSender>(peer.get());
    capture.SetSink(p2p_sender.get());
  }

  auto arrived = [&](size_t n, int limit_ms) {
    std::unique_lock<std::mutex> lock(arrivals.mu);
    return arrivals.cv.wait_for(lock, std::chrono::milliseconds(limit_ms), [&] { return arrivals.at.size() >= n; });
  };
  viewer::PenInfo touching;
  touching.in_contact = true;
  touching.pressure = 512;
  // Hover and down (the host injects nothing before a hover), then the measured moves.
  capture.OnPointerMessage(viewer::WM_POINTERDOWN, 100, 100, touching);
  if (!arrived(2, 20'000)) {
    std::fprintf(stderr, "pen_latency_bench: no record reached the host's pen\n");
    return 1;
  }
  std::vector<double> ms;
  for (int i = 0; i < moves; ++i) {
    size_t before;
    {
      std::lock_guard<std::mutex> lock(arrivals.mu);
      before = arrivals.at.size();
    }
    const auto sent = Steady::now();
    capture.OnPointerMessage(viewer::WM_POINTERUPDATE, static_cast<uint32_t>(101 + i % 1000), 100 + i / 1000, touching);
    if (!arrived(before + 1, 10'000)) {
      std::fprintf(stderr, "pen_latency_bench: move %d did not arrive\n", i);
      return 1;
    }
    std::lock_guard<std::mutex> lock(arrivals.mu);
    ms.push_back(std::chrono::duration<double, std::milli>(arrivals.at[before] - sent).count());
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  capture.OnPointerMessage(viewer::WM_POINTERUP, 101, 100, {});
  std::printf("pen record latency, %s, %d moves: p50 %.3f ms  p95 %.3f ms  max %.3f ms\n",
              p2p ? "stylus peer-to-peer channel (library stand-in)" : "relay websocket (TLS, relay stand-in)",
              moves, Percentile(ms, 0.5), Percentile(ms, 0.95), *std::max_element(ms.begin(), ms.end()));
  host_side.Disconnect();
  if (link) link->Shutdown();
  ws->closeConnection();
  relay.Stop();
  return 0;
}
