// One stand-in for every helper program of the product: it is built once under each helper's file
// name and acts by the name it was started as. Every start records its argument vector beside the
// program (owner-only), then plays its part: the proxy-latency probe answers in the settings file, the
// window programs show a window that names their process, the others stay until they are ended.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "base/ini.h"
#include "base/paths.h"
#include "platform/process/process.h"

namespace {

// The record: every argument followed by a NUL, as /proc/<pid>/cmdline holds them.
bool RecordArguments(const std::string& folder, const std::string& name, int argc, char** argv) {
  const std::string path = folder + "/" + name + "." + std::to_string(getpid()) + ".args";
  const std::string partial = path + ".part";
  int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::string bytes;
  for (int i = 0; i < argc; ++i) {
    bytes += argv[i];
    bytes += '\0';
  }
  const bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  ::close(fd);
  // Renamed into place whole, so a reader never sees half a record.
  return ok && ::rename(partial.c_str(), path.c_str()) == 0;
}

// Milliseconds to open a TCP connection to "host[:port]" (port 443 unless named); -1 when it fails.
long ConnectTimeMs(const std::string& target) {
  std::string host = target, port = "443";
  if (size_t colon = target.rfind(':'); colon != std::string::npos) {
    host = target.substr(0, colon);
    port = target.substr(colon + 1);
  }
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (host.empty() || getaddrinfo(host.c_str(), port.c_str(), &hints, &list) != 0) return -1;
  long result = -1;
  const auto start = std::chrono::steady_clock::now();
  for (addrinfo* a = list; a && result < 0; a = a->ai_next) {
    int s = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (s < 0) continue;
    if (::connect(s, a->ai_addr, a->ai_addrlen) == 0 || errno == EINPROGRESS) {
      pollfd p{s, POLLOUT, 0};
      int err = 0;
      socklen_t len = sizeof err;
      if (::poll(&p, 1, 2000) == 1 && getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0)
        result = static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    }
    ::close(s);
  }
  freeaddrinfo(list);
  return result;
}

// The probe: reads the proxy the viewer named in top1proxy and answers "<proxy>|<ms>" in tcpingproxy.
int ProbeProxy(const std::string& folder) {
  const std::string ini = base::ResolveSettingsIniPath(folder, "Path.ini", false);
  if (ini.empty()) return 1;
  const std::string proxy = base::ReadIniString(ini, "RegSettings", "top1proxy", "", 256);
  const long ms = ConnectTimeMs(proxy);
  base::WriteIniString(ini, "RegSettings", "tcpingproxy", proxy + "|" + std::to_string(ms));
  return 0;
}

// A window that names this process (_NET_WM_PID), shown until the program is ended.
void RunWindowUntilEnded(const std::string& name, const sigset_t& stop) {
  Display* dpy = XOpenDisplay(nullptr);
  if (dpy) {
    Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 40, 40, 320, 200, 0, 0,
                                   WhitePixel(dpy, DefaultScreen(dpy)));
    XStoreName(dpy, w, name.c_str());
    const unsigned long pid = static_cast<unsigned long>(getpid());
    XChangeProperty(dpy, w, XInternAtom(dpy, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    XMapWindow(dpy, w);
    XSync(dpy, False);
  }
  int sig = 0;
  sigwait(&stop, &sig);
  if (dpy) XCloseDisplay(dpy);
}

}  // namespace

int main(int argc, char** argv) {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  sigprocmask(SIG_BLOCK, &stop, nullptr);

  const std::string self = base::GetProgramPath();
  const std::string folder = base::ExeDirectoryOf(self);
  const std::string name(platform::process::ProgramBaseName(self));
  if (!RecordArguments(folder, name, argc, argv)) return 2;

  if (name == "ZAVProxyLatency.exe") return ProbeProxy(folder);
  // The paste helper and the launcher do their work and leave.
  if (name == "KVTGAE.exe" || name == "ZovizuvoLauncher.exe") return 0;
  static const std::set<std::string> windowed = {"KVTFTViewer.exe", "ZAVUtilityViewer.exe", "ZAVViewerUIU.exe"};
  if (windowed.count(name)) {
    RunWindowUntilEnded(name, stop);
    return 0;
  }
  int sig = 0;
  sigwait(&stop, &sig);
  return 0;
}
