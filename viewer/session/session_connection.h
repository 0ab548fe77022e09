#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "common/protocol/socket_stream.h"
#include "platform/ui/ui_thread.h"
#include "viewer/ports/session_services.h"

namespace viewer {

class ZAVMsgHandler;

// A connection the route set-up hands to the session. The session owns it from then on: DoCleanup
// stops its reading and shuts its sockets down (waking blocked readers); the connection thread joins
// its threads and frees it before the next attempt, which closes each socket exactly once.
struct SessionConnection {
  std::shared_ptr<ZAVMsgHandler> handler;
  std::unique_ptr<protocol::SocketStream> main_socket, sound_socket;
  // Shared: the USB server keeps what it forwards on open past the connection (shut down, not reused).
  std::shared_ptr<protocol::SocketStream> usb_socket;
  std::unique_ptr<ISessionWebSocket> sound_websocket, speed_test_websocket, usb_websocket;
  // The handler's listener threads; they end when the reading stops or their socket is shut down. A
  // reader may be sending to the frame's window (the title, on the host's monitor answer) just when the
  // frame's thread frees the connection on close, so they are joined serving what they send the joiner.
  std::vector<std::unique_ptr<ui::UiThread>> listeners;
  std::function<void()> stop_reading;
  // The relay route's sound channel thread, started once by the first command that wants sound or the
  // microphone; false when it was started already. Unset on the LAN route, whose socket is connected.
  std::function<bool()> start_sound_channel;
  bool relay = false;  // a relay (websocket) connection object exists for this attempt

  void StartListener(std::function<void()> body);
  // The wait a route's starter makes between two thread starts. While the session hands the
  // connection over it sets the wait to let go of its connection lock, so a reader started already
  // reads meanwhile; false then means a close took the connection during the wait, and the starter
  // starts nothing more. Unset: a plain sleep.
  std::function<bool(int64_t ms)> pause_between_starts;
  bool PauseBetweenStarts(int64_t ms);

  SessionConnection() = default;
  SessionConnection(SessionConnection&&) = default;
  SessionConnection& operator=(SessionConnection&&) = default;
  ~SessionConnection();
};

}  // namespace viewer
