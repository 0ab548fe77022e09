#pragma once
// Named kernel objects shared between the product's programs: events, mutexes, message-mode pipes and
// mailslots, addressed by the product's own names ("Global\..." events, "\\.\pipe\..." pipes,
// "\\.\mailslot\..." slots). Product code reaches them through GetIpc(); the program's main installs the
// backend (Linux, or the in-process fake in tests).
//
// Objects exist while some process holds them, as the product expects: the last holder going (closing
// or dying) ends the object, and the next creator gets a fresh one. Failures return null or false and
// leave errno set to the reason, which callers log.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/event.h"

namespace platform::ipc {

using base::ResetKind;

enum class WaitResult {
  kSignaled,   // the event was set / the mutex is ours
  kTimeout,
  kAbandoned,  // the mutex is ours, but its previous owner died holding it
  kFailed,
};

// Ends waits on named events from inside the process. The events are shared with other programs, so
// setting one to end our own wait would set it for them too; a wait given a WaitStop returns kTimeout
// once the stop is requested instead, and nobody else's wait sees anything.
class WaitStop {
 public:
  void Request();
  void Clear() { requested_.store(false); }
  bool requested() const { return requested_.load(); }

  // For the backends: while the returned handle lives, Request calls `wake`, which must make the
  // wait look at requested() again.
  class Watch {
   public:
    Watch(WaitStop* stop, std::function<void()> wake);
    ~Watch();
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

   private:
    WaitStop* stop_;
    std::list<std::function<void()>>::iterator it_;
  };

 private:
  std::atomic<bool> requested_{false};
  std::mutex mu_;
  std::list<std::function<void()>> wakes_;
};

class NamedEvent {
 public:
  virtual ~NamedEvent() = default;
  virtual bool Set() = 0;
  virtual bool Reset() = 0;
  // Negative timeout: no limit. An auto-reset event is reset by the wait that it releases. With a
  // `stop`, the wait also ends (kTimeout) once the stop is requested.
  virtual WaitResult Wait(int64_t timeout_ms, WaitStop* stop) = 0;
  WaitResult Wait(int64_t timeout_ms) { return Wait(timeout_ms, nullptr); }
};

class NamedMutex {
 public:
  virtual ~NamedMutex() = default;
  virtual WaitResult Lock(int64_t timeout_ms) = 0;
  virtual bool Unlock() = 0;
};

// One end of a message-mode pipe: every Write is one message, every Read returns one whole message.
class PipeConnection {
 public:
  static constexpr size_t kMaxMessage = 64 * 1024;

  virtual ~PipeConnection() = default;
  // Bytes written (the whole message) or -1.
  virtual int64_t Write(std::string_view message) = 0;
  // 1 with a message, 0 when the peer closed, -1 on time-out (errno ETIMEDOUT) or error; a message
  // longer than kMaxMessage is an error (EMSGSIZE) and is not returned in part.
  virtual int Read(std::string& message, int64_t timeout_ms) = 0;
  // Ends the connection; a Read blocked in another thread returns 0.
  virtual void Close() = 0;
};

class PipeServer {
 public:
  virtual ~PipeServer() = default;
  // The next client of this user; null on time-out, after Close, or on error.
  virtual std::unique_ptr<PipeConnection> Accept(int64_t timeout_ms) = 0;
  virtual void Close() = 0;
};

class MailslotReader {
 public:
  static constexpr size_t kMaxMessage = 64 * 1024;

  virtual ~MailslotReader() = default;
  // As PipeConnection::Read; 0 after Close.
  virtual int Read(std::string& message, int64_t timeout_ms) = 0;
  virtual void Close() = 0;
};

class IpcSystem {
 public:
  virtual ~IpcSystem() = default;

  // Creates the event, or opens it when it exists (kind and initial state are then those of the
  // existing event); `already_existed` tells which.
  virtual std::unique_ptr<NamedEvent> CreateEvent(std::string_view name, ResetKind kind, bool initially_set,
                                                  bool* already_existed = nullptr) = 0;
  // Opens an existing event only (ENOENT when there is none).
  virtual std::unique_ptr<NamedEvent> OpenEvent(std::string_view name) = 0;
  // Creates the mutex (not owned) or opens it when it exists.
  virtual std::unique_ptr<NamedMutex> CreateMutex(std::string_view name, bool* already_existed = nullptr) = 0;

  // Starts serving the pipe (EADDRINUSE when another live server has it).
  virtual std::unique_ptr<PipeServer> CreatePipeServer(std::string_view name) = 0;
  // Connects to a live server of this user (ENOENT / ECONNREFUSED when there is none).
  virtual std::unique_ptr<PipeConnection> ConnectPipe(std::string_view name) = 0;
  // The same for a byte-mode pipe, for streams whose writes can be megabytes: Write hands over all its
  // bytes (waiting for the reader to take them), Read returns the bytes that have arrived, at most
  // kMaxMessage, with no message boundaries kept.
  virtual std::unique_ptr<PipeServer> CreateBytePipeServer(std::string_view name) = 0;
  virtual std::unique_ptr<PipeConnection> ConnectBytePipe(std::string_view name) = 0;

  // Becomes the reader of the slot (EADDRINUSE when it has a live reader).
  virtual std::unique_ptr<MailslotReader> CreateMailslot(std::string_view name) = 0;
  // Delivers one message; false at once when the slot has no reader or cannot take it now.
  virtual bool WriteMailslot(std::string_view name, std::string_view message) = 0;
};

// The process's backend: the installed one, else the Linux backend.
IpcSystem& GetIpc();
// Installs the program's backend (its main does this once); null restores the default.
void InstallIpc(std::unique_ptr<IpcSystem> system);

// While alive, GetIpc() returns `system` (tests).
class ScopedIpcOverride {
 public:
  explicit ScopedIpcOverride(IpcSystem& system);
  ~ScopedIpcOverride();
  ScopedIpcOverride(const ScopedIpcOverride&) = delete;
  ScopedIpcOverride& operator=(const ScopedIpcOverride&) = delete;

 private:
  IpcSystem* previous_;
};

}  // namespace platform::ipc
