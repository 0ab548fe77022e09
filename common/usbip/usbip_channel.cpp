#include "common/usbip/usbip_channel.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "common/usbip/usbip_limits.h"

namespace usbip {

int usbip_transfer_all(UsbipChannel& channel, void* buffer, size_t count, bool send) {
  if (count == 0) return 0;
  if (count > static_cast<size_t>(std::numeric_limits<int>::max())) return -1;
  auto* bytes = static_cast<uint8_t*>(buffer);
  if (send) return channel.Write(std::span<const uint8_t>(bytes, count)) ? static_cast<int>(count) : -1;
  auto piece = channel.ReadPiece(count);
  if (!piece || piece->size() != count) return -1;
  std::memcpy(bytes, piece->data(), count);
  return static_cast<int>(count);
}

int usbip_net_send(UsbipChannel& channel, const void* buffer, size_t count) {
  // Sending never writes into the buffer.
  return usbip_transfer_all(channel, const_cast<void*>(buffer), count, true);
}

int usbip_net_recv(UsbipChannel& channel, void* buffer, size_t count) {
  return usbip_transfer_all(channel, buffer, count, false);
}

std::optional<std::vector<uint8_t>> LanUsbipChannel::ReadPiece(size_t count) {
  std::vector<uint8_t> out(count);
  size_t got = 0;
  while (got < count) {
    const ssize_t n = ::recv(fd_, out.data() + got, count - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      closed_ = true;
      return std::nullopt;
    }
    got += static_cast<size_t>(n);
  }
  return out;
}

long LanUsbipChannel::ReadStream(uint8_t* out, size_t count) {
  for (;;) {
    const ssize_t n = ::recv(fd_, out, count, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return -EAGAIN;
    if (n <= 0) closed_ = true;
    return n;
  }
}

bool LanUsbipChannel::Write(std::span<const uint8_t> data) {
  size_t sent = 0;
  while (sent < data.size()) {
    const ssize_t n = ::send(fd_, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

void LanUsbipChannel::Interrupt() { ::shutdown(fd_, SHUT_RDWR); }

std::optional<std::vector<uint8_t>> WebSocketUsbipChannel::ReadPiece(size_t count) {
  auto m = ws_.ReceiveMessageWithin(kRequestLimitS, false);
  if (!m || m->text || m->data.size() < count) return std::nullopt;
  m->data.resize(count);
  return std::move(m->data);
}

long WebSocketUsbipChannel::ReadStream(uint8_t* out, size_t count) {
  if (held_offset_ >= held_.size()) {
    held_.clear();
    held_offset_ = 0;
    auto m = ws_.ReceiveMessageWithin(kForwardLimitS, true);
    if (!m) return 0;
    if (m->text) return 0;
    held_ = std::move(m->data);
  }
  const size_t n = std::min(count, held_.size() - held_offset_);
  std::memcpy(out, held_.data() + held_offset_, n);
  held_offset_ += n;
  return static_cast<long>(n);
}

bool WebSocketUsbipChannel::Write(std::span<const uint8_t> data) { return ws_.SendDataAsBinary(data) > 0; }

std::optional<std::vector<uint8_t>> P2PUsbipChannel::ReadPiece(size_t count) {
  auto block = p2p_.ReadData(count);
  if (!block || block->size() != count) return std::nullopt;
  return block;
}

long P2PUsbipChannel::ReadStream(uint8_t* out, size_t count) {
  auto block = p2p_.ReadData(std::min(count, kMaxUrbBody));
  if (!block) return 0;
  const size_t n = std::min(count, block->size());
  std::memcpy(out, block->data(), n);
  return static_cast<long>(n);
}

bool P2PUsbipChannel::Write(std::span<const uint8_t> data) {
  std::lock_guard<std::mutex> g(write_lock_);
  return p2p_.WriteData(data) > 0 || data.empty();
}

}  // namespace usbip
