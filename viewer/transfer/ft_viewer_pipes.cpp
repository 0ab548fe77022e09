#include "viewer/transfer/ft_viewer_pipes.h"

#include "base/logger.h"

namespace viewer::transfer {
namespace {
constexpr int64_t kConnectRetryMs = 5000;
constexpr size_t kMaxPipeText = 1023;
}  // namespace

FTViewerPipes::FTViewerPipes(platform::ipc::IpcSystem& ipc, base::Clock& clock, std::string event_prefix)
    : ipc_(ipc), clock_(clock), prefix_(event_prefix.substr(0, 9)) {}

FTViewerPipes::~FTViewerPipes() {
  Stop();
  CloseFTViewerPipe();
  CloseFTViewerClientPipe();
}

void FTViewerPipes::Stop() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
    if (server_) server_->Close();
    if (server_peer_) server_peer_->Close();
  }
  cv_.notify_all();
}

void FTViewerPipes::ConnectFTViewerPipe() {
  const std::string name = prefix_ + "FTViewerServerPipe";
  while (!stop_) {
    if (auto c = ipc_.ConnectPipe(name)) {
      std::lock_guard lock(mu_);
      client_ = std::move(c);
      return;
    }
    std::unique_lock lock(mu_);
    clock_.WaitFor(cv_, lock, kConnectRetryMs, [&] { return stop_.load(); });
  }
}

bool FTViewerPipes::WriteFTViewerPipe(const std::string& text) {
  std::lock_guard lock(mu_);
  if (!client_) return false;
  return client_->Write(text.substr(0, kMaxPipeText)) > 0;
}

void FTViewerPipes::CloseFTViewerPipe() {
  std::lock_guard lock(mu_);
  if (client_) client_->Close();
  client_.reset();
}

bool FTViewerPipes::client_open() const {
  std::lock_guard lock(mu_);
  return client_ != nullptr;
}

void FTViewerPipes::OnSessionDisconnected() {
  if (!client_open()) return;
  WriteFTViewerPipe("103|Connection Closed");
  CloseFTViewerPipe();
}

void FTViewerPipes::CreateFTViewerClientPipe(int host_platform, Session session) {
  const std::string name = prefix_ + "FTViewerClientPipe";
  {
    std::lock_guard lock(mu_);
    if (stop_) return;
    server_ = ipc_.CreatePipeServer(name);
    if (!server_) {
      WriteLog(1, "The named pipe (%s) cannot be created.\n", name.c_str());
      return;
    }
    server_open_ = true;
  }
  WriteLog(1, "The named pipe (%s) is created.\n", name.c_str());
  WriteLog(1, "Waiting for the client's connection...\n");
  auto peer = server_->Accept(-1);
  if (!peer) {
    if (!stop_) WriteLog(1, "ConnectNamedPipe failed w/err 0x%08lx\n", 0ul);
    CloseFTViewerClientPipe();
    return;
  }
  {
    std::lock_guard lock(mu_);
    server_peer_ = std::move(peer);
  }
  ReadFTViewerClientPipe(*server_peer_, host_platform, session);
}

void FTViewerPipes::ReadFTViewerClientPipe(platform::ipc::PipeConnection& pipe, int host_platform,
                                           const Session& session) {
  std::string message;
  for (;;) {
    const int r = pipe.Read(message, -1);
    if (r == 0) {  // closed or broken: the reader ends
      CloseFTViewerClientPipe();
      return;
    }
    if (r > 0) break;
    if (stop_) return;
  }
  message = message.substr(0, kMaxPipeText);
  if (!session_connected_) return;  // every message is ignored while no session is connected
  if (message == "105|network break down") {
    if (host_platform == 1) {
      WriteLog(1, "Reconnect request from File Transfer");
      if (session.on_disconnect) session.on_disconnect();
      WriteLog(1, "Reconnected");
    } else {
      CloseFTViewerClientPipe();
    }
  } else if (message == "106|FT Closed") {
    if (session.on_ft_closed) session.on_ft_closed();
    CloseFTViewerClientPipe();
  }
}

void FTViewerPipes::CloseFTViewerClientPipe() {
  std::lock_guard lock(mu_);
  if (server_peer_) server_peer_->Close();
  if (server_) server_->Close();
  server_open_ = false;
}

}  // namespace viewer::transfer
