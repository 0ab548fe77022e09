#pragma once
// Everything the host writes on the main service socket goes through here. Each message is assembled
// whole and written in one go under the one send lock, so writers on different threads never
// interleave; a write that fails ends the session (the link is shut down, which ends the receive
// loop), so the service never sees half a message followed by another.
#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>

#include "common/protocol/channel.h"
#include "host/app/service_socket.h"

namespace host {

// The main peer-to-peer channel while it carries the session (the encoding object's P2P route).
class IP2PRoute {
 public:
  virtual ~IP2PRoute() = default;
  virtual bool IsP2PActive() = 0;
  // One whole message on the main channel; false when it was not written.
  virtual bool WriteToChannel(protocol::ByteView message) = 0;
};

class ServiceSender {
 public:
  explicit ServiceSender(ServiceSocket* socket) : socket_(socket) {}
  ServiceSender(const ServiceSender&) = delete;
  ServiceSender& operator=(const ServiceSender&) = delete;

  void SetP2PRoute(IP2PRoute* route) { p2p_ = route; }
  // Called once, on the first failed write, after the socket has been shut down.
  void SetOnLinkFailed(std::function<void()> on_failed) { on_failed_ = std::move(on_failed); }

  // Bytes as they are, under the send lock: 1, or -1 (logged) when they did not all go out.
  int SendRawToService(const void* data, size_t size);
  // The type byte alone: 1, or -1 when it was not sent.
  int SendByteToService(uint8_t type);
  // The type byte and `size` bytes: 1, or -1.
  int SendMsgWithDataToService(const void* data, size_t size, uint8_t type);
  // The type byte, the text length (u32, big-endian unless `big_endian` is false) and the text without
  // NUL. Over the peer-to-peer channel while it is the route. False on an empty text or a failed send.
  bool SendMessageToService(std::string_view text, uint8_t type, bool big_endian = true);

  // Current monitor data (17): width, height and row padding, each u32 BE. Over the peer-to-peer
  // channel while it is the route.
  bool SendCurrentMonitorData(uint32_t width, uint32_t height);
  // Relaunch request for the blank-host-screen helper (199) with 1 when the input desktop is Winlogon.
  bool SendRelaunchRequest(bool winlogon);

  // A whole message (type byte included) on the service socket. False, and the link ended, on failure.
  bool WriteWhole(protocol::ByteView message);
  // A whole message given in parts (type byte, header, data), written back to back under the lock so
  // that a large body is not copied first.
  bool WriteWhole(std::initializer_list<protocol::ByteView> parts);
  bool link_failed() const { return failed_.load(); }
  // The socket's errno from its last failed call; -1 without a socket.
  int last_error() const { return socket_ ? socket_->last_error() : -1; }
  bool has_socket() const { return socket_ != nullptr; }
  // Ends both directions of the socket between two messages, so the receive loop ends; no message is
  // written after it. The descriptor itself goes with the sockets at shutdown, once no thread reads it.
  void CloseSocket();
  // Bytes written on the service socket that the service has not taken yet; -1 when unknown.
  long UnsentBytes() const { return socket_ ? socket_->UnsentBytes() : -1; }
  // The one lock every whole message on the socket is written under (for writers that hold the
  // socket themselves, and for closing it between two messages).
  std::mutex& send_lock() { return m_sendLock; }

  // The padding the viewer expects after a row of `width` pixels: 0 for a multiple of 8, else the
  // distance to the next multiple of 32.
  static uint32_t RowPadding(uint32_t width);

 private:
  ServiceSocket* socket_;
  std::atomic<IP2PRoute*> p2p_{nullptr};
  std::mutex m_sendLock;
  std::atomic<bool> failed_{false};
  std::function<void()> on_failed_;
};

}  // namespace host
