#include "common/websocket/real_web_socket.h"

#include <openssl/rand.h>
#include <poll.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/logger.h"

namespace websocket {

using easywsclient::Bytes;
using easywsclient::ReadyState;

namespace {

// One read takes at most this much; a poll repeats it until the socket has nothing more.
constexpr size_t kReadChunk = 1500;

MaskKey RandomMask() {
  MaskKey key{};
  if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) {
    // The generator failing is not a reason to send unmasked: fall back to the OS source through
    // the library's other entry, which aborts loudly rather than returning weak bytes.
    RAND_priv_bytes(key.data(), static_cast<int>(key.size()));
  }
  return key;
}

}  // namespace

RealWebSocket::RealWebSocket(std::unique_ptr<ConnCtx> ctx, bool mask, size_t max_message)
    : ctx_(std::move(ctx)), mask_(mask), max_message_(max_message) {}

RealWebSocket::~RealWebSocket() = default;

ReadyState RealWebSocket::readyState() const {
  std::lock_guard lock(mu_);
  return state_;
}

int RealWebSocket::socketHandle() const { return ctx_ ? ctx_->sockfd() : -1; }

void RealWebSocket::CloseLocked(const char* why) {
  if (state_ != ReadyState::Open) return;
  state_ = ReadyState::Closed;
  ctx_->Shutdown();
  if (why) WriteLog(1, "%s", why);
}

void RealWebSocket::LogIoFailure(const IoResult& r, bool reading) const {
  // The failed call's result: a TLS call that fails returns zero, a socket call -1.
  if (ctx_->tls()) {
    if (r.status == IoStatus::kError && r.code == SSL_ERROR_SSL) {
      WriteLog(1, "Socket is SSL_ERROR_SSL : %s:%d", r.error.c_str(), 0);
    } else {
      WriteLog(1, "SSL read problem:%d", r.code);
    }
  } else if (r.status == IoStatus::kError) {
    WriteLog(1, reading ? "socket closed1 read : %d" : "Socket is closed1: %d", -1);
  }
}

void RealWebSocket::closeConnection() {
  std::lock_guard lock(mu_);
  CloseLocked("Closing Web Socket..");
}

void RealWebSocket::QueueFrame(uint8_t opcode, const uint8_t* data, size_t size) {
  std::lock_guard lock(mu_);
  if (state_ != ReadyState::Open) return;
  uint8_t header[kMaxFrameHeader];
  MaskKey key{};
  if (mask_) key = RandomMask();
  const size_t header_size = WriteFrameHeader(opcode, size, mask_ ? &key : nullptr, header);
  const size_t at = tx_.size();
  tx_.resize(at + header_size + size);
  std::memcpy(&tx_[at], header, header_size);
  if (size) std::memcpy(&tx_[at + header_size], data, size);
  if (mask_) ApplyMask(&tx_[at + header_size], size, key);
}

void RealWebSocket::sendText(const std::string& m) {
  QueueFrame(kText, reinterpret_cast<const uint8_t*>(m.data()), m.size());
}
void RealWebSocket::sendBinaryBytes(std::span<const uint8_t> m) { QueueFrame(kBinary, m.data(), m.size()); }
void RealWebSocket::sendBinaryString(const std::string& m) {
  QueueFrame(kBinary, reinterpret_cast<const uint8_t*>(m.data()), m.size());
}
void RealWebSocket::sendPingFrame() { QueueFrame(kPing, nullptr, 0); }
void RealWebSocket::sendClose(uint16_t status) {
  const uint8_t body[2] = {static_cast<uint8_t>(status >> 8), static_cast<uint8_t>(status)};
  QueueFrame(kClose, body, sizeof(body));
}

void RealWebSocket::flushTx() { Flush(false); }

void RealWebSocket::LogSendFailure(const IoResult& r, bool pong) {
  if (host_form_ && !pong) {
    std::printf("ERROR in sending socket.. \n");
    return;
  }
  LogIoFailure(r, /*reading=*/false);
  if (host_form_) WriteLog(1, "ERROR in sending socket.. %d \n", r.code);
}

void RealWebSocket::Flush(bool pong) {
  std::unique_lock lock(mu_);
  int64_t last_progress = SteadyNowMs();
  // Progress lives in tx_sent_, not here: another thread may flush while this one waits unlocked.
  while (state_ == ReadyState::Open && tx_sent_ < tx_.size()) {
    const IoResult r = ctx_->Write(&tx_[tx_sent_], tx_.size() - tx_sent_);
    if (r.status == IoStatus::kOk && r.bytes > 0) {
      tx_sent_ += r.bytes;
      last_progress = SteadyNowMs();
      continue;
    }
    if (r.status == IoStatus::kWantWrite || r.status == IoStatus::kWantRead) {
      // Wait without the lock: the reader must still be able to drain the socket (and queue pongs)
      // while the peer is slow to take our bytes.
      const int fd = ctx_->sockfd();
      const short events = r.status == IoStatus::kWantRead ? POLLIN : POLLOUT;
      lock.unlock();
      const bool ready = WaitReady(fd, events, Deadline{last_progress + kFlushStallMs, nullptr});
      lock.lock();
      if (!ready && state_ == ReadyState::Open) {
        WriteLog(1, "Socket write stalled for %lld ms, closing", static_cast<long long>(kFlushStallMs));
        CloseLocked("Closing Web Socket..");
      }
      continue;
    }
    LogSendFailure(r, pong);
    CloseLocked(nullptr);
  }
  if (state_ != ReadyState::Open || tx_sent_ >= tx_.size()) {
    tx_.clear();
    tx_sent_ = 0;
  }
}

