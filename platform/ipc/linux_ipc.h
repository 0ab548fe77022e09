#pragma once
// The Linux backend. Events and mutexes are small shared files in the runtime folder, mapped by every
// holder: an event is a futex word, a mutex a robust process-shared mutex. Each holder keeps a shared
// flock on the file; the open-or-create step runs under the folder's guard lock, and a creator that can
// take the file's lock exclusively knows nobody holds the object any more and starts it afresh. Pipes
// are SOCK_SEQPACKET and mailslots SOCK_DGRAM Unix sockets in the same folder; every peer is checked to
// be this user (SO_PEERCRED, SCM_CREDENTIALS).
//
// What a process that dies (crashes, is killed) leaves behind, and what the next run sees:
// - an event: its state lives exactly as long as some process holds it. A set made by a holder that
//   died stays visible to the holders still alive (as on the product's system); once the last holder
//   is gone, OpenEvent fails and CreateEvent gives a new, unset event.
// - a mutex: the same rule for its existence (the single-instance check); a mutex that its owner died
//   holding goes to the next Lock, which reports kAbandoned.
// - a pipe or mailslot: the socket file of a dead server or reader refuses connections at once and is
//   replaced by the next server or reader.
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
  std::unique_ptr<PipeServer> CreateBytePipeServer(std::string_view name) override;
  std::unique_ptr<PipeConnection> ConnectBytePipe(std::string_view name) override;
  std::unique_ptr<MailslotReader> CreateMailslot(std::string_view name) override;
  bool WriteMailslot(std::string_view name, std::string_view message) override;
};

// How many threads of all processes are inside Wait on this event (tests use it to know that their
// peers are waiting). -1 when the event is not of this backend.
int LinuxEventWaiters(NamedEvent& event);

}  // namespace platform::ipc
