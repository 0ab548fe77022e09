#pragma once
// In-process channels for tests: each records what was written, with its boundaries, and plays back
// scripted input. Thread-safe, so writer tests can hammer them from several threads.
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "common/protocol/channel.h"

namespace protocol {

class FakeByteStream final : public ByteStream {
 public:
  long Send(ByteView data) override;
  long Receive(std::span<uint8_t> buffer) override;

  void AddInput(ByteView bytes);
  Bytes Sent() const;
  std::vector<size_t> SendCalls() const;  // size of every successful send call
  size_t Consumed() const;                // input bytes handed out so far
  // Each send takes at most this many bytes (0: all); exercises partial sends.
  void SetMaxChunk(size_t n);
  // Sends after this many successful calls fail with -1; negative: never.
  void FailAfterSends(int n);
  // Receives deliver at most this many bytes per call.
  void SetMaxReceive(size_t n);

 private:
  mutable std::mutex mutex_;
  Bytes sent_;
  std::vector<size_t> calls_;
  Bytes input_;
  size_t read_pos_ = 0;
  size_t max_chunk_ = 0;
  size_t max_receive_ = 0;
  int sends_left_ = -1;
};

class FakeWebSocket final : public WebSocketChannel {
 public:
  int SendDataAsBinary(ByteView data) override;
  std::optional<Message> ReceiveMessage() override;
  std::optional<Message> ReceiveMessageWithin(int32_t limit_s, bool usb_mode) override;
  std::optional<Message> ReceiveSoundMessage(int32_t limit_s) override;
  bool IsOpen() const override;
  // Each read as the reader asked it: "plain", "within <s> usb|main" or "sound <s>".
  std::vector<std::string> Reads() const;

  // Closed: reads return what is still queued, then nothing, and IsOpen turns false.
  void Close();
  void AddBinary(ByteView bytes);
  void AddText(ByteView bytes);
  std::vector<Bytes> SentMessages() const;
  void FailAfterSends(int n);

 private:
  mutable std::mutex mutex_;
  std::vector<Bytes> sent_;
  std::deque<Message> input_;
  std::vector<std::string> reads_;
  int sends_left_ = -1;
  bool open_ = true;
  std::optional<Message> Next(std::string read);
};

class FakeP2PChannel final : public P2PChannel {
 public:
  bool IsConnected() const override;
  int WriteData(ByteView data) override;
  std::optional<Bytes> ReadData(size_t max_bytes) override;

  void SetConnected(bool connected);
  // A read that finds nothing queued turns the channel not connected (the end of a scripted host).
  void DisconnectWhenDrained();
  void AddMessage(ByteView bytes);
  std::vector<Bytes> SentMessages() const;
  void FailAfterSends(int n);

 private:
  mutable std::mutex mutex_;
  bool connected_ = true;
  bool disconnect_when_drained_ = false;
  std::vector<Bytes> sent_;
  std::deque<Bytes> input_;
  int sends_left_ = -1;
};

}  // namespace protocol
