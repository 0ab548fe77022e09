#pragma once
// The demo desktop's events file: one line per event, each written whole with one append, so a test
// reading it at any moment sees only complete lines. Typed text lands in it, so it is private (0600).
#include <string>

namespace zvdemo {

class EventsLog {
 public:
  EventsLog() = default;
  ~EventsLog();
  EventsLog(const EventsLog&) = delete;
  EventsLog& operator=(const EventsLog&) = delete;

  // An empty path keeps the log closed; every Write is then dropped.
  bool Open(const std::string& path);
  void Write(const std::string& line);

 private:
  int fd_ = -1;
  std::string path_;
};

}  // namespace zvdemo
