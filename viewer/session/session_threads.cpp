#include "viewer/session/session_threads.h"

#include "base/logger.h"
#include "base/process_exit.h"

namespace viewer {

SessionThreads::~SessionThreads() { JoinAll(); }

bool SessionThreads::Start(std::string name, std::function<void()> body) {
  std::list<Entry> finished;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (closed_.load()) {
      base::WriteLog(1, "ZAV : thread %s not started: viewer closing", name.c_str());
      return false;
    }
    finished = TakeFinishedLocked();
    auto done = std::make_shared<std::atomic<bool>>(false);
    Entry entry{name, done, {}};
    entry.thread = ui::WorkerThread([body = std::move(body), done, name]() {
      try {
        body();
      } catch (const std::exception& e) {
        base::WriteLog(1, "Exception in %s [%s]", name.c_str(), e.what());
      } catch (const base::ExitRequested&) {
        // A test's stand-in for ending the process: the thread ends where the process would have.
      }
      done->store(true);
    });
    entries_.push_back(std::move(entry));
  }
  JoinFinished(finished);
  return true;
}

std::list<SessionThreads::Entry> SessionThreads::TakeFinishedLocked() {
  std::list<Entry> finished;
  const auto self = std::this_thread::get_id();
  for (auto it = entries_.begin(); it != entries_.end();) {
    auto next = std::next(it);
    if (it->done->load() && it->thread.get_id() != self) finished.splice(finished.end(), entries_, it);
    it = next;
  }
  return finished;
}

void SessionThreads::JoinFinished(std::list<Entry>& finished) {
  // Outside the lock: a join from the UI thread serves what is sent to it, which may start a thread.
  for (auto& e : finished) e.thread.join();
}

void SessionThreads::JoinAll() {
  closed_.store(true);
  const auto self = std::this_thread::get_id();
  for (;;) {
    std::list<Entry> batch;
    {
      std::lock_guard<std::mutex> lock(mu_);
      batch.swap(entries_);
    }
    if (batch.empty()) return;
    for (auto& e : batch) {
      if (e.thread.get_id() == self) {
        // A session thread closing the viewer cannot wait for itself; it ends right after.
        e.thread.detach();
        continue;
      }
      if (e.thread.joinable()) e.thread.join();
    }
  }
}

size_t SessionThreads::Running() {
  std::list<Entry> finished;
  size_t running = 0;
  {
    std::lock_guard<std::mutex> lock(mu_);
    finished = TakeFinishedLocked();
    running = entries_.size();
  }
  JoinFinished(finished);
  return running;
}

}  // namespace viewer
