// The host's main peer-to-peer channel as a session uses it, over the library stand-in on loopback: a
// scripted viewer pairs with the host's link, then video-sized messages go host to viewer, input-sized
// messages viewer to host, and the session-alive byte makes the round trip. Prints MB/s, messages per
// second and the p50/p95 round trip.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "base/byte_order.h"
#include "host/app/service_sender.h"
#include "host/app/service_socket.h"
#include "bench/p2p/service_tap.h"
#include "host/p2p/p2p_viewer_link.h"
#include "tests/unit/peers/p2p/test_peer.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// Reads exactly n bytes through the link, as the listener reads a body.
bool ReadFromHost(host::P2PViewerLink& link, int64_t n) {
  while (n > 0) {
    if (!link.ReadFromChannel(n, 0)) return false;
    n -= link.GetLastReadLength(0);
  }
  return true;
}

}  // namespace

int main() {
  if (!common::initP2PLib(P2P_LIBRARY_DIR)) return 1;
  zvbench::ServiceTap service;
  host::P2PLinkDeps deps;
  deps.service = service.sender();
  deps.viewer_type = 11;
  deps.viewer_build = 7800;
  auto link = std::make_unique<host::P2PViewerLink>(std::move(deps));
  zvtest::TestPeer viewer(0);
  const auto pairing = Clock::now();
  link->StartHolePunchingThread(viewer.PairText(), 0);
  const std::string host_text = service.WaitPairText();
  if (host_text.empty()) return 2;
  link->UpdateRemotePairInfoForChannel(0);
  viewer.StartConnect(host_text);
  if (viewer.WaitStream(20'000) <= 0) return 3;
  uint8_t ping[4];
  if (!viewer.ReadExact(ping, 4) || !viewer.Write("pong")) return 4;
  while (!link->IsP2PActive() && Seconds(pairing) < 20) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (!link->IsP2PActive()) return 5;
  const double pairing_s = Seconds(pairing);

  // Host to viewer: frames of 64 KiB behind their 8-byte header, as the sender thread writes them.
  constexpr size_t kFrame = 64 << 10, kTotal = 256u << 20, kFrames = kTotal / kFrame;
  std::vector<uint8_t> payload(kFrame, 0x5a), header(8, 0);
  base::WriteBE32(&header[4], static_cast<uint32_t>(kFrame));
  auto start = Clock::now();
  std::thread writer([&] {
    for (size_t i = 0; i < kFrames; ++i) link->SendToViewerP2P(header.data(), 8, 64, payload.data(), kFrame);
  });
  std::vector<uint8_t> in(1 + 8 + kFrame);
  for (size_t i = 0; i < kFrames; ++i)
    if (!viewer.ReadExact(in.data(), in.size())) return 6;
  writer.join();
  const double down_s = Seconds(start);

  // Viewer to host: pointer events (type and 6 bytes), read by the host as its listener does.
  constexpr size_t kEvents = 200'000;
  std::vector<uint8_t> events(kEvents * 7);
  for (size_t i = 0; i < kEvents; ++i) events[i * 7] = 5;
  start = Clock::now();
  std::thread event_writer([&] {
    for (size_t at = 0; at < events.size(); at += 7 * 1000) viewer.Write(events.data() + at, 7 * 1000);
  });
  for (size_t i = 0; i < kEvents; ++i) {
    if (!ReadFromHost(*link, 1) || !ReadFromHost(*link, 6)) return 7;
  }
  event_writer.join();
  const double up_s = Seconds(start);

  // The session-alive byte 60 and its answer.
  std::vector<double> rtt_us;
  uint8_t byte = 60;
  for (int i = 0; i < 2000; ++i) {
    const auto t0 = Clock::now();
    link->WriteByteToChannel(60, 0);
    if (!viewer.ReadExact(&byte, 1) || !viewer.Write(&byte, 1) || !ReadFromHost(*link, 1) || link->GetLastReadData(0)[0] != 60) return 8;
    rtt_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  std::sort(rtt_us.begin(), rtt_us.end());
  link->Shutdown();

  std::printf("pairing (137 to connected)  %.0f ms\n", pairing_s * 1000);
  std::printf("host to viewer  %.1f MB/s, %.0f frames/s of 64 KiB (%zu MB)\n", kTotal / 1e6 / down_s, kFrames / down_s,
              kTotal >> 20);
  std::printf("viewer to host  %.0f pointer events/s read one body at a time (%zu events)\n", kEvents / up_s, kEvents);
  std::printf("session-alive round trip  p50 %.0f us  p95 %.0f us (%zu round trips)\n", rtt_us[rtt_us.size() / 2],
              rtt_us[rtt_us.size() * 95 / 100], rtt_us.size());
  return 0;
}
