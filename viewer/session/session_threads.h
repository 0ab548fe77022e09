#pragma once
// Every thread the session starts, with one owner that joins them: finished threads are joined when
// the next one starts, and JoinAll (closing the viewer) joins the rest and refuses new ones. Threads
// end on the session's stop event, flags and closed sockets; none is ever killed. They may send to the
// UI thread (a window's title from the opening exchange) while the UI thread closes the session and
// joins them: the joins keep serving what is sent to the joiner.
#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "platform/ui/ui_thread.h"

namespace viewer {

class SessionThreads {
 public:
  SessionThreads() = default;
  ~SessionThreads();
  SessionThreads(const SessionThreads&) = delete;
  SessionThreads& operator=(const SessionThreads&) = delete;

  // False (and nothing runs) once JoinAll has begun.
  bool Start(std::string name, std::function<void()> body);
  // Joins every thread, including those started while it waits. Not from one of these threads.
  void JoinAll();
  size_t Running();
  bool closed() const { return closed_.load(); }

 private:
  struct Entry {
    std::string name;
    std::shared_ptr<std::atomic<bool>> done;
    ui::WorkerThread thread;
  };
  // The entries whose bodies have ended (the caller's own excepted), taken out of the list.
  std::list<Entry> TakeFinishedLocked();
  static void JoinFinished(std::list<Entry>& finished);

  std::mutex mu_;
  std::list<Entry> entries_;
  std::atomic<bool> closed_{false};
};

}  // namespace viewer
