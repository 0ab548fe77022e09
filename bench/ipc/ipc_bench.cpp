// Costs of the named objects of the Linux backend: a set-to-wake round trip, a 32-byte mailslot record,
// a status-pipe message, and creating an event.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "platform/ipc/linux_ipc.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace platform::ipc;

struct Runtime {
  Runtime() { ::setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1); }
  zvtest::TempDir dir;
};

void BM_EventPingPong(benchmark::State& state) {
  Runtime rt;
  LinuxIpc ipc;
  auto ping = ipc.CreateEvent("Global\\Ping", ResetKind::kAuto, false);
  auto pong = ipc.CreateEvent("Global\\Pong", ResetKind::kAuto, false);
  std::atomic<bool> stop{false};
  std::thread peer([&] {
    auto p = ipc.OpenEvent("Global\\Ping");
    auto q = ipc.OpenEvent("Global\\Pong");
    while (!stop) {
      if (p->Wait(100) == WaitResult::kSignaled) q->Set();
    }
  });
  for (auto _ : state) {
    ping->Set();
    pong->Wait(-1);
  }
  stop = true;
  peer.join();
}
BENCHMARK(BM_EventPingPong)->UseRealTime();

void BM_MailslotRecord(benchmark::State& state) {
  Runtime rt;
  LinuxIpc ipc;
  auto slot = ipc.CreateMailslot("\\\\.\\mailslot\\KVTYTAInputMailSlot");
  const std::string record(32, '\1');
  std::string got;
  for (auto _ : state) {
    ipc.WriteMailslot("\\\\.\\mailslot\\KVTYTAInputMailSlot", record);
    slot->Read(got, -1);
  }
}
BENCHMARK(BM_MailslotRecord)->UseRealTime();

void BM_PipeMessage(benchmark::State& state) {
  Runtime rt;
  LinuxIpc ipc;
  auto server = ipc.CreatePipeServer("\\\\.\\pipe\\ZAVbench");
  auto client = ipc.ConnectPipe("\\\\.\\pipe\\ZAVbench");
  auto peer = server->Accept(1000);
  std::string got;
  for (auto _ : state) {
    client->Write("1001|My PC1|Connecting...");
    peer->Read(got, -1);
  }
}
BENCHMARK(BM_PipeMessage)->UseRealTime();

void BM_CreateEvent(benchmark::State& state) {
  Runtime rt;
  LinuxIpc ipc;
  for (auto _ : state) benchmark::DoNotOptimize(ipc.CreateEvent("Global\\Fresh", ResetKind::kManual, false));
}
BENCHMARK(BM_CreateEvent)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
