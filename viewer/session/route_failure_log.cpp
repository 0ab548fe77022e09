#include "viewer/session/route_failure_log.h"

namespace viewer {
namespace {

std::string Cut(const std::string& text) {
  if (text.size() <= RouteFailureLog::kMaxTextBytes) return text;
  return text.substr(0, RouteFailureLog::kMaxTextBytes) + "...";
}

}  // namespace

void RouteFailureLog::Note(int attempt, const std::string& route_in, const std::string& reason_in) {
  const std::string route = Cut(route_in), reason = Cut(reason_in.empty() ? "no reason was given" : reason_in);
  std::lock_guard<std::mutex> lock(mu_);
  for (Entry& e : entries_) {
    if (e.route == route && e.reason == reason) {
      if (attempt > e.last) e.last = attempt;
      ++e.count;
      return;
    }
  }
  if (entries_.size() >= kMaxEntries) {
    ++dropped_;
    return;
  }
  entries_.push_back(Entry{route, reason, attempt, attempt, 1});
}

std::vector<std::string> RouteFailureLog::Lines() const {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<std::string> lines;
  for (const Entry& e : entries_) {
    std::string when = e.first == e.last && e.count == 1
                           ? "attempt " + std::to_string(e.first)
                           : "attempts " + std::to_string(e.first) + " to " + std::to_string(e.last) + ", " +
                                 std::to_string(e.count) + " times";
    lines.push_back(e.route + ": " + e.reason + " (" + when + ")");
  }
  if (dropped_) lines.push_back(std::to_string(dropped_) + " more failures with other reasons");
  return lines;
}

void RouteFailureLog::Clear() {
  std::lock_guard<std::mutex> lock(mu_);
  entries_.clear();
  dropped_ = 0;
}

}  // namespace viewer
