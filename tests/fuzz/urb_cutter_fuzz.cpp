// Arbitrary bytes from the host while a device is imported: the URB cutting must neither crash nor
// allocate past its cap, and must end the forwarding when the host's stream ends.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <thread>

#include "common/usbip/urb_forwarder.h"
#include "common/usbip/usbip_channel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 256 * 1024) return 0;
  int host[2], stub[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, host) != 0) return 0;
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, stub) != 0) {
    close(host[0]);
    close(host[1]);
    return 0;
  }
  // The stub side answers nothing and swallows what it is given.
  std::thread drain([fd = stub[1]] {
    uint8_t b[4096];
    while (recv(fd, b, sizeof b, 0) > 0) {
    }
  });
  std::thread feed([&] {
    size_t at = 0;
    while (at < size) {
      const ssize_t n = send(host[0], data + at, size - at, MSG_NOSIGNAL);
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
    shutdown(host[0], SHUT_WR);
  });
  static usbip::UrbDirectionTable table;
  usbip::UsbipForwarder forwarder(table);
  usbip::LanUsbipChannel channel(host[1]);
  forwarder.usbip_forward(channel, stub[0]);
  feed.join();
  shutdown(stub[0], SHUT_RDWR);
  drain.join();
  for (int fd : {host[0], host[1], stub[0], stub[1]}) close(fd);
  return 0;
}