void RealWebSocket::pollRx() {
  // Drop what has been parsed before reading more.
  if (rx_start_ > 0) {
    rx_.erase(rx_.begin(), rx_.begin() + static_cast<std::ptrdiff_t>(rx_start_));
    rx_start_ = 0;
  }
  std::lock_guard lock(mu_);
  // Unparsed bytes beyond one largest frame are not read until the parser has taken its share.
  const size_t limit = max_message_ + kMaxFrameHeader + kReadChunk;
  while (state_ == ReadyState::Open && rx_.size() < limit) {
    const size_t n = rx_.size();
    rx_.resize(n + kReadChunk);
    const IoResult r = ctx_->Read(&rx_[n], kReadChunk);
    rx_.resize(n + (r.status == IoStatus::kOk ? r.bytes : 0));
    if (r.status == IoStatus::kOk) continue;
    if (r.status == IoStatus::kWantRead || r.status == IoStatus::kWantWrite) return;
    if (r.status == IoStatus::kError && !ctx_->tls() && host_form_) {
      WriteLog(1, "Socket is closed2:%d", r.code);
    } else {
      LogIoFailure(r, /*reading=*/true);
    }
    CloseLocked(nullptr);
  }
}

void RealWebSocket::UnexpectedFrame(bool with_opcode, uint8_t opcode) const {
  // The text dispatch names the opcode, on standard error; taking one message does not.
  if (with_opcode) {
    std::fprintf(stderr, "ERROR: Got unexpected WebSocket message. opcode=%d\n", opcode);
  } else if (host_form_) {
    std::fprintf(stderr, "ERROR: Got unexpected WebSocket message.\n");
  } else {
    WriteLog(1, "ERROR: Got unexpected WebSocket message");
  }
}

RealWebSocket::Next RealWebSocket::TakeFrame(bool text_only) {
  std::span<uint8_t> data(rx_.data() + rx_start_, rx_.size() - rx_start_);
  FrameHeader h;
  const HeaderResult hr = ParseFrameHeader(data, max_message_, h);
  if (hr == HeaderResult::kNeedMore) return Next::kNone;
  if (hr == HeaderResult::kTooLarge) {
    WriteLog(1, "WebSocket frame of %llu bytes is past the limit", static_cast<unsigned long long>(h.payload_size));
    closeConnection();
    rx_start_ = rx_.size();
    return Next::kNone;
  }
  if (data.size() - h.header_size < h.payload_size) return Next::kNone;
  uint8_t* payload = data.data() + h.header_size;
  const size_t size = static_cast<size_t>(h.payload_size);
  if (h.masked) ApplyMask(payload, size, h.mask);
  rx_start_ += h.header_size + size;

  switch (h.opcode) {
    case kText:
    case kBinary:
    case kContinuation: {
      const bool starts = h.opcode != kContinuation;
      if (starts == message_open_ || (text_only && h.opcode == kBinary) ||
          message_.size() + size > max_message_) {
        UnexpectedFrame(text_only && h.opcode == kBinary, h.opcode);
        closeConnection();
        message_.clear();
        message_open_ = false;
        return Next::kNone;
      }
      if (starts) message_text_ = h.opcode == kText;
      message_.insert(message_.end(), payload, payload + size);
      message_open_ = !h.fin;
      return h.fin ? Next::kMessage : Next::kAgain;
    }
    case kPing:
      // Queued behind what is already queued: a pong written between the bytes of a frame under way
      // would break the stream.
      QueueFrame(kPong, payload, size);
      Flush(true);
      return Next::kAgain;
    case kPong:
      return Next::kAgain;
    case kClose:
      if (!host_form_) WriteLog(1, text_only ? "Closed Web Socket on server end.." : "Web Socket Server closed the socket");
      closeConnection();
      return Next::kAgain;
    default:
      UnexpectedFrame(text_only, h.opcode);
      closeConnection();
      return Next::kNone;
  }
}

std::optional<Bytes> RealWebSocket::receiveMessage(bool* text) {
  while (true) {
    const Next next = TakeFrame(false);
    if (next == Next::kNone) return std::nullopt;
    if (next == Next::kMessage) {
      if (text) *text = message_text_;
      Bytes out;
      out.swap(message_);
      return out;
    }
  }
}

void RealWebSocket::dispatchText(const std::function<void(const std::string&)>& callback) {
  while (true) {
    const Next next = TakeFrame(true);
    if (next == Next::kNone) return;
    if (next == Next::kMessage) {
      std::string m(message_.begin(), message_.end());
      Bytes().swap(message_);
      callback(m);
    }
  }
}

}  // namespace websocket
