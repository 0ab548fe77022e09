#include "peers/ft-viewer/relay_connection.h"

#include <poll.h>

#include <algorithm>
#include <cstring>

#include "base/byte_order.h"
#include "base/logger.h"
#include "common/protocol/lan_handshake_rules.h"
#include "common/protocol/peer_identity.h"
#include "common/websocket/channel_url.h"
#include "common/websocket/conn_ctx.h"

namespace ftviewer {
namespace {

constexpr char kJoined[] = "\"success_code\":\"202\"";
constexpr char kInvalidToken[] = "\"invalid token\"";
constexpr char kPartnerLeft[] = "\"error_code\":\"404\"";
constexpr int kPollSliceMs = 50;
// The screen description's texts are read and dropped; the service's own caps.
constexpr uint32_t kMaxRelayDescriptionText = 102'400;

bool MessageHas(const protocol::Bytes& b, const char* marker) {
  return std::string(b.begin(), b.end()).find(marker) != std::string::npos;
}

bool NextWord(RelayStream& s, int64_t limit_ms, uint32_t& word) {
  const auto m = s.NextMessage(limit_ms);
  if (!m || m->size() != 4) return false;
  word = base::ReadBE32(m->data());
  return true;
}

}  // namespace

RelayStream::~RelayStream() { Shutdown(); }

void RelayStream::Shutdown() {
  if (shut_.exchange(true)) return;
  ws_->closeConnection();
}

long RelayStream::Send(protocol::ByteView data) {
  if (shut_) return -1;
  ws_->sendBinaryBytes(data);
  ws_->flushTx();
  return ws_->readyState() == easywsclient::ReadyState::Open ? static_cast<long>(data.size()) : -1;
}

std::optional<protocol::Bytes> RelayStream::NextMessage(int64_t limit_ms) {
  const int64_t end = limit_ms >= INT64_MAX / 4 ? INT64_MAX : websocket::SteadyNowMs() + limit_ms;
  while (!shut_) {
    bool text = false;
    auto m = ws_->receiveMessage(&text);
    if (m && !text) return m;
    if (m && MessageHas(*m, kPartnerLeft)) {
      base::WriteLog(1, "FT : relay : the host's side left the channel");
      return std::nullopt;
    }
    if (m) continue;  // other notices of the relay
    if (ws_->readyState() != easywsclient::ReadyState::Open) return std::nullopt;
    const int64_t now = websocket::SteadyNowMs();
    if (now >= end) return std::nullopt;
    pollfd p{ws_->socketHandle(), POLLIN, 0};
    poll(&p, 1, static_cast<int>(std::min<int64_t>(kPollSliceMs, end - now)));
    ws_->pollRx();
  }
  return std::nullopt;
}

long RelayStream::Receive(std::span<uint8_t> buffer) {
  while (rest_at_ >= rest_.size()) {
    auto m = NextMessage(INT64_MAX);
    if (!m) return 0;
    rest_ = std::move(*m);
    rest_at_ = 0;
  }
  const size_t n = std::min(buffer.size(), rest_.size() - rest_at_);
  std::memcpy(buffer.data(), rest_.data() + rest_at_, n);
  rest_at_ += n;
  return static_cast<long>(n);
}

std::unique_ptr<RelayStream> ConnectThroughRelay(const RelayConnectRequest& r, std::string& error) {
  if (r.relay_host.empty()) {
    error = "no relay is known for this session";
    return nullptr;
  }
  websocket::ChannelUrlRequest u;
  u.kind = websocket::kChannelKindMain;
  u.relay_host = r.relay_host;
  u.user_name = r.user_name;
  u.machine_id = r.machine_id + kFileTransferChannelSuffix;
  u.machine_id_mode = "0";
  u.host_machine_id = r.host_mac_id;
  u.token = r.access_token;
  easywsclient::ConnectOptions o;
  o.ca_file = r.ca_file;
  o.timeout_ms = static_cast<int>(r.timeout_ms);
  std::string failure;
  o.failure = &failure;
  auto ws = easywsclient::from_url(websocket::BuildChannelUrl(u), "", o);
  if (!ws) {
    error = "cannot reach the relay at " + r.relay_host + (failure.empty() ? "" : " (" + failure + ")");
    return nullptr;
  }
  // The relay's answer: joined with the host's side, or refused.
  for (const int64_t end = websocket::SteadyNowMs() + r.timeout_ms;;) {
    ws->pollRx();
    bool text = false;
    auto m = ws->receiveMessage(&text);
    if (m && text && MessageHas(*m, kJoined)) break;
    if (m && text && MessageHas(*m, kInvalidToken)) {
      error = "the relay did not admit this session's token for the host";
      return nullptr;
    }
    if (ws->readyState() != easywsclient::ReadyState::Open || websocket::SteadyNowMs() >= end) {
      error = "the host's side did not join at the relay";
      return nullptr;
    }
    if (!m) {
      pollfd p{ws->socketHandle(), POLLIN, 0};
      poll(&p, 1, kPollSliceMs);
    }
  }
  auto s = std::make_unique<RelayStream>(std::move(ws));
  const protocol::HostIdentity host = protocol::kProductHost;
  auto send = [&](const void* data, size_t n) {
    return s->Send(protocol::ByteView(static_cast<const uint8_t*>(data), n)) == static_cast<long>(n);
  };
  if (!send("1", 1)) {
    error = "the relay closed the channel";
    return nullptr;
  }
  const auto version = s->NextMessage(r.timeout_ms);
  if (!version || !protocol::ParseVersionText(std::string_view(reinterpret_cast<const char*>(version->data()), version->size()))) {
    error = "the host did not answer with a version";
    return nullptr;
  }
  uint32_t scheme = 0;
  if (!send(version->data(), version->size()) || !NextWord(*s, r.timeout_ms, scheme)) {
    error = "the host did not ask for the key";
    return nullptr;
  }
  const std::string block = protocol::TransformKeyBlock(r.host_key, scheme, protocol::KeyBlockSize(host));
  uint32_t result = 0;
  if (!send(block.data(), block.size()) || !NextWord(*s, r.timeout_ms, result)) {
    error = "the host did not answer the key";
    return nullptr;
  }
  if (result != static_cast<uint32_t>(protocol::AuthResult::kAccepted)) {
    error = result == static_cast<uint32_t>(protocol::AuthResult::kRefused)
                ? "the host refused a file-transfer connection (no session announced one)"
                : "the host did not accept the key (" + std::to_string(result) + ")";
    return nullptr;
  }
  // The screen description: two texts, each a length word and then the text.
  for (int i = 0; i < 2; ++i) {
    uint32_t n = 0;
    const bool ok = NextWord(*s, r.timeout_ms, n) && n <= kMaxRelayDescriptionText;
    const auto text = ok && n > 0 ? s->NextMessage(r.timeout_ms) : std::optional<protocol::Bytes>(protocol::Bytes{});
    if (!ok || !text || text->size() != n) {
      error = "the host did not describe its screen";
      return nullptr;
    }
  }
  return s;
}

}  // namespace ftviewer
