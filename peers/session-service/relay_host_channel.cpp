#include "peers/session-service/relay_host_channel.h"

#include <thread>

#include "base/byte_order.h"
#include "base/clock.h"
#include "base/logger.h"
#include "base/text.h"
#include "common/websocket/conn_ctx.h"
#include "common/protocol/framing.h"
#include "common/protocol/host_message_reader.h"
#include "common/protocol/lan_handshake_rules.h"

namespace session_service {
namespace {

using protocol::Bytes;
using protocol::ReadStatus;

constexpr int64_t kPollMs = 5;
constexpr int64_t kHandshakeLimitMs = 30'000;
constexpr char kJoined[] = "\"success_code\":\"202\"";
constexpr char kPartnerLeft[] = "\"error_code\":\"404\"";

bool Has(const Bytes& b, const char* marker) {
  return std::string(b.begin(), b.end()).find(marker) != std::string::npos;
}

// Reads the host's whole message from the stream as the viewer's reader would over a websocket, and
// keeps each piece it took.
class PieceRecorder final : public protocol::PieceSource {
 public:
  explicit PieceRecorder(protocol::ByteStream& stream) : inner_(stream) {}
  protocol::Transport transport() const override { return protocol::Transport::kWebSocket; }
  ReadStatus ReadFixed(size_t n, Bytes& out) override {
    const auto s = inner_.ReadFixed(n, out);
    if (s == ReadStatus::kOk) pieces.push_back(out);
    return s;
  }
  std::vector<Bytes> pieces;

