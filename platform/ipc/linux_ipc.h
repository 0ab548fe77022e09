#pragma once
// The Linux backend. Events and mutexes are small shared files in the runtime folder, mapped by every
// holder: an event is a futex word, a mutex a robust process-shared mutex. Each holder keeps a shared
// flock on the file; a creator that can take the lock exclusively knows nobody holds the object any
// more and starts it afresh, so nothing a dead process left (a set event, a held mutex) reaches the
// next run. Pipes are SOCK_SEQPACKET and mailslots SOCK_DGRAM Unix sockets in the same folder; every
// peer is checked to be this user (SO_PEERCRED, SCM_CREDENTIALS).
#include "platform/ipc/ipc.h"

namespace platform::ipc {

class LinuxIpc final : public IpcSystem {
 public:
  std::unique_ptr<NamedEvent> CreateEvent(std::string_view name, ResetKind kind, bool initially_set,
                                          bool* already_existed = nullptr) override;
  std::unique_ptr<NamedEvent> OpenEvent(std::string_view name) override;
  std::unique_ptr<NamedMutex> CreateMutex(std::string_view name, bool* already_existed = nullptr) override;
  std::unique_ptr<PipeServer> CreatePipeServer(std::string_view name) override;
  std::unique_ptr<PipeConnection> ConnectPipe(std::string_view name) override;
  std::unique_ptr<MailslotReader> CreateMailslot(std::string_view name) override;
  bool WriteMailslot(std::string_view name, std::string_view message) override;
};

// How many threads of all processes are inside Wait on this event (tests use it to know that their
// peers are waiting). -1 when the event is not of this backend.
int LinuxEventWaiters(NamedEvent& event);

}  // namespace platform::ipc
