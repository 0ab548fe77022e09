// Events and mutexes of the Linux backend (see linux_ipc.h for the scheme).
#include <fcntl.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <functional>

#include "base/logger.h"
#include "platform/ipc/linux_ipc.h"
#include "platform/ipc/runtime_dir.h"

namespace platform::ipc {

namespace {

constexpr uint32_t kEventMagic = 0x5a564556;  // "ZVEV"
constexpr uint32_t kMutexMagic = 0x5a564d58;  // "ZVMX"

struct SharedEventState {
  std::atomic<uint32_t> magic;
  uint32_t kind;                    // 0 manual, 1 auto
  std::atomic<uint32_t> set;
  std::atomic<uint32_t> generation; // the futex word: bumped by every Set
  std::atomic<int32_t> waiters;
};

struct SharedMutexState {
  std::atomic<uint32_t> magic;
  pthread_mutex_t mutex;
};

static_assert(std::atomic<uint32_t>::is_always_lock_free);

int64_t MonotonicNowMs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1'000'000;
}

// Closes a descriptor and keeps the caller's errno.
void CloseKeepErrno(int fd) {
  int err = errno;
  ::close(fd);
  errno = err;
}

// One holder's view of a shared object file: descriptor (with its shared flock) and mapping.
class SharedFile {
 public:
  SharedFile(int fd, void* map, size_t size) : fd_(fd), map_(map), size_(size) {}
  ~SharedFile() {
    ::munmap(map_, size_);
    ::close(fd_);  // drops our flock: the last holder's close ends the object
  }
  SharedFile(const SharedFile&) = delete;
  SharedFile& operator=(const SharedFile&) = delete;
  void* map() const { return map_; }

 private:
  int fd_;
  void* map_;
  size_t size_;
};

// Opens (and with `create`, creates or restarts) the object file under the folder's guard lock, so the
// "is anybody holding it" test and the taking of our own hold are one step for every process.
std::unique_ptr<SharedFile> OpenSharedFile(ObjectKind kind, std::string_view name, size_t size, uint32_t magic,
                                           bool create, const std::function<void(void*)>& init,
                                           bool* already_existed) {
  std::string dir = EnsureRuntimeDirectory();
  if (dir.empty()) return nullptr;
  int guard = ::open((dir + "/.guard").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (guard < 0) return nullptr;
  while (::flock(guard, LOCK_EX) != 0 && errno == EINTR) {
  }
  std::unique_ptr<SharedFile> result;
  std::string path = ObjectPath(dir, kind, name);
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0), 0600);
  do {
    if (fd < 0) break;
    struct stat st{};
    if (::fstat(fd, &st) != 0) break;
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
      errno = EACCES;
      break;
    }
    const bool live = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    if (!live && !create) {
      errno = ENOENT;  // only the file of an object that everybody has let go
      break;
    }
    if (!live && (::ftruncate(fd, 0) != 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0)) break;
    if (live && static_cast<size_t>(st.st_size) != size) {
      errno = EINVAL;
      break;
    }
    void* map = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) break;
    if (!live) {
      init(map);
      static_cast<std::atomic<uint32_t>*>(map)->store(magic, std::memory_order_release);
    } else if (static_cast<std::atomic<uint32_t>*>(map)->load(std::memory_order_acquire) != magic) {
      ::munmap(map, size);
      errno = EINVAL;
      break;
    }
    ::flock(fd, LOCK_SH | LOCK_NB);  // our hold; others hold shared locks only, so this is granted
    if (already_existed) *already_existed = live;
    result = std::make_unique<SharedFile>(fd, map, size);
    fd = -1;
  } while (false);
  if (fd >= 0) CloseKeepErrno(fd);
  CloseKeepErrno(guard);
  return result;
}

long Futex(std::atomic<uint32_t>* word, int op, uint32_t value, const timespec* timeout) {
  return ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), op, value, timeout, nullptr, 0);
}

class LinuxNamedEvent final : public NamedEvent {
 public:
  explicit LinuxNamedEvent(std::unique_ptr<SharedFile> file)
      : file_(std::move(file)), state_(static_cast<SharedEventState*>(file_->map())) {}

  bool Set() override {
    state_->set.store(1);
    state_->generation.fetch_add(1);
    Futex(&state_->generation, FUTEX_WAKE, state_->kind == 0 ? INT_MAX : 1, nullptr);
    return true;
  }

  void WakeAll() {
    state_->generation.fetch_add(1);
    Futex(&state_->generation, FUTEX_WAKE, INT_MAX, nullptr);
  }

  bool Reset() override {
    state_->set.store(0);
    return true;
  }

  WaitResult Wait(int64_t timeout_ms, WaitStop* stop) override {
    state_->waiters.fetch_add(1);
    // A stop bumps the generation as a set does, without setting: every waiter wakes and looks again,
    // and only ours finds its stop requested. The stop is looked at after the generation is read.
    const WaitStop::Watch watch(stop, [this] { WakeAll(); });
    const int64_t deadline = timeout_ms < 0 ? INT64_MAX : MonotonicNowMs() + timeout_ms;
    WaitResult result = WaitResult::kTimeout;
    for (;;) {
      uint32_t seen = state_->generation.load();
      if (TryTake()) {
        result = WaitResult::kSignaled;
        break;
      }
      if (stop && stop->requested()) break;
      timespec ts{};
      const timespec* limit = nullptr;
      if (deadline != INT64_MAX) {
        int64_t left = deadline - MonotonicNowMs();
        if (left <= 0) break;
        ts.tv_sec = left / 1000;
        ts.tv_nsec = (left % 1000) * 1'000'000;
        limit = &ts;
      }
      // Returns at once when a Set bumped the generation after we read it, so no set is missed.
      if (Futex(&state_->generation, FUTEX_WAIT, seen, limit) != 0 && errno != EAGAIN && errno != EINTR &&
          errno != ETIMEDOUT) {
        result = WaitResult::kFailed;
        break;
      }
    }
    state_->waiters.fetch_sub(1);
    return result;
  }

