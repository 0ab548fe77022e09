// The host end of the stand-in's two-process test: publishes its pairing text in a file, connects to
// the text the test publishes, sends "ping" and expects "pong", then streams a pattern both ways and
// says whether what it received was whole and in order.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/unit/peers/p2p/test_peer.h"

namespace {

std::string WaitForFile(const std::string& path) {
  for (int i = 0; i < 6000; ++i) {
    std::ifstream in(path);
    std::stringstream s;
    if (in && (s << in.rdbuf()) && !s.str().empty()) return s.str();
    usleep(10'000);
  }
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s LIBRARY_FOLDER OWN_TEXT_FILE PEER_TEXT_FILE BYTES\n", argv[0]);
    return 2;
  }
  if (!common::initP2PLib(argv[1])) return 3;
  const uint64_t bytes = std::strtoull(argv[4], nullptr, 10);
  zvtest::TestPeer peer(1);
  {
    const std::string tmp = std::string(argv[2]) + ".tmp";
    std::ofstream(tmp) << peer.PairText();
    std::rename(tmp.c_str(), argv[2]);
  }
  peer.StartConnect(WaitForFile(argv[3]));
  if (peer.WaitStream(30'000) <= 0) {
    std::puts("no stream");
    return 4;
  }
  std::printf("connected\n");
  std::fflush(stdout);
  uint8_t pong[4];
  if (!peer.Write("ping") || !peer.ReadExact(pong, 4) || std::string(reinterpret_cast<char*>(pong), 4) != "pong") {
    std::puts("no pong");
    return 5;
  }
  std::puts("pong");
  std::fflush(stdout);
  std::thread writer([&] {
    std::vector<uint8_t> chunk(300'000);
    for (uint64_t off = 0; off < bytes;) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(chunk.size() - off % 7919, bytes - off));
      for (size_t i = 0; i < n; ++i) chunk[i] = zvtest::StreamByte(off + i);
      if (!peer.Write(chunk.data(), n)) return;
      off += n;
    }
  });
  std::vector<uint8_t> in(1 << 20);
  uint64_t got = 0;
  bool good = true;
  while (got < bytes && good) {
    const intptr_t room = static_cast<intptr_t>(std::min<uint64_t>(in.size(), bytes - got));
    const P2PReadResult r = common::P2PLibReadMsg(peer.WaitStream(0), P2PBuffer{in.data(), room, room});
    if (r.count <= 0) break;
    for (intptr_t i = 0; i < r.count && good; ++i) good = in[static_cast<size_t>(i)] == zvtest::StreamByte(got + i);
    got += static_cast<uint64_t>(r.count);
  }
  writer.join();
  std::printf("received %s %llu\n", good && got == bytes ? "ok" : "bad", static_cast<unsigned long long>(got));
  std::fflush(stdout);
  // Stays until the test closes its end.
  peer.WaitState(P2P_STATE_DISCONNECTED, 60'000);
  return 0;
}
