#include "peers/p2p/udp_session.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/timerfd.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <thread>

#include "peers/p2p/live_threads.h"

namespace p2pstandin {
namespace {

constexpr uint8_t kMagic[4] = {'Z', 'V', 'P', '2'};
constexpr size_t kHeader = 4 + 1 + 2 * kCredentialBytes;

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void PutU64(uint8_t* p, uint64_t v) {
  for (int i = 7; i >= 0; --i, v >>= 8) p[i] = static_cast<uint8_t>(v);
}
uint64_t GetU64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
  return v;
}

std::string Hex(const Credential& c) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (uint8_t b : c) {
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

bool Unhex(std::string_view s, Credential& out) {
  if (s.size() != 2 * kCredentialBytes) return false;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  for (size_t i = 0; i < kCredentialBytes; ++i) {
    const int hi = nibble(s[2 * i]), lo = nibble(s[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    out[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return true;
}

thread_local std::minstd_rand t_rand{std::random_device{}()};
bool Chance(int percent) { return percent > 0 && static_cast<int>(t_rand() % 100) < percent; }

}  // namespace

std::optional<PairText> ParsePairText(std::string_view text) {
  if (text.size() > kMaxPairText) return std::nullopt;
  char addr[32] = {}, cred[40] = {};
  unsigned port = 0;
  int consumed = 0;
  const std::string copy(text);
  if (std::sscanf(copy.c_str(), "zvp2p 1 %31s %u %39s%n", addr, &port, cred, &consumed) != 3) return std::nullopt;
  if (static_cast<size_t>(consumed) != copy.size() || port == 0 || port > 65535) return std::nullopt;
  PairText p;
  p.address.sin_family = AF_INET;
  p.address.sin_port = htons(static_cast<uint16_t>(port));
  if (::inet_pton(AF_INET, addr, &p.address.sin_addr) != 1) return std::nullopt;
  if (!Unhex(cred, p.credential)) return std::nullopt;
  return p;
}

namespace {
// The file is named once; its content may change while sessions run. Never destroyed: session
// threads may still read it while the library's statics go at exit.
const std::string& FaultsPath() {
  static const std::string* const path = [] {
    const char* p = std::getenv("ZV_P2P_FAULTS");
    return new std::string(p ? p : "");
  }();
  return *path;
}
}  // namespace

Faults ReadFaults() {
  Faults f;
  if (FaultsPath().empty()) return f;
  std::ifstream in(FaultsPath());
  std::string word;
  while (in >> word) {
    const auto eq = word.find('=');
    if (eq == std::string::npos) continue;
    const int value = std::clamp(std::atoi(word.c_str() + eq + 1), 0, 100);
    const std::string key = word.substr(0, eq);
    if (key == "drop") f.drop = value;
    else if (key == "dup") f.duplicate = value;
    else if (key == "reorder") f.reorder = value;
  }
  return f;
}

UdpSession::UdpSession(P2PLoopCallback loop_cb, P2PStateCallback state_cb, void* user)
    : loop_cb_(loop_cb), state_cb_(state_cb), user_(user) {}

UdpSession::~UdpSession() {
  if (fd_ >= 0) ::close(fd_);
  if (timer_fd_ >= 0) ::close(timer_fd_);
}

bool UdpSession::Open(int64_t stream_handle) {
  stream_handle_ = stream_handle;
  fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  // Steady clock time is CLOCK_MONOTONIC time, so the timer takes the session's deadlines as they are.
  timer_fd_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
  if (fd_ < 0 || timer_fd_ < 0) return false;
  // Room for a whole window in the kernel; without the privilege for more, losses are recovered.
  const int room = 4 * 1024 * 1024;
  if (::setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &room, sizeof room) != 0)
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
  if (::setsockopt(fd_, SOL_SOCKET, SO_SNDBUFFORCE, &room, sizeof room) != 0)
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  static const char* const bind_to = std::getenv("ZV_P2P_BIND");
  if (bind_to && ::inet_pton(AF_INET, bind_to, &local.sin_addr) != 1) local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof local;
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &len) != 0)
    return false;
  if (::getrandom(credential_.data(), credential_.size(), 0) != static_cast<ssize_t>(credential_.size())) return false;
  char addr[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &local.sin_addr, addr, sizeof addr);
  pair_text_ = "zvp2p 1 " + std::string(addr) + " " + std::to_string(ntohs(local.sin_port)) + " " + Hex(credential_);
  auto self = shared_from_this();
  LiveThreads::Start([this, self] { IoLoop(self); });
  LiveThreads::Start([this, self] { EventLoop(self); });
  return true;
}

int64_t UdpSession::Connect(std::string_view remote, int limit_seconds) {
  auto peer = ParsePairText(remote);
  std::unique_lock<std::mutex> lock(mu_);
  if (closed_ || phase_ != Phase::kIdle || !peer) {
    if (!peer) std::fprintf(stderr, "p2p: connect: remote pairing text rejected (%zu bytes)\n", remote.size());
    return -1;
  }
  peer_ = *peer;
  phase_ = Phase::kChecking;
  last_heard_ms_ = NowMs();
  PostState(P2P_STATE_CHECKING);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(std::max(limit_seconds, 1));
  lock.unlock();
  {
    std::lock_guard<std::mutex> l(mu_);
    SendLocked(kCheck, nullptr, 0);
    AfterSendLocked();
  }
  lock.lock();
  state_cv_.wait_until(lock, deadline, [this] { return phase_ != Phase::kChecking || closed_; });
  if (phase_ == Phase::kChecking) {
    EndLocked(closed_ ? P2P_STATE_CLOSED : P2P_STATE_FAILED);
    state_cv_.wait(lock, [this] { return states_.empty() && !delivering_; });
    return -1;
  }
  const bool made = loop_started_;
  state_cv_.wait(lock, [this] { return phase_ == Phase::kEnded || closed_; });
  if (phase_ != Phase::kEnded) EndLocked(P2P_STATE_CLOSED);
  // The owner hears how the connection ended before the call returns.
  state_cv_.wait(lock, [this] { return states_.empty() && !delivering_; });
  return made ? 0 : -1;
}

int64_t UdpSession::Write(const uint8_t* data, size_t length) {
  std::unique_lock<std::mutex> lock(mu_);
  size_t done = 0;
  while (done < length) {
    room_cv_.wait(lock, [this] { return send_queue_.size() < kSendQueueCap || phase_ != Phase::kConnected || closed_; });
    if (phase_ != Phase::kConnected || closed_) return done ? static_cast<int64_t>(done) : -1;
    const size_t n = std::min(length - done, kSendQueueCap - send_queue_.size());
    send_queue_.insert(send_queue_.end(), data + done, data + done + n);
    done += n;
    PumpLocked();
    AfterSendLocked();
  }
  return static_cast<int64_t>(done);
}

intptr_t UdpSession::Read(uint8_t* data, size_t capacity) {
  if (capacity == 0) return 0;
  std::unique_lock<std::mutex> lock(mu_);
  data_cv_.wait(lock, [this] { return !recv_queue_.empty() || phase_ == Phase::kEnded || closed_; });
  if (closed_ || recv_queue_.empty()) return -1;
  const size_t n = std::min(capacity, recv_queue_.size());
  std::copy_n(recv_queue_.begin(), n, data);
  recv_queue_.erase(recv_queue_.begin(), recv_queue_.begin() + static_cast<long>(n));
  rcv_read_ += n;
  // Tell the sender about room it may now use once a quarter of the window has freed up.
  if (phase_ == Phase::kConnected && rcv_read_ + kWindow >= advertised_end_ + kWindow / 4) {
    SendAckLocked();
    AfterSendLocked();
  }
  return static_cast<intptr_t>(n);
}

void UdpSession::Close() {
  std::lock_guard<std::mutex> lock(mu_);
  if (closed_.exchange(true)) return;
  if (peer_ && phase_ != Phase::kIdle) {
    for (int i = 0; i < 3; ++i) SendLocked(kBye, nullptr, 0);
  }
  WakeAllLocked();
  ArmLocked(NowMs());  // a time already passed: the I/O thread wakes at once and sees the close
}

void UdpSession::WakeAllLocked() {
  state_cv_.notify_all();
  data_cv_.notify_all();
  room_cv_.notify_all();
}

void UdpSession::ArmLocked(int64_t deadline_ms) {
  if (deadline_ms == armed_ms_) return;
  itimerspec when{};
  if (deadline_ms != kNever) {
    const int64_t ms = std::max<int64_t>(deadline_ms, 1);  // all zero would disarm
    when.it_value.tv_sec = ms / 1000;
    when.it_value.tv_nsec = (ms % 1000) * 1000000;
  }
  ::timerfd_settime(timer_fd_, TFD_TIMER_ABSTIME, &when, nullptr);
  armed_ms_ = deadline_ms;
}

int64_t UdpSession::NextDeadlineLocked() const {
  int64_t next = kNever;
  if (!FaultsPath().empty()) next = faults_read_ms_ + 100;
  if (!held_.empty()) next = std::min(next, last_sent_ms_ + 5);
  if (phase_ == Phase::kChecking) next = std::min(next, last_check_ms_ + kCheckIntervalMs);
  if (phase_ == Phase::kConnected) {
    next = std::min({next, last_heard_ms_ + kSilenceMs, last_sent_ms_ + kKeepAliveMs});
    if (snd_una_ < snd_nxt_) next = std::min(next, rto_deadline_ms_);
  }
  return next;
}

void UdpSession::PostState(int state) {
  states_.push_back(state);
  state_cv_.notify_all();
}

void UdpSession::EndLocked(int state) {
  if (phase_ == Phase::kEnded) return;
  phase_ = Phase::kEnded;
  PostState(state);
  WakeAllLocked();
}

void UdpSession::RawSend(const uint8_t* data, size_t length) {
  if (!peer_) return;
  ::sendto(fd_, data, length, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&peer_->address), sizeof peer_->address);
}

void UdpSession::SendLocked(Type type, const uint8_t* body, size_t length) {
  if (!peer_) return;
  std::vector<uint8_t> d(kHeader + length);
  std::memcpy(d.data(), kMagic, 4);
  d[4] = type;
  std::memcpy(d.data() + 5, credential_.data(), kCredentialBytes);
  std::memcpy(d.data() + 5 + kCredentialBytes, peer_->credential.data(), kCredentialBytes);
  if (length) std::memcpy(d.data() + kHeader, body, length);
  last_sent_ms_ = NowMs();
  if (Chance(faults_.drop)) return;
  if (Chance(faults_.reorder) && held_.empty()) {
    held_ = std::move(d);
    return;
  }
  RawSend(d.data(), d.size());
  if (Chance(faults_.duplicate)) RawSend(d.data(), d.size());
  if (!held_.empty()) {
    RawSend(held_.data(), held_.size());
    held_.clear();
  }
}

void UdpSession::AfterSendLocked() {
  // A send from another thread may have set a deadline (a retransmission, a held datagram) before the
  // armed one. Only the timer moves: the I/O thread sleeps on, and usually the peer's answer wakes it.
  const int64_t next = NextDeadlineLocked();
  if (next < armed_ms_) ArmLocked(next);
}

void UdpSession::SendDataLocked(uint64_t offset) {
  const size_t start = static_cast<size_t>(offset - snd_una_);
  const size_t n = std::min(kMaxPayload, send_queue_.size() - start);
  std::vector<uint8_t> body(8 + n);
  PutU64(body.data(), offset);
  std::copy_n(send_queue_.begin() + static_cast<long>(start), n, body.begin() + 8);
  SendLocked(kData, body.data(), body.size());
}

void UdpSession::SendAckLocked() {
  uint8_t body[16];
  advertised_end_ = rcv_read_ + kWindow;
  PutU64(body, rcv_nxt_);
  PutU64(body + 8, advertised_end_);
  SendLocked(kAck, body, sizeof body);
}

void UdpSession::PumpLocked() {
  if (phase_ != Phase::kConnected) return;
  const uint64_t end = snd_una_ + send_queue_.size();
  const uint64_t limit = std::min(snd_una_ + kWindow, peer_window_end_);
  if (snd_nxt_ < end && snd_nxt_ < limit && snd_una_ == snd_nxt_) rto_deadline_ms_ = NowMs() + rto_ms_;
  while (snd_nxt_ < end && snd_nxt_ < limit) {
    SendDataLocked(snd_nxt_);
    snd_nxt_ += std::min<uint64_t>(kMaxPayload, end - snd_nxt_);
  }
}

void UdpSession::OnDatagram(const uint8_t* d, size_t length, const sockaddr_in& from) {
  // Only the paired peer, holding both credentials, is heard.
  if (!peer_ || length < kHeader || std::memcmp(d, kMagic, 4) != 0) return;
  if (from.sin_addr.s_addr != peer_->address.sin_addr.s_addr || from.sin_port != peer_->address.sin_port) return;
  if (std::memcmp(d + 5, peer_->credential.data(), kCredentialBytes) != 0) return;
  if (std::memcmp(d + 5 + kCredentialBytes, credential_.data(), kCredentialBytes) != 0) return;
  const uint8_t type = d[4];
  const uint8_t* body = d + kHeader;
  const size_t n = length - kHeader;
  if (phase_ == Phase::kEnded || phase_ == Phase::kIdle) return;
  last_heard_ms_ = NowMs();
  if (phase_ == Phase::kChecking && type != kBye) {
    phase_ = Phase::kConnected;
    PostState(P2P_STATE_CONNECTED);
    if (!loop_started_) {
      loop_started_ = true;
      auto self = shared_from_this();
      LiveThreads::Start([this, self] { LoopCallbackThread(self); });
    }
  }
  switch (type) {
    case kCheck:
      SendLocked(kCheckAck, nullptr, 0);
      break;
    case kCheckAck:
    case kKeepAlive:
      break;
    case kBye:
      EndLocked(P2P_STATE_DISCONNECTED);
      break;
    case kData: {
      if (n < 8 || n - 8 > kMaxPayload) return;
      const uint64_t offset = GetU64(body);
      const uint64_t len = n - 8;
      if (offset + len <= rcv_read_ + kWindow && offset + len > rcv_nxt_) {
        if (offset <= rcv_nxt_) {
          const size_t skip = static_cast<size_t>(rcv_nxt_ - offset);
          recv_queue_.insert(recv_queue_.end(), body + 8 + skip, body + n);
          rcv_nxt_ = offset + len;
          // Early segments that now follow on.
          for (auto it = early_.begin(); it != early_.end() && it->first <= rcv_nxt_;) {
            const uint64_t end = it->first + it->second.size();
            if (end > rcv_nxt_) {
              recv_queue_.insert(recv_queue_.end(), it->second.begin() + static_cast<long>(rcv_nxt_ - it->first),
                                 it->second.end());
              rcv_nxt_ = end;
            }
            it = early_.erase(it);
          }
          data_cv_.notify_all();
        } else {
          early_.emplace(offset, std::vector<uint8_t>(body + 8, body + n));
        }
      }
      SendAckLocked();
      break;
    }
    case kAck: {
      if (n != 16) return;
      const uint64_t ack = GetU64(body), window_end = GetU64(body + 8);
      if (ack > snd_nxt_) return;
      peer_window_end_ = std::max(peer_window_end_, window_end);
      if (ack > snd_una_) {
        send_queue_.erase(send_queue_.begin(), send_queue_.begin() + static_cast<long>(ack - snd_una_));
        snd_una_ = ack;
        dup_acks_ = 0;
        rto_ms_ = 30;
        rto_deadline_ms_ = NowMs() + rto_ms_;
        room_cv_.notify_all();
      } else if (snd_una_ < snd_nxt_ && ++dup_acks_ == 3) {
        SendDataLocked(snd_una_);  // a hole at the peer: fast retransmit
      }
      PumpLocked();
      break;
    }
    default:
      break;
  }
}

void UdpSession::OnTimers() {
  const int64_t now = NowMs();
  if (now - faults_read_ms_ >= 100) {
    faults_ = ReadFaults();
    faults_read_ms_ = now;
  }
  if (!held_.empty() && now - last_sent_ms_ >= 5) {
    RawSend(held_.data(), held_.size());
    held_.clear();
  }
  if (phase_ == Phase::kChecking && now - last_check_ms_ >= kCheckIntervalMs) {
    last_check_ms_ = now;
    SendLocked(kCheck, nullptr, 0);
  }
  if (phase_ != Phase::kConnected) return;
  if (now - last_heard_ms_ >= kSilenceMs) {
    std::fprintf(stderr, "p2p: peer silent for %d ms\n", kSilenceMs);
    EndLocked(P2P_STATE_DISCONNECTED);
    return;
  }
  if (snd_una_ < snd_nxt_ && now >= rto_deadline_ms_) {
    SendDataLocked(snd_una_);
    rto_ms_ = std::min<int64_t>(rto_ms_ * 2, 1000);
    rto_deadline_ms_ = now + rto_ms_;
  }
  // The keep-alive is an acknowledgement: it also repeats a window update that was lost.
  if (now - last_sent_ms_ >= kKeepAliveMs) SendAckLocked();
  PumpLocked();
}

void UdpSession::IoLoop(std::shared_ptr<UdpSession>) {
  std::vector<uint8_t> buffer(65536);
  {
    std::lock_guard<std::mutex> lock(mu_);
    ArmLocked(NowMs());
  }
  while (!closed_) {
    // Sleeps until a datagram or the timer, which holds the next deadline: a quiet session costs
    // no wakes.
    pollfd p[2] = {{fd_, POLLIN, 0}, {timer_fd_, POLLIN, 0}};
    ::poll(p, 2, -1);
    uint64_t expirations;
    if (p[1].revents & POLLIN) [[maybe_unused]] const ssize_t r = ::read(timer_fd_, &expirations, sizeof expirations);
    std::lock_guard<std::mutex> lock(mu_);
    for (int i = 0; i < 256; ++i) {
      sockaddr_in from{};
      socklen_t len = sizeof from;
      const ssize_t n = ::recvfrom(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len);
      if (n < 0) break;
      if (len == sizeof from && from.sin_family == AF_INET) OnDatagram(buffer.data(), static_cast<size_t>(n), from);
    }
    OnTimers();
    if (!closed_) ArmLocked(NextDeadlineLocked());
  }
  std::lock_guard<std::mutex> lock(mu_);
  if (phase_ == Phase::kChecking || phase_ == Phase::kConnected) EndLocked(P2P_STATE_CLOSED);
  WakeAllLocked();
}

void UdpSession::EventLoop(std::shared_ptr<UdpSession>) {
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    state_cv_.wait(lock, [this] { return !states_.empty() || (closed_ && phase_ != Phase::kChecking && phase_ != Phase::kConnected); });
    if (states_.empty()) return;
    const int state = states_.front();
    states_.pop_front();
    delivering_ = true;
    lock.unlock();
    if (state_cb_) state_cb_(0, state, user_);
    lock.lock();
    delivering_ = false;
    state_cv_.notify_all();
  }
}

void UdpSession::LoopCallbackThread(std::shared_ptr<UdpSession>) {
  if (loop_cb_) loop_cb_(0, stream_handle_, user_);
}

}  // namespace p2pstandin
