// Throughput of the host's file send over a socket pair, with an extra pause per block of 100 ms, 10 ms
// and none (the default, where the socket's room alone paces the send): a pause, not the work, decides
// the rate until it is small.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "base/byte_order.h"
#include "host/services/host_file_listing.h"
#include "host/services/host_file_transfer.h"
#include "tests/support/temp_dir.h"

namespace {

class NoBody final : public host::IServiceBodyReader {
 public:
  host::IoStatus ReadExact(void*, size_t size) override {
    return size == 0 ? host::IoStatus::kOk : host::IoStatus::kEndOfStream;
  }
};

// Reads host messages until the end of the file (content type 6 or 7); the bytes the packets stood for.
uint64_t DrainUntilEnd(int fd) {
  uint64_t bytes = 0;
  std::vector<uint8_t> body;
  for (;;) {
    uint8_t head[13];
    size_t got = 0;
    while (got < 13) {
      const ssize_t r = ::read(fd, head + got, 13 - got);
      if (r <= 0) return bytes;
      got += static_cast<size_t>(r);
    }
    const uint8_t type = head[2];
    const uint32_t size = base::ReadBE32(head + 5), length = base::ReadBE32(head + 9);
    size_t n = (type == 5 && size == 2) ? 0 : length;
    if (type == 4) n += 4;
    body.resize(n);
    for (size_t at = 0; at < n;) {
      const ssize_t r = ::read(fd, body.data() + at, n - at);
      if (r <= 0) return bytes;
      at += static_cast<size_t>(r);
    }
    if (type == 5) bytes += size == 0 ? length : 8192;  // raw, or a full block compressed
    if (type == 6 || type == 7) return bytes;
  }
}

void BM_HostSend(benchmark::State& state) {
  const int64_t pause = state.range(0);
  // Enough blocks to measure, few enough that the default pacing ends in seconds.
  const size_t blocks = pause >= 100 ? 30 : pause >= 10 ? 200 : 4000;
  zvtest::TempDir dir;
  std::string data(blocks * 8192, '\0');
  uint32_t x = 1;
  for (auto& c : data) c = static_cast<char>((x = x * 1103515245 + 12345) >> 16);
  dir.Write("f.bin", data);
  for (auto _ : state) {
    int fds[2];
    ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds);
    host::ServiceSocket socket(fds[0]);
    host::ServiceSender sender(&socket);
    host::HostFileTransferConfig c;
    c.send_pause_ms = pause;
    host::HostFileTransfer ft(sender, c);
    NoBody none;
    protocol::FileTransferHeader h;
    h.content_type = 7;
    h.content_param = 1;
    ft.HandleRequest(h, none);
    uint8_t reply[13];
    ::read(fds[1], reply, 13);
    const std::string path = host::WirePathOf(dir.File("f.bin"));
    class Text final : public host::IServiceBodyReader {
     public:
      explicit Text(std::string t) : t_(std::move(t)) {}
      host::IoStatus ReadExact(void* d, size_t n) override {
        std::memcpy(d, t_.data(), n);
        return host::IoStatus::kOk;
      }
      std::string t_;
    } body(path);
    h.content_type = 3;
    h.content_param = 0;
    h.length = static_cast<uint32_t>(path.size());
    const auto start = std::chrono::steady_clock::now();
    std::thread reader([&] { benchmark::DoNotOptimize(DrainUntilEnd(fds[1])); });
    ft.HandleRequest(h, body);
    h.content_type = 4;
    h.length = 0;
    ft.HandleRequest(h, none);
    reader.join();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    ::close(fds[1]);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_HostSend)->Arg(100)->Arg(10)->Arg(0)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
