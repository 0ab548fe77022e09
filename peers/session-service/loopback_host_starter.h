#pragma once
// Starts the real host for a session: three loopback listeners (main, sound, microphone redirect) on
// ports the system picks (for the older release P, P + 10 and P + 20), the host program from its
// absolute path with its command-line fields as its arguments, and the host's connections accepted.
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "peers/session-service/host_link.h"

namespace session_service {

struct HostProgram {
  std::string path;                 // absolute
  int64_t connect_timeout_ms = 10'000;
  // A host whose session ended gets this long to shut down in its own order before it is ended.
  int64_t exit_grace_ms = 30'000;
  // The older release: the 22-field line with one port P, sound on P + 10, microphone on P + 20.
  bool older_release = false;
};

class LoopbackHostStarter final : public HostStarter {
 public:
  explicit LoopbackHostStarter(HostProgram program);
  // Ends the hosts still running and waits for them.
  ~LoopbackHostStarter() override;
  std::unique_ptr<HostLink> Start(HostLaunchParams params) override;

  // A host whose session ended: waited for without holding up the service, ended after the grace
  // (the program's own when negative). How it ended is logged either way.
  void Reap(int pid, int64_t grace_ms = -1);
  int hosts_running();

 private:
  void ReaperLoop();

  HostProgram program_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::pair<int, int64_t>> ending_;  // pid and the time it is ended at
  bool stopping_ = false;
  std::thread reaper_;
};

// Reads what the host writes to its main socket: the service's own notices by their catalogue, the
// viewer's messages by the viewer's reader of host messages, each kept whole as it came.
class HostOutputReader {
 public:
  explicit HostOutputReader(protocol::ByteStream& stream);
  ~HostOutputReader();
  protocol::ReadStatus Read(HostOutput& out);

 private:
  class Recorder;
  std::unique_ptr<Recorder> recorder_;
};

}  // namespace session_service
