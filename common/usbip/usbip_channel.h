#pragma once
// The host's end of a USB/IP exchange on one of the three routes. The LAN route is a plain byte stream on
// a socket; the websocket route carries every write as one binary message and, while forwarding, joins
// the host's messages into one stream; the peer-to-peer route is the library's byte stream, read in
// exact counts of at most 5 MiB.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "common/protocol/channel.h"

namespace usbip {

enum class Route : int { kLan = 1, kWebSocket = 2, kP2P = 3 };

class UsbipChannel {
 public:
  virtual ~UsbipChannel() = default;
  virtual Route route() const = 0;
  // A descriptor the forwarding can poll, or -1 when reads block on a reader thread.
  virtual int PollFd() const { return -1; }
  // One operation piece of exactly `count` bytes: on the websocket route the start of the next message
  // (a shorter message is invalid; the rest of a longer one is dropped). Nothing on failure.
  virtual std::optional<std::vector<uint8_t>> ReadPiece(size_t count) = 0;
  // During forwarding: up to `count` bytes of the host's stream. 0 when nothing came (the channel
  // closed, a time-out on the websocket route), negative on failure. Blocks on the message routes; on
  // the LAN route it does not (-EAGAIN when nothing is there), as the forwarding polls the socket.
  virtual long ReadStream(uint8_t* out, size_t count) = 0;
  // One write carrying all of `data`; false on failure.
  virtual bool Write(std::span<const uint8_t> data) = 0;
  // True when the channel can no longer deliver anything.
  virtual bool IsClosed() const = 0;
  // Releases a blocked reader from another thread.
  virtual void Interrupt() {}
  // Tells the channel's own listener that the host's stream has stopped; false where the channel has
  // none, and the forwarding's owner is told instead.
  virtual bool SetTCPUsbChannelClosed() { return false; }
};

// Moves exactly `count` bytes of one operation piece: the number moved (0 for a count of 0), or -1 when
// the channel failed. Each route's loop (LAN) or single call (peer-to-peer, websocket) is the channel's.
int usbip_transfer_all(UsbipChannel& channel, void* buffer, size_t count, bool send);
int usbip_net_send(UsbipChannel& channel, const void* buffer, size_t count);
int usbip_net_recv(UsbipChannel& channel, void* buffer, size_t count);

// The session's USB socket on the LAN route. Does not own the descriptor; `owner`, when given, keeps
// it open while the channel lives, so that a channel outliving the session's connection never reaches
// a descriptor the process has since given to something else.
class LanUsbipChannel final : public UsbipChannel {
 public:
  explicit LanUsbipChannel(int fd, std::shared_ptr<const void> owner = nullptr) : fd_(fd), owner_(std::move(owner)) {}
  Route route() const override { return Route::kLan; }
  int PollFd() const override { return fd_; }
  std::optional<std::vector<uint8_t>> ReadPiece(size_t count) override;
  long ReadStream(uint8_t* out, size_t count) override;
  bool Write(std::span<const uint8_t> data) override;
  bool IsClosed() const override { return closed_; }
  void Interrupt() override;

 private:
  int fd_;
  std::shared_ptr<const void> owner_;
  bool closed_ = false;
};

// The session's USB websocket channel. Keeps the rest of a message that held more than one read asked.
class WebSocketUsbipChannel final : public UsbipChannel {
 public:
  explicit WebSocketUsbipChannel(protocol::WebSocketChannel& ws) : ws_(ws) {}
  Route route() const override { return Route::kWebSocket; }
  std::optional<std::vector<uint8_t>> ReadPiece(size_t count) override;
  long ReadStream(uint8_t* out, size_t count) override;
  bool Write(std::span<const uint8_t> data) override;
  bool IsClosed() const override { return !ws_.IsOpen(); }
  bool SetTCPUsbChannelClosed() override { return ws_.SetTCPUsbChannelClosed(); }

 private:
  // The host's requests may be a while coming; a silent forwarding only goes round again, and a lost
  // channel unbinds the device rather than ending the session.
  static constexpr int32_t kRequestLimitS = 120;
  static constexpr int32_t kForwardLimitS = 4;

  protocol::WebSocketChannel& ws_;
  std::vector<uint8_t> held_;
  size_t held_offset_ = 0;
};

// The session's peer-to-peer USB channel. Writes take the channel's write lock.
class P2PUsbipChannel final : public UsbipChannel {
 public:
  // `owner` keeps the channel object alive while this channel lives: the session replaces its USB
  // channel on a reconnection while a forwarding may still read from the old one.
  P2PUsbipChannel(protocol::P2PChannel& p2p, std::mutex& write_lock, std::shared_ptr<const void> owner = nullptr)
      : p2p_(p2p), write_lock_(write_lock), owner_(std::move(owner)) {}
  Route route() const override { return Route::kP2P; }
  std::optional<std::vector<uint8_t>> ReadPiece(size_t count) override;
  long ReadStream(uint8_t* out, size_t count) override;
  bool Write(std::span<const uint8_t> data) override;
  bool IsClosed() const override { return !p2p_.IsConnected(); }

 private:
  protocol::P2PChannel& p2p_;
  std::mutex& write_lock_;
  std::shared_ptr<const void> owner_;
};

}  // namespace usbip
