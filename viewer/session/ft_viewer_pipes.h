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
#include "platform/ui/ui_thread.h"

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

  // Started just before the helper: CreateFTViewerClientPipe on its own thread.
  void CreateFTViewerClientPipeThread(int32_t host_os);
  // Started right after the helper: ConnectFTViewerPipe on its own thread.
  void ConnectFTViewerPipeThread();

  // One message to the helper over the client end; -1 while it is not open.
  int64_t WriteFTViewerPipe(std::string_view text);
  void CloseFTViewerPipe();
  void CloseFTViewerClientPipe();

  bool client_connected() const { return client_connected_.load(); }
  bool server_open() const { return server_open_.load(); }
  // The server end's reader has handled its message (or its pipe broke) and ended.
  bool reader_ended() const { return reader_ended_.load(); }
  void Stop();

 private:
  void ConnectFTViewerPipe();
  void CreateFTViewerClientPipe(int32_t host_os);
  void ReadFTViewerClientPipe(platform::ipc::PipeConnection& pipe, int32_t host_os);
  base::Clock& clock() const { return clock_ ? *clock_ : base::GetClock(); }

  const std::string settings_path_;
  IFTViewerPipeReader* reader_;
  base::Clock* clock_;
  std::atomic<bool> stop_{false};
  base::Event stopped_{base::ResetKind::kManual, false, clock_};  // ends the connect retries' pause
  std::atomic<bool> client_connected_{false};
  std::atomic<bool> server_open_{false};
  std::atomic<bool> reader_ended_{false};
  std::mutex mu_;
  std::unique_ptr<platform::ipc::PipeServer> server_;
  std::unique_ptr<platform::ipc::PipeConnection> server_connection_;
  std::unique_ptr<platform::ipc::PipeConnection> client_;
  ui::WorkerThread server_thread_, client_thread_;
};

}  // namespace viewer
