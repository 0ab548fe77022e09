#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>

#include "common/protocol/fake_channels.h"
#include "common/usbip/usbip_channel.h"

namespace usbip {
namespace {

struct SocketPair {
  int fd[2] = {-1, -1};
  SocketPair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fd), 0); }
  ~SocketPair() {
    for (int f : fd)
      if (f >= 0) ::close(f);
  }
};

TEST(UsbipTransfer, MovesExactCountsAndFailsWithMinusOne) {
  SocketPair s;
  LanUsbipChannel a(s.fd[0]), b(s.fd[1]);
  const uint8_t out[40] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  EXPECT_EQ(usbip_net_send(a, out, 0), 0);
  EXPECT_EQ(usbip_net_send(a, out, sizeof out), 40);
  // A receive takes exactly its count: the next write stays for the next receive.
  std::thread late([&] { EXPECT_EQ(usbip_net_send(a, out, 8), 8); });
  uint8_t in[48] = {};
  EXPECT_EQ(usbip_net_recv(b, in, 40), 40);
  EXPECT_EQ(std::memcmp(in, out, 40), 0);
  late.join();
  EXPECT_EQ(usbip_transfer_all(b, in, 8, false), 8);
  EXPECT_EQ(in[0], 1);
  // A peer that went away after 3 bytes: the transfer fails whole.
  EXPECT_EQ(usbip_net_send(a, out, 3), 3);
  ::close(s.fd[0]);
  s.fd[0] = -1;
  EXPECT_EQ(usbip_net_recv(b, in, 8), -1);
  EXPECT_EQ(usbip_net_send(b, out, 8), -1);
}

// Over the websocket the host's requests are awaited as long as a session reader waits, while the
// forwarding's reads are short and in the USB channel's mode: a device left idle never ends the session.
TEST(UsbipTransfer, WebSocketReadsWaitAsTheirRoleAsks) {
  protocol::FakeWebSocket ws;
  WebSocketUsbipChannel channel(ws);
  ws.AddBinary(std::vector<uint8_t>(8, 1));
  EXPECT_TRUE(channel.ReadPiece(8));
  uint8_t buffer[16];
  EXPECT_EQ(channel.ReadStream(buffer, sizeof buffer), 0);
  EXPECT_EQ(ws.Reads(), (std::vector<std::string>{"within 120 main", "within 4 usb"}));
}

}  // namespace
}  // namespace usbip
