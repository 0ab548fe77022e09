#include "viewer/session/event_waiter.h"

#include "base/logger.h"
#include "platform/ipc/ipc.h"

namespace viewer {

void EventWaiter::Signals::Finish() {
  if (handled_) event_.Reset();
  handled_ = false;
}

bool EventWaiter::Signals::Next() {
  Finish();
  while (!stop_.load()) {
    const platform::ipc::WaitResult r = event_.Wait(kPollMs);
    if (r == platform::ipc::WaitResult::kTimeout) continue;
    if (r != platform::ipc::WaitResult::kSignaled || stop_.load()) return false;
    handled_ = true;
    return true;
  }
  return false;
}

bool EventWaiter::StartThread(const std::string& name, std::function<void(Signals&)> proc,
                              platform::ipc::ResetKind kind) {
  Stop();
  std::unique_ptr<platform::ipc::NamedEvent> event = platform::ipc::GetIpc().CreateEvent(name, kind, false);
  if (!event) {
    base::WriteLog(1, "IPC : cannot create event %s", name.c_str());
    return false;
  }
  return StartThreadOn(std::move(event), std::move(proc));
}

bool EventWaiter::StartThreadOn(std::unique_ptr<platform::ipc::NamedEvent> made, std::function<void(Signals&)> proc) {
  Stop();
  if (!made) return false;
  std::shared_ptr<platform::ipc::NamedEvent> event(made.release());
  std::lock_guard<std::mutex> lock(mu_);
  auto stop = std::make_shared<std::atomic<bool>>(false);
  stop_ = stop;
  running_.store(true);
  thread_ = ui::WorkerThread([this, event, stop, proc = std::move(proc)] {
    Signals signals(*event, *stop);
    proc(signals);
    running_.store(false);
  });
  return true;
}

namespace {
std::function<void(EventWaiter::Signals&)> EachSignal(std::function<void()> on_signal, bool once) {
  return [once, on_signal = std::move(on_signal)](EventWaiter::Signals& signals) {
    while (signals.Next()) {
      on_signal();
      if (once) break;
    }
    signals.Finish();
  };
}
}  // namespace

bool EventWaiter::Start(const std::string& name, std::function<void()> on_signal, bool once,
                        platform::ipc::ResetKind kind) {
  return StartThread(name, EachSignal(std::move(on_signal), once), kind);
}

bool EventWaiter::StartOn(std::unique_ptr<platform::ipc::NamedEvent> event, std::function<void()> on_signal, bool once) {
  return StartThreadOn(std::move(event), EachSignal(std::move(on_signal), once));
}

void EventWaiter::Stop() {
  ui::WorkerThread old;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (stop_) stop_->store(true);
    stop_.reset();
    old = std::move(thread_);
  }
  if (!old.joinable()) return;
  if (old.get_id() == std::this_thread::get_id()) old.detach();  // its action restarts it: it ends right after
  else old.join();
}

}  // namespace viewer
