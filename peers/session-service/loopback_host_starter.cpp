#include "peers/session-service/loopback_host_starter.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <condition_variable>
#include <mutex>

#include "base/byte_order.h"
#include "base/clock.h"
#include "base/ini.h"
#include "base/logger.h"
#include "base/path_file.h"
#include "base/paths.h"
#include "base/text.h"
#include "common/protocol/host_message_reader.h"
#include "common/protocol/message_types.h"
#include "common/protocol/protocol_limits.h"
#include "common/protocol/records.h"
#include "common/protocol/service_messages.h"
#include "common/protocol/socket_stream.h"
#include "peers/session-service/lan_handshake.h"
#include "peers/session-service/loopback_peer.h"
#include "platform/process/process.h"

namespace session_service {

namespace {

// Whether one of process `pid`'s open files is the socket with that inode.
bool ProcessHoldsSocket(int pid, uint64_t inode) {
  if (pid <= 0 || inode == 0) return false;
  const std::string want = "socket:[" + std::to_string(inode) + "]";
  const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  DIR* d = opendir(dir.c_str());
  if (!d) return false;
  bool held = false;
  while (dirent* e = readdir(d)) {
    char target[64];
    const ssize_t n = readlinkat(dirfd(d), e->d_name, target, sizeof target - 1);
    if (n > 0 && std::string_view(target, static_cast<size_t>(n)) == want) {
      held = true;
      break;
    }
  }
  closedir(d);
  return held;
}

// Whether process `pid` still runs (a process that has ended but is not yet reaped does not).
bool ProcessRuns(int pid) {
  FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (!f) return false;
  char line[512];
  const bool read = std::fgets(line, sizeof line, f) != nullptr;
  std::fclose(f);
  if (!read) return false;
  // The state follows the command name, which is in parentheses and may hold anything.
  const char* close = std::strrchr(line, ')');
  return close && close[1] == ' ' && close[2] != 'Z' && close[2] != 'X';
}

class Listener {
 public:
  // On `port`, or on one the system picks when it is 0.
  explicit Listener(uint16_t port = 0) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    socklen_t len = sizeof addr;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd_, 1) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      Reset();
      return;
    }
    port_ = ntohs(addr.sin_port);
  }
  ~Listener() { Reset(); }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  uint16_t port() const { return port_; }
  // Releases a waiting Accept, which then gives -1.
  void Shutdown() {
    if (fd_ >= 0) shutdown(fd_, SHUT_RDWR);
  }
  // One connection within the time, or -1.
  // -2 when the time passed with no connection (and the listener is still open).
  int Accept(int64_t timeout_ms) {
    pollfd p{fd_, POLLIN, 0};
    if (fd_ < 0) return -1;
    const int ready = poll(&p, 1, static_cast<int>(timeout_ms));
    if (ready == 0) return -2;
    if (ready < 0) return -1;
    const int fd = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    // What the service relays to the host (acknowledgements, input) goes on at once.
    const int one = 1;
    if (fd >= 0) setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
  }
  // The first connection within the time that process `pid` made, or -1. Any local program can reach
  // a loopback port, and the port shows in the host's command line: whatever else connects is closed.
  // With `while_runs`, it also gives up once that process has ended.
  int AcceptFrom(int pid, int64_t timeout_ms, const char* name, bool while_runs = false) {
    const int64_t deadline = base::GetClock().NowMs() + timeout_ms;
    for (;;) {
      const int64_t left = deadline - base::GetClock().NowMs();
      if (left < 0) return -1;
      if (while_runs && !ProcessRuns(pid)) return -1;
      // Looked at again each slice: the process may end while nothing connects.
      const int fd = Accept(while_runs ? std::min<int64_t>(left, 100) : left);
      if (fd == -2) continue;
      if (fd < 0) return -1;
      sockaddr_in peer{}, self{};
      socklen_t len = sizeof peer, self_len = sizeof self;
      const bool named = getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) == 0 &&
                         getsockname(fd, reinterpret_cast<sockaddr*>(&self), &self_len) == 0;
      const uint16_t peer_port = named ? ntohs(peer.sin_port) : 0;
      const auto client = named ? FindLoopbackClient(peer, self) : std::nullopt;
      if (client && ProcessHoldsSocket(pid, client->inode)) return fd;
      WriteLog(0, "SERVICE : %s port %u: connection from port %u is not the host's (pid %d); closed", name, port_,
               peer_port, pid);
      close(fd);
    }
  }

 private:
  void Reset() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    port_ = 0;
  }
  int fd_ = -1;
  uint16_t port_ = 0;
};

