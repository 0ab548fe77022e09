#include "viewer/session/ft_viewer_pipes.h"

#include <cerrno>

#include "base/ini.h"
#include "base/logger.h"

namespace viewer {

namespace {
constexpr int64_t kStopCheckMs = 200;
constexpr int64_t kConnectRetryMs = 250;
}  // namespace

std::string FTViewerPipeName(const std::string& settings_path, std::string_view which) {
  return "\\\\.\\pipe\\" + base::ReadIniString(settings_path, "General Settings", "EventPrefix", "", 10) +
         std::string(which);
}

FTViewerPipes::FTViewerPipes(std::string settings_path, IFTViewerPipeReader* reader, base::Clock* clock)
    : settings_path_(std::move(settings_path)), reader_(reader), clock_(clock) {}

FTViewerPipes::~FTViewerPipes() { Stop(); }

void FTViewerPipes::Stop() {
  stop_.store(true);
  stopped_.Set();
  server_open_.store(false);
  {
    std::lock_guard<std::mutex> g(mu_);
    if (server_) server_->Close();
    if (server_connection_) server_connection_->Close();
    if (client_) client_->Close();
  }
  if (server_thread_.joinable()) server_thread_.join();
  if (client_thread_.joinable()) client_thread_.join();
}

void FTViewerPipes::StartServerEnd(int32_t host_os) {
  auto server = platform::ipc::GetIpc().CreatePipeServer(FTViewerPipeName(settings_path_, "FTViewerClientPipe"));
  if (!server) {
    base::WriteLog(1, "FILE_TRANSFER : cannot serve the file-transfer viewer's pipe : %d", errno);
    return;
  }
  {
    std::lock_guard<std::mutex> g(mu_);
    server_ = std::move(server);
  }
  server_open_.store(true);
  server_thread_ = std::thread([this, host_os] {
    std::unique_ptr<platform::ipc::PipeConnection> connection;
    // The server object lives until this object goes; Stop closes it, which ends a waiting Accept.
    for (;;) {
      if (stop_.load()) return;
      platform::ipc::PipeServer* server;
      {
        std::lock_guard<std::mutex> g(mu_);
        server = server_.get();
      }
      connection = server->Accept(kStopCheckMs);
      if (connection) break;
    }
    platform::ipc::PipeConnection* reading;
    {
      std::lock_guard<std::mutex> g(mu_);
      // Stop may have closed what it found before this connection was kept: it must not be read.
      if (stop_.load()) return;
      server_connection_ = std::move(connection);
      reading = server_connection_.get();
    }
    // The reader handles the first message only; a failed read is tried again unless the pipe broke.
    std::string message;
    while (!stop_.load()) {
      const int r = reading->Read(message, kStopCheckMs);
      if (r < 0 && errno == ETIMEDOUT) continue;
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      const bool close_server = reader_ && reader_->OnFTViewerPipeMessage(message, host_os);
      if (close_server) {
        std::lock_guard<std::mutex> g(mu_);
        server_connection_->Close();
        if (server_) server_->Close();
      }
      break;
    }
    server_open_.store(false);
  });
}

void FTViewerPipes::StartClientEnd() {
  client_thread_ = std::thread([this] {
    const std::string name = FTViewerPipeName(settings_path_, "FTViewerServerPipe");
    while (!stop_.load()) {
      if (auto c = platform::ipc::GetIpc().ConnectPipe(name)) {
        std::lock_guard<std::mutex> g(mu_);
        client_ = std::move(c);
        client_connected_.store(true);
        return;
      }
      stopped_.Wait(kConnectRetryMs);
    }
  });
}

int64_t FTViewerPipes::WriteToHelper(std::string_view message) {
  std::lock_guard<std::mutex> g(mu_);
  return client_ ? client_->Write(message) : -1;
}

bool FTViewerPipes::OnSessionDisconnected() {
  std::unique_ptr<platform::ipc::PipeConnection> client;
  {
    std::lock_guard<std::mutex> g(mu_);
    if (!client_) return false;
    client = std::move(client_);
    client_connected_.store(false);
  }
  const bool told = client->Write("103|Connection Closed") > 0;
  if (!told) base::WriteLog(1, "FILE_TRANSFER : the file-transfer viewer's pipe took no close message : %d", errno);
  client->Close();
  return told;
}

}  // namespace viewer
