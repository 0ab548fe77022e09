#pragma once
// Starts the real host for a session: three loopback listeners (main, sound, microphone redirect) on
// ports the system picks, the host program from its absolute path with the 26 fields as its arguments,
// and the host's main and sound connections accepted on them.
#include <string>

#include "peers/session-service/host_link.h"

namespace session_service {

struct HostProgram {
  std::string path;                 // absolute
  int64_t connect_timeout_ms = 10'000;
};

class LoopbackHostStarter final : public HostStarter {
 public:
  explicit LoopbackHostStarter(HostProgram program) : program_(std::move(program)) {}
  std::unique_ptr<HostLink> Start(HostLaunchParams params) override;

 private:
  HostProgram program_;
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