// HostDesc.ini in the host's data folder, named by the path file beside the host program: the Rodiru
// edition's LMAPath.ini, the others' Path.ini.
std::string HostDescIniOf(const std::string& program) {
  const std::string dir = base::ExeDirectoryOf(program);
  for (const char* path_file : {"LMAPath.ini", "Path.ini"}) {
    const std::string folder = base::CheckDataFolder(dir, path_file).folder;
    if (!folder.empty()) return folder + "HostDesc.ini";
  }
  // Neither is usable: the host itself then uses the product folder, and so does this.
  return base::ReadDataFolder(dir, "LMAPath.ini") + "HostDesc.ini";
}

// As many UTF-16 units of the drag's paths as the host itself reads.
constexpr size_t kDragPathUnits = 7800;

class LoopbackHostLink final : public HostLink {
 public:
  // The host's microphone receiver connects the redirect port from its own thread once the host's
  // session runs, well after the main and sound sockets: that connection is taken beside the session.
  LoopbackHostLink(LoopbackHostStarter& starter, int main_fd, int sound_fd, std::unique_ptr<Listener> redirect,
                   int64_t redirect_timeout_ms, int pid, std::string host_desc_ini)
      : starter_(starter), host_desc_ini_(std::move(host_desc_ini)), main_(main_fd),
        sound_(sound_fd >= 0 ? std::make_unique<protocol::SocketStream>(sound_fd) : nullptr),
        redirect_listener_(std::move(redirect)), reader_(main_), pid_(pid) {
    redirect_accept_ = std::thread([this, redirect_timeout_ms] {
      const int fd = redirect_listener_->AcceptFrom(pid_, redirect_timeout_ms, "redirect", true);
      if (fd < 0) WriteLog(1, "SERVICE : host did not connect its redirect socket: no microphone");
      std::lock_guard<std::mutex> g(redirect_mu_);
      if (fd >= 0 && !closed_) redirect_ = std::make_unique<protocol::SocketStream>(fd);
      else if (fd >= 0) close(fd);
      redirect_known_ = true;
      redirect_cv_.notify_all();
    });
  }
  ~LoopbackHostLink() override { Close(); }

  protocol::ReadStatus ReadHostOutput(HostOutput& out) override { return reader_.Read(out); }
  bool WriteToHost(protocol::ByteView message) override { return protocol::WriteExact(main_, message) >= 0; }
  long ReadHostSound(std::span<uint8_t> buffer) override { return sound_ ? sound_->Receive(buffer) : 0; }
  bool WriteHostRedirect(protocol::ByteView bytes) override {
    protocol::SocketStream* redirect = WaitForRedirect();
    return redirect && protocol::WriteExact(*redirect, bytes) >= 0;
  }
  // The host connects the port once its session runs, which may wait for the viewer: asked before, this
  // cannot wait for it.
  bool HasMicrophone() const override {
    std::lock_guard<std::mutex> g(redirect_mu_);
    return !redirect_known_ || redirect_ != nullptr;
  }
  std::string DragPaths() override {
    if (host_desc_ini_.empty()) return {};
    return base::WideToUtf8(base::ReadIniStringWide(host_desc_ini_, "DragAndDrop", "DragPath", u"", kDragPathUnits));
  }
  void Close() override {
    if (closed_.exchange(true)) return;
    main_.Shutdown();
    if (sound_) sound_->Shutdown();
    redirect_listener_->Shutdown();
    if (redirect_accept_.joinable()) redirect_accept_.join();
    if (redirect_) redirect_->Shutdown();
    // The host ends its session when its main socket closes and then shuts down in its own time.
    starter_.Reap(pid_);
  }

