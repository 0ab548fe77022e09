#pragma once
// Moving message pieces over the three transports. Writers send each piece whole; readers take each
// piece whole, from a byte stream by exact count, from a websocket or peer-to-peer channel as one
// message. A piece that cannot be read whole is a failure: the caller ends the connection rather than
// read on out of step.
#include "common/protocol/channel.h"
#include "common/protocol/message_types.h"

namespace protocol {

// Sends all bytes; the count, or -1 after logging "ZAV : Write : Failed".
long WriteExact(ByteStream& stream, ByteView data);
// Receives exactly buffer.size() bytes; that count, or the first receive result of 0 or less.
long ReadExact(ByteStream& stream, std::span<uint8_t> buffer);

enum class ReadStatus {
  kOk,
  kClosed,       // the peer closed or nothing arrived
  kFailed,       // transport error
  kOverCap,      // an announced length past its cap
  kMalformed,    // a piece of the wrong size, or a value the body cannot hold
  kUnknownType,  // a type this transport does not carry
};
const char* ReadStatusName(ReadStatus status);

// Where a reader takes the pieces of one message from.
class PieceSource {
 public:
  virtual ~PieceSource() = default;
  virtual Transport transport() const = 0;
  // A piece of exactly n bytes. Over a websocket: the first n bytes of the next message.
  virtual ReadStatus ReadFixed(size_t n, Bytes& out) = 0;
  // As ReadFixed, for a piece the sender may be slow to send: a websocket waits `limit_s` seconds for
  // it; a byte stream or a peer-to-peer channel waits as it always does.
  virtual ReadStatus ReadFixedWithin(size_t n, int32_t /*limit_s*/, Bytes& out) { return ReadFixed(n, out); }
  // An announced text of n bytes; the websocket carries it as a message of its own.
  virtual ReadStatus ReadText(size_t n, Bytes& out) { return ReadFixed(n, out); }
  // n bytes that the sender may have split over several websocket messages (video, sound).
  virtual ReadStatus ReadGathered(size_t n, Bytes& out) { return ReadFixed(n, out); }
};

class StreamPieceSource final : public PieceSource {
 public:
  explicit StreamPieceSource(ByteStream& stream) : stream_(stream) {}
  Transport transport() const override { return Transport::kLan; }
  // Grows the buffer as bytes arrive, so an announced length costs memory only when it is sent.
  ReadStatus ReadFixed(size_t n, Bytes& out) override;

 private:
  ByteStream& stream_;
};

class WebSocketPieceSource final : public PieceSource {
 public:
  explicit WebSocketPieceSource(WebSocketChannel& ws) : ws_(ws) {}
  Transport transport() const override { return Transport::kWebSocket; }
  ReadStatus ReadFixed(size_t n, Bytes& out) override;
  ReadStatus ReadFixedWithin(size_t n, int32_t limit_s, Bytes& out) override;
  ReadStatus ReadText(size_t n, Bytes& out) override;
  ReadStatus ReadGathered(size_t n, Bytes& out) override;

 private:
  WebSocketChannel& ws_;
};

class P2PPieceSource final : public PieceSource {
 public:
  explicit P2PPieceSource(P2PChannel& p2p) : p2p_(p2p) {}
  Transport transport() const override { return Transport::kP2P; }
  ReadStatus ReadFixed(size_t n, Bytes& out) override;

 private:
  P2PChannel& p2p_;
};

}  // namespace protocol
