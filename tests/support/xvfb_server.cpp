#include "tests/support/xvfb_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"

extern char** environ;

namespace zvtest {
namespace {

constexpr int kStartLimitMs = 20'000;
constexpr int kSetupAnswerMs = 10'000;
constexpr int kStopLimitMs = 10'000;

// The number Xvfb writes to the -displayfd pipe once it listens.
std::string ReadDisplayNumber(int fd) {
  std::string number;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartLimitMs);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return "";
    char c;
    if (::read(fd, &c, 1) != 1) return "";
    if (c == '\n') return number;
    number.push_back(c);
  }
}

// A connected socket, or -1.
int Connect(const sockaddr_un& a, socklen_t len) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), len) == 0) return fd;
  ::close(fd);
  return -1;
}

// As Xlib does: the abstract socket first (per network namespace), then the one in /tmp.
int ConnectToDisplay(const std::string& number) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  const int n = std::snprintf(a.sun_path + 1, sizeof a.sun_path - 1, "/tmp/.X11-unix/X%s", number.c_str());
  const int fd = Connect(a, static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n));
  if (fd >= 0) return fd;
  std::memmove(a.sun_path, a.sun_path + 1, static_cast<size_t>(n) + 1);
  return Connect(a, sizeof a);
}

bool AcceptsConnections(const std::string& number) {
  const int fd = ConnectToDisplay(number);
  if (fd >= 0) ::close(fd);
  return fd >= 0;
}

// Whether the server there accepts a client with `cookie` within `timeout_ms`. A server that is
// leaving a number can still take connections and never answer one, and Xlib's own connection
// would then wait for ever.
bool AnswersSetup(const std::string& number, const std::string& cookie, int timeout_ms) {
  const int fd = ConnectToDisplay(number);
  if (fd < 0) return false;
  static const char kProtocol[] = "MIT-MAGIC-COOKIE-1";  // 18 bytes, padded to 20
  std::string setup = {'l', '\0', 11, 0, 0, 0, static_cast<char>(sizeof kProtocol - 1), 0,
                       static_cast<char>(cookie.size()), 0, 0, 0};
  setup.append(kProtocol, sizeof kProtocol - 1);
  setup.append(2, '\0');
  setup += cookie;
  setup.append((4 - cookie.size() % 4) % 4, '\0');
  bool accepted = false;
  if (::write(fd, setup.data(), setup.size()) == static_cast<ssize_t>(setup.size())) {
    pollfd p{fd, POLLIN, 0};
    char status = 0;
    accepted = ::poll(&p, 1, timeout_ms) == 1 && ::read(fd, &status, 1) == 1 && status == 1;  // 1: Success
  }
  ::close(fd);
  return accepted;
}

// One entry of an X authority file: family, address, display number, protocol name and data, each
// field but the first carrying a big-endian 16-bit length.
std::string AuthorityEntry(const std::string& number, const std::string& cookie) {
  std::string entry;
  auto field = [&](const std::string& text) {
    entry += static_cast<char>(text.size() >> 8);
    entry += static_cast<char>(text.size() & 0xFF);
    entry += text;
  };
  entry += "\xff\xff";  // FamilyWild: any address, so a private network namespace changes nothing
  field("");
  field(number);
  field("MIT-MAGIC-COOKIE-1");
  field(cookie);
  return entry;
}

bool AppendPrivateFile(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  const bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  ::close(fd);
  return ok;
}

std::mutex g_client_file_mu;
std::map<std::string, std::string> g_cookies;  // display number -> cookie of the server there now

// A plain array: the exit handler below runs after every static object's destructor.
char g_client_path[32] = "";

// Made before main, so no thread reads the environment while it changes.
const bool g_client_file_made = [] {
  char path[] = "/tmp/zv-xauth-XXXXXX";
  static_assert(sizeof path <= sizeof g_client_path);
  const int fd = ::mkstemp(path);
  if (fd < 0) return false;
  ::close(fd);
  std::memcpy(g_client_path, path, sizeof path);
  ::setenv("XAUTHORITY", g_client_path, 1);
  std::atexit([] { ::unlink(g_client_path); });
  return true;
}();

}  // namespace

std::string XvfbServer::ClientAuthorityFile() { return g_client_path; }

XvfbServer::XvfbServer(int width, int height) : width_(width), height_(height) {
  // On a crowded machine a server now and then takes a number another one is leaving and never
  // answers there: such a server is stopped and a new one started.
  for (int attempt = 0; attempt < 3 && display_.empty(); ++attempt) {
    if (attempt > 0) Stop();
    Start();
  }
}

XvfbServer::XvfbServer(DummyDriver) : dummy_(true), width_(1920), height_(1080) {
  for (int attempt = 0; attempt < 3 && display_.empty(); ++attempt) {
    if (attempt > 0) Stop();
    Start();
  }
}

