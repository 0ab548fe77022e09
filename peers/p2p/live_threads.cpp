#include "peers/p2p/live_threads.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace p2pstandin {
namespace {
std::mutex g_mu;
std::condition_variable g_cv;
int g_live = 0;
}  // namespace

void LiveThreads::Start(std::function<void()> body) {
  {
    std::lock_guard<std::mutex> lock(g_mu);
    ++g_live;
  }
  std::thread([body = std::move(body)]() mutable {
    body();
    body = nullptr;  // drops the session before the count says the thread is gone
    std::lock_guard<std::mutex> lock(g_mu);
    if (--g_live == 0) g_cv.notify_all();
  }).detach();
}

bool LiveThreads::WaitAll(int ms) {
  std::unique_lock<std::mutex> lock(g_mu);
  return g_cv.wait_for(lock, std::chrono::milliseconds(ms), [] { return g_live == 0; });
}

}  // namespace p2pstandin
