// Arbitrary answers to the websocket opening request, from a server on loopback: the status line, the
// header lines and their caps, the accept key. "@ACCEPT@" in the input becomes the right accept key for
// the request's key, so the reader also gets past the check to the frames behind the answer.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

#include "common/websocket/handshake_keys.h"
#include "common/websocket/web_socket.h"

namespace {

int Listener(int& port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 4) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    __builtin_trap();
  port = ntohs(a.sin_port);
  return fd;
}

std::string KeyOf(const std::string& request) {
  static const std::string kName = "Sec-WebSocket-Key: ";
  const size_t b = request.find(kName);
  if (b == std::string::npos) return {};
  const size_t e = request.find("\r\n", b);
  return request.substr(b + kName.size(), e - b - kName.size());
}

void Serve(int listener, std::string answer) {
  const int fd = accept(listener, nullptr, nullptr);
  if (fd < 0) return;
  std::string request;
  char c;
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < 8192 && read(fd, &c, 1) == 1)
    request.push_back(c);
  const std::string accept = websocket::AcceptKeyFor(KeyOf(request));
  for (size_t at; (at = answer.find("@ACCEPT@")) != std::string::npos;) answer.replace(at, 8, accept);
  size_t sent = 0;
  while (sent < answer.size()) {
    const ssize_t n = send(fd, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  close(fd);  // the end of the answer: the reader sees the connection close
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 16 * 1024) return 0;
  static int port = 0;
  static const int listener = Listener(port);
  std::thread server(Serve, listener, std::string(reinterpret_cast<const char*>(data), size));
  easywsclient::ConnectOptions options;
  options.timeout_ms = 2000;
  auto ws = easywsclient::from_url("ws://127.0.0.1:" + std::to_string(port) + "/fuzz", "", options);
  if (ws) {
    ws->pollRx();
    bool text = false;
    while (auto m = ws->receiveMessage(&text)) {
    }
    ws->closeConnection();
  }
  server.join();
  return 0;
}
