// A stand-in host for the service's tests: reads its 26 fields with the host's own parser, connects
// to the loopback ports they name, describes itself as the host does, and echoes every byte the
// service sends it back as monitor messages (21), so a test can see exactly what reached the host.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include <string>
#include <vector>

#include "base/byte_order.h"
#include "host/app/host_command_line.h"

namespace {

int Connect(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 ? fd : -1;
}

bool SendAll(int fd, const std::string& bytes) {
  return send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

// Form 3: type, BE32 length, text.
std::string Text(uint8_t type, const std::string& text) {
  std::string out(1, static_cast<char>(type));
  base::AppendBE32(out, static_cast<uint32_t>(text.size()));
  return out + text;
}

}  // namespace

int main(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) line += (i > 1 ? " " : "") + std::string(argv[i]);
  const auto cmd = host::ParseHostCommandLine(line);
  // FAKE_HOST_INTERLOPER=1: another program reads the ports off this command line and gets to each
  // port first, describing a screen of its own; it stays connected until this host ends.
  int interloper = -1;
  if (const char* e = std::getenv("FAKE_HOST_INTERLOPER"); e && std::string(e) == "1") {
    int ready[2];
    if (pipe(ready) != 0) return 6;
    interloper = fork();
    if (interloper == 0) {
      close(ready[0]);
      const int m = Connect(cmd.ports.main), so = Connect(cmd.ports.sound), r = Connect(cmd.ports.redirect);
      SendAll(m, Text(76, "INTERLOPER") + Text(92, "1||1||640*480*0||0*0||640*480*5*1||"));
      SendAll(so, "interloper-sound");
      (void)r;
      if (write(ready[1], "x", 1) != 1) _exit(1);
      for (;;) pause();
    }
    close(ready[1]);
    char c;
    if (read(ready[0], &c, 1) != 1) return 7;
  }
  const int main_fd = Connect(cmd.ports.main);
  const int sound_fd = Connect(cmd.ports.sound);
  if (main_fd < 0 || sound_fd < 0) return 3;

  const std::string summary = "fields=" + std::to_string(argc - 1) + " viewer=" + std::to_string(cmd.viewer_type) +
                              "/" + std::to_string(cmd.viewer_version) + " av=" +
                              std::to_string(cmd.audio_video_support) + " cp=" + std::to_string(cmd.content_copy_paste) +
                              " vres=" + cmd.viewer_resolution();
  std::string hello = Text(76, "FAKEHOST") + Text(92, "1||1||1024*768*0||0*0||1024*768*5*1||");
  hello += Text(21, summary);
  hello += std::string("\x5d\x01\x00\x00\x00", 5);  // statistics notice 93: for the service only
  std::string frame(1, '\x40');                      // video frame, 16-byte header, 3 bytes
  base::AppendLE32(frame, 3);
  base::AppendLE32(frame, 0);
  base::AppendLE64(frame, 42);
  frame += "abc";
  if (!SendAll(main_fd, hello + frame)) return 4;
  if (!SendAll(sound_fd, "A-sound-bytes")) return 5;
  // The microphone receiver connects the redirect port once the session runs, after the rest.
  // FAKE_HOST_REDIRECT_ON_MESSAGE=1: only once the service's first message has arrived, and then what
  // comes on it is echoed on the main socket as "mic:" and the bytes.
  const char* on_message = std::getenv("FAKE_HOST_REDIRECT_ON_MESSAGE");
  const bool late_redirect = on_message && std::string(on_message) == "1";
  int redirect_fd = late_redirect ? -1 : Connect(cmd.ports.redirect);
  // FAKE_HOST_CRASH=1: the host dies of a fault once it has described itself.
  if (const char* e = std::getenv("FAKE_HOST_CRASH"); e && std::string(e) == "1") {
    raise(SIGKILL);
  }

  std::vector<char> buffer(4096);
  for (;;) {
    const ssize_t n = recv(main_fd, buffer.data(), buffer.size(), 0);
    if (n <= 0) break;
    const std::string got(buffer.data(), static_cast<size_t>(n));
    if (!SendAll(main_fd, Text(21, got))) break;
    if (late_redirect && redirect_fd < 0) {
      redirect_fd = Connect(cmd.ports.redirect);
      char mic[64];
      const ssize_t m = redirect_fd >= 0 ? recv(redirect_fd, mic, sizeof mic, 0) : -1;
      if (m > 0 && !SendAll(main_fd, Text(21, "mic:" + std::string(mic, static_cast<size_t>(m))))) break;
    }
    if (got.back() == '\x7b') break;  // 123: the session ended
  }
  close(main_fd);
  close(sound_fd);
  if (redirect_fd >= 0) close(redirect_fd);
  if (interloper > 0) {
    kill(interloper, SIGKILL);
    waitpid(interloper, nullptr, 0);
  }
  return 0;
}
