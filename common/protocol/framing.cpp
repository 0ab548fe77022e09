#include "common/protocol/framing.h"

#include <algorithm>

#include "base/logger.h"
#include "common/protocol/protocol_limits.h"

namespace protocol {

long WriteExact(ByteStream& stream, ByteView data) {
  size_t done = 0;
  while (done < data.size()) {
    const long n = stream.Send(data.subspan(done));
    if (n <= 0) {
      WriteLog(1, "ZAV : Write : Failed");
      return -1;
    }
    done += static_cast<size_t>(n);
  }
  return static_cast<long>(done);
}

long ReadExact(ByteStream& stream, std::span<uint8_t> buffer) {
  size_t done = 0;
  while (done < buffer.size()) {
    const long n = stream.Receive(buffer.subspan(done));
    if (n <= 0) return n;
    done += static_cast<size_t>(n);
  }
  return static_cast<long>(done);
}

const char* ReadStatusName(ReadStatus status) {
  switch (status) {
    case ReadStatus::kOk: return "ok";
    case ReadStatus::kClosed: return "closed";
    case ReadStatus::kFailed: return "failed";
    case ReadStatus::kOverCap: return "length over cap";
    case ReadStatus::kMalformed: return "malformed";
    case ReadStatus::kUnknownType: return "unknown type";
  }
  return "?";
}

ReadStatus StreamPieceSource::ReadFixed(size_t n, Bytes& out) {
  out.clear();
  while (out.size() < n) {
    const size_t have = out.size();
    out.resize(have + std::min(n - have, kReadGrowthStep));
    const long r = ReadExact(stream_, std::span<uint8_t>(out).subspan(have));
    if (r <= 0) {
      out.clear();
      return r == 0 ? ReadStatus::kClosed : ReadStatus::kFailed;
    }
  }
  return ReadStatus::kOk;
}

ReadStatus WebSocketPieceSource::ReadFixed(size_t n, Bytes& out) {
  auto m = ws_.ReceiveMessage();
  if (!m) return ReadStatus::kClosed;
  if (m->data.size() < n) return ReadStatus::kMalformed;
  out = std::move(m->data);
  out.resize(n);
  return ReadStatus::kOk;
}

ReadStatus WebSocketPieceSource::ReadFixedWithin(size_t n, int32_t limit_s, Bytes& out) {
  auto m = ws_.ReceiveMessageWithin(limit_s, false);
  if (!m) return ReadStatus::kClosed;
  if (m->data.size() < n) return ReadStatus::kMalformed;
  out = std::move(m->data);
  out.resize(n);
  return ReadStatus::kOk;
}

ReadStatus WebSocketPieceSource::ReadText(size_t n, Bytes& out) {
  auto m = ws_.ReceiveMessage();
  if (!m || m->data.empty()) return ReadStatus::kClosed;
  if (m->data.size() < n) return ReadStatus::kMalformed;
  out = std::move(m->data);
  out.resize(n);
  return ReadStatus::kOk;
}

ReadStatus WebSocketPieceSource::ReadGathered(size_t n, Bytes& out) {
  out.clear();
  while (out.size() < n) {
    auto m = ws_.ReceiveMessage();
    if (!m) {
      out.clear();
      return ReadStatus::kClosed;
    }
    // The message is already in memory; take only what the announced length still needs.
    const size_t take = std::min(m->data.size(), n - out.size());
    out.insert(out.end(), m->data.begin(), m->data.begin() + static_cast<long>(take));
  }
  return ReadStatus::kOk;
}

ReadStatus P2PPieceSource::ReadFixed(size_t n, Bytes& out) {
  if (n > kMaxP2PMessage) return ReadStatus::kOverCap;
  if (!p2p_.IsConnected()) return ReadStatus::kClosed;
  auto m = p2p_.ReadData(n);
  if (!m || m->empty()) return ReadStatus::kClosed;
  if (m->size() != n) return ReadStatus::kMalformed;
  out = std::move(*m);
  return ReadStatus::kOk;
}

}  // namespace protocol