  int waiters() const { return state_->waiters.load(); }

 private:
  bool TryTake() {
    if (state_->kind == 0) return state_->set.load() != 0;
    uint32_t one = 1;
    return state_->set.compare_exchange_strong(one, 0);
  }

  std::unique_ptr<SharedFile> file_;
  SharedEventState* state_;
};

class LinuxNamedMutex final : public NamedMutex {
 public:
  explicit LinuxNamedMutex(std::unique_ptr<SharedFile> file)
      : file_(std::move(file)), state_(static_cast<SharedMutexState*>(file_->map())) {}

  // The kernel keeps a held robust mutex on its owner thread's list by address: unmapping it while
  // held would leave that list pointing at nothing, and the thread's next lock would crash. The owner
  // closing it lets it go; a mapping another thread still holds it through is left in place.
  ~LinuxNamedMutex() override {
    if (holds_ == 0) return;
    if (owner_ == ::pthread_self()) {
      while (holds_ > 0 && Unlock()) {
      }
      if (holds_ == 0) return;
    }
    (void)file_.release();
  }

  WaitResult Lock(int64_t timeout_ms) override {
    int r;
    if (timeout_ms < 0) {
      r = ::pthread_mutex_lock(&state_->mutex);
    } else {
      timespec ts{};
      ::clock_gettime(CLOCK_MONOTONIC, &ts);
      ts.tv_sec += timeout_ms / 1000;
      ts.tv_nsec += (timeout_ms % 1000) * 1'000'000;
      if (ts.tv_nsec >= 1'000'000'000) {
        ++ts.tv_sec;
        ts.tv_nsec -= 1'000'000'000;
      }
      r = ::pthread_mutex_clocklock(&state_->mutex, CLOCK_MONOTONIC, &ts);
    }
    if (r == 0) {
      Held();
      return WaitResult::kSignaled;
    }
    if (r == EOWNERDEAD) {
      // The owner died inside; the mutex is ours now, as a Windows abandoned mutex is.
      ::pthread_mutex_consistent(&state_->mutex);
      Held();
      return WaitResult::kAbandoned;
    }
    errno = r;
    return r == ETIMEDOUT ? WaitResult::kTimeout : WaitResult::kFailed;
  }

  bool Unlock() override {
    int r = ::pthread_mutex_unlock(&state_->mutex);
    if (r != 0) {
      errno = r;
      return false;
    }
    --holds_;  // only the owner gets here, so the count is its own
    return true;
  }

 private:
  // Called by the owner only: the mutex makes these writes one thread's at a time.
  void Held() {
    owner_ = ::pthread_self();
    ++holds_;
  }

  std::unique_ptr<SharedFile> file_;
  SharedMutexState* state_;
  pthread_t owner_{};
  int holds_ = 0;
};

}  // namespace

std::unique_ptr<NamedEvent> LinuxIpc::CreateEvent(std::string_view name, ResetKind kind, bool initially_set,
                                                  bool* already_existed) {
  auto init = [&](void* map) {
    auto* s = static_cast<SharedEventState*>(map);
    s->kind = kind == ResetKind::kManual ? 0 : 1;
    s->set.store(initially_set ? 1 : 0);
    s->generation.store(0);
    s->waiters.store(0);
  };
  auto file = OpenSharedFile(ObjectKind::kEvent, name, sizeof(SharedEventState), kEventMagic, true, init,
                             already_existed);
  if (!file) return nullptr;
  return std::make_unique<LinuxNamedEvent>(std::move(file));
}

std::unique_ptr<NamedEvent> LinuxIpc::OpenEvent(std::string_view name) {
  auto file = OpenSharedFile(ObjectKind::kEvent, name, sizeof(SharedEventState), kEventMagic, false,
                             [](void*) {}, nullptr);
  if (!file) return nullptr;
  return std::make_unique<LinuxNamedEvent>(std::move(file));
}

std::unique_ptr<NamedMutex> LinuxIpc::CreateMutex(std::string_view name, bool* already_existed) {
  bool init_ok = true;
  auto init = [&](void* map) {
    auto* s = static_cast<SharedMutexState*>(map);
    pthread_mutexattr_t attr;
    ::pthread_mutexattr_init(&attr);
    ::pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    ::pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    ::pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);  // a Windows mutex is its owner's again
    init_ok = ::pthread_mutex_init(&s->mutex, &attr) == 0;
    ::pthread_mutexattr_destroy(&attr);
  };
  auto file = OpenSharedFile(ObjectKind::kMutex, name, sizeof(SharedMutexState), kMutexMagic, true, init,
                             already_existed);
  if (!file || !init_ok) return nullptr;
  return std::make_unique<LinuxNamedMutex>(std::move(file));
}

int LinuxEventWaiters(NamedEvent& event) {
  auto* e = dynamic_cast<LinuxNamedEvent*>(&event);
  return e ? e->waiters() : -1;
}

}  // namespace platform::ipc
