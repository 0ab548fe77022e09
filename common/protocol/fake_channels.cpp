#include "common/protocol/fake_channels.h"

#include <algorithm>

namespace protocol {

long FakeByteStream::Send(ByteView data) {
  std::lock_guard lock(mutex_);
  if (sends_left_ == 0) return -1;
  if (sends_left_ > 0) --sends_left_;
  size_t n = data.size();
  if (max_chunk_ != 0) n = std::min(n, max_chunk_);
  sent_.insert(sent_.end(), data.begin(), data.begin() + static_cast<long>(n));
  calls_.push_back(n);
  return static_cast<long>(n);
}

long FakeByteStream::Receive(std::span<uint8_t> buffer) {
  std::lock_guard lock(mutex_);
  size_t n = std::min(buffer.size(), input_.size() - read_pos_);
  if (max_receive_ != 0) n = std::min(n, max_receive_);
  if (n == 0) return 0;  // peer closed
  std::copy_n(input_.begin() + static_cast<long>(read_pos_), n, buffer.begin());
  read_pos_ += n;
  return static_cast<long>(n);
}

void FakeByteStream::AddInput(ByteView bytes) {
  std::lock_guard lock(mutex_);
  input_.insert(input_.end(), bytes.begin(), bytes.end());
}

Bytes FakeByteStream::Sent() const {
  std::lock_guard lock(mutex_);
  return sent_;
}

std::vector<size_t> FakeByteStream::SendCalls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

size_t FakeByteStream::Consumed() const {
  std::lock_guard lock(mutex_);
  return read_pos_;
}

void FakeByteStream::SetMaxChunk(size_t n) {
  std::lock_guard lock(mutex_);
  max_chunk_ = n;
}

void FakeByteStream::FailAfterSends(int n) {
  std::lock_guard lock(mutex_);
  sends_left_ = n;
}

void FakeByteStream::SetMaxReceive(size_t n) {
  std::lock_guard lock(mutex_);
  max_receive_ = n;
}

int FakeWebSocket::SendDataAsBinary(ByteView data) {
  std::lock_guard lock(mutex_);
  if (sends_left_ == 0) return -1;
  if (sends_left_ > 0) --sends_left_;
  sent_.emplace_back(data.begin(), data.end());
  return 1;
}

std::optional<WebSocketChannel::Message> FakeWebSocket::Next(std::string read) {
  std::lock_guard lock(mutex_);
  reads_.push_back(std::move(read));
  if (input_.empty()) return std::nullopt;
  Message m = std::move(input_.front());
  input_.pop_front();
  return m;
}

std::optional<WebSocketChannel::Message> FakeWebSocket::ReceiveMessage() { return Next("plain"); }

std::optional<WebSocketChannel::Message> FakeWebSocket::ReceiveMessageWithin(int32_t limit_s, bool usb_mode) {
  return Next("within " + std::to_string(limit_s) + (usb_mode ? " usb" : " main"));
}

std::optional<WebSocketChannel::Message> FakeWebSocket::ReceiveSoundMessage(int32_t limit_s) {
  return Next("sound " + std::to_string(limit_s));
}

std::vector<std::string> FakeWebSocket::Reads() const {
  std::lock_guard lock(mutex_);
  return reads_;
}

bool FakeWebSocket::IsOpen() const {
  std::lock_guard lock(mutex_);
  return open_ || !input_.empty();
}

void FakeWebSocket::Close() {
  std::lock_guard lock(mutex_);
  open_ = false;
}

void FakeWebSocket::AddBinary(ByteView bytes) {
  std::lock_guard lock(mutex_);
  input_.push_back({false, Bytes(bytes.begin(), bytes.end())});
}

void FakeWebSocket::AddText(ByteView bytes) {
  std::lock_guard lock(mutex_);
  input_.push_back({true, Bytes(bytes.begin(), bytes.end())});
}

std::vector<Bytes> FakeWebSocket::SentMessages() const {
  std::lock_guard lock(mutex_);
  return sent_;
}

void FakeWebSocket::FailAfterSends(int n) {
  std::lock_guard lock(mutex_);
  sends_left_ = n;
}

bool FakeP2PChannel::IsConnected() const {
  std::lock_guard lock(mutex_);
  return connected_;
}

void FakeP2PChannel::DisconnectWhenDrained() {
  std::lock_guard lock(mutex_);
  disconnect_when_drained_ = true;
}

int FakeP2PChannel::WriteData(ByteView data) {
  std::lock_guard lock(mutex_);
  if (sends_left_ == 0) return -1;
  if (sends_left_ > 0) --sends_left_;
  sent_.emplace_back(data.begin(), data.end());
  return static_cast<int>(data.size());
}

std::optional<Bytes> FakeP2PChannel::ReadData(size_t max_bytes) {
  std::lock_guard lock(mutex_);
  if (input_.empty()) {
    if (disconnect_when_drained_) connected_ = false;
    return std::nullopt;
  }
  Bytes m = std::move(input_.front());
  input_.pop_front();
  if (m.size() > max_bytes) m.resize(max_bytes);
  return m;
}

void FakeP2PChannel::SetConnected(bool connected) {
  std::lock_guard lock(mutex_);
  connected_ = connected;
}

void FakeP2PChannel::AddMessage(ByteView bytes) {
  std::lock_guard lock(mutex_);
  input_.emplace_back(bytes.begin(), bytes.end());
}

std::vector<Bytes> FakeP2PChannel::SentMessages() const {
  std::lock_guard lock(mutex_);
  return sent_;
}

void FakeP2PChannel::FailAfterSends(int n) {
  std::lock_guard lock(mutex_);
  sends_left_ = n;
}

}  // namespace protocol
