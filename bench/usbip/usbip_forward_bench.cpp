// Bulk OUT then bulk IN of 64 KiB URBs through UsbipForwarder to the scripted device: MB/s per route.
// The LAN route runs over a TCP loopback connection; the websocket and peer-to-peer routes over
// in-memory message channels (one message per write, as the relay and the library carry them), so
// their figure is the forwarding's own cost without the transport.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "base/byte_order.h"
#include "common/usbip/urb_forwarder.h"
#include "platform/usb/scripted_usb_device.h"
#include "tests/support/queue_channels.h"

namespace {

using Bytes = std::vector<uint8_t>;

using Queue = zvtest::ByteQueue;

Bytes Submit(uint32_t seq, uint32_t dir, size_t length) {
  Bytes b(48 + (dir == 0 ? length : 0), 0x5A);
  std::memset(b.data(), 0, 48);
  base::WriteBE32(&b[0], 1);
  base::WriteBE32(&b[4], seq);
  base::WriteBE32(&b[12], dir);
  base::WriteBE32(&b[16], 1);
  base::WriteBE32(&b[24], static_cast<uint32_t>(length));
  return b;
}

constexpr size_t kUrb = 64 * 1024;
constexpr int kRounds = 400;  // each: one OUT and one IN of kUrb

// The host: writes an OUT and an IN submit per round and reads the replies; returns MB/s both ways.
template <class Send, class Recv>
double Drive(Send send, Recv recv) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kRounds; ++i) {
    send(Submit(2 * i, 0, kUrb));
    send(Submit(2 * i + 1, 1, kUrb));
    recv(48);
    recv(48 + kUrb);
  }
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return 2.0 * kRounds * kUrb / s / 1e6;
}

double Lan() {
  const int l = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ::bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(l, 1);
  ::getsockname(l, reinterpret_cast<sockaddr*>(&a), &len);
  const int host = ::socket(AF_INET, SOCK_STREAM, 0);
  ::connect(host, reinterpret_cast<sockaddr*>(&a), sizeof a);
  const int viewer = ::accept(l, nullptr, nullptr);
  int one = 1;
  ::setsockopt(host, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  ::setsockopt(viewer, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  platform::usb::ScriptedUsbDevice device(1, 2);
  usbip::UrbDirectionTable table;
  usbip::UsbipForwarder f(table);
  usbip::LanUsbipChannel ch(viewer);
  std::thread t([&] { f.usbip_forward(ch, device.fd()); });
  Bytes buf(48 + kUrb);
  const double mbps = Drive([&](const Bytes& b) { (void)!::send(host, b.data(), b.size(), MSG_NOSIGNAL); },
                            [&](size_t n) {
                              size_t got = 0;
                              while (got < n) {
                                const ssize_t r = ::recv(host, buf.data() + got, n - got, 0);
                                if (r <= 0) return;
                                got += static_cast<size_t>(r);
                              }
                            });
  f.StopDataForwarding();
  t.join();
  for (int fd : {l, host, viewer}) ::close(fd);
  return mbps;
}

template <class Channel, class Adapter>
double OverQueues() {
  Queue to_viewer, to_host;
  Channel channel(to_viewer, to_host);
  std::mutex lock;
  std::unique_ptr<usbip::UsbipChannel> ch;
  if constexpr (std::is_same_v<Adapter, usbip::P2PUsbipChannel>) ch = std::make_unique<Adapter>(channel, lock);
  else ch = std::make_unique<Adapter>(channel);
  platform::usb::ScriptedUsbDevice device(1, 2);
  usbip::UrbDirectionTable table;
  usbip::UsbipForwarder f(table);
  std::thread t([&] { f.usbip_forward(*ch, device.fd()); });
  Bytes pending;
  const double mbps = Drive([&](const Bytes& b) { to_viewer.Put(b); },
                            [&](size_t n) {
                              while (pending.size() < n) {
                                auto m = to_host.Take();
                                if (!m) return;
                                pending.insert(pending.end(), m->begin(), m->end());
                              }
                              pending.erase(pending.begin(), pending.begin() + static_cast<long>(n));
                            });
  f.StopDataForwarding();
  to_viewer.Close();
  t.join();
  return mbps;
}

}  // namespace

int main() {
  std::printf("route        bulk MB/s (64 KiB URBs, OUT and IN)\n");
  std::printf("LAN (TCP)    %.0f\n", Lan());
  std::printf("websocket    %.0f   (in-memory channel)\n", OverQueues<zvtest::QueueWebSocket, usbip::WebSocketUsbipChannel>());
  std::printf("peer-to-peer %.0f   (in-memory channel)\n", OverQueues<zvtest::QueueP2P, usbip::P2PUsbipChannel>());
  return 0;
}
