#include "host/services/microphone/mic_to_mic_audio_decoder_and_player.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include "base/logger.h"

namespace host {

namespace {
constexpr int kRate = 44100;
}  // namespace

MicToMicAudioDecoderAndPlayer::MicToMicAudioDecoderAndPlayer(platform::audio::AudioSystem* audio)
    : audio_(audio), rate_match_(zvaudio::RateMatch::Side::kPlayback, kRate / 1000.0) {}

MicToMicAudioDecoderAndPlayer::~MicToMicAudioDecoderAndPlayer() {
  WriteLog(0, "MicToMicAudioDecoderAndPlayer destructor called");
  if (mic_on_ && audio_) audio_->SetSourceMute(kSourceName, true);
  {
    std::lock_guard lock(mu_);
    abort_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool MicToMicAudioDecoderAndPlayer::FindOrInstallDevice(bool& found) {
  found = false;
  if (!audio_) return false;
  // Found again by name in the user's own server, so a second host process does not add another.
  found = audio_->HasSource(kSourceName);
  if (!found) {
    WriteLog(0, "virtual driver is not installed in the system so=========>installing");
    const int sink = audio_->LoadModule("module-null-sink", std::string("sink_name=") + kSinkName +
                                                                " rate=44100 channels=2 sink_properties=device.description=" +
                                                                kSinkName);
    if (sink < 0) return false;
    const int source = audio_->LoadModule("module-remap-source", std::string("master=") + kSinkName +
                                                                     ".monitor source_name=" + kSourceName +
                                                                     " source_properties=device.description=" + kSourceName);
    if (source < 0) {
      audio_->UnloadModule(sink);
      return false;
    }
  }
  playback_ = audio_->OpenPlayback(kSinkName, {kRate, 2});
  if (playback_ && !found) WriteLog(0, "<==================DeviceInterfaceList1===================>");
  return playback_ != nullptr;
}

bool MicToMicAudioDecoderAndPlayer::OpenDecoder() {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
  if (!codec) {
    WriteLog(0, "ZAVClientConnection : Unsupported Audio codec!");
    return false;
  }
  decoder_.reset(avcodec_alloc_context3(codec));
  if (!decoder_) return false;
  decoder_->sample_rate = kRate;
  decoder_->time_base = {1, kRate};
  av_channel_layout_uninit(&decoder_->ch_layout);
  decoder_->ch_layout = AV_CHANNEL_LAYOUT_STEREO;
  decoder_->sample_fmt = AV_SAMPLE_FMT_FLTP;
  if (avcodec_open2(decoder_.get(), codec, nullptr) < 0) {
    WriteLog(0, "ZAVClientConnection : Failed to open audio codec");
    decoder_.reset();
    return false;
  }
  frame_.reset(av_frame_alloc());
  packet_.reset(av_packet_alloc());
  return frame_ && packet_;
}

void MicToMicAudioDecoderAndPlayer::InitializeVirtualMic() {
  if (decoder_ready_) return;
  if (!playback_) {
    bool found = false;
    if (FindOrInstallDevice(found)) {
      // A microphone found in place may have been switched off by an earlier host: it is switched on.
      // One just made is on already.
      if (found) SetVirtualMicState(1);
      WriteLog(0, "virtual driver is installed");
      mic_on_ = true;
    } else {
      WriteLog(0, "CreateFile failed : %d\n", -1);
    }
    WriteLog(0, "===========DeviceInterfaceList ======");
  }
  if (!OpenDecoder()) return;
  decoder_ready_ = true;
  WriteLog(0, "Decoder inilized");
  if (!thread_.joinable()) thread_ = std::thread([this] { PlayerThread(); });
}

void MicToMicAudioDecoderAndPlayer::SetVirtualMicState(int on) {
  if (!playback_) {
    WriteLog(0, "Driver is not yet installed so returning");
    return;
  }
  {
    std::lock_guard lock(mu_);
    mic_on_ = on != 0;
  }
  if (on) cv_.notify_all();
  audio_->SetSourceMute(kSourceName, on == 0);
}

void MicToMicAudioDecoderAndPlayer::QueueAudioPacket(std::vector<uint8_t> packet) {
  if (!decoder_ready_) {
    WriteLog(0, "Could not Queue Audio Packet");
    return;
  }
  if (packet.empty()) {
    WriteLog(0, "packet data is NULL");
    return;
  }
  {
    std::lock_guard lock(mu_);
    // Bounded: while the microphone is off the oldest sound goes first past about two seconds; while it
    // is on, past a fifth of a second, so a backlog never turns into a lasting delay.
    const size_t limit = mic_on_ ? kMaxLivePackets : kMaxQueuedPackets;
    while (queue_.size() >= limit) queue_.pop_front();
    queue_.push_back(std::move(packet));
    // A backlog that the player never works off (it plays in real time) is cut back while the
    // microphone is on.
    if (mic_on_) {
      for (int n = live_backlog_.AfterPut(static_cast<int>(queue_.size())); n > 0 && !queue_.empty(); --n)
        queue_.pop_front();
    }
  }
  cv_.notify_all();
}

size_t MicToMicAudioDecoderAndPlayer::queued_packets() {
  std::lock_guard lock(mu_);
  return queue_.size();
}

void MicToMicAudioDecoderAndPlayer::PlayerThread() {
  for (;;) {
    std::vector<uint8_t> packet;
    {
      std::unique_lock lock(mu_);
      // While the microphone is off the sink stands still for this stream: counted afresh after.
      if (!mic_on_) rate_match_.Restart();
      cv_.wait(lock, [&] { return abort_ || (mic_on_ && !queue_.empty()); });
      if (abort_) return;
      packet = std::move(queue_.front());
      queue_.pop_front();
    }
    DecodeAndDeliver(packet);
  }
}

int MicToMicAudioDecoderAndPlayer::DecodeAndDeliver(const std::vector<uint8_t>& data) {
  packet_->data = const_cast<uint8_t*>(data.data());
  packet_->size = static_cast<int>(data.size());
  const int sent = avcodec_send_packet(decoder_.get(), packet_.get());
  packet_->data = nullptr;
  packet_->size = 0;
  if (sent < 0) {
    WriteLog(0, "avcodec_send_packet Audio decoding error");
    return -1;
  }
  int total = 0;
  for (;;) {
    const int r = avcodec_receive_frame(decoder_.get(), frame_.get());
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) break;
    if (r < 0) {
      WriteLog(0, "audio decoding error");
      return -1;
    }
    // Exactly the converted bytes of this frame are delivered, never a stale buffer.
    SwrContext* swr = nullptr;
    AVChannelLayout out = AV_CHANNEL_LAYOUT_STEREO;
    if (swr_alloc_set_opts2(&swr, &out, AV_SAMPLE_FMT_S16, kRate, &frame_->ch_layout,
                            static_cast<AVSampleFormat>(frame_->format), frame_->sample_rate, 0, nullptr) < 0 ||
        swr_init(swr) < 0) {
      swr_free(&swr);
      av_frame_unref(frame_.get());
      continue;
    }
    // Made with the first decoded frame: most sessions never redirect a microphone.
    if (converted_.empty()) converted_.resize(kConversionBytes);
    uint8_t* dst[1] = {converted_.data()};
    const int capacity = static_cast<int>(converted_.size() / 4);
    const int n = swr_convert(swr, dst, capacity, const_cast<const uint8_t**>(frame_->extended_data), frame_->nb_samples);
    swr_free(&swr);
    av_frame_unref(frame_.get());
    if (n <= 0) continue;
    if (!playback_) continue;
    const int64_t taken = playback_->TakenFrames();
    const double now = zvaudio::SteadyMs();
    if (taken >= 0) rate_match_.Observe(now, taken);
    const auto piece = zvaudio::MatchPiece(rate_match_.Take(now, n), {converted_.data(), static_cast<size_t>(n) * 4}, 4,
                                           matched_);
    if (!clock_logged_ && rate_match_.ppm()) {
      clock_logged_ = true;
      WriteLog(0, "Microphone sink clock %+.1f ppm against the steady clock", *rate_match_.ppm());
    }
    // The sink's write waits for room, which paces delivery at the playing rate; a pause after it
    // as well would fall behind the viewer, a frame every 23 ms.
    if (playback_->Write(piece)) {
      delivered_ += piece.size();
      total += static_cast<int>(piece.size());
    }
  }
  return total;
}

}  // namespace host
