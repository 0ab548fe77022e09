// Arbitrary bytes from a websocket server: the parser must neither crash nor take in more than its cap.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>

#include "common/websocket/real_web_socket.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 0;
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  const int buffer = 256 * 1024;
  setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof(buffer));
  if (size > 0 && write(fds[1], data, size) < 0) {
    close(fds[0]);
    close(fds[1]);
    return 0;
  }
  // The server reads what the client answers: hundreds of two-byte pings fill the socket with pongs,
  // and with nobody reading them each flush would wait out the writer's 20-second stall.
  std::thread server([fd = fds[1]] {
    char sink[4096];
    while (read(fd, sink, sizeof sink) > 0) {
    }
  });
  {
    websocket::RealWebSocket ws(std::make_unique<websocket::ConnCtx>(fds[0]), true, 4096);
    ws.pollRx();
    bool text = false;
    while (auto m = ws.receiveMessage(&text)) {
      if (m->size() > 4096) __builtin_trap();
    }
    ws.dispatchText([](const std::string& m) {
      if (m.size() > 4096) __builtin_trap();
    });
  }  // closes the client's end, which ends the server's reads
  server.join();
  close(fds[1]);
  return 0;
}
