#pragma once
// Carries one live session between the viewer's sockets and the host: viewer messages to the host
// (converted where the service's form differs), host messages and sound to the viewer, and a
// keep-alive to the host whenever the viewer has been quiet, so the host's silence rule never ends a
// live session. Run returns when either side has gone; it then tells the host that the session ended.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "base/clock.h"
#include "common/protocol/socket_stream.h"
#include "peers/session-service/host_link.h"

namespace session_service {

class SessionRelay {
 public:
  // `viewer_sound` may be null. Messages the host wrote before the relay started go first.
  SessionRelay(protocol::SocketStream& viewer, protocol::SocketStream* viewer_sound, HostLink& host,
               std::vector<protocol::Bytes> pending_for_viewer, base::Clock& clock = base::GetClock());
  void Run();
  // Ends a running relay from another thread.
  void Stop();

 private:
  void ViewerToHost();
  void HostToViewer();
  void HostSoundToViewer();
  void DrainViewerSound();
  void KeepAlive();
  bool WriteHost(protocol::ByteView message);
  void Finish();

  protocol::SocketStream& viewer_;
  protocol::SocketStream* viewer_sound_;
  HostLink& host_;
  std::vector<protocol::Bytes> pending_;
  base::Clock& clock_;

  std::mutex host_write_mu_;
  std::mutex state_mu_;
  std::condition_variable state_cv_;
  int64_t last_host_write_ms_ = 0;
  std::atomic<bool> stopping_{false};
};

}  // namespace session_service
