// Websocket costs: a message echoed by a second websocket over a local socket pair (framing, masking
// and parsing alone), and a message carried by the relay stand-in from one TLS side to the other.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <atomic>
#include <thread>

#include "common/websocket/real_web_socket.h"
#include "peers/relay/relay_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_ca.h"

namespace {

using easywsclient::Bytes;

std::optional<Bytes> Receive(easywsclient::WebSocket& ws, const std::atomic<bool>& stop) {
  while (!stop && ws.readyState() == easywsclient::ReadyState::Open) {
    ws.pollRx();
    bool text = false;
    if (auto m = ws.receiveMessage(&text)) return m;
  }
  return std::nullopt;
}

void BM_EchoOverSocketPair(benchmark::State& state) {
  int fds[2];
  socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  fcntl(fds[1], F_SETFL, O_NONBLOCK);
  websocket::RealWebSocket client(std::make_unique<websocket::ConnCtx>(fds[0]), true, 64 << 20);
  websocket::RealWebSocket server(std::make_unique<websocket::ConnCtx>(fds[1]), false, 64 << 20);
  std::atomic<bool> stop{false};
  std::thread echo([&] {
    while (auto m = Receive(server, stop)) {
      server.sendBinaryBytes(*m);
      server.flushTx();
    }
  });
  const Bytes payload(static_cast<size_t>(state.range(0)), 0x5a);
  for (auto _ : state) {
    client.sendBinaryBytes(payload);
    client.flushTx();
    auto back = Receive(client, stop);
    benchmark::DoNotOptimize(back);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0) * 2);
  stop = true;
  client.closeConnection();
  server.closeConnection();
  echo.join();
}
BENCHMARK(BM_EchoOverSocketPair)->Arg(1 << 10)->Arg(64 << 10)->Arg(1 << 20)->UseRealTime();

// Viewer side to host side through the relay, both over TLS: one message per iteration, the next
// sent once the last arrived.
void BM_ThroughRelay(benchmark::State& state) {
  zvtest::TempDir dir;
  zvtest::TestCa ca(dir.path());
  const auto cert = ca.Issue("relay", "localhost", {"DNS:localhost"});
  dir.Write("secrets", "token bench-token\n");
  chmod(dir.File("secrets").c_str(), 0600);
  relay::RelaySecrets secrets;
  std::string error;
  if (!secrets.Load(dir.File("secrets"), error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  relay::RelayOptions options;
  options.cert_file = cert.cert;
  options.key_file = cert.key;
  relay::RelayServer server(options, secrets);
  if (!server.Start(error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  easywsclient::ConnectOptions o;
  o.ca_file = ca.ca_file();
  const std::string base = "wss://localhost:" + std::to_string(server.port()) + "/proxy/connect?username=u&machine_id=bench&token=bench-token&action=";
  auto host = easywsclient::from_url(base + "start_host_machine", "", o);
  auto viewer = easywsclient::from_url(base + "connect_to_host_machine", "", o);
  std::atomic<bool> stop{false};
  if (!host || !viewer || !Receive(*host, stop) || !Receive(*viewer, stop)) {
    state.SkipWithError("channels did not pair");
    return;
  }
  const Bytes payload(static_cast<size_t>(state.range(0)), 0x5a);
  for (auto _ : state) {
    viewer->sendBinaryBytes(payload);
    viewer->flushTx();
    auto got = Receive(*host, stop);
    benchmark::DoNotOptimize(got);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
  viewer->closeConnection();
  host->closeConnection();
  server.Stop();
}
BENCHMARK(BM_ThroughRelay)->Arg(1 << 10)->Arg(64 << 10)->Arg(1 << 20)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
