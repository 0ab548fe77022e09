#include "viewer/transfer/my_audio_sink.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>

#include "base/logger.h"
#include "common/protocol/records.h"
#include "viewer/transfer/mic_capture_module.h"

namespace viewer {

using Status = zvaudio::AacEncoder::Status;

MyAudioSink::MyAudioSink(MicCaptureModule* owner) : owner_(owner), block_(kBlockBytes), silence_(kSilenceBytes, 0) {
  ring_.Init(kRingBytes);
}

MyAudioSink::~MyAudioSink() {
  ring_.Reset();
  base::WriteLog(1, "In MyAudioSink destructor");
}

size_t MyAudioSink::SilenceBytesFor(int rate, size_t given) {
  switch (rate) {
    case 44100: return 1792;
    case 48000: return 1920;
    case 96000: return 3840;
    case 192000: return 7680;
    default: return given;
  }
}

bool MyAudioSink::IsCaptureEnabled() const { return owner_ && owner_->IsCaptureEnabled(); }

int MyAudioSink::Start(const platform::audio::StreamFormat* format) {
  if (!format) return -1;
  format_ = *format;
  if (opened_) return 0;
  if (!OpenEncoder()) {
    base::WriteLog(1, "ZAV : MyAudioSink : Failed to start Audio Codec Session");
    return -1;
  }
  opened_ = true;
  base::WriteLog(1, "Audio is Initialised..");
  return 0;
}

bool MyAudioSink::OpenEncoder() {
  const Status s = encoder_.Open(format_->sample_rate, format_->channels, kBitRate);
  frames_allocated_ = s == Status::kOk || s == Status::kResamplerAllocFailed || s == Status::kResamplerInitFailed;
  switch (s) {
    case Status::kOk: return true;
    case Status::kCodecNotFound: base::WriteLog(1, "Codec '%s' not found", "aac"); break;
    case Status::kNoContext: base::WriteLog(1, "Could not alloc an encoding context"); break;
    case Status::kOpenFailed: base::WriteLog(1, "Could not open audio codec: %d", encoder_.last_error()); break;
    case Status::kResamplerAllocFailed: base::WriteLog(1, "Could not allocate resampler context"); break;
    case Status::kResamplerInitFailed: base::WriteLog(1, "Failed to initialize the resampling context"); break;
    default: break;
  }
  return false;
}

int MyAudioSink::OnCapturedData(const uint8_t* data, int, size_t bytes, bool silent) {
  if (!data && silent) {
    data = silence_.data();
    bytes = std::min(SilenceBytesFor(encoder_.is_open() ? encoder_.sample_rate() : 0, bytes), silence_.size());
  } else if (!data) {
    base::WriteLog(1, " Captured Audio Data is null");
    return 0;
  }
  if (ring_.Write(data, bytes) == 0) return 0;
  // Every whole block is encoded: a source below 44,100 Hz gives more than a block per read once
  // converted (16 kHz: 2.75 blocks), and taking one a call would pile the rest up in the ring, played
  // ever later until the ring is full and new sound is lost.
  while (ring_.GetUsed() >= kBlockBytes) {
    ring_.Read(block_.data(), kBlockBytes);
    EncodeFrame(block_.data());
  }
  return 0;
}

int MyAudioSink::EncodeFrame(const uint8_t* block) {
  if (!encoder_.is_open()) {
    // An encoder that did not open has no input frame, or no converter to fill its frame with.
    if (frames_allocated_) base::WriteLog(1, "ZAV : MyAudioSink : Error while audio frames format conversion");
    else base::WriteLog(1, "Input audio Frame data is NULL");
    return -1;
  }
  const int64_t now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch()).count();
  std::vector<zvaudio::AacPacket> packets;
  const Status s = encoder_.Encode(block, now_ms, packets);
  int result = 0;
  for (const auto& p : packets) {
    if (SendPacket(p) < 0) {
      base::WriteLog(1, "Error while writing audio frame in interleaved fashion");
      result = -1;
    }
  }
  switch (s) {
    case Status::kOk: break;
    case Status::kNoPacket: base::WriteLog(1, "Could Not Allocate AVPacket For Encoding Audio"); return -1;
    case Status::kNotWritable:
      base::WriteLog(1, "ZAV : MyAudioSink : Failed to ensure that the frame data is writable");
      return -1;
    case Status::kConvertFailed:
      base::WriteLog(1, "ZAV : MyAudioSink : Error while audio frames format conversion");
      return -1;
    case Status::kSendFailed: base::WriteLog(1, "Error sending the audio frame to the encoder"); return -1;
    default: base::WriteLog(1, "Error encoding audio frame"); return -1;
  }
  return result;
}

int MyAudioSink::SendPacket(const zvaudio::AacPacket& packet) {
  if (!owner_ || !owner_->has_sound_writer()) {
    base::WriteLog(1, "ZAV : MyAudioSink : Could not send the Audio Data");
    return -1;
  }
  if (packet.data.size() > kSendBufferBytes) return -1;
  std::lock_guard lock(owner_->sound_mutex());
  if (owner_->UnsentSoundBytes() > kMaxUnsentBytes) {
    // The newest packet: the older ones are already in the socket. One line for the first, then one
    // per hundred.
    const int64_t n = ++dropped_behind_;
    if (n == 1 || n % 100 == 0)
      base::WriteLog(1, "MIC : the sound channel is behind, %lld packets dropped so far", static_cast<long long>(n));
    return 0;
  }
  if (owner_->WriteType(kMicMessage) < 1) base::WriteLog(1, "WriteExactWithSoundMsgOnly failed");
  const auto header = protocol::DataLengthAndTimeStampStruct{static_cast<uint32_t>(packet.data.size()), packet.pts}.Serialize();
  if (owner_->WriteData(header) < 1)
    base::WriteLog(1, "could not sent viewer to host mic dataLengthAndTimeStampStruct");
  if (send_buffer_.empty()) send_buffer_.resize(kSendBufferBytes);
  std::memcpy(send_buffer_.data(), packet.data.data(), packet.data.size());
  if (owner_->WriteData({send_buffer_.data(), packet.data.size()}) < 1)
    base::WriteLog(1, "could not sent viewer to host mic data");
  return 0;
}

}  // namespace viewer
