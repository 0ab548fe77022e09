#include "host/services/sound/my_system_audio_sink.h"

#include <chrono>

#include "base/logger.h"
#include "common/ffmpeg/ffmpeg_handles.h"
#include "host/services/sound/audio_render_module.h"

namespace host {

using Status = zvaudio::AacEncoder::Status;

MySystemAudioSink::MySystemAudioSink(AudioRenderModule* owner)
    : owner_(owner), block_(kBlockBytes), silence_(kSilenceBytes, 0) {
  ring_.Init(kRingBytes);
}

MySystemAudioSink::~MySystemAudioSink() {
  ring_.Reset();
  WriteLog(0, "In MySystemAudioSink destructor");
}

size_t MySystemAudioSink::SilenceBytesFor(int rate, size_t given) {
  switch (rate) {
    case 44100: return 1792;
    case 48000: return 1920;
    case 96000: return 3840;
    case 192000: return 7680;
    default: return given;
  }
}

int MySystemAudioSink::StartAudioCodecSession(const platform::audio::StreamFormat* format) {
  if (!format) return -1;
  format_ = *format;
  if (!encoder_opened_) {
    encoder_opened_ = true;
    if (!OpenEncoder()) {
      WriteLog(0, "ZAV : MySystemAudioSink : Failed to start Audio Codec Session");
      return -1;
    }
  }
  WriteLog(0, "Audio is Initialised..");
  return 0;
}

std::vector<std::string> MySystemAudioSink::OpenEncoderLog(Status status, int error) {
  std::vector<std::string> lines;
  if (status == Status::kCodecNotFound) return {"Codec 'aac' not found"};
  lines.push_back("Codec ==================================aac==============found");
  if (status == Status::kNoContext) return lines.push_back("Could not alloc an encoding context"), lines;
  lines.push_back("m_audio_codec_context=========================================allocated");
  if (status == Status::kOpenFailed)
    return lines.push_back("Could not open ====================================audio codec: " + std::to_string(error)), lines;
  lines.push_back("open ===========================================avcodec");
  switch (status) {
    case Status::kFrameAllocFailed: lines.push_back("Error allocating an audio frame"); break;
    case Status::kFrameBufferFailed: lines.push_back("Error getting buffer for an audio frame"); break;
    case Status::kResamplerAllocFailed: lines.push_back("Could not allocate resampler context"); break;
    case Status::kResamplerInitFailed: lines.push_back("Failed to initialize the resampling context"); break;
    default: break;
  }
  return lines;
}

bool MySystemAudioSink::OpenEncoder() {
  const Status s = encoder_.Open(format_->sample_rate, format_->channels, kBitRate);
  for (const std::string& line : OpenEncoderLog(s, encoder_.last_error())) WriteLog(0, "%s", line.c_str());
  return s == Status::kOk;
}

size_t MySystemAudioSink::WriteRingBuffer(const uint8_t* data, size_t bytes) { return ring_.Write(data, bytes); }

int MySystemAudioSink::CopyData(const uint8_t* data, int, size_t bytes, bool silent) {
  if (!data && silent) {
    data = silence_.data();
    bytes = std::min(SilenceBytesFor(format_ ? format_->sample_rate : 44100, bytes), silence_.size());
  } else if (!data) {
    WriteLog(0, " Captured Audio Data is null");
    return 0;
  }
  if (WriteRingBuffer(data, bytes) == 0) return 0;
  // Every whole block is encoded: taking one per packet would let a late read turn into a delay that
  // only grows, until the ring overflows and sound is lost.
  while (ring_.GetUsed() >= kBlockBytes) {
    ring_.Read(block_.data(), kBlockBytes);
    EncodeFrame(block_.data());
  }
  return 0;
}

int MySystemAudioSink::EncodeFrame(const uint8_t* block) {
  if (!block) {
    WriteLog(0, "Input audio Frame data is NULL");
    return -1;
  }
  const int64_t now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch()).count();
  std::vector<zvaudio::AacPacket> packets;
  const Status s = encoder_.Encode(block, now_ms, packets);
  int result = 0;
  for (const auto& p : packets) {
    if (SendPacket(p) < 0) {
      WriteLog(0, "Error while writing audio frame in interleaved fashion");
      result = -1;
    }
  }
  switch (s) {
    case Status::kOk: break;
    case Status::kNoPacket: WriteLog(0, "Could Not Allocate AVPacket For Encoding Audio"); return -1;
    case Status::kNotWritable:
      WriteLog(0, "ZAV : MySystemAudioSink : Failed to ensure that the frame data is writable");
      return -1;
    case Status::kConvertFailed:
      WriteLog(0, "ZAV : MySystemAudioSink : Error while audio frames format conversion");
      return -1;
    case Status::kSendFailed: WriteLog(0, "Error sending the audio frame to the encoder"); return -1;
    default: WriteLog(0, "Error encoding audio frame"); return -1;
  }
  return result;
}

int MySystemAudioSink::SendPacket(const zvaudio::AacPacket& packet) {
  if (!owner_ || !owner_->has_sound_socket()) {
    WriteLog(0, "ZAV : MySystemAudioSink : Could not send the Audio Data");
    return -1;
  }
  return owner_->WriteSoundFrame(packet.data, packet.pts) ? 0 : -1;
}

}  // namespace host
