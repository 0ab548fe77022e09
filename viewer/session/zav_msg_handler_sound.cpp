// The sound half of ZAVMsgHandler: the two sound-channel readers and the frames they read. Newer
// hosts send raw AAC behind a 16-byte length and time-stamp record; older ones a 48-byte header and a
// packet record. Every length is checked against its cap before anything is read into the buffer;
// a frame that cannot be read whole ends the connection rather than leaving the stream out of step.
#include <cerrno>

#include "base/byte_order.h"
#include "base/clock.h"
#include "base/logger.h"
#include "common/audio/sound_frame.h"
#include "common/protocol/protocol_limits.h"
#include "viewer/session/zav_msg_handler.h"

namespace viewer {

namespace {
// The idle turn of a sound reader while sound is off or its channel is not up yet.
constexpr int64_t kSoundIdleMs = 5;
// A sound channel silent this long is torn down; the session goes on.
constexpr int32_t kSoundWebSocketLimitS = 120;
}  // namespace

void ZAVMsgHandler::StartSoundWebSocketListener() {
  if (ws_sound_thread_.joinable()) ws_sound_thread_.join();
  stop_sound_ = false;
  ws_sound_thread_ = ui::WorkerThread([this] { StartHostMsgListenerThreadFromSoundWebSock(); });
  base::GetClock().SleepMs(100);
}

void ZAVMsgHandler::StopReadingSound() {
  stop_sound_ = true;
  if (sound_websocket_) WriteLog(1, "StopReading WB sound close");
}

void ZAVMsgHandler::StartHostMsgListenerThreadFromLANSound() {
  while (!stop_sound_) {
    if (!screen_ || !screen_->IsSoundResumed()) {
      base::GetClock().SleepMs(kSoundIdleMs);
      continue;
    }
    uint8_t type = 0;
    errno = 0;
    const long r = ReadExactSound(std::span<uint8_t>(&type, 1));
    if (r <= 0) {
      // A receive time-out reads again; a closed or failed socket never delivers again.
      if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
      if (!stop_sound_) WriteLog(1, "ZAV : Connection S : sound socket %s (%ld) : Exit", r == 0 ? "closed" : "failed", r);
      break;
    }
    if (type == zvaudio::kSoundKeepAlive) continue;
    if (type != zvaudio::kSoundFrameType) {
      WriteLog(1, "ZAV : Connection S : Unknown Msg Type %d : Exit", type);
      continue;
    }
    if (!first_audio_seen_.exchange(true)) WriteLog(1, "Received first Audio Frame on viewer");
    main_data_received_ = true;
    if (!ReadSoundFrame()) break;
  }
}

void ZAVMsgHandler::StartHostMsgListenerThreadFromSoundWebSock() {
  WriteLog(1, "StartHostMsgListenerThreadFromSoundWebSock launched... ");
  while (!stop_sound_) {
    if (!screen_ || !screen_->IsSoundResumed() || !screen_->IsSoundChannelEstablished()) {
      base::GetClock().SleepMs(kSoundIdleMs);
      continue;
    }
    auto m = sound_websocket_ ? sound_websocket_->ReceiveSoundMessage(kSoundWebSocketLimitS) : std::nullopt;
    if (!m) {
      if (!sound_websocket_ || !sound_websocket_->IsOpen()) break;  // a closed websocket never delivers again
      continue;
    }
    if (m->data.empty() || m->data[0] != zvaudio::kSoundFrameType) continue;
    if (!first_audio_seen_.exchange(true)) WriteLog(1, "Received first Audio Frame on viewer");
    main_data_received_ = true;
    if (!ReadSoundFrameFromWebSocket() && sound_websocket_ && !sound_websocket_->IsOpen()) break;
  }
}

void ZAVMsgHandler::QueueSoundPacket(bool older, const protocol::MediaPacketRecord& record, protocol::ByteView data) {
  if (!screen_) return;
  std::vector<uint8_t> copy(data.begin(), data.end());
  if (!older) {
    if (!screen_->IsAudioVideoCodecInitialized() && !screen_->InitializeAudioCodecSession()) {
      WriteLog(1, "ZAVMsgHandler: Could not initiate audio codec session");
      return;
    }
    screen_->QueueAudioPacket(record, std::move(copy));
    return;
  }
  // Older hosts' sound plays only once the player has been set up by a message 63.
  if (codec_initialised_ || codec_reinitialised_) screen_->QueueAudioPacket(record, std::move(copy));
}

bool ZAVMsgHandler::ReadSoundFrame() {
  const bool older = !zvaudio::HostSendsNewerSoundForm(host());
  older_sound_form_ = older;
  const size_t header_size = older ? zvaudio::kOlderSoundHeaderSize : protocol::DataLengthAndTimeStampStruct::kSize;
  uint8_t header[zvaudio::kOlderSoundHeaderSize];
  if (ReadExactSound(std::span<uint8_t>(header, header_size)) <= 0) {
    WriteLog(1, "ZAV : Read : Failed 1");
    Disconnect();
    return false;
  }
  const auto head = zvaudio::ParseSoundFrameHead(std::span<const uint8_t>(header, header_size), older);
  const uint32_t length = head->length;
  if (length == 0) return true;  // nothing follows: the stream stays in step
  // A length past the buffer (negative ones included) cannot be read, and skipping it would leave
  // the stream out of step.
  if (!zvaudio::SoundFrameLengthAcceptable(length, older)) {
    WriteLog(1, "ZAV : Read : sound frame of %u bytes refused", length);
    Disconnect();
    return false;
  }
  sound_buffer_.resize(length);
  if (ReadExactSound(std::span<uint8_t>(sound_buffer_.data(), length)) <= 0) {
    WriteLog(1, "ZAV : Read : Failed 2");
    Disconnect();
    return false;
  }
  if (!older) {
    protocol::MediaPacketRecord record;
    record.pts = head->pts;
    QueueSoundPacket(false, record, sound_buffer_);
    return true;
  }
  const auto record = protocol::MediaPacketRecord::Parse({sound_buffer_.data(), protocol::MediaPacketRecord::kSize});
  if (record)
    QueueSoundPacket(true, *record, protocol::ByteView(sound_buffer_).subspan(protocol::MediaPacketRecord::kSize));
  return true;
}

bool ZAVMsgHandler::ReadSoundFrameFromWebSocket() {
  const bool older = !zvaudio::HostSendsNewerSoundForm(host());
  older_sound_form_ = older;
  if (!sound_websocket_) return false;
  auto header = sound_websocket_->ReceiveSoundMessage(kSoundWebSocketLimitS);
  if (!header) return false;  // time-out or closed: no packet
  const auto head = zvaudio::ParseSoundFrameHead(header->data, older);
  if (!head) {
    WriteLog(1, "ZAV : Read : sound header of %zu bytes refused", header->data.size());
    Disconnect();
    return false;
  }
  const uint32_t length = head->length;
  if (length == 0 || length > 0x7FFFFFFFu) {
    WriteLog(1, "ZAV : Read : Failed 2");
    return true;
  }
  if (!zvaudio::SoundFrameLengthAcceptable(length, older)) {
    WriteLog(1, "ZAV : Read : sound frame of %u bytes refused", length);
    Disconnect();
    return false;
  }
  // The data may come split over several messages; gathering stops as soon as the frame is whole, so
  // it never holds more than the frame and one message.
  sound_buffer_.clear();
  while (sound_buffer_.size() < length) {
    auto piece = sound_websocket_->ReceiveSoundMessage(kSoundWebSocketLimitS);
    if (!piece) return false;
    sound_buffer_.insert(sound_buffer_.end(), piece->data.begin(), piece->data.end());
  }
  const protocol::ByteView frame(sound_buffer_.data(), length);
  if (!older) {
    protocol::MediaPacketRecord record;
    record.pts = head->pts;
    QueueSoundPacket(false, record, frame);
    return true;
  }
  const auto record = protocol::MediaPacketRecord::Parse(frame.first(protocol::MediaPacketRecord::kSize));
  if (record) QueueSoundPacket(true, *record, frame.subspan(protocol::MediaPacketRecord::kSize));
  return true;
}

}  // namespace viewer