void XvfbServer::Stop() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    // A server that does not end on its own is not waited for without end.
    for (int waited = 0; ::waitpid(pid_, nullptr, WNOHANG) == 0; waited += 10) {
      if (waited >= kStopLimitMs) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    DontEndGroupWithProcess(pid_);
    pid_ = -1;
  }
  if (!server_auth_.empty()) ::unlink(server_auth_.c_str());
  server_auth_.clear();
  if (!dummy_config_.empty()) {
    ::unlink(dummy_config_.c_str());
    ::unlink((dummy_config_ + ".log").c_str());
    ::unlink((dummy_config_ + ".log.old").c_str());
  }
  dummy_config_.clear();
}

void XvfbServer::Start() {
  cookie_.assign(16, '\0');
  if (::getrandom(cookie_.data(), cookie_.size(), 0) != static_cast<ssize_t>(cookie_.size())) return;
  char auth[] = "/tmp/zv-xvfb-auth-XXXXXX";
  const int auth_fd = ::mkstemp(auth);
  if (auth_fd < 0) return;
  ::close(auth_fd);
  server_auth_ = auth;
  // The server reads every cookie in its file whatever display the entry names.
  if (!AppendPrivateFile(server_auth_, AuthorityEntry("", cookie_))) return;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 3);  // dup2 clears close-on-exec on fd 3
  // Nothing of the server's may hold the test's output open: were the test to abort, its runner would
  // wait on that output until the time-out.
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  const std::string screen = std::to_string(width_) + "x" + std::to_string(height_) + "x24";
  // -noreset keeps what short-lived clients set (xrandr modes) when the last client leaves.
  std::vector<std::string> args = {"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp", "-noreset",
                                   "-auth", server_auth_};
  const char* program = "Xvfb";
  if (dummy_) {
    char config[] = "/tmp/zv-xorg-dummy-XXXXXX";
    const int config_fd = ::mkstemp(config);
    if (config_fd < 0) return;
    ::close(config_fd);
    dummy_config_ = config;
    const std::string text =
        "Section \"Device\"\n Identifier \"dummy\"\n Driver \"dummy\"\n VideoRam 256000\nEndSection\n"
        "Section \"Monitor\"\n Identifier \"monitor\"\n HorizSync 5.0 - 1000.0\n VertRefresh 5.0 - 200.0\n"
        " Modeline \"1920x1080\" 148.50 1920 2008 2052 2200 1080 1084 1089 1125\n"
        " Modeline \"1280x1024\" 108.00 1280 1328 1440 1688 1024 1025 1028 1066\n"
        " Modeline \"1280x720\" 74.25 1280 1390 1430 1650 720 725 730 750\n"
        " Modeline \"1024x768\" 65.00 1024 1048 1184 1344 768 771 777 806\nEndSection\n"
        "Section \"Screen\"\n Identifier \"screen\"\n Device \"dummy\"\n Monitor \"monitor\"\n DefaultDepth 24\n"
        " SubSection \"Display\"\n  Depth 24\n  Modes \"1920x1080\" \"1280x1024\" \"1280x720\" \"1024x768\"\n"
        "  Virtual 1920 1080\n EndSubSection\nEndSection\n";
    if (!AppendPrivateFile(dummy_config_, text)) return;
    args = {"Xorg", "-displayfd", "3", "-config", dummy_config_, "-logfile", dummy_config_ + ".log", "-nolisten",
            "tcp", "-noreset", "-auth", server_auth_};
    program = "/usr/lib/xorg/Xorg";
  }
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // A group of its own, ended by the test's fatal-signal handler should the test die half-way.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  const int rc = ::posix_spawnp(&pid_, program, &fa, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  ::close(fds[1]);
  if (rc != 0) {
    pid_ = -1;
    ::close(fds[0]);
    return;
  }
  EndGroupWithProcess(pid_);
  const std::string number = ReadDisplayNumber(fds[0]);
  ::close(fds[0]);
  if (number.empty()) return;
  {
    // Numbers are reused as servers come and go, and Xlib takes the first entry that matches: the file
    // is written anew with one entry per number, then put in place whole.
    std::lock_guard<std::mutex> lock(g_client_file_mu);
    g_cookies[number] = cookie_;
    std::string entries;
    for (const auto& [n, c] : g_cookies) entries += AuthorityEntry(n, c);
    const std::string file = ClientAuthorityFile(), next = file + ".next";
    ::unlink(next.c_str());
    if (file.empty() || !AppendPrivateFile(next, entries) || ::rename(next.c_str(), file.c_str()) != 0) return;
  }
  for (int waited = 0; waited < kStartLimitMs; waited += 10) {
    if (AcceptsConnections(number)) {
      if (AnswersSetup(number, cookie_, kSetupAnswerMs)) display_ = ":" + number;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

XvfbServer::~XvfbServer() { Stop(); }

}  // namespace zvtest
