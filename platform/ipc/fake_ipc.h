#pragma once
// In-process stand-in for the named objects: a registry keyed by name in which an object lives while a
// handle to it does, as on the product's system. Waits run on the given clock; pipes are socketpairs.
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "base/clock.h"
#include "platform/ipc/ipc.h"

namespace platform::ipc {

class FakeIpc final : public IpcSystem {
 public:
  explicit FakeIpc(base::Clock* clock = nullptr) : clock_(clock) {}

  std::unique_ptr<NamedEvent> CreateEvent(std::string_view name, ResetKind kind, bool initially_set,
                                          bool* already_existed = nullptr) override;
  std::unique_ptr<NamedEvent> OpenEvent(std::string_view name) override;
  std::unique_ptr<NamedMutex> CreateMutex(std::string_view name, bool* already_existed = nullptr) override;
  std::unique_ptr<PipeServer> CreatePipeServer(std::string_view name) override;
  std::unique_ptr<PipeConnection> ConnectPipe(std::string_view name) override;
  std::unique_ptr<PipeServer> CreateBytePipeServer(std::string_view name) override;
  std::unique_ptr<PipeConnection> ConnectBytePipe(std::string_view name) override;
  std::unique_ptr<MailslotReader> CreateMailslot(std::string_view name) override;
  bool WriteMailslot(std::string_view name, std::string_view message) override;

  // Test view: whether an event of this name exists and is set.
  bool EventExists(std::string_view name);
  bool EventIsSet(std::string_view name);

  struct EventState;
  struct MutexState;
  struct PipeState;
  struct SlotState;

 private:
  base::Clock& clock() const { return clock_ ? *clock_ : base::GetClock(); }
  std::unique_ptr<PipeServer> ServePipe(std::string_view name, bool byte_mode);
  std::unique_ptr<PipeConnection> OpenPipe(std::string_view name, bool byte_mode);

  base::Clock* clock_;
  std::mutex mu_;
  std::map<std::string, std::weak_ptr<EventState>, std::less<>> events_;
  std::map<std::string, std::weak_ptr<MutexState>, std::less<>> mutexes_;
  std::map<std::string, std::weak_ptr<PipeState>, std::less<>> pipes_;
  std::map<std::string, std::weak_ptr<SlotState>, std::less<>> slots_;
};

}  // namespace platform::ipc