 private:
  // The redirect stream once the host connected it, null when it did not in its time.
  protocol::SocketStream* WaitForRedirect() const {
    std::unique_lock<std::mutex> g(redirect_mu_);
    redirect_cv_.wait(g, [this] { return redirect_known_; });
    return redirect_.get();
  }

  LoopbackHostStarter& starter_;
  const std::string host_desc_ini_;
  protocol::SocketStream main_;
  std::unique_ptr<protocol::SocketStream> sound_;
  std::unique_ptr<Listener> redirect_listener_;
  mutable std::mutex redirect_mu_;
  mutable std::condition_variable redirect_cv_;
  bool redirect_known_ = false;                       // under redirect_mu_
  std::unique_ptr<protocol::SocketStream> redirect_;  // the host's microphone packets; set once, under redirect_mu_
  std::thread redirect_accept_;
  HostOutputReader reader_;
  int pid_;
  std::atomic<bool> closed_{false};
};

}  // namespace

// Keeps every byte the readers take, so a message can be passed on exactly as it came.
class HostOutputReader::Recorder final : public protocol::ByteStream {
 public:
  explicit Recorder(protocol::ByteStream& inner) : inner_(inner) {}
  long Send(protocol::ByteView data) override { return inner_.Send(data); }
  long Receive(std::span<uint8_t> buffer) override {
    const long n = inner_.Receive(buffer);
    if (n > 0) taken.insert(taken.end(), buffer.begin(), buffer.begin() + n);
    return n;
  }
  protocol::Bytes taken;

 private:
  protocol::ByteStream& inner_;
};

HostOutputReader::HostOutputReader(protocol::ByteStream& stream) : recorder_(std::make_unique<Recorder>(stream)) {}
HostOutputReader::~HostOutputReader() = default;

namespace {
constexpr uint8_t kHostRecording = 240;
constexpr uint8_t kHostDragNotice = protocol::ToByte(protocol::HostMsg::kDragPaths);
// The viewer's numbers: no host message has them.
constexpr uint8_t kViewerClipboardProtocol = protocol::ToByte(protocol::ViewerMsg::kClipboardProtocol);
constexpr uint8_t kViewerClipboardItem = protocol::ToByte(protocol::ViewerMsg::kCopyPaste);
}  // namespace

