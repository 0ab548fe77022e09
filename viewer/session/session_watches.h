#pragma once
// The session's two watches: the network watcher of the session's start and of each first frame, and
// the scheduled session's end. Each runs on a thread of its own (NetworkIssueWatch), one at a time:
// starting one stops and joins the one before, and Stop (the viewer closing) ends both. The network
// probe and the local-minute source, replaced by tests, are guarded by mu_ and copied out before a
// watch starts. The session starts the watches from its start-up, its first-frame slot and its
// connect start; a loss is reported through the session (its disconnect notification).
#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include "viewer/session/network_issue_watch.h"

namespace viewer {

class ZAVClientConnection;
struct SessionContext;

class SessionWatches {
 public:
  // `ctx`, `session` and `closing` (set as the viewer closes) outlive the part.
  SessionWatches(SessionContext& ctx, ZAVClientConnection& session, const std::atomic<bool>& closing);
  SessionWatches(const SessionWatches&) = delete;
  SessionWatches& operator=(const SessionWatches&) = delete;

  // Not once the viewer is closing.
  void StartNetworkIssueWatch();
  // Whether a network exists for the session's peer; the local interfaces unless replaced.
  void SetNetworkProbe(std::function<bool()> probe);
  int network_losses_reported() const { return network_watch_.losses_reported(); }
  // A scheduled session ends the viewer once, in the minute `end_time` ("H:MM", local time) names;
  // an end time that cannot be read means no end.
  void StartScheduledEndThread(const std::string& end_time);
  void SetLocalMinuteSource(std::function<int()> source);  // tests; default the local clock
  // Ends both watches and joins their threads.
  void Stop();

 private:
  bool HasNetwork();

  SessionContext& ctx_;
  ZAVClientConnection& session_;
  const std::atomic<bool>& closing_;
  std::mutex mu_;
  std::function<bool()> network_probe_;  // under mu_
  std::function<int()> local_minute_;    // under mu_
  NetworkIssueWatch network_watch_;
  // Asks once a second whether the end minute has come, reports it once and ends.
  NetworkIssueWatch scheduled_end_watch_{"SCHEDULAR : scheduled end time reached, closing the viewer"};
};

}  // namespace viewer
