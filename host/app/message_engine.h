#pragma once
// The message engine: the threads that wait on the named events the product's other programs set
// (print driver, drag-and-drop console, display driver, key-popup helper), then the service receive
// loop on the calling thread. When the loop ends every wait thread is released and joined.
#include <map>
#include <memory>
#include <mutex>
#include <vector>
#include <string>

#include "host/app/host_interfaces.h"
#include "host/app/zav_msg_receiver.h"

namespace host {

class MessageEngine {
 public:
  MessageEngine(ZAVMsgReceiver& receiver, INamedEvents* events, base::Clock* clock = nullptr);
  ~MessageEngine();
  MessageEngine(const MessageEngine&) = delete;
  MessageEngine& operator=(const MessageEngine&) = delete;

  // Runs the session: returns when the receive loop has ended and the wait threads are closed.
  LoopEnd Run(int desktop_state);

  // Starts the five wait threads (Run does this first; tests drive them alone).
  void StartWaitThreads();
  // Closes the events so every waiting thread ends, and joins them.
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
  INamedEvents* events_;
  base::Clock* clock_;
  std::vector<std::unique_ptr<Waiter>> waiters_;
};

// Returns 1 when the session is over.
int StartMessageEngine(ZAVMsgReceiver& receiver, int desktop_state, INamedEvents* events);

// Named events inside this process (tests, and the host until the shared ones are available).
class InProcessNamedEvents final : public INamedEvents {
 public:
  std::shared_ptr<INamedEvent> CreateEvent(const std::string& name, bool manual_reset) override;

 private:
  std::mutex mu_;
  std::map<std::string, std::weak_ptr<INamedEvent>> events_;
};

std::string TrimWhiteSpace(const std::string& text);

}  // namespace host
