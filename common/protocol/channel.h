#pragma once
// The transports a session message travels over. A LAN socket is a byte stream: message boundaries are
// known only from the catalogue. A websocket and a peer-to-peer channel carry messages: every writer
// piece is one message, and the reader takes one message per piece it expects.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace protocol {

using Bytes = std::vector<uint8_t>;
using ByteView = std::span<const uint8_t>;

// The LAN data socket or the LAN sound socket.
class ByteStream {
 public:
  virtual ~ByteStream() = default;
  // One send call: the count sent (may be less than asked), or 0 or less on failure.
  virtual long Send(ByteView data) = 0;
  // One receive call: the count received, 0 when the peer closed, negative on error.
  virtual long Receive(std::span<uint8_t> buffer) = 0;
  // Bytes handed to the stream that have not left yet; negative when that cannot be told.
  virtual long UnsentBytes() const { return -1; }
  // The socket's number for the log, -1 where the stream has none.
  virtual int Descriptor() const { return -1; }
  // The longest one receive call waits; false where the stream has no such bound.
  virtual bool SetReceiveTimeout(int milliseconds) {
    (void)milliseconds;
    return false;
  }
};

// The main or sound websocket. The client itself (TLS, proxy, relay) lives elsewhere.
class WebSocketChannel {
 public:
  struct Message {
    bool text = false;
    Bytes data;
  };
  virtual ~WebSocketChannel() = default;
  // Sends one binary message; 1 while the websocket is open afterwards, -1 when it is closed.
  virtual int SendDataAsBinary(ByteView data) = 0;
  // The next message, or nothing on time-out or close.
  virtual std::optional<Message> ReceiveMessage() = 0;
  // The next message within `limit_s` seconds; in USB mode a lost channel unbinds the redirected
  // device instead of ending the session, and text is no message. A channel without its own waits
  // answers as ReceiveMessage.
  virtual std::optional<Message> ReceiveMessageWithin(int32_t /*limit_s*/, bool /*usb_mode*/) { return ReceiveMessage(); }
  // The sound channel's next message within `limit_s` seconds: a silent or ended channel tears the
  // sound down, never the session.
  virtual std::optional<Message> ReceiveSoundMessage(int32_t /*limit_s*/) { return ReceiveMessage(); }
  // False once the websocket is closed: an empty read then means the end, not a time-out.
  virtual bool IsOpen() const { return true; }
  // Bytes sent that have not left yet; negative when that cannot be told.
  virtual long UnsentBytes() const { return -1; }
  // The USB channel has stopped delivering: its listener, the session, unbinds the redirected device.
  // False when the channel has no listener to tell.
  virtual bool SetTCPUsbChannelClosed() { return false; }
};

// One peer-to-peer channel (main, USB or stylus) over the peer-to-peer library.
class P2PChannel {
 public:
  virtual ~P2PChannel() = default;
  virtual bool IsConnected() const = 0;
  // Writes one message; the count the library reports, 0 when the channel has no stream.
  virtual int WriteData(ByteView data) = 0;
  // The next message, cut to max_bytes; nothing when the read failed.
  virtual std::optional<Bytes> ReadData(size_t max_bytes) = 0;
  // The host's pairing text for this channel, and the host's request to pair the channel again.
  virtual void HostPairInfo(const std::string&) {}
  virtual void RestartRequested() {}
};

}  // namespace protocol