 private:
  protocol::StreamPieceSource inner_;
};

}  // namespace

protocol::ReadStatus ReadHostPieces(protocol::HostMessageReader& reader, protocol::SocketStream& local,
                                    std::vector<protocol::Bytes>& pieces) {
  PieceRecorder recorder(local);
  protocol::HostMessage message;
  const auto status = reader.ReadMessage(recorder, message);
  pieces = std::move(recorder.pieces);
  return status;
}

std::unique_ptr<RelayHostChannel> RelayHostChannel::Open(const RelaySide& side, const std::atomic<bool>& stop,
                                                         int64_t give_up_at_ms) {
  easywsclient::ConnectOptions o;
  o.ca_file = side.ca_file;
  o.cancel = &stop;
  auto ws = easywsclient::from_url(side.url, "", o);
  if (!ws) return nullptr;
  auto channel = std::make_unique<RelayHostChannel>(std::move(ws));
  // The relay's join notice is a text message; wait for it as long as the service runs.
  while (!stop && websocket::SteadyNowMs() < give_up_at_ms) {
    channel->ws_->pollRx();
    bool text = false;
    auto m = channel->ws_->receiveMessage(&text);
    if (m && text && Has(*m, kJoined)) {
      WriteLog(0, "SERVICE : relay : a viewer joined");
      return channel;
    }
    if (m && text) {
      const std::string_view said(reinterpret_cast<const char*>(m->data()), std::min<size_t>(m->size(), 200));
      WriteLog(1, "SERVICE : relay : %s", base::EscapeForLog(said).c_str());
      if (!Has(*m, kPartnerLeft)) return nullptr;
    }
    if (channel->ws_->readyState() != easywsclient::ReadyState::Open) return nullptr;
    if (!m) base::GetClock().SleepMs(kPollMs * 4);
  }
  return nullptr;
}

std::optional<Bytes> RelayHostChannel::Next(int64_t limit_ms) {
  base::Clock& clock = base::GetClock();
  const int64_t end = clock.NowMs() + limit_ms;
  while (!closed_) {
    ws_->pollRx();
    bool text = false;
    auto m = ws_->receiveMessage(&text);
    if (m && !text) return m;
    if (m && Has(*m, kPartnerLeft)) {
      viewer_left_ = true;
      return std::nullopt;
    }
    if (ws_->readyState() != easywsclient::ReadyState::Open) return std::nullopt;
    if (!m) {
      if (clock.NowMs() >= end) return std::nullopt;
      clock.SleepMs(kPollMs);
    }
  }
  return std::nullopt;
}

bool RelayHostChannel::Send(protocol::ByteView bytes) {
  if (closed_) return false;
  ws_->sendBinaryBytes(bytes);
  ws_->flushTx();
  return ws_->readyState() == easywsclient::ReadyState::Open;
}

void RelayHostChannel::Close() {
  if (closed_.exchange(true)) return;
  ws_->closeConnection();
}

bool RelayHostChannel::SendWord(uint32_t word) {
  uint8_t b[4];
  base::WriteBE32(b, word);
  return Send(b);
}

bool RelayHostChannel::ReadStartMarker() {
  const auto m = Next(kHandshakeLimitMs);
  return m && m->size() == 1 && (*m)[0] == '1';
}

bool RelayHostChannel::ExchangeVersion(const HandshakeSettings& settings) {
  const protocol::ProtocolVersion own{protocol::VersionMajorForHost(settings.host.os), settings.minor};
  const std::string text = protocol::FormatVersionText(own);
  if (!Send({reinterpret_cast<const uint8_t*>(text.data()), text.size()})) return false;
  const auto answer = Next(kHandshakeLimitMs);
  if (!answer) return false;
  const auto v = protocol::ParseVersionText({reinterpret_cast<const char*>(answer->data()), answer->size()});
  if (!v || v->major != own.major) {
    WriteLog(1, "SERVICE : relay : version answer not accepted");
    return false;
  }
  WriteLog(0, "SERVICE : relay : viewer speaks %d.%d", v->major, v->minor);
  return true;
}

AuthOutcome RelayHostChannel::Authenticate(const HandshakeSettings& settings, const ServiceHandshake::AuthGate& gate) {
  for (int attempt = 1; attempt <= settings.max_attempts; ++attempt) {
    if (!SendWord(settings.scheme)) return AuthOutcome::kFailed;
    const auto key = Next(kHandshakeLimitMs);
    if (!key) return AuthOutcome::kFailed;
    if (std::string(key->begin(), key->end()) == "EXIT") return AuthOutcome::kCancelled;
    if (const auto seconds = gate.blocked_seconds ? gate.blocked_seconds() : std::nullopt) {
      uint8_t count[4];
      base::WriteLE32(count, *seconds);
      if (SendWord(static_cast<uint32_t>(protocol::AuthResult::kAddressBlocked))) Send(count);
      return AuthOutcome::kRejected;
    }
    const bool match = KeysMatch(settings.key, protocol::ReverseKeyBlock(*key, settings.scheme));
    if (gate.record) gate.record(match);
    const auto result = DecideAuthResult(match, match && gate.busy && gate.busy());
    WriteLog(0, "SERVICE : relay : authentication attempt %d result %u", attempt, static_cast<unsigned>(result));
    if (!SendWord(static_cast<uint32_t>(result))) return AuthOutcome::kFailed;
    if (result == protocol::AuthResult::kAccepted) return AuthOutcome::kAccepted;
    if (result != protocol::AuthResult::kWrongKey) return AuthOutcome::kRejected;
  }
  return AuthOutcome::kRejected;
}

bool RelayHostChannel::SendScreenDescription(const ScreenDescription& d) {
  if (d.desktop_name.empty() || d.desktop_name.size() > kMaxDesktopName || d.display_text.empty() ||
      d.display_text.size() > kMaxDisplayText)
    return false;
  auto text = [](const std::string& s) { return protocol::ByteView(reinterpret_cast<const uint8_t*>(s.data()), s.size()); };
  return SendWord(static_cast<uint32_t>(d.desktop_name.size())) && Send(text(d.desktop_name)) &&
         SendWord(static_cast<uint32_t>(d.display_text.size())) && Send(text(d.display_text));
}

void RelayHostChannel::CarryToHost(protocol::SocketStream& local) {
  while (auto m = Next(INT64_MAX / 4)) {
    if (!m->empty() && protocol::WriteExact(local, *m) < 0) break;
  }
}

}  // namespace session_service
