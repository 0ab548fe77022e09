#include "host/services/microphone/redirect_mic_receiver.h"

#include <cerrno>
#include <vector>

#include "base/byte_order.h"
#include "base/logger.h"
#include "common/protocol/framing.h"

namespace host {

RedirectMicReceiver::RedirectMicReceiver(protocol::ByteStream* stream, MicToMicAudioDecoderAndPlayer* player,
                                         std::function<void()> close_socket, std::function<bool()> open_socket)
    : stream_(stream), player_(player), close_socket_(std::move(close_socket)), open_socket_(std::move(open_socket)) {}

RedirectMicReceiver::~RedirectMicReceiver() { Stop(); }

void RedirectMicReceiver::Start() {
  if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
}

void RedirectMicReceiver::Stop() {
  running_ = false;
  enabled_ = false;
  if (close_socket_) close_socket_();
  event_.Set();
  if (thread_.joinable()) thread_.join();
}

void RedirectMicReceiver::SetVirtualMicState(int on) {
  last_state_ = on ? '1' : '0';
  enabled_ = on != 0;
  if (on) event_.Set();
  if (player_) player_->SetVirtualMicState(on);
}

void RedirectMicReceiver::Run() {
  WriteLog(0, "StartRedirectMicSoundMsgReceiverThread started");
  if (open_socket_ && !open_socket_()) return;
  if (!stream_) return;
  WriteLog(0, "Listen IPC for StartRedirectMicSoundMsgReceiverThread created..");
  std::vector<uint8_t> data;
  while (running_) {
    WriteLog(0, "StartRedirectMicSoundMsgReceiverThread : waiting for redirect mic enable");
    event_.Wait();
    WriteLog(0, "StartRedirectMicSoundMsgReceiverThread : redirect mic event triggered");
    if (!running_) break;
    while (enabled_ && running_) {
      uint8_t type = 0;
      errno = 0;
      const long r = protocol::ReadExact(*stream_, {&type, 1});
      if (r <= 0) {
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
        // A closed socket never delivers again: the receiver ends instead of spinning on it.
        WriteLog(0, "StartRedirectMicSoundMsgReceiverThread : redirect socket closed");
        return;
      }
      if (type == kKeepAlive) continue;
      if (type != kMicPacket) {
        WriteLog(0, "StartRedirectMicSoundMsgReceiverThread : m_zavSoundSocket not running");
        continue;
      }
      if (player_ && !player_->decoder_ready()) {
        player_->InitializeVirtualMic();
        const char state = last_state_.load();
        WriteLog(0, "StartRedirectMicSoundMsgReceiverThread::case 99 m_prev_redirect_mic_state====%d", state);
        if (state == '1') {
          WriteLog(0, "StartRedirectMicSoundMsgReceiverThread::case 99 =====2====m_prev_redirect_mic_state====%d", state);
          player_->SetVirtualMicState(1);
        } else {
          WriteLog(0, "StartRedirectMicSoundMsgReceiverThread::case 99 m_prev_redirect_mic_state is not true");
        }
      }
      uint8_t header[16];
      if (protocol::ReadExact(*stream_, header) != 16) {
        WriteLog(0, "StartRedirectMicSoundMsgReceiverThread mic to mic message DataLengthAndTimeStampStruct read failed");
        return;  // out of step: nothing after it can be read as a message
      }
      const uint32_t length = base::ReadLE32(header);
      if (length > kMaxPacket) {
        WriteLog(0, "StartRedirectMicSoundMsgReceiverThread : packet of %u bytes refused", length);
        return;
      }
      data.resize(length);
      if (length > 0 && protocol::ReadExact(*stream_, data) != static_cast<long>(length)) {
        WriteLog(0, "StartRedirectMicSoundMsgReceiverThread mic to mic message audioPacketBuff read failed");
        return;  // a short read queues nothing
      }
      if (length == 0) continue;
      ++packets_queued_;
      if (player_) player_->QueueAudioPacket(data);
    }
  }
  WriteLog(0, "StartRedirectMicSoundMsgReceiverThread   exiting");
}

}  // namespace host
