#pragma once
// The session's remote stylus: switching it on creates the pen capture, asks the host (message 174 on
// the main connection) to join a stylus channel of a fresh id, and opens the viewer's end of it: the
// stylus peer-to-peer channel and, for Windows hosts from build 7680, a relay websocket that must be
// answered with success code 202 within 20 s. Pen records then go to the peer-to-peer channel while it
// is connected, else to the websocket, never as pointer messages. "EnableStylus" in the host's section
// remembers the choice; a closed websocket and each first frame rebuild the channel when it is "1".
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/event.h"
#include "common/protocol/channel.h"
#include "common/protocol/remote_stylus_request.h"
#include "viewer/input/pen_capture.h"
#include "viewer/ports/i_stylus_web_socket.h"

namespace viewer {

struct RemoteStylusDeps {
  std::string settings_path;
  std::function<std::string()> host_section;
  std::function<std::string()> relay_host;  // the session's best relay host
  std::function<std::string()> viewer_id;
  std::function<int()> monitor_window_count;
  std::function<void(bool checked)> check_menu_item;  // 40198 on every toolbar, monitor windows first
  // Message 174 on the main connection; negative on failure.
  std::function<int(const std::array<uint8_t, protocol::kRemoteStylusRequestBytes>&)> send_request;
  std::function<void()> start_p2p;  // the stylus peer-to-peer channel (2)
  // Writes to the stylus peer-to-peer channel when it is connected; false otherwise.
  std::function<bool(protocol::ByteView)> write_p2p;
  std::function<void()> stop_p2p;  // stops it when it is connected
  std::function<bool()> host_takes_websocket;  // Windows host of build 7680 or later
  std::function<std::unique_ptr<IStylusWebSocket>(int32_t counter)> open_websocket;
  // The relay joined the stylus websocket: the session counts it among its open websockets, which
  // its closing takes off again.
  std::function<void()> channel_joined;
  std::function<std::unique_ptr<PenCapture>()> make_capture;
  IPenCapure* pen_sink = nullptr;
  // Runs work on a session thread (joined when the session closes).
  std::function<void(const char* name, std::function<void()> body)> start_thread;
  base::Event* session_stop = nullptr;  // set when the session closes: waits end at once
  base::Clock* clock = nullptr;
};

class RemoteStylusChannel {
 public:
  static constexpr int32_t kRelayAnswerLimitS = 20;
  static constexpr int32_t kListenerLimitS = 120;
  static constexpr int64_t kRestartDelayMs = 5'000;
  static constexpr int64_t kReplaceDelayMs = 1'000;

  explicit RemoteStylusChannel(RemoteStylusDeps deps);
  ~RemoteStylusChannel();
  RemoteStylusChannel(const RemoteStylusChannel&) = delete;
  RemoteStylusChannel& operator=(const RemoteStylusChannel&) = delete;

  // The Actions item: off while the item is checked (the channel is on or still connecting), else on.
  void OnEnableRemoteStylus();
  void OnPenEvent(const std::array<uint8_t, protocol::kPenRecordBytes>& record);
  // After the websocket closed and at every first frame: rebuilds the channel when "EnableStylus" is "1".
  void RestartRemoteStylusChannel();
  // A pen message of the display window; dropped unless the channel is ready.
  bool OnPenMessage(uint32_t message, uint32_t host_x, uint32_t host_y, const PenInfo& info);
  void OnDeviceChange();
  // The session's main connection went: the pen is a mouse again and the listener ends until the next
  // first frame restarts the channel; the item and "EnableStylus" stay as the user left them.
  void OnMainConnectionLost();
  // Stops the listener and closes the websocket (the session is closing).
  void Stop();

  bool enabled() const { return enabled_.load(); }
  bool ready() const { return ready_.load(); }
  // The item is checked: switched on and neither switched off nor failed since.
  bool switched_on() const { return switched_on_.load(); }

 private:
  void LaunchRemoteStylusTCPChannel(int32_t counter);
  void StartHostMsgListenerThreadFromStylusWebSock(std::shared_ptr<IStylusWebSocket> ws);
  void Fail();
  void SetChecked(bool checked);
  std::shared_ptr<IStylusWebSocket> websocket();
  base::Clock& clock() const { return deps_.clock ? *deps_.clock : base::GetClock(); }
  bool Pause(int64_t ms);

  RemoteStylusDeps deps_;
  std::atomic<bool> enabled_{false}, ready_{false};
  std::atomic<bool> switched_on_{false};
  std::mutex mu_;
  std::shared_ptr<IStylusWebSocket> websocket_;  // guarded by mu_
  std::mutex capture_mu_;
  std::unique_ptr<PenCapture> capture_;  // guarded by capture_mu_
  std::atomic<int> generation_{0};       // each switch-on; an older launch gives way
};

}  // namespace viewer
