#pragma once
// The two pipes to the file-transfer viewer program: the viewer is the client of
// EventPrefix + "FTViewerServerPipe" (it tells of the session's end) and the server of
// EventPrefix + "FTViewerClientPipe" (it hears that the program closed or lost the network). Pipes
// live in the user's private runtime folder and take peers of this user only.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "base/clock.h"
#include "platform/ipc/ipc.h"

// The file-transfer engine's own ends of the two pipes; viewer/session has the live session's, of the
// same name: a namespace of their own keeps the two classes apart in one program.
namespace viewer::transfer {

class FTViewerPipes {
 public:
  struct Session {
    std::function<void()> on_disconnect;  // the session's disconnect notification: it reconnects
    std::function<void()> on_ft_closed;   // the file-transfer viewer no longer runs
  };

  FTViewerPipes(platform::ipc::IpcSystem& ipc, base::Clock& clock, std::string event_prefix);
  ~FTViewerPipes();

  // ---- Client end ----
  // Thread body: tries until the pipe opens (5000 ms between tries) or Stop().
  void ConnectFTViewerPipe();
  bool WriteFTViewerPipe(const std::string& text);
  void CloseFTViewerPipe();
  bool client_open() const;
  // The session's connection ended: "103|Connection Closed", then the client end closes.
  void OnSessionDisconnected();

  // ---- Server end ----
  // Thread body: serves the pipe, waits for the file-transfer viewer and handles its one message.
  void CreateFTViewerClientPipe(int host_platform, Session session);
  void CloseFTViewerClientPipe();
  bool server_open() const { return server_open_; }

  void SetSessionConnected(bool connected) { session_connected_ = connected; }
  // Ends the waits of both thread bodies.
  void Stop();

 private:
  void ReadFTViewerClientPipe(platform::ipc::PipeConnection& pipe, int host_platform, const Session& session);

  platform::ipc::IpcSystem& ipc_;
  base::Clock& clock_;
  const std::string prefix_;
  std::atomic<bool> stop_{false}, session_connected_{false}, server_open_{false};
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::unique_ptr<platform::ipc::PipeConnection> client_;
  std::unique_ptr<platform::ipc::PipeServer> server_;
  std::unique_ptr<platform::ipc::PipeConnection> server_peer_;
};

}  // namespace viewer::transfer
