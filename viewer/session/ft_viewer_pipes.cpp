#include "viewer/session/ft_viewer_pipes.h"

#include <cerrno>

#include "base/ini.h"
#include "base/logger.h"

namespace viewer {

namespace {
constexpr int64_t kStopCheckMs = 200;
// The wait for the helper's pipe to become available, after which the name is built anew.
constexpr int64_t kPipeWaitMs = 5000;
// Within that wait the pipe is looked for this often: there is no system call that waits for it.
constexpr int64_t kConnectRetryMs = 250;
constexpr size_t kReadBuffer = 1024;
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
  {
    std::lock_guard<std::mutex> g(mu_);
    if (server_) server_->Close();
    if (server_connection_) server_connection_->Close();
    if (client_) client_->Close();
  }
  server_open_.store(false);
  if (server_thread_.joinable()) server_thread_.join();
  if (client_thread_.joinable()) client_thread_.join();
}

void FTViewerPipes::CreateFTViewerClientPipeThread(int32_t host_os) {
  server_thread_ = ui::WorkerThread([this, host_os] { CreateFTViewerClientPipe(host_os); });
}

void FTViewerPipes::ConnectFTViewerPipeThread() {
  client_thread_ = ui::WorkerThread([this] { ConnectFTViewerPipe(); });
}

void FTViewerPipes::CreateFTViewerClientPipe(int32_t host_os) {
  const std::string name = FTViewerPipeName(settings_path_, "FTViewerClientPipe");
  auto server = platform::ipc::GetIpc().CreatePipeServer(name);
  base::WriteLog(1, "The named pipe (%s) is created.\n", name.c_str());
  base::WriteLog(1, "Waiting for the client's connection...\n");
  if (!server) {
    reader_ended_.store(true);
    return;
  }
  platform::ipc::PipeServer* serving;
  {
    std::lock_guard<std::mutex> g(mu_);
    if (stop_.load()) return;
    server_ = std::move(server);
    serving = server_.get();
    server_open_.store(true);
  }
  std::unique_ptr<platform::ipc::PipeConnection> connection;
  // Stop closes the server, which ends a waiting Accept.
  while (!stop_.load()) {
    connection = serving->Accept(kStopCheckMs);
    if (connection || stop_.load()) break;
    if (errno == ETIMEDOUT) continue;
    base::WriteLog(1, "ConnectNamedPipe failed w/err 0x%08lx\n", static_cast<unsigned long>(errno));
    break;
  }
  platform::ipc::PipeConnection* reading = nullptr;
  {
    std::lock_guard<std::mutex> g(mu_);
    // Stop may have closed what it found before this connection was kept: it must not be read.
    if (connection && !stop_.load()) {
      server_connection_ = std::move(connection);
      reading = server_connection_.get();
    }
  }
  if (reading) ReadFTViewerClientPipe(*reading, host_os);
  reader_ended_.store(true);
}

void FTViewerPipes::ReadFTViewerClientPipe(platform::ipc::PipeConnection& pipe, int32_t host_os) {
  std::string message;
  while (!stop_.load()) {
    const int r = pipe.Read(message, kStopCheckMs);
    if (r == 0) return;  // closed or broken: nothing more will come
    if (r < 0) {
      if (errno == ETIMEDOUT || errno == EINTR || errno == EMSGSIZE) continue;
      return;
    }
    // A message longer than the reader's buffer is a failed read, as a short buffer makes it.
    if (message.size() > kReadBuffer) continue;
    if (reader_ && reader_->OnFTViewerPipeMessage(message, host_os)) CloseFTViewerClientPipe();
    return;
  }
}

void FTViewerPipes::CloseFTViewerClientPipe() {
  std::lock_guard<std::mutex> g(mu_);
  if (server_connection_) server_connection_->Close();
  if (server_) server_->Close();
  server_open_.store(false);
}

void FTViewerPipes::ConnectFTViewerPipe() {
  while (!stop_.load()) {
    // The prefix is read for every round, so a changed setting is followed.
    const std::string name = FTViewerPipeName(settings_path_, "FTViewerServerPipe");
    const int64_t until = clock().NowMs() + kPipeWaitMs;
    do {
      if (auto c = platform::ipc::GetIpc().ConnectPipe(name)) {
        std::lock_guard<std::mutex> g(mu_);
        if (stop_.load()) return;
        client_ = std::move(c);
        client_connected_.store(true);
        return;
      }
      stopped_.Wait(kConnectRetryMs);
    } while (!stop_.load() && clock().NowMs() < until);
  }
}

int64_t FTViewerPipes::WriteFTViewerPipe(std::string_view text) {
  std::lock_guard<std::mutex> g(mu_);
  return client_ ? client_->Write(text) : -1;
}

void FTViewerPipes::CloseFTViewerPipe() {
  std::unique_ptr<platform::ipc::PipeConnection> client;
  {
    std::lock_guard<std::mutex> g(mu_);
    client = std::move(client_);
    client_connected_.store(false);
  }
  if (client) client->Close();
}

}  // namespace viewer
