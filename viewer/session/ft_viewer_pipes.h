#pragma once
// The two pipes opened beside a file-transfer viewer: the viewer serves "FTViewerClientPipe" (the
// helper connects and its one message is read here) and connects to the helper's "FTViewerServerPipe"
// once the helper has made it. Both names carry the EventPrefix setting. A new file-transfer viewer
// gets new pipes; the threads stop on Stop and are joined.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "base/clock.h"
#include "base/event.h"
#include "platform/ipc/ipc.h"

namespace viewer {

// Who reads the helper's messages (the file-transfer side of the viewer).
class IFTViewerPipeReader {
 public:
  virtual ~IFTViewerPipeReader() = default;
  // The one message the file-transfer viewer sends, with the host platform recorded when the pipe
  // opened; true when the server end is to close.
  virtual bool OnFTViewerPipeMessage(const std::string& message, int32_t host_os) = 0;
};

std::string FTViewerPipeName(const std::string& settings_path, std::string_view which);

class FTViewerPipes {
 public:
  FTViewerPipes(std::string settings_path, IFTViewerPipeReader* reader, base::Clock* clock = nullptr);
  ~FTViewerPipes();
  FTViewerPipes(const FTViewerPipes&) = delete;
  FTViewerPipes& operator=(const FTViewerPipes&) = delete;

  // The server end: created now, read on its thread once the helper connects.
  void StartServerEnd(int32_t host_os);
  // The client end: tries every few hundred milliseconds until the helper serves its pipe.
  void StartClientEnd();
  bool client_connected() const { return client_connected_.load(); }
  bool server_open() const { return server_open_.load(); }
  // One message to the helper over the client end; -1 before it is connected.
  int64_t WriteToHelper(std::string_view message);
  // The session's connection ended: while the client end is open the helper hears
  // "103|Connection Closed" and the client end closes; true when it was told.
  bool OnSessionDisconnected();
  void Stop();

 private:
  base::Clock& clock() const { return clock_ ? *clock_ : base::GetClock(); }

  const std::string settings_path_;
  IFTViewerPipeReader* reader_;
  base::Clock* clock_;
  std::atomic<bool> stop_{false};
  base::Event stopped_{base::ResetKind::kManual, false, clock_};  // ends the connect retries' pause
  std::atomic<bool> client_connected_{false};
  std::atomic<bool> server_open_{false};
  std::mutex mu_;
  std::unique_ptr<platform::ipc::PipeServer> server_;
  std::unique_ptr<platform::ipc::PipeConnection> server_connection_;
  std::unique_ptr<platform::ipc::PipeConnection> client_;
  std::thread server_thread_, client_thread_;
};

}  // namespace viewer
