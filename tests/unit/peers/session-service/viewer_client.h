#pragma once
// The viewer's side of a LAN connection, spoken with raw sockets the way the viewer speaks it.
#include <arpa/inet.h>
#include <poll.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/byte_order.h"
#include "common/protocol/channel.h"
#include "common/protocol/initial_information.h"

namespace session_service::testing {

inline int ConnectLoopback(uint16_t port) {
  // Close-on-exec: a host the service starts from this process must not hold the viewer's end open.
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  timeval tv{5, 0};  // a broken service fails the test instead of hanging it
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return fd;
}

class RawViewer {
 public:
  static constexpr int kTextGuardMs = 60'000;
  // Connects video, USB and sound in the viewer's order.
  RawViewer(uint16_t data, uint16_t usb, uint16_t sound)
      : data_(ConnectLoopback(data)), usb_(ConnectLoopback(usb)), sound_(ConnectLoopback(sound)) {}
  ~RawViewer() {
    for (int fd : {data_, usb_, sound_})
      if (fd >= 0) close(fd);
  }
  bool connected() const { return data_ >= 0 && usb_ >= 0 && sound_ >= 0; }
  int data_fd() const { return data_; }

  bool Send(const protocol::Bytes& bytes) { return write(data_, bytes.data(), bytes.size()) == ssize_t(bytes.size()); }
  bool Send(const std::string& text) { return Send(protocol::Bytes(text.begin(), text.end())); }
  // Exactly n bytes, or fewer when the service closed or went quiet.
  protocol::Bytes Receive(size_t n) {
    protocol::Bytes out(n);
    size_t got = 0;
    while (got < n) {
      const ssize_t r = read(data_, out.data() + got, n - got);
      if (r <= 0) break;
      got += static_cast<size_t>(r);
    }
    out.resize(got);
    return out;
  }
  std::string ReceiveText(size_t n) {
    const auto b = Receive(n);
    return std::string(b.begin(), b.end());
  }
  int32_t ReceiveWord() {
    const auto b = Receive(4);
    return b.size() == 4 ? static_cast<int32_t>(base::ReadBE32(b.data())) : -100;
  }
  // The record of a current Windows viewer to a Windows host of 7.8.0.0: level 14.
  bool SendInitialInformation() {
    protocol::InitialInformation info;
    info.viewer_version = "7.8.0.0";
    info.viewer_res = "1280*720";
    info.viewer_id = "RAWVIEWER";
    info.proxy_topic = "TOPIC00001";
    protocol::Bytes bytes{'5'};
    const auto record = info.Serialize(2040);
    bytes.insert(bytes.end(), record.begin(), record.end());
    bytes.push_back('1');
    return Send(bytes);
  }
  // The key block as the viewer makes it: every key byte plus the scheme, zero-padded to 100 bytes.
  bool SendKey(const std::string& key, uint32_t scheme) {
    protocol::Bytes block(100, 0);
    for (size_t i = 0; i < key.size() && i < block.size(); ++i) block[i] = static_cast<uint8_t>(key[i] + scheme);
    return Send(block);
  }
  // Version, scheme and one key; the result word.
  int32_t Handshake(const std::string& key) {
    if (ReceiveText(12) != "RFB 007.038\n") return -1;
    Send(std::string("RFB 007.038\n"));
    const int32_t scheme = ReceiveWord();
    if (scheme < 0) return -2;
    SendKey(key, static_cast<uint32_t>(scheme));
    return ReceiveWord();
  }
  protocol::Bytes ReceiveSound(size_t n) {
    protocol::Bytes out(n);
    size_t got = 0;
    while (got < n) {
      const ssize_t r = read(sound_, out.data() + got, n - got);
      if (r <= 0) break;
      got += static_cast<size_t>(r);
    }
    out.resize(got);
    return out;
  }
  // The host's name and screen text come once the service has started the host and heard from it:
  // under a sanitizer on a loaded machine that takes longer than the socket's guard, so the first
  // byte has a guard of its own.
  std::string ReceiveLengthText() {
    pollfd readable{data_, POLLIN, 0};
    ::poll(&readable, 1, kTextGuardMs);
    const auto n = ReceiveWord();
    return n < 0 ? std::string("<none>") : ReceiveText(static_cast<size_t>(n));
  }
  // True when the service has closed the data connection.
  bool Closed() {
    uint8_t b;
    const ssize_t r = read(data_, &b, 1);
    return r == 0 || (r < 0 && errno == ECONNRESET);
  }

 private:
  int data_, usb_, sound_;
};

}  // namespace session_service::testing