protocol::ReadStatus HostOutputReader::Read(HostOutput& out) {
  out = HostOutput{};
  recorder_->taken.clear();
  protocol::StreamPieceSource source(*recorder_);
  protocol::Bytes piece;
  if (auto s = source.ReadFixed(1, piece); s != protocol::ReadStatus::kOk) return s;
  out.type = piece[0];
  auto finish = [&](HostOutput::Kind kind) {
    out.kind = kind;
    out.wire = std::move(recorder_->taken);
    return protocol::ReadStatus::kOk;
  };
  if (out.type == kHostDragNotice) return finish(HostOutput::Kind::kDragNotice);  // no body on this socket
  if (out.type == kViewerClipboardProtocol) return finish(HostOutput::Kind::kViewerClipboard);
  if (out.type == kViewerClipboardItem) {
    if (auto s = source.ReadFixed(protocol::ClipboardHeader::kSize, piece); s != protocol::ReadStatus::kOk) return s;
    const auto header = protocol::ClipboardHeader::Parse(piece);
    if (!header) return protocol::ReadStatus::kUnknownType;
    if (header->compressed_length > protocol::kMaxClipboardData) return protocol::ReadStatus::kOverCap;
    if (auto s = source.ReadFixed(header->compressed_length, piece); s != protocol::ReadStatus::kOk) return s;
    out.clipboard_header = header;
    return finish(HostOutput::Kind::kViewerClipboard);
  }
  if (out.type == kHostRecording) {  // for the service, not the viewer: LE32 0 + size, or LE32 progress
    if (auto s = source.ReadFixed(4, piece); s != protocol::ReadStatus::kOk) return s;
    if (base::ReadLE32(piece.data()) == 0)
      if (auto s = source.ReadFixed(8, piece); s != protocol::ReadStatus::kOk) return s;
    return finish(HostOutput::Kind::kRecording);
  }
  if (out.type == 137 || out.type == 143 || out.type == 148) {  // the host's pairing text, passed to the viewer
    if (auto s = source.ReadFixed(4, piece); s != protocol::ReadStatus::kOk) return s;
    const uint32_t n = base::ReadBE32(piece.data());
    if (n > protocol::kMaxPairInfo) return protocol::ReadStatus::kOverCap;
    if (auto s = source.ReadFixed(n, piece); s != protocol::ReadStatus::kOk) return s;
    return finish(HostOutput::Kind::kForViewer);
  }
  const auto notice = protocol::ServiceNoticeBodyFor(out.type);
  switch (notice.kind) {
    case protocol::ServiceBodyKind::kNone:
      return finish(HostOutput::Kind::kNotice);
    case protocol::ServiceBodyKind::kFixed:
      if (auto s = source.ReadFixed(notice.fixed, piece); s != protocol::ReadStatus::kOk) return s;
      return finish(HostOutput::Kind::kNotice);
    case protocol::ServiceBodyKind::kLengthBE: {  // the computer name and the current monitor's text
      if (auto s = source.ReadFixed(4, piece); s != protocol::ReadStatus::kOk) return s;
      const uint32_t n = base::ReadBE32(piece.data());
      if (n > notice.cap) return protocol::ReadStatus::kOverCap;
      if (auto s = source.ReadFixed(n, piece); s != protocol::ReadStatus::kOk) return s;
      out.text.assign(piece.begin(), piece.end());
      return finish(out.type == static_cast<uint8_t>(protocol::ServiceNotice::kComputerName) ? HostOutput::Kind::kComputerName
                    : out.type == static_cast<uint8_t>(protocol::ServiceNotice::kCurrentMonitorText)
                        ? HostOutput::Kind::kDisplayText
                        : HostOutput::Kind::kNotice);
    }
    case protocol::ServiceBodyKind::kLengthLE: {  // viewer texts the host passed on from the channel
      if (auto s = source.ReadFixed(4, piece); s != protocol::ReadStatus::kOk) return s;
      const uint32_t n = base::ReadLE32(piece.data());
      if (n > notice.cap) return protocol::ReadStatus::kOverCap;
      if (auto s = source.ReadFixed(n, piece); s != protocol::ReadStatus::kOk) return s;
      return finish(HostOutput::Kind::kNotice);
    }
    default: {  // a message for the viewer, in the viewer's catalogue
      protocol::HostMessageReader reader(protocol::kProductHost);
      protocol::HostMessage message;
      if (auto s = reader.ReadBody(out.type, source, message); s != protocol::ReadStatus::kOk) return s;
      return finish(HostOutput::Kind::kForViewer);
    }
  }
}

namespace {

constexpr int kOlderPortAttempts = 50;

// Three listeners; for the older release a P the system picks with P + 10 and P + 20 free beside it.
bool OpenHostPorts(bool older, std::unique_ptr<Listener>& main, std::unique_ptr<Listener>& sound,
                   std::unique_ptr<Listener>& redirect) {
  for (int attempt = 0; attempt < (older ? kOlderPortAttempts : 1); ++attempt) {
    main = std::make_unique<Listener>();
    if (!main->port()) return false;
    if (older && main->port() > 65535 - 20) continue;
    sound = std::make_unique<Listener>(older ? static_cast<uint16_t>(main->port() + 10) : 0);
    redirect = std::make_unique<Listener>(older ? static_cast<uint16_t>(main->port() + 20) : 0);
    if (sound->port() && redirect->port()) return true;
  }
  return false;
}

}  // namespace

