#pragma once
// The session's USB redirection: the control wired to the session's message writers, routes, USB
// socket, USB websocket and USB peer-to-peer channel, the USB Redirection dialog and its window, and
// the test replay of the dialog's steps.
//
// Threads: the control is made once, on first use, by whichever thread asks; the dialog and its window
// belong to the frame's thread (a test's replay thread drives the dialog without a window). mu_ guards
// the USB websocket and those it retired; p2p_write_mu_ serialises the server's writes on the
// peer-to-peer channel. The session object owns the part, forwards its USB calls and runs Shutdown()
// before the connections the control's threads use are freed.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/usb/usb.h"
#include "viewer/input/usb/usb_redirect_control.h"
#include "viewer/input/usb/usb_redirect_dialog.h"
#include "viewer/input/usb/usb_redirect_window.h"
#include "viewer/ports/session_services.h"

namespace viewer {

class SessionThreads;
class ZAVClientConnection;
struct SessionContext;

class SessionUsbRedirection {
 public:
  // `ctx`, `session` and `threads` outlive the part.
  SessionUsbRedirection(SessionContext& ctx, ZAVClientConnection& session, SessionThreads& threads);
  SessionUsbRedirection(const SessionUsbRedirection&) = delete;
  SessionUsbRedirection& operator=(const SessionUsbRedirection&) = delete;

  usb::UsbRedirectControl& control();
  // The USB Redirection dialog of the last "Redirect USB" command (main thread), or null.
  usb::UsbRedirectDialog* dialog() { return dialog_.get(); }
  // The command: automatic (non-zero) asks the control alone; otherwise the dialog opens as well.
  void OnRedirectUSB(int32_t automatic);
  // The frame's thread: deletes the dialog that an automatic redirection gave up, if it is still the one.
  void DeleteGivenUpDialog();
  void StopWebSocket();
  // A lost connection's USB websocket goes with it; the next redirection opens its own.
  void CloseWebSocket();
  // A test setting: once the USB peer-to-peer channel is connected.
  void StartReplay();
  // The control's threads end and its server stops before the connections they use are freed.
  void Shutdown();

 private:
  // The USB websocket's channel while one is open (the USB/IP server's websocket route).
  protocol::WebSocketChannel* WebSocketChannel();
  void PlayReplay(const std::string& path);

  SessionContext& ctx_;
  ZAVClientConnection& session_;
  SessionThreads& threads_;
  std::atomic<bool> replay_started_{false};
  std::once_flag once_;
  // The dialog outlives the control that reports to it.
  std::unique_ptr<usb::UsbDialogCallback> dialog_callback_;
  std::unique_ptr<usb::UsbRedirectDialog> dialog_;
  std::unique_ptr<usb::UsbRedirectWindow> window_;  // its window, on the frame's thread; before dialog_ goes
  std::atomic<usb::UsbRedirectView*> given_up_{nullptr};  // to be deleted on the frame's thread
  std::unique_ptr<usb::UsbRedirectControl> usb_;
  std::mutex mu_;  // the USB websocket and the backend
  UsbWebSocketLink websocket_;
  std::vector<UsbWebSocketLink> retired_websockets_;
  std::unique_ptr<platform::usb::UsbBackend> own_backend_;
  std::mutex p2p_write_mu_;
};

}  // namespace viewer
