#pragma once
// The message engine: the threads that wait on the named events the product's other programs set
// (print driver, drag-and-drop console, display driver, key-popup helper), then the service receive
// loop on the calling thread. When the loop ends every wait thread is released and joined.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/app/host_events.h"
#include "host/app/zav_msg_receiver.h"

namespace host {

// The engine's other two threads, started after the wait threads and beside the receive loop: the
// print listener, then the microphone receiver. Either may be missing (a session without them).
struct EngineStarts {
  std::function<void()> print_listener;
  std::function<void()> mic_receiver;
};

class MessageEngine {
 public:
  explicit MessageEngine(ZAVMsgReceiver& receiver, base::Clock* clock = nullptr, EngineStarts starts = {});
  ~MessageEngine();
  MessageEngine(const MessageEngine&) = delete;
  MessageEngine& operator=(const MessageEngine&) = delete;

  // Runs the session: returns when the receive loop has ended and the wait threads are closed.
  LoopEnd Run(int desktop_state);

  // Creates the five events and starts their wait threads (Run does this first; tests drive them alone).
  void StartWaitThreads();
  // Ends every waiting thread, joins them and closes the events.
  void TriggerAllTheWaitingThreadToClose();

 private:
  struct Waiter;
  void WaitLoop(Waiter* waiter);
  void OnPrintEvent();
  void OnV2HCopyPaste();
  void OnH2VCopyHappened();
  void OnBlankHost();
  void OnSystemRestart();
  base::Clock& clock() const { return clock_ ? *clock_ : base::GetClock(); }

  ZAVMsgReceiver& receiver_;
  base::Clock* clock_;
  EngineStarts starts_;
  platform::ipc::WaitStop closing_;
  std::vector<std::unique_ptr<Waiter>> waiters_;
};

// Returns 1 when the session is over.
int StartMessageEngine(ZAVMsgReceiver& receiver, int desktop_state, EngineStarts starts = {});

std::string TrimWhiteSpace(const std::string& text);
// Whether [General Settings] CopiedViewerMACID names the connected viewer (blanks trimmed, except in
// the older release).
bool IsCopiedViewer(const std::string& copied_viewer, const std::string& viewer_mac_id);

}  // namespace host
