#pragma once
// What the connection attempts tried and why each failed, so that giving up can tell the user which
// routes were tried and what stopped each (a refused port, a name that did not resolve, a host that
// never joined the relay) instead of only that it gave up. Routes note from the connection thread;
// the lock makes a read from elsewhere safe.
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace viewer {

class RouteFailureLog {
 public:
  // One route failed in `attempt`; the same route and reason in later attempts widen one entry.
  void Note(int attempt, const std::string& route, const std::string& reason);
  // One line per route and reason, in the order first met: "<route>: <reason> (attempt 1)" or
  // "(attempts 1 to 10, 10 times)".
  std::vector<std::string> Lines() const;
  void Clear();

  // Distinct entries kept; a damaged peer answering a new text each time cannot grow it further.
  static constexpr size_t kMaxEntries = 16;
  static constexpr size_t kMaxTextBytes = 240;

 private:
  struct Entry {
    std::string route, reason;
    int first = 0, last = 0, count = 0;
  };
  mutable std::mutex mu_;
  std::vector<Entry> entries_;
  size_t dropped_ = 0;
};

}  // namespace viewer
