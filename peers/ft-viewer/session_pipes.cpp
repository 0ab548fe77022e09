#include "peers/ft-viewer/session_pipes.h"

#include <cerrno>

#include "base/logger.h"

namespace ftviewer {
namespace {
constexpr int64_t kStopCheckMs = 200;
std::string PipeName(const std::string& prefix, const char* which) { return "\\\\.\\pipe\\" + prefix + which; }
}  // namespace

SessionPipes::SessionPipes(std::string event_prefix, std::function<void()> on_connection_closed)
    : prefix_(std::move(event_prefix)), on_connection_closed_(std::move(on_connection_closed)) {}

SessionPipes::~SessionPipes() { Stop(); }

bool SessionPipes::Start() {
  auto server = platform::ipc::GetIpc().CreatePipeServer(PipeName(prefix_, "FTViewerServerPipe"));
  if (!server) {
    base::WriteLog(1, "FT : cannot serve the session's pipe : %d", errno);
    return false;
  }
  server_ = std::move(server);
  thread_ = std::thread([this] { Serve(); });
  return true;
}

void SessionPipes::Serve() {
  std::unique_ptr<platform::ipc::PipeConnection> peer;
  while (!stop_ && !peer) peer = server_->Accept(kStopCheckMs);
  if (!peer) return;
  platform::ipc::PipeConnection* reading;
  {
    std::lock_guard<std::mutex> g(mu_);
    if (stop_) return;
    peer_ = std::move(peer);
    reading = peer_.get();
  }
  std::string message;
  while (!stop_) {
    const int r = reading->Read(message, kStopCheckMs);
    if (r < 0 && (errno == ETIMEDOUT || errno == EINTR)) continue;
    if (r <= 0) return;
    if (message == kConnectionClosed) {
      base::WriteLog(1, "FT : the session's connection closed");
      if (on_connection_closed_) on_connection_closed_();
      return;
    }
    base::WriteLog(1, "FT : session message ignored (%zu bytes)", message.size());
  }
}

bool SessionPipes::Tell(const std::string& message) {
  std::lock_guard<std::mutex> g(mu_);
  // The session reads one message from this program; later ones would find no reader.
  if (told_) return false;
  auto c = platform::ipc::GetIpc().ConnectPipe(PipeName(prefix_, "FTViewerClientPipe"));
  if (!c) return false;
  told_ = true;
  const bool ok = c->Write(message) == static_cast<int64_t>(message.size());
  base::WriteLog(1, "FT : told the session \"%s\" : %s", message.c_str(), ok ? "sent" : "failed");
  return ok;
}

void SessionPipes::Stop() {
  stop_ = true;
  {
    std::lock_guard<std::mutex> g(mu_);
    if (server_) server_->Close();
    if (peer_) peer_->Close();
  }
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
  else if (thread_.joinable()) thread_.detach();
}

}  // namespace ftviewer