std::unique_ptr<HostLink> LoopbackHostStarter::Start(HostLaunchParams params) {
  std::unique_ptr<Listener> main_listener, sound_listener, redirect_listener;
  if (!OpenHostPorts(program_.older_release, main_listener, sound_listener, redirect_listener)) {
    WriteLog(1, "SERVICE : no loopback ports for the host");
    return nullptr;
  }
  Listener& main = *main_listener;
  Listener& sound = *sound_listener;
  params.main_port = main.port();
  params.sound_port = sound.port();
  params.redirect_port = redirect_listener->port();
  // No field holds a blank, so the host's arguments joined by single blanks are exactly the line.
  const auto fields =
      program_.older_release ? BuildOlderHostCommandLineFields(params) : BuildHostCommandLineFields(params);
  const auto started = platform::process::GetProcesses().Start(program_.path, fields, {.hidden = true});
  if (!started.started) {
    WriteLog(1, "SERVICE : host program %s did not start", program_.path.c_str());
    return nullptr;
  }
  WriteLog(0, "SERVICE : host started, pid %d, ports %u||%u||%u", started.pid, params.main_port, params.sound_port,
           params.redirect_port);
  const int main_fd = main.AcceptFrom(started.pid, program_.connect_timeout_ms, "main", true);
  if (main_fd < 0) {
    WriteLog(1, "SERVICE : host did not connect its main socket");
    // Ended at once, but through the reaper: a host that died on its way up still says how.
    Reap(started.pid, 0);
    return nullptr;
  }
  // The host connects its sound socket right after the main one.
  const int sound_fd = sound.AcceptFrom(started.pid, 2'000, "sound");
  return std::make_unique<LoopbackHostLink>(*this, main_fd, sound_fd, std::move(redirect_listener),
                                            program_.connect_timeout_ms, started.pid, HostDescIniOf(program_.path));
}

LoopbackHostStarter::LoopbackHostStarter(HostProgram program) : program_(std::move(program)) {
  reaper_ = std::thread([this] { ReaperLoop(); });
}

LoopbackHostStarter::~LoopbackHostStarter() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  reaper_.join();
}

void LoopbackHostStarter::Reap(int pid, int64_t grace_ms) {
  std::lock_guard<std::mutex> lock(mu_);
  ending_.emplace_back(pid, base::GetClock().NowMs() + (grace_ms < 0 ? program_.exit_grace_ms : grace_ms));
  cv_.notify_all();
}

int LoopbackHostStarter::hosts_running() {
  std::lock_guard<std::mutex> lock(mu_);
  return static_cast<int>(ending_.size());
}

void LoopbackHostStarter::ReaperLoop() {
  auto& processes = platform::process::GetProcesses();
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    for (auto it = ending_.begin(); it != ending_.end();) {
      const bool late = stopping_ || base::GetClock().NowMs() >= it->second;
      if (const auto status = processes.WaitForExit(it->first, 0); status.ended) {
        // How the host went is the first thing to know when a session breaks off.
        if (status.signal != 0)
          WriteLog(0, "SERVICE : host %d ended by signal %d", it->first, status.signal);
        else
          WriteLog(0, "SERVICE : host %d ended with code %d", it->first, status.code);
        it = ending_.erase(it);
      } else if (late) {
        WriteLog(1, "SERVICE : host %d did not end by itself; ending it", it->first);
        processes.EndProcess(it->first);
        it = ending_.erase(it);
      } else {
        ++it;
      }
    }
    if (stopping_ && ending_.empty()) return;
    base::GetClock().WaitFor(cv_, lock, 100, [&] { return stopping_; });
  }
}

}  // namespace session_service
