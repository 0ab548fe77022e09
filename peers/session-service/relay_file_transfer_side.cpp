#include "peers/session-service/relay_file_transfer_side.h"

#include <sys/socket.h>

#include <algorithm>

#include "base/clock.h"
#include "base/logger.h"
#include "common/protocol/socket_stream.h"
#include "common/websocket/conn_ctx.h"
#include "peers/session-service/session_relay.h"

namespace session_service {
namespace {

constexpr int64_t kFirstRetryMs = 500;
constexpr int64_t kRetryCapMs = 8'000;
// The host's file-transfer messages go to the channel in pieces of at most this size; the program
// joins them back into one run of bytes.
constexpr size_t kPieceBytes = 64 * 1024;

}  // namespace

std::string SideChannelUrl(const std::string& main_url, const std::string& suffix) {
  const auto at = main_url.find("machine_id=");
  if (at == std::string::npos) return main_url;
  const auto end = main_url.find('&', at);
  std::string url = main_url;
  url.insert(end == std::string::npos ? url.size() : end, suffix);
  return url;
}

RelayFileTransferSide::RelayFileTransferSide(RelaySide side, RelayFileTransferHooks hooks)
    : side_(std::move(side)), hooks_(std::move(hooks)) {}

RelayFileTransferSide::~RelayFileTransferSide() { Stop(); }

void RelayFileTransferSide::Start() { thread_ = std::thread([this] { Loop(); }); }

void RelayFileTransferSide::Stop() {
  stop_ = true;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (current_) current_->Close();
  }
  if (thread_.joinable()) thread_.join();
}

void RelayFileTransferSide::Loop() {
  int64_t retry_ms = kFirstRetryMs;
  while (!stop_) {
    auto channel = RelayHostChannel::Open(side_, stop_);
    if (!channel) {
      const int64_t until = websocket::SteadyNowMs() + retry_ms;
      while (!stop_ && websocket::SteadyNowMs() < until) base::GetClock().SleepMs(50);
      retry_ms = std::min(retry_ms * 2, kRetryCapMs);
      continue;
    }
    retry_ms = kFirstRetryMs;
    {
      std::lock_guard<std::mutex> lock(mu_);
      current_ = channel.get();
      if (stop_) channel->Close();
    }
    SessionRelay* session = nullptr;
    if (channel->ReadStartMarker() && channel->ExchangeVersion(hooks_.handshake)) {
      const AuthOutcome outcome = hooks_.authenticate(*channel, session);
      const auto description = hooks_.description();
      if (session && outcome == AuthOutcome::kAccepted && description && channel->SendScreenDescription(*description)) {
        WriteLog(0, "SERVICE : relay : file-transfer viewer joins the live session");
        Serve(*channel, *session);
      } else if (session) {
        session->ReleaseFileTransferSlot();
      } else {
        WriteLog(0, "SERVICE : relay : file-transfer channel not accepted");
      }
    }
    {
      std::lock_guard<std::mutex> lock(mu_);
      current_ = nullptr;
    }
    channel->Close();
  }
}

void RelayFileTransferSide::Serve(RelayHostChannel& channel, SessionRelay& session) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    session.ReleaseFileTransferSlot();
    return;
  }
  protocol::SocketStream session_end(pair[0]), channel_end(pair[1]);
  // The program's messages into the session; its leaving ends the session's reading.
  std::thread carry([&] {
    channel.CarryToHost(channel_end);
    channel_end.Shutdown();
  });
  // The host's messages for the program out to the channel.
  std::thread pump([&] {
    std::vector<uint8_t> buffer(kPieceBytes);
    for (;;) {
      const long n = channel_end.Receive(buffer);
      if (n <= 0 || !channel.Send(protocol::ByteView(buffer.data(), static_cast<size_t>(n)))) break;
    }
    channel.Close();
  });
  session.ServeFileTransfer(session_end);
  session_end.Shutdown();
  channel.Close();
  carry.join();
  pump.join();
}

}  // namespace session_service
