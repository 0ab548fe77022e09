#pragma once
// The session's keys and pointer: the local key layout, the key and pointer sender made afresh for
// each connection's handler, the host's word on whether a mouse is connected, and the frame's pointer
// style switch.
//
// Threads: the sender is made and released on the window thread (a connection change, the close);
// sender_mu_ guards its creation and release against the monitor windows' threads, which use it
// through WithInputSender. The window procedures on the window thread read it bare (sender()), as
// only that thread replaces it. The mouse flag is an atomic set by the host's readers and read by the
// toolbar; the key layout and the pointer style are the window thread's own. The session object owns
// the part and forwards its input overrides; the monitor windows, the windows part and the
// screenshots reach it through the session's parts().
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/input/key_layout.h"
#include "viewer/input/input_event_sender.h"

namespace viewer {

class IHostMessageWriter;
class SessionMenus;
struct SessionContext;
struct SessionWindowState;

class SessionInput {
 public:
  // `ctx` and `menus` outlive the part.
  SessionInput(SessionContext& ctx, SessionMenus& menus);
  SessionInput(const SessionInput&) = delete;
  SessionInput& operator=(const SessionInput&) = delete;

  // Runs `fn` with the current connection's input sender under its lock; 1 when there is none.
  int WithInputSender(const std::function<int(InputEventSender&)>& fn) {
    std::lock_guard lock(sender_mu_);
    return sender_ ? fn(*sender_) : 1;
  }
  // The window thread's view of the sender; null while no connection is up.
  InputEventSender* sender() { return sender_.get(); }
  // The connection's sender goes (a connection change, the close).
  void ReleaseSender();
  // A connection came up on the window thread: a sender for `writer`, typed with the local layout
  // (made on first use) and told the host's facts in `state`; `view_only` answers the view-only
  // policy for it.
  void MakeSender(IHostMessageWriter* writer, const SessionWindowState& state, std::function<bool()> view_only);

  bool IsMouseConnected() const { return mouse_connected_.load(); }
  // The host's word: the toolbars' Show Remote Cursor item follows it.
  void SetMouseConnected(bool connected);
  // The frame's pointer style command: arrow and cross in turn.
  void TogglePointerStyle();

 private:
  SessionContext& ctx_;
  SessionMenus& menus_;
  std::unique_ptr<platform::input::KeyLayout> key_layout_;
  std::mutex sender_mu_;  // creation and release of sender_, against the monitor windows
  std::unique_ptr<InputEventSender> sender_;
  std::atomic<bool> mouse_connected_{true};
  bool pointer_style_arrow_ = true;
};

}  // namespace viewer
