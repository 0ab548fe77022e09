#pragma once
// The session's reports to the web service: the reason a connection was lost (sent again at the next
// start when it could not be delivered), the connection time and code of the first picture, and the
// report texts' readers.
//
// Threads: the reports run on session threads of their own (the loss's, the first picture's), the
// failed report's retry in the session's constructor; the flags are atomics and the texts are
// ctx.text_mu's. The session object owns the part, forwards its report calls and marks the video
// flowing; the route set-ups clear the pending count through the session.
#include <atomic>
#include <cstdint>
#include <string>

namespace viewer {

struct SessionContext;

class SessionReports {
 public:
  // `ctx` outlives the part.
  explicit SessionReports(SessionContext& ctx) : ctx_(ctx) {}
  SessionReports(const SessionReports&) = delete;
  SessionReports& operator=(const SessionReports&) = delete;

  // A report that failed last time is sent again.
  void ResendFailedReport();
  // The reason of the loss, while one is pending; an in-session loss of the usual kinds reads as
  // in-session time.
  void UpdateErrorCodeIntoDB();
  void UpdateConnectionTimeCodeToDbThread();

  std::string reason_code();
  std::string reason_text();
  std::string reconnection_reason();
  int32_t report_pending_count() const { return pending_.load(); }
  void SetReportPendingCount(int32_t n) { pending_.store(n); }
  // Video flows over the connection: a loss now is one in session.
  void SetInSession(bool in_session) { in_session_.store(in_session); }

 private:
  SessionContext& ctx_;
  std::atomic<int32_t> pending_{5};
  std::atomic<bool> in_session_{false};
};

}  // namespace viewer
