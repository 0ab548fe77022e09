// Two sessions of the peer-to-peer library stand-in in one process, over loopback: prints the stream's
// throughput one way and the p50/p95 round trip of a single byte.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "tests/unit/peers/p2p/test_peer.h"

int main() {
  if (!common::initP2PLib(P2P_LIBRARY_DIR)) return 1;
  zvtest::TestPeer a, b;
  a.StartConnect(b.PairText());
  b.StartConnect(a.PairText());
  if (a.WaitStream(20'000) <= 0 || b.WaitStream(20'000) <= 0) return 2;

  constexpr size_t kBytes = 256u << 20;
  std::vector<uint8_t> chunk(1 << 20, 0x5a);
  const auto start = std::chrono::steady_clock::now();
  std::thread writer([&] {
    for (size_t sent = 0; sent < kBytes; sent += chunk.size()) a.Write(chunk.data(), chunk.size());
  });
  std::vector<uint8_t> in(1 << 20);
  for (size_t got = 0; got < kBytes; got += in.size())
    if (!b.ReadExact(in.data(), in.size())) return 3;
  writer.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  std::vector<double> rtt_us;
  uint8_t byte = 1;
  for (int i = 0; i < 2000; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    a.Write(&byte, 1);
    b.ReadExact(&byte, 1);
    b.Write(&byte, 1);
    a.ReadExact(&byte, 1);
    rtt_us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(rtt_us.begin(), rtt_us.end());
  std::printf("throughput  %.1f MB/s (%zu MB one way)\n", kBytes / 1e6 / seconds, kBytes >> 20);
  std::printf("1-byte rtt  p50 %.0f us  p95 %.0f us (%zu round trips)\n", rtt_us[rtt_us.size() / 2],
              rtt_us[rtt_us.size() * 95 / 100], rtt_us.size());
  return 0;
}
