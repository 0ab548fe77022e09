#include "platform/ipc/fake_ipc.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <deque>

#include "platform/ipc/runtime_dir.h"
#include "platform/ipc/socket_pipe_connection.h"

namespace platform::ipc {

struct FakeIpc::EventState {
  EventState(ResetKind kind, bool set, base::Clock* clock) : event(kind, set, clock), clock(clock) {}
  base::Event event;
  base::Clock* clock;
};

struct FakeIpc::MutexState {
  explicit MutexState(base::Clock* clock) : mutex(clock) {}
  base::TimedRecursiveMutex mutex;
};

struct FakeIpc::PipeState {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<int> pending;  // server ends of connected socketpairs
  bool closed = false;
  bool byte_mode = false;
  ~PipeState() {
    for (int fd : pending) ::close(fd);
  }
};

struct FakeIpc::SlotState {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::string> messages;
  bool closed = false;
};

namespace {

std::string Key(std::string_view name) { return std::string(StripNamespace(name)); }

template <class State, class Make>
std::shared_ptr<State> FindOrMake(std::map<std::string, std::weak_ptr<State>, std::less<>>& map, std::string key,
                                  bool* existed, Make make) {
  if (auto it = map.find(key); it != map.end())
    if (auto live = it->second.lock()) {
      if (existed) *existed = true;
      return live;
    }
  if (existed) *existed = false;
  auto made = make();
  map[key] = made;
  return made;
}

class FakeEvent final : public NamedEvent {
 public:
  static constexpr int64_t kStopSliceMs = 10;

  explicit FakeEvent(std::shared_ptr<FakeIpc::EventState> s) : s_(std::move(s)) {}
  bool Set() override {
    s_->event.Set();
    return true;
  }
  bool Reset() override {
    s_->event.Reset();
    return true;
  }
  WaitResult Wait(int64_t timeout_ms, WaitStop* stop) override {
    if (!stop) return s_->event.Wait(timeout_ms) ? WaitResult::kSignaled : WaitResult::kTimeout;
    // In-process only: short slices that look at the stop serve the tests. The time-out is a deadline
    // on the event's clock, so a test that moves that clock far ends the wait at once.
    base::Clock& clock = s_->clock ? *s_->clock : base::GetClock();
    const int64_t deadline = timeout_ms < 0 ? INT64_MAX : clock.NowMs() + timeout_ms;
    for (;;) {
      if (stop->requested()) return WaitResult::kTimeout;
      const int64_t left = deadline == INT64_MAX ? kStopSliceMs : deadline - clock.NowMs();
      if (left <= 0) return WaitResult::kTimeout;
      if (s_->event.Wait(std::min(kStopSliceMs, left))) return WaitResult::kSignaled;
    }
  }

 private:
  std::shared_ptr<FakeIpc::EventState> s_;
};

class FakeMutex final : public NamedMutex {
 public:
  explicit FakeMutex(std::shared_ptr<FakeIpc::MutexState> s) : s_(std::move(s)) {}
  WaitResult Lock(int64_t timeout_ms) override {
    return s_->mutex.TryLockFor(timeout_ms) ? WaitResult::kSignaled : WaitResult::kTimeout;
  }
  bool Unlock() override {
    s_->mutex.unlock();
    return true;
  }

 private:
  std::shared_ptr<FakeIpc::MutexState> s_;
};

class FakePipeServer final : public PipeServer {
 public:
  FakePipeServer(std::shared_ptr<FakeIpc::PipeState> s, base::Clock& clock) : s_(std::move(s)), clock_(clock) {}
  ~FakePipeServer() override { Close(); }
  std::unique_ptr<PipeConnection> Accept(int64_t timeout_ms) override {
    std::unique_lock<std::mutex> lock(s_->mu);
    if (!clock_.WaitFor(s_->cv, lock, timeout_ms, [&] { return s_->closed || !s_->pending.empty(); })) {
      errno = ETIMEDOUT;
      return nullptr;
    }
    if (s_->closed) return nullptr;
    int fd = s_->pending.front();
    s_->pending.pop_front();
    return std::make_unique<SocketPipeConnection>(fd, s_->byte_mode);
  }
  void Close() override {
    {
      std::lock_guard<std::mutex> g(s_->mu);
      s_->closed = true;
    }
    s_->cv.notify_all();
  }

 private:
  std::shared_ptr<FakeIpc::PipeState> s_;
  base::Clock& clock_;
};

class FakeMailslot final : public MailslotReader {
 public:
  FakeMailslot(std::shared_ptr<FakeIpc::SlotState> s, base::Clock& clock) : s_(std::move(s)), clock_(clock) {}
  ~FakeMailslot() override { Close(); }
  int Read(std::string& message, int64_t timeout_ms) override {
    std::unique_lock<std::mutex> lock(s_->mu);
    if (!clock_.WaitFor(s_->cv, lock, timeout_ms, [&] { return s_->closed || !s_->messages.empty(); })) {
      errno = ETIMEDOUT;
      return -1;
    }
    if (s_->closed) return 0;
    message = std::move(s_->messages.front());
    s_->messages.pop_front();
    return 1;
  }
  void Close() override {
    {
      std::lock_guard<std::mutex> g(s_->mu);
      s_->closed = true;
    }
    s_->cv.notify_all();
  }

