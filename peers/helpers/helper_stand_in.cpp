// One stand-in for every helper program of the product: it is built once under each helper's file
// name and acts by the name it was started as. Every start records its argument vector beside the
// program (owner-only), then plays its part: the proxy-latency probe answers in the settings file, the
// window programs show a window that names their process, the USB helper serves its pipe, the others
// stay until they are ended. Secrets come beside the arguments (the words hold markers): the
// stand-in takes them first and records only their digests, so a test can tell they arrived whole.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "base/byte_order.h"
#include "base/ini.h"
#include "base/paths.h"
#include "platform/ipc/ipc.h"
#include "platform/process/process.h"
#include "peers/helpers/launch_record.h"
#include "peers/notice/notice_window.h"
#include "platform/process/secret_channel.h"

namespace {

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

// ---- The USB helper: its pipe, and the devices it has bound ----

// "1-" and a device number of 1 to 255, nothing else.
bool ValidBusId(const std::string& b) {
  if (b.size() < 3 || b.size() > 5 || b.compare(0, 2, "1-") != 0) return false;
  for (size_t i = 2; i < b.size(); ++i)
    if (b[i] < '0' || b[i] > '9') return false;
  if (b[2] == '0') return false;
  const int n = std::stoi(b.substr(2));
  return n >= 1 && n <= 255;
}

// This machine has no stub driver a stand-in may drive, so a binding is a mark: the bound bus ids, one
// a line, in <folder>/ZovizuvoUSB.bound (replaced whole), for the scripted device's owner to read.
class BoundMarks {
 public:
  explicit BoundMarks(std::string path) : path_(std::move(path)) {}
  void Set(const std::string& bus_id, bool bound) {
    std::set<std::string> ids;
    std::ifstream in(path_);
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) ids.insert(line);
    if (bound) ids.insert(bus_id);
    else ids.erase(bus_id);
    std::ostringstream out;
    for (const auto& id : ids) out << id << "\n";
    const std::string partial = path_ + ".part";
    std::ofstream(partial, std::ios::trunc) << out.str();
    ::rename(partial.c_str(), path_.c_str());
  }

 private:
  std::string path_;
};

// One viewer's conversation: "3456|pid_description" is answered with this process's id (4 bytes,
// little-endian), "1234|bus id" with a text naming the bound device (an empty text refuses),
// "2345|bus id" with nothing.
void ServeUsbClient(platform::ipc::PipeConnection& conn, BoundMarks& marks) {
  std::string m;
  while (conn.Read(m, -1) == 1) {
    const std::string code = m.substr(0, 5), arg = m.size() > 5 ? m.substr(5) : "";
    if (code == "3456|") {
      std::string pid(4, '\0');
      base::WriteLE32(pid.data(), static_cast<uint32_t>(getpid()));
      conn.Write(pid);
    } else if (code == "1234|") {
      const bool ok = ValidBusId(arg);
      if (ok) marks.Set(arg, true);
      conn.Write(ok ? "bound " + arg : std::string(1, '\0'));
    } else if (code == "2345|" && ValidBusId(arg)) {
      marks.Set(arg, false);
    }
  }
}

// Serves "\\.\pipe\ZovizuvoUSBPipe" until the program is ended; 3 when the pipe cannot be served.
int ServeUsbPipe(const std::string& folder, const sigset_t& stop) {
  auto server = platform::ipc::GetIpc().CreatePipeServer("\\\\.\\pipe\\ZovizuvoUSBPipe");
  if (!server) return 3;
  BoundMarks marks(folder + "/ZovizuvoUSB.bound");
  std::atomic<bool> ending{false};
  std::thread accepter([&] {
    std::vector<std::thread> clients;
    std::vector<std::unique_ptr<platform::ipc::PipeConnection>> conns;
    while (!ending.load()) {
      auto conn = server->Accept(200);
      if (!conn) continue;
      conns.push_back(std::move(conn));
      platform::ipc::PipeConnection* c = conns.back().get();
      clients.emplace_back([c, &marks] { ServeUsbClient(*c, marks); });
    }
    for (auto& c : conns) c->Close();
    for (auto& t : clients) t.join();
  });
  int sig = 0;
  sigwait(&stop, &sig);
  ending.store(true);
  server->Close();
  accepter.join();
  return 0;
}

// The host starts its popup with 7, 8 or 9 when the viewer asks to sign out or restart: the product's
// popup asks this computer's user first. The stand-in says what was asked and does none of it.
std::string PowerRequestNotice(const std::string& code) {
  const char* what = code == "7" ? "sign out of" : code == "8" ? "restart" : code == "9" ? "restart in safe mode" : nullptr;
  if (!what) return {};
  return std::string("The viewer asked to ") + what +
         " this computer; the product's popup would ask you first. This stand-in does nothing.";
}

}  // namespace

int main(int argc, char** argv) {
  const auto secrets = platform::process::ReceivedSecrets::TakeFromEnvironment();
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  sigprocmask(SIG_BLOCK, &stop, nullptr);

  const std::string self = base::GetProgramPath();
  const std::string folder = base::ExeDirectoryOf(self);
  const std::string name(platform::process::ProgramBaseName(self));
  // The digests first: a test that finds the argument record finds them beside it.
  if (!helpers::RecordSecretDigests(folder, name, argc, argv, secrets)) return 2;
  if (!helpers::RecordArguments(folder, name, argc, argv)) return 2;

  if (name == "ZAVProxyLatency.exe") return ProbeProxy(folder);
  if (name == "ZovizuvoUSB.exe") return ServeUsbPipe(folder, stop);
  if (name.find("HostKeyPopup.exe") != std::string::npos && argc >= 2) {
    if (const std::string notice = PowerRequestNotice(argv[1]); !notice.empty()) {
      sigprocmask(SIG_UNBLOCK, &stop, nullptr);  // the host may end it while the notice shows
      return peers::ShowNoticeWindow(notice, "Zovizuvo host popup");
    }
  }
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
