#include "peers/p2p/live_threads.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace p2pstandin {
namespace {
// Never destroyed: a detached thread may still be signalling it while the library's statics go.
struct Live {
  std::mutex mu;
  std::condition_variable cv;
  int count = 0;
};
Live& L() {
  static Live* live = new Live;
  return *live;
}
}  // namespace

void LiveThreads::Start(std::function<void()> body) {
  {
    std::lock_guard<std::mutex> lock(L().mu);
    ++L().count;
  }
  std::thread([body = std::move(body)]() mutable {
    body();
    body = nullptr;  // drops the session before the count says the thread is gone
    std::lock_guard<std::mutex> lock(L().mu);
    if (--L().count == 0) L().cv.notify_all();
  }).detach();
}

bool LiveThreads::WaitAll(int ms) {
  std::unique_lock<std::mutex> lock(L().mu);
  return L().cv.wait_for(lock, std::chrono::milliseconds(ms), [] { return L().count == 0; });
}

}  // namespace p2pstandin
