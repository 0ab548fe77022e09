#pragma once
// The viewer's websocket channel: one object per relay or broker connection. Construction builds the
// channel's URL, opens the websocket on a worker thread with a time-out and retries; sends are one
// frame each, flushed at once; four receive loops wait for the next message and report a lost channel
// to the session.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "common/protocol/channel.h"
#include "common/websocket/web_socket.h"
#include "viewer/connection/channel_url.h"
#include "viewer/ports/session_services.h"

namespace viewer {

class IOnScreenUpdate;

// What a channel tells the session about its loss.
class IWebSocketChannelListener {
 public:
  virtual void SetConnectionErrorReason(std::string reason, std::string code) = 0;
  virtual void OnWebSocketClose(int32_t channel_kind) = 0;
  virtual int32_t DecrementOpenWebSocketCount() = 0;
  virtual void OnSessionOverridden() = 0;  // tears the sound channel down
  virtual void UnbindDeviceOnTcpChannelClose() = 0;

  virtual ~IWebSocketChannelListener() = default;
};

// The program-wide relay host the relay channels connect to.
void SetRelayHost(const std::string& host);
std::string GetRelayHost();

struct WebSocketOpenRequest {
  std::string url;
  bool use_proxy = false;
  std::string proxy_host;
  int proxy_port = 0;
  std::string proxy_credentials;
  easywsclient::ConnectOptions options;
};
using WebSocketOpener = std::function<std::unique_ptr<easywsclient::WebSocket>(const WebSocketOpenRequest&)>;

// Empty members take the program's own: the settings file beside the program, the process clock, the
// real client.
struct WebSocketEnvironment {
  std::string settings_path;
  base::Clock* clock = nullptr;
  WebSocketOpener opener;
};

class ZAVWebSocket final : public protocol::WebSocketChannel, public ISessionWebSocket {
 public:
  using OpenRequest = WebSocketOpenRequest;
  using Opener = WebSocketOpener;
  using Environment = WebSocketEnvironment;

  // For the broker (kind 2) `machine_id` is the broker's host and `viewer_id` the machine id.
  // `connected` is set to 1 when the websocket opened, else 0.
  ZAVWebSocket(std::string user_name, std::string token_owner, std::string machine_id, std::string machine_id_mode,
               std::string host_machine_id, int32_t* connected, bool connect, std::string token,
               std::string viewer_id, bool debug_log, int32_t kind, std::string unique_host_id,
               Environment environment = {});
  ~ZAVWebSocket() override;
  ZAVWebSocket(const ZAVWebSocket&) = delete;
  ZAVWebSocket& operator=(const ZAVWebSocket&) = delete;

  void setListener(IOnScreenUpdate* listener);
  void setChannelListener(IWebSocketChannelListener* listener);
  bool IsDebugLogEnabled() const { return debug_log_; }
  bool IsConnected() const { return connected_; }
  // Why the channel did not open (a name not resolved, a refused port, a time-out); empty when open.
  std::string ConnectFailure() const { return connect_failure_; }
  int32_t kind() const { return kind_; }
  bool ping_mode() const { return ping_mode_; }

  int32_t SendDataAsBinary(const uint8_t* data, int32_t length);
  int32_t SendDataAsString(const std::string& data);
  int32_t SendDataAsText(const std::string& text);
  void StopReceivingData() override;
  void CloseWebSocket() override;
  bool SetTCPUsbChannelClosed() override;
  std::string GetIniPath() const { return settings_path_; }

  // Receive loops. `limit_s` 0 is the default 20 seconds; in ping mode the first three never give up.
  std::string RecieveDataAsString(uint8_t* ended, bool drop_text, int32_t limit_s);
  std::vector<uint8_t> RecieveDataAsBinary(int32_t limit_s, uint8_t usb_mode);
  std::vector<uint8_t> RecieveSoundDataAsString(int32_t limit_s);
  std::string RecieveDataAsStringForBestProxy(uint8_t* ended, bool drop_text, int32_t limit_s);

  // protocol::WebSocketChannel, for the message handler: binary sends, and RecieveDataAsBinary's wait
  // with the limit set here (text kept apart by its flag).
  int SendDataAsBinary(protocol::ByteView data) override;
  std::optional<Message> ReceiveMessage() override;
  std::optional<Message> ReceiveMessageWithin(int32_t limit_s, bool usb_mode) override;
  std::optional<Message> ReceiveSoundMessage(int32_t limit_s) override;
  bool IsOpen() const override;
  // What waits in the connection's socket (the client's own send buffer is not counted).
  long UnsentBytes() const override;
  void SetReceiveLimit(int32_t limit_s) { receive_limit_s_ = limit_s; }

 private:
  struct Attempt;
  using WebSocketRef = std::shared_ptr<easywsclient::WebSocket>;

  WebSocketRef websocket() const;
  static bool Gone(const WebSocketRef& ws);
  // pollRx and receiveMessage.
  static std::optional<easywsclient::Bytes> Poll(const WebSocketRef& ws, bool* text);
  void Connect(const std::string& url, const std::string& proxy_type);
  void ReportLoss(const char* reason, const char* code);
  void WriteRetryNote(const char* text);
  std::optional<Message> BinaryLoop(int32_t limit_s, bool usb_mode);
  // Sleeps one pass; true when the count has passed the limit (never in ping mode when `ping_aware`).
  bool SleepAndCount(int& count, int32_t limit_s, bool ping_aware);

  const int32_t kind_;
  const bool debug_log_;
  bool ping_mode_ = false;
  std::string settings_path_;
  base::Clock* clock_;
  Opener opener_;

  std::string proxy_host_;
  int proxy_port_ = 0;
  std::string proxy_credentials_;
  std::string proxy_type_;
  bool connected_ = false;
  std::string connect_failure_;  // set once, by the constructor's Connect
  std::atomic<bool> stop_receiving_data_{false};
  std::mutex stop_mu_;  // with stop_cv_: a stop wakes a ping-mode wait
  std::condition_variable stop_cv_;
  std::atomic<int32_t> receive_limit_s_{0};

  mutable std::mutex mu_;
  WebSocketRef websocket_;  // guarded by mu_
  // Every adapter handed out stays alive with the channel: a loop may still be calling an earlier one.
  std::vector<std::unique_ptr<IWebSocketChannelListener>> adapters_;
  std::atomic<IWebSocketChannelListener*> listener_{nullptr};
  std::vector<std::thread> workers_;
  std::vector<std::shared_ptr<Attempt>> attempts_;
};

}  // namespace viewer
