#pragma once
// The file-transfer viewer's ends of its two pipes with the session: it serves
// EventPrefix + "FTViewerServerPipe" (the session tells it there that its connection closed) and
// writes its one message to the session's EventPrefix + "FTViewerClientPipe" (it closed, or it lost
// the host). Both pipes take peers of this user only.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/ipc/ipc.h"

namespace ftviewer {

inline constexpr char kConnectionClosed[] = "103|Connection Closed";
inline constexpr char kNetworkBreakDown[] = "105|network break down";
inline constexpr char kFtClosed[] = "106|FT Closed";

class SessionPipes {
 public:
  // `on_connection_closed` runs on the pipe thread when the session says its connection closed.
  SessionPipes(std::string event_prefix, std::function<void()> on_connection_closed);
  ~SessionPipes();
  SessionPipes(const SessionPipes&) = delete;
  SessionPipes& operator=(const SessionPipes&) = delete;

  // Serves the server pipe on a thread of its own.
  bool Start();
  // Sends the one message to the session (connecting first); false when the session has no pipe.
  bool Tell(const std::string& message);
  void Stop();

 private:
  void Serve();

  const std::string prefix_;
  std::function<void()> on_connection_closed_;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::unique_ptr<platform::ipc::PipeServer> server_;
  std::unique_ptr<platform::ipc::PipeConnection> peer_;
  std::thread thread_;
  bool told_ = false;
};

}  // namespace ftviewer
