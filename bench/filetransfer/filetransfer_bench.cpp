// Costs of moving a file's blocks: choosing a packet's form (zlib on text, raw on noise, a skip against
// a checksum list), inflating on receipt, and the checksum list of a local copy before a resume.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "common/filetransfer/block_codec.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace filetransfer;

Bytes Block(bool text) {
  Bytes b(kBlockSize);
  uint32_t x = 7;
  for (size_t i = 0; i < b.size(); ++i)
    b[i] = text ? static_cast<uint8_t>("the quick brown fox "[i % 20]) : static_cast<uint8_t>((x = x * 1103515245 + 12345) >> 16);
  return b;
}

void BM_EncodeBlock(benchmark::State& state) {
  const Bytes block = Block(state.range(0) == 1);
  for (auto _ : state) benchmark::DoNotOptimize(EncodeBlock(block, nullptr, true));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * block.size()));
  state.SetLabel(state.range(0) == 1 ? "text" : "noise");
}
BENCHMARK(BM_EncodeBlock)->Arg(1)->Arg(0);

void BM_SkipAgainstChecksums(benchmark::State& state) {
  const Bytes block = Block(false);
  Bytes list(4);
  const uint32_t a = Adler32(block);
  std::memcpy(list.data(), &a, 4);
  for (auto _ : state) {
    ChecksumCursor c(list);
    benchmark::DoNotOptimize(EncodeBlock(block, &c, true));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * block.size()));
}
BENCHMARK(BM_SkipAgainstChecksums);

void BM_InflatePacket(benchmark::State& state) {
  const auto p = *EncodeBlock(Block(true), nullptr, true);
  for (auto _ : state) benchmark::DoNotOptimize(InflatePacket(p.data));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBlockSize));
}
BENCHMARK(BM_InflatePacket);

void BM_ChecksumList64MiB(benchmark::State& state) {
  zvtest::TempDir dir;
  const std::string path = dir.File("copy");
  {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0600);
    const Bytes b = Block(false);
    for (int i = 0; i < 64 * 128; ++i) (void)!::write(fd, b.data(), b.size());
    ::close(fd);
  }
  const int fd = ::open(path.c_str(), O_RDONLY);
  for (auto _ : state) benchmark::DoNotOptimize(ComputeBlockChecksums(fd, kBlockSize));
  ::close(fd);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 64 * 1024 * 1024);
}
BENCHMARK(BM_ChecksumList64MiB)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
