// ZAVSessionService: the session-service stand-in. Listens for one viewer at a time on the LAN ports and
// starts the host for it. No secret is taken from the command line, which every local user can read:
// the key and the relay address with its token come from files only their owner can read.
//   ZAVSessionService --key-file PATH --host /abs/path/ZovizuvoDesktop [--listen 127.0.0.1] [--instant]
//                     [--log PATH] [--display NAME] [--relay-url-file PATH [--relay-ca PEM]]
//                     [--android-host BUILD] [--older-host] [--monitorless-linux-host BUILD]
// What the stand-in does not have (the sticky notes the product's service opens on the host's screen)
// is said on the host's display by a copy of itself started with --notice TEXT.
#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "base/logger.h"
#include "peers/session-service/loopback_host_starter.h"
#include "peers/session-service/session_service.h"
#include "peers/notice/notice_window.h"
#include "peers/session-service/host_command_notices.h"

namespace {

// The signal's number goes down a pipe the main thread reads: a signal is taken by whichever thread
// does not block it, and a flag set on another thread never woke the main thread's pause().
int g_signals[2] = {-1, -1};
void OnSignal(int sig) {
  const char c = static_cast<char>(sig);
  if (write(g_signals[1], &c, 1) < 0) {}
}

// A file that must be the caller's alone: what it holds grants control of the desktop. Its first line;
// false, with the reason on standard error, when the file is not fit or holds nothing.
bool ReadSecretFile(const std::string& path, const char* what, const char* holds_nothing, std::string& value) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    std::fprintf(stderr, "%s %s %s\n", what, path.c_str(), errno == ENOENT ? "not found" : std::strerror(errno));
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    std::fprintf(stderr, "%s %s %s\n", what, path.c_str(), S_ISDIR(st.st_mode) ? "is a folder" : "is not a regular file");
    return false;
  }
  if (st.st_mode & 077) {
    std::fprintf(stderr, "%s %s is readable by others; make it 0600\n", what, path.c_str());
    return false;
  }
  std::ifstream in(path);
  if (!in) {
    std::fprintf(stderr, "%s %s cannot be read: %s\n", what, path.c_str(), std::strerror(errno));
    return false;
  }
  std::getline(in, value);
  if (!value.empty() && value.back() == '\r') value.pop_back();
  if (value.empty()) {
    std::fprintf(stderr, "%s %s %s\n", what, path.c_str(), holds_nothing);
    return false;
  }
  return true;
}

int Usage() {
  std::fprintf(stderr,
               "usage: ZAVSessionService --key-file PATH --host /absolute/ZovizuvoDesktop [--listen ADDRESS] "
               "[--instant] [--log PATH] [--display NAME] [--relay-url-file PATH [--relay-ca PEM]] [--android-host BUILD] [--older-host] "
               "[--monitorless-linux-host BUILD]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string key_file, host, relay_url_file, log = "ZAVSessionService.txt";
  std::string display_name;
  session_service::ServiceOptions options;
  bool older_host = false;
  if (argc == 3 && std::string(argv[1]) == "--notice") return peers::ShowNoticeWindow(argv[2], "Zovizuvo session service");
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--key-file" && has_value) key_file = argv[++i];
    else if (arg == "--host" && has_value) host = argv[++i];
    else if (arg == "--listen" && has_value) options.listen_address = argv[++i];
    else if (arg == "--log" && has_value) log = argv[++i];
    else if (arg == "--display" && has_value) display_name = argv[++i];
    else if (arg == "--older-host") older_host = options.older_host = true;
    else if (arg == "--instant") options.ports = session_service::ViewerPorts(true);
    else if (arg == "--relay-url-file" && has_value) relay_url_file = argv[++i];
    else if (arg == "--relay-url") {
      // The address holds the host's token.
      std::fprintf(stderr, "--relay-url would put the relay token on the command line, which every local user "
                           "can read: give --relay-url-file PATH (mode 0600) holding the address\n");
      return 2;
    }
    else if (arg == "--relay-ca" && has_value) options.relay.ca_file = argv[++i];
    else if (arg == "--monitorless-linux-host" && has_value) {
      options.handshake.host = {protocol::HostOs::kLinux, std::atoi(argv[++i]), 0, 0, 0};
      if (options.handshake.host.build <= 0) return Usage();
      char name[256] = {};
      if (gethostname(name, sizeof name - 1) != 0 || !name[0]) std::snprintf(name, sizeof name, "linuxhost");
      options.monitorless_desktop_name = name;
    }
    else if (arg == "--android-host" && has_value) {
      // The opening exchange of an Android host of this version (and API level 30); the host program
      // behind it is the same.
      options.handshake.host = {protocol::HostOs::kAndroid, std::atoi(argv[++i]), 0, 0, 30};
      if (options.handshake.host.build <= 0) return Usage();
    }
    else return Usage();
  }
  if (key_file.empty() || host.empty() || host.front() != '/') return Usage();
  if (!ReadSecretFile(key_file, "key file", "holds no key", options.handshake.key)) return 1;
  if (!relay_url_file.empty() &&
      !ReadSecretFile(relay_url_file, "relay address file", "holds no address", options.relay.url))
    return 1;
  in_addr listen_address {};
  if (inet_pton(AF_INET, options.listen_address.c_str(), &listen_address) != 1) {
    std::fprintf(stderr, "--listen %s is not an IPv4 address\n", options.listen_address.c_str());
    return Usage();
  }
  // Said now, not when the first viewer comes.
  struct stat st {};
  if (stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || access(host.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "--host %s is not a program that can be run\n", host.c_str());
    return Usage();
  }
  if (const size_t slash = log.find_last_of('/'); slash != std::string::npos) {
    const std::string folder = log.substr(0, slash + 1);
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      std::fprintf(stderr, "--log %s: folder %s does not exist\n", log.c_str(), folder.c_str());
      return Usage();
    }
  }

  base::CreateLoggerAt(log);
  // The host captures, injects and describes its screen on the display it inherits.
  if (!display_name.empty()) setenv("DISPLAY", display_name.c_str(), 1);
  // On the host's screen, which the viewer's user sees in the session.
  peers::NoticeShower notices(peers::OwnProgramPath(argv[0]));
  options.on_sticky_note = [&notices] {
    notices.Show(
        "Sticky Note: the product's session service opens sticky notes on this computer; this stand-in "
        "of it has none.");
  };
  options.on_host_command = [&notices](const session_service::ViewerMessage& m) {
    if (const std::string text = session_service::HostCommandNotice(m); !text.empty()) notices.Show(text);
  };
  session_service::HostProgram program{host};
  program.older_release = older_host;
  session_service::LoopbackHostStarter starter(program);
  session_service::SessionService service(options, starter);
  if (!service.Start()) {
    std::fprintf(stderr, "%s\n", service.start_error().c_str());
    return 1;
  }
  if (pipe2(g_signals, O_CLOEXEC) != 0) return 1;
  // SIGUSR1 stands for the host's user opening the chat from the service.
  for (int sig : {SIGINT, SIGTERM, SIGUSR1}) std::signal(sig, OnSignal);
  for (;;) {
    char sig = 0;
    const ssize_t n = read(g_signals[0], &sig, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n == 1 && sig == SIGUSR1) {
      service.OpenChatOnViewer();
      continue;
    }
    break;
  }
  service.Stop();
  return 0;
}