 private:
  std::shared_ptr<FakeIpc::SlotState> s_;
  base::Clock& clock_;
};

}  // namespace

std::unique_ptr<NamedEvent> FakeIpc::CreateEvent(std::string_view name, ResetKind kind, bool initially_set,
                                                 bool* already_existed) {
  std::lock_guard<std::mutex> g(mu_);
  auto s = FindOrMake(events_, Key(name), already_existed,
                      [&] { return std::make_shared<EventState>(kind, initially_set, clock_); });
  return std::make_unique<FakeEvent>(std::move(s));
}

std::unique_ptr<NamedEvent> FakeIpc::OpenEvent(std::string_view name) {
  std::lock_guard<std::mutex> g(mu_);
  auto it = events_.find(Key(name));
  auto s = it == events_.end() ? nullptr : it->second.lock();
  if (!s) {
    errno = ENOENT;
    return nullptr;
  }
  return std::make_unique<FakeEvent>(std::move(s));
}

std::unique_ptr<NamedMutex> FakeIpc::CreateMutex(std::string_view name, bool* already_existed) {
  std::lock_guard<std::mutex> g(mu_);
  auto s = FindOrMake(mutexes_, Key(name), already_existed, [&] { return std::make_shared<MutexState>(clock_); });
  return std::make_unique<FakeMutex>(std::move(s));
}

std::unique_ptr<PipeServer> FakeIpc::CreatePipeServer(std::string_view name) { return ServePipe(name, false); }
std::unique_ptr<PipeConnection> FakeIpc::ConnectPipe(std::string_view name) { return OpenPipe(name, false); }
std::unique_ptr<PipeServer> FakeIpc::CreateBytePipeServer(std::string_view name) { return ServePipe(name, true); }
std::unique_ptr<PipeConnection> FakeIpc::ConnectBytePipe(std::string_view name) { return OpenPipe(name, true); }

std::unique_ptr<PipeServer> FakeIpc::ServePipe(std::string_view name, bool byte_mode) {
  std::lock_guard<std::mutex> g(mu_);
  bool existed = false;
  auto s = FindOrMake(pipes_, Key(name), &existed, [byte_mode] {
    auto p = std::make_shared<PipeState>();
    p->byte_mode = byte_mode;
    return p;
  });
  if (existed) {
    errno = EADDRINUSE;
    return nullptr;
  }
  return std::make_unique<FakePipeServer>(std::move(s), clock());
}

std::unique_ptr<PipeConnection> FakeIpc::OpenPipe(std::string_view name, bool byte_mode) {
  std::shared_ptr<PipeState> s;
  {
    std::lock_guard<std::mutex> g(mu_);
    auto it = pipes_.find(Key(name));
    if (it != pipes_.end()) s = it->second.lock();
  }
  if (!s || s->byte_mode != byte_mode) {
    errno = s ? EPROTOTYPE : ENOENT;
    return nullptr;
  }
  int fds[2];
  if (::socketpair(AF_UNIX, (byte_mode ? SOCK_STREAM : SOCK_SEQPACKET) | SOCK_CLOEXEC, 0, fds) != 0) return nullptr;
  {
    std::lock_guard<std::mutex> g(s->mu);
    if (s->closed) {
      ::close(fds[0]);
      ::close(fds[1]);
      errno = ECONNREFUSED;
      return nullptr;
    }
    s->pending.push_back(fds[1]);
  }
  s->cv.notify_all();
  return std::make_unique<SocketPipeConnection>(fds[0], byte_mode);
}

std::unique_ptr<MailslotReader> FakeIpc::CreateMailslot(std::string_view name) {
  std::lock_guard<std::mutex> g(mu_);
  bool existed = false;
  auto s = FindOrMake(slots_, Key(name), &existed, [] { return std::make_shared<SlotState>(); });
  if (existed) {
    errno = EADDRINUSE;
    return nullptr;
  }
  return std::make_unique<FakeMailslot>(std::move(s), clock());
}

bool FakeIpc::WriteMailslot(std::string_view name, std::string_view message) {
  std::shared_ptr<SlotState> s;
  {
    std::lock_guard<std::mutex> g(mu_);
    auto it = slots_.find(Key(name));
    if (it != slots_.end()) s = it->second.lock();
  }
  if (!s || message.size() > MailslotReader::kMaxMessage) {
    errno = s ? EMSGSIZE : ENOENT;
    return false;
  }
  {
    std::lock_guard<std::mutex> g(s->mu);
    if (s->closed) {
      errno = ECONNREFUSED;
      return false;
    }
    s->messages.emplace_back(message);
  }
  s->cv.notify_all();
  return true;
}

bool FakeIpc::EventExists(std::string_view name) {
  std::lock_guard<std::mutex> g(mu_);
  auto it = events_.find(Key(name));
  return it != events_.end() && !it->second.expired();
}

bool FakeIpc::EventIsSet(std::string_view name) {
  std::lock_guard<std::mutex> g(mu_);
  auto it = events_.find(Key(name));
  auto s = it == events_.end() ? nullptr : it->second.lock();
  return s && s->event.IsSet();
}

}  // namespace platform::ipc
