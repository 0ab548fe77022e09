#pragma once
// The open websocket: frames queued and flushed, received bytes parsed into whole messages. One lock
// serialises the send queue, the connection and its close between the reading thread (which answers
// pings) and the writing threads; the receive buffer belongs to the reading thread alone.
#include <memory>
#include <mutex>

#include "common/websocket/conn_ctx.h"
#include "common/websocket/frame_codec.h"
#include "common/websocket/web_socket.h"

namespace websocket {

class RealWebSocket final : public easywsclient::WebSocket {
 public:
  // `mask`: a client masks every frame it sends (with a fresh random key); a server does not.
  // `max_message`: the largest message taken in; a longer one closes the connection.
  RealWebSocket(std::unique_ptr<ConnCtx> ctx, bool mask, size_t max_message);
  ~RealWebSocket() override;

  void flushTx() override;
  void pollRx() override;
  std::optional<easywsclient::Bytes> receiveMessage(bool* text) override;
  void sendText(const std::string& message) override;
  void sendBinaryBytes(std::span<const uint8_t> message) override;
  void sendBinaryString(const std::string& message) override;
  void sendPingFrame() override;
  void closeConnection() override;
  easywsclient::ReadyState readyState() const override;
  int socketHandle() const override;
  void dispatchText(const std::function<void(const std::string&)>& callback) override;

  // Queues a close frame with its status code (a server ending a connection politely; the client
  // itself never sends one).
  void sendClose(uint16_t status);
  // The host's texts for failed sends and reads and unexpected frames (ConnectOptions::host_form).
  void SetHostForm(bool on) { host_form_ = on; }

  // How long a flush waits for the socket to take more bytes before it gives the connection up.
  static constexpr int64_t kFlushStallMs = 20'000;

 private:
  struct Parsed;
  enum class Next { kMessage, kAgain, kNone };
  void QueueFrame(uint8_t opcode, const uint8_t* data, size_t size);
  // `pong`: the bytes answer a ping (the host logs its failure in its own words).
  void Flush(bool pong);
  void LogSendFailure(const IoResult& r, bool pong);
  void LogIoFailure(const IoResult& r, bool reading) const;
  void UnexpectedFrame(bool with_opcode, uint8_t opcode) const;
  // `why`: the line logged, or null when the caller has logged the failure itself.
  void CloseLocked(const char* why);
  // Takes the next frame off the receive buffer; data frames add to the message under assembly.
  Next TakeFrame(bool text_only);

  mutable std::mutex mu_;
  std::unique_ptr<ConnCtx> ctx_;
  easywsclient::Bytes tx_;  // guarded by mu_
  size_t tx_sent_ = 0;      // bytes at the front of tx_ already written
  easywsclient::ReadyState state_ = easywsclient::ReadyState::Open;
  const bool mask_;
  const size_t max_message_;
  bool host_form_ = false;

  // Reader's own.
  easywsclient::Bytes rx_;
  size_t rx_start_ = 0;  // parsed bytes at the front of rx_, dropped in bulk
  easywsclient::Bytes message_;
  bool message_text_ = false;
  bool message_open_ = false;  // a data frame without FIN has come
};

}  // namespace websocket
