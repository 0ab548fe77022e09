#include "viewer/video/av_player.h"

#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include "base/clock.h"
#include "base/logger.h"
#include "viewer/video/sdl_library.h"

namespace viewer {

// ---------------------------------------------------------------- queue

bool PacketQueue::Put(PlayerPacket packet) {
  if (packet.data.empty()) {
    WriteLog(1, "packet data is NULL");
    return false;
  }
  {
    std::lock_guard lock(mu_);
    bytes_ += static_cast<int64_t>(packet.data.size());
    packets_.push_back(std::move(packet));
  }
  cv_.notify_one();
  return true;
}

int PacketQueue::PutBounded(PlayerPacket packet, int max_count) {
  if (packet.data.empty()) {
    WriteLog(1, "packet data is NULL");
    return 0;
  }
  int dropped = 0;
  {
    std::lock_guard lock(mu_);
    bytes_ += static_cast<int64_t>(packet.data.size());
    packets_.push_back(std::move(packet));
    while (static_cast<int>(packets_.size()) > std::max(max_count, 1)) {
      bytes_ -= static_cast<int64_t>(packets_.front().data.size());
      packets_.pop_front();
      ++dropped;
    }
  }
  cv_.notify_one();
  return dropped;
}

int PacketQueue::DropOldest(int n) {
  std::lock_guard lock(mu_);
  int dropped = 0;
  while (dropped < n && !packets_.empty()) {
    bytes_ -= static_cast<int64_t>(packets_.front().data.size());
    packets_.pop_front();
    ++dropped;
  }
  return dropped;
}

int PacketQueue::Get(PlayerPacket& out, bool block, const std::atomic<bool>& quit) {
  std::unique_lock lock(mu_);
  for (;;) {
    if (quit) return -1;
    if (filling_ && static_cast<int>(packets_.size()) >= start_level_) filling_ = false;
    if (!filling_ && !packets_.empty()) {
      out = std::move(packets_.front());
      packets_.pop_front();
      bytes_ -= static_cast<int64_t>(out.data.size());
      return 1;
    }
    if (!block) return 0;
    ++waiting_;
    cv_.wait(lock);
    --waiting_;
  }
}

int PacketQueue::waiting() const {
  std::lock_guard lock(mu_);
  return waiting_;
}

bool PacketQueue::ready() const {
  std::lock_guard lock(mu_);
  return !packets_.empty() && (!filling_ || static_cast<int>(packets_.size()) >= start_level_);
}

void PacketQueue::Refill() {
  std::lock_guard lock(mu_);
  filling_ = true;
  ++refills_;
}

void PacketQueue::Flush() {
  std::lock_guard lock(mu_);
  packets_.clear();
  bytes_ = 0;
  filling_ = true;
  ++refills_;
}

void PacketQueue::SetStartLevel(int level) {
  std::lock_guard lock(mu_);
  start_level_ = std::max(level, 0);
}

void PacketQueue::WakeAll() {
  std::lock_guard lock(mu_);
  cv_.notify_all();
}

int64_t PacketQueue::refills() const {
  std::lock_guard lock(mu_);
  return refills_;
}

int PacketQueue::count() const {
  std::lock_guard lock(mu_);
  return static_cast<int>(packets_.size());
}

int64_t PacketQueue::bytes() const {
  std::lock_guard lock(mu_);
  return bytes_;
}

// ---------------------------------------------------------------- drift

AudioDriftCorrector::Result AudioDriftCorrector::Correct(double audio_clock, double reference, int size,
                                                         int sample_rate, int channels, int queued) {
  if (reference == kDisabledReference) return {size, false};
  const double diff = audio_clock - reference;
  if (std::fabs(diff) >= kNoSyncWindow) {
    // Far behind the picture: the queued sound is dropped. Far ahead: only the averaging restarts.
    count_ = 0;
    sum_ = 0;
    return {size, diff < 0};
  }
  sum_ = diff + coef_ * sum_;
  if (count_ < kAveragedChunks) {
    ++count_;
    return {size, false};
  }
  const double average = sum_ * (1.0 - coef_);
  if (std::fabs(average) < threshold_) return {size, false};
  int wanted = size + static_cast<int>(diff * sample_rate) * (2 * channels);
  if (wanted != size)
    WriteLog(1, "samples_size: %d and wanted_size: %d min_size: %d max_size: %d difference %f Audio Queues Size %d", size,
             wanted, 0, size, diff, queued);
  wanted = std::clamp(wanted, 0, size);
  return {wanted, false};
}

// ---------------------------------------------------------------- SDL

namespace {

std::mutex g_sdl_mu;
bool g_sdl_started = false;

// PulseAudio stands where the product names "waveout"; SDL_AUDIODRIVER wins when set.
bool StartAudioDriver(const char* log_prefix) {
  const char* driver = std::getenv("SDL_AUDIODRIVER") ? nullptr : "pulse";
  const SdlFunctions& sdl = *Sdl();
  if (sdl.AudioInit(driver) < 0) {
    WriteLog(1, "%sCould not initialize SDL_AudioInit - %s", log_prefix, sdl.GetError());
    return false;
  }
  return true;
}

bool IsSilent(const uint8_t* pcm, int size) {
  for (int i = 0; i + 1 < size; i += 2) {
    int16_t sample;
    std::memcpy(&sample, pcm + i, sizeof sample);
    if (sample > AVPlayer::kSilentSample || sample < -AVPlayer::kSilentSample) return false;
  }
  return true;
}

void FillAudioDeviceCallback(void* user, Uint8* stream, int length) {
  static_cast<AVPlayer*>(user)->FillAudioDevice(stream, length);
}

}  // namespace

bool AVPlayer::StartSdl(const char* log_prefix) {
  std::lock_guard lock(g_sdl_mu);
  std::string missing;
  const SdlFunctions* const sdl = Sdl(&missing);
  if (!sdl) {
    WriteLog(1, "%sCould not initialize SDL - %s", log_prefix, missing.c_str());
    return false;
  }
  // Closing the audio device also ends SDL's audio subsystem: a later player starts its driver again.
  if (g_sdl_started && sdl->WasInit(SDL_INIT_AUDIO)) return true;
  if (g_sdl_started) return StartAudioDriver(log_prefix);
  // The player never opens a window of its own: pictures go through the session's render path.
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  // SDL takes SIGINT and SIGTERM for its quit event unless handlers are set: the viewer's own
  // handling stays in charge.
  struct sigaction old_int {}, old_term {};
  sigaction(SIGINT, nullptr, &old_int);
  sigaction(SIGTERM, nullptr, &old_term);
  const int r = sdl->Init(SDL_INIT_TIMER | SDL_INIT_VIDEO | SDL_INIT_NOPARACHUTE);
  sigaction(SIGINT, &old_int, nullptr);
  sigaction(SIGTERM, &old_term, nullptr);
  if (r < 0) {
    WriteLog(1, "%sCould not initialize SDL - %s", log_prefix, sdl->GetError());
    return false;
  }
  g_sdl_started = true;
  return StartAudioDriver(log_prefix);
}

// ---------------------------------------------------------------- player

AVPlayer::AVPlayer(Hooks hooks) : hooks_(std::move(hooks)), audio_buffer_(kAudioBufferBytes) {
  audio_queue_.SetStartLevel(kAudioStartPackets);
}

AVPlayer::~AVPlayer() { Stop(); }

void AVPlayer::Stop() {
  quit_ = true;
  Unregister();  // no refresh turn runs for this player from now on
  audio_queue_.WakeAll();
  video_queue_.WakeAll();
  {
    std::lock_guard lock(picture_mu_);
    picture_cv_.notify_all();
  }
  if (video_thread_.joinable()) video_thread_.join();
  if (device_open_) {
    // Open only after SDL was had.
    Sdl()->PauseAudio(1);
    // The driver was started with SDL_AudioInit, which SDL_CloseAudio does not end: the device's
    // thread went on calling into a player already freed. This waits for the callback (the quit flag
    // has released it) and ends the thread.
    Sdl()->AudioQuit();
    device_open_ = false;
  }
}

bool AVPlayer::InitializeAudioCodecSession() {
  WriteLog(1, "initialization of Audio Codec Session started");
  if (!StartSdl("ZAVClientConnection : ")) return false;
  if (!OpenAudio(44100, AudioDriftCorrector::kNoSyncWindow, kSessionSoundTexts)) return false;
  WriteLog(1, "initialization of Audio Codec Session is done");
  return true;
}

const AVPlayer::AudioOpenTexts AVPlayer::kSessionSoundTexts{
    "ZAVClientConnection : Unsupported Audio codec!", "ZAVClientConnection : Could not open audio playback session: ",
    "ZAVClientConnection : Failed to open audio codec", 0, 0};
const AVPlayer::AudioOpenTexts AVPlayer::kStreamSoundTexts{"Unsupported Audio codec!", "SDL_OpenAudio: ",
                                                           "Unsupported codec! - failed to open audio codec", 100, 1000};

bool AVPlayer::OpenAudioDecoder(int sample_rate, double drift_threshold, const AudioOpenTexts& texts) {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
  if (!codec) {
    WriteLog(1, "%s", texts.unsupported);
    return false;
  }
  zvff::CodecContextPtr ctx(avcodec_alloc_context3(codec));
  if (!ctx) return false;
  ctx->sample_rate = sample_rate;
  av_channel_layout_default(&ctx->ch_layout, 2);
  ctx->sample_fmt = AV_SAMPLE_FMT_FLTP;
  ctx->time_base = AVRational{1, sample_rate};
  if (avcodec_open2(ctx.get(), codec, nullptr) < 0) {
    WriteLog(1, "%s", texts.codec_failed);
    if (texts.codec_failed_pause_ms > 0) base::GetClock().SleepMs(texts.codec_failed_pause_ms);
    return false;
  }
  audio_frame_.reset(av_frame_alloc());
  audio_decoder_ = std::move(ctx);
  drift_ = AudioDriftCorrector(drift_threshold);
  rate_match_ = zvaudio::RateMatch(zvaudio::RateMatch::Side::kTurnPlayback, sample_rate / 1000.0);
  device_frames_ = 0;
  match_refills_ = audio_queue_.refills();
  match_logged_ms_ = 0;
  audio_buffer_size_ = audio_buffer_pos_ = 0;
  audio_packet_ = {};
  audio_packet_left_ = 0;
  return true;
}

bool AVPlayer::OpenAudio(int sample_rate, double drift_threshold, const AudioOpenTexts& texts) {
  if (!avcodec_find_decoder(AV_CODEC_ID_AAC)) {
    WriteLog(1, "%s", texts.unsupported);
    return false;
  }
  // The device opens paused: its callback reads nothing of the decoder before the unpause below.
  SDL_AudioSpec wanted{};
  wanted.freq = sample_rate;
  wanted.format = AUDIO_S16SYS;
  wanted.channels = 2;
  wanted.silence = 0;
  wanted.samples = kSdlSamples;
  wanted.callback = &FillAudioDeviceCallback;
  wanted.userdata = this;
  SDL_AudioSpec obtained{};
  const SdlFunctions& sdl = *Sdl();  // the player's start had it
  if (sdl.OpenAudio(&wanted, &obtained) < 0) {
    WriteLog(1, "%s%s", texts.device_failed, sdl.GetError());
    if (texts.device_failed_pause_ms > 0) base::GetClock().SleepMs(texts.device_failed_pause_ms);
    return false;
  }
  device_open_ = true;
  if (obtained.samples > 0) device_turn_frames_ = obtained.samples;
  // The device's callback reads the decoder's state under the device's lock, whatever the pause.
  sdl.LockAudio();
  const bool decoder = OpenAudioDecoder(sample_rate, drift_threshold, texts);
  sdl.UnlockAudio();
  if (!decoder) return false;
  audio_ready_ = true;
  sdl.PauseAudio(0);
  return true;
}

void AVPlayer::QueueAudioPacket(PlayerPacket packet) {
  int dropped = audio_queue_.PutBounded(std::move(packet), kMaxQueuedAudioPackets);
  dropped += audio_queue_.DropOldest(audio_backlog_.AfterPut(audio_queue_.count()));
  if (dropped == 0) return;
  // One line for the first late packet and then one per hundred, so a slow machine does not flood the log.
  const int64_t before = audio_dropped_.fetch_add(dropped);
  if (before == 0 || before / 100 != (before + dropped) / 100)
    WriteLog(1, "SOUND : audio queue full, %lld late packets dropped so far", static_cast<long long>(before + dropped));
}

double AVPlayer::AudioClockIn(double seconds_per_stamp) const {
  double clock = audio_clock_ * seconds_per_stamp;
  if (audio_decoder_) {
    const int per_second = audio_decoder_->sample_rate * audio_decoder_->ch_layout.nb_channels * 2;
    if (per_second != 0) clock -= static_cast<double>(buffered_.load()) / per_second;
  }
  return clock;
}

double AVPlayer::GetAudioClock() const { return AudioClockIn(audio_time_base_); }

double AVPlayer::audio_clock_in_stamps() const { return AudioClockIn(1.0); }

double AVPlayer::now_ms() const {
  if (hooks_.now_ms) return hooks_.now_ms();
  return zvaudio::SteadyMs();
}

int AVPlayer::MatchDeviceClock(int size, double turn_ms) {
  const int added = -rate_match_.Take(turn_ms, size / kDeviceFrameBytes);
  if (rate_match_.ppm() && turn_ms - match_logged_ms_ >= kMatchLogMs) {
    match_logged_ms_ = turn_ms;
    WriteLog(1, "SOUND : device clock %+.1f ppm, %lld frames added so far", *rate_match_.ppm(),
             static_cast<long long>(frames_added_.load()));
  }
  if (added <= 0 || size < kDeviceFrameBytes) return size;
  // The chunk's last frame once more per frame added: one in thousands is not heard.
  const int grown = std::min(size + added * kDeviceFrameBytes,
                             static_cast<int>(audio_buffer_.size()) / kDeviceFrameBytes * kDeviceFrameBytes);
  for (int at = size; at + kDeviceFrameBytes <= grown; at += kDeviceFrameBytes)
    std::memcpy(audio_buffer_.data() + at, audio_buffer_.data() + size - kDeviceFrameBytes, kDeviceFrameBytes);
  frames_added_ += (grown - size) / kDeviceFrameBytes;
  return grown;
}

void AVPlayer::FillAudioDevice(uint8_t* stream, int length) {
  // The device asks for a turn once its own clock played the last one: the ask is its clock's
  // reading, late at times (the thread woke late), never early.
  const double turn_ms = now_ms();
  const int turn_bytes = length;
  // A flush or a start again sets the delay anew: what the clock's error added before is not owed.
  if (const int64_t refills = audio_queue_.refills(); refills != match_refills_) {
    match_refills_ = refills;
    rate_match_.Restart();
  }
  // Read at the start of a turn only: a device that asked for its turn in pieces read the clock once.
  if (device_frames_ % device_turn_frames_.load(std::memory_order_relaxed) == 0) rate_match_.Observe(turn_ms, device_frames_);
  while (length > 0) {
    if (audio_buffer_pos_ >= audio_buffer_size_) {
      int size = DecodeNextAudioChunk(audio_buffer_);
      const bool decoded = size > 0;
      if (size < 0) {
        std::memset(audio_buffer_.data(), 0, kSilenceBytes);
        size = kSilenceBytes;
      } else if (!(hooks_.older_sound_form && hooks_.older_sound_form()) && audio_decoder_) {
        const double reference = hooks_.last_video_pts ? static_cast<double>(hooks_.last_video_pts()) : 1.0;
        const auto r = drift_.Correct(audio_clock_, reference, size, audio_decoder_->sample_rate,
                                      audio_decoder_->ch_layout.nb_channels, audio_queue_.count());
        if (r.flush) audio_queue_.Flush();
        size = r.size;
      }
      if (decoded && size > 0) size = MatchDeviceClock(size, turn_ms);
      if (restart_due_ && size > 0 && IsSilent(audio_buffer_.data(), size)) {
        restart_due_ = false;
        audio_queue_.Refill();
        size = 0;
        const int64_t before = audio_restarts_.fetch_add(1);
        if (before % 100 == 0)
          WriteLog(1, "SOUND : sound was always waiting for the device, started again in a silence %lld times so far",
                   static_cast<long long>(before + 1));
      }
      audio_buffer_size_ = static_cast<uint32_t>(size);
      audio_buffer_pos_ = 0;
      if (size == 0) continue;
    }
    const int n = std::min(length, static_cast<int>(audio_buffer_size_ - audio_buffer_pos_));
    std::memcpy(stream, audio_buffer_.data() + audio_buffer_pos_, static_cast<size_t>(n));
    stream += n;
    length -= n;
    audio_buffer_pos_ += static_cast<uint32_t>(n);
    buffered_ = audio_buffer_size_ - audio_buffer_pos_;
  }
  device_frames_ += turn_bytes / kDeviceFrameBytes;
}

int AVPlayer::DecodeNextAudioChunk(std::span<uint8_t> out) {
  if (!audio_decoder_) return -1;
  for (;;) {
    while (audio_packet_left_ > 0) {
      const int r = avcodec_receive_frame(audio_decoder_.get(), audio_frame_.get());
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) {
        audio_packet_left_ = 0;
        break;
      }
      if (r < 0) WriteLog(1, "audio decoding error");
      audio_packet_left_ = 0;  // the whole packet is consumed
      const int size = r < 0 ? -1 : ResampleAudioFrame(audio_frame_.get(), out);
      av_frame_unref(audio_frame_.get());
      return size;
    }
    audio_packet_.data.clear();
    if (quit_) return -1;
    const int queued = audio_queue_.count();
    if (device_spare_.Observe(queued) > 0) restart_due_ = true;
    if (queued == 0) restart_due_ = false;
    if (audio_queue_.Get(audio_packet_, true, quit_) < 0) return -1;
    zvff::PacketPtr packet(av_packet_alloc());
    if (!packet) return -1;
    packet->data = audio_packet_.data.data();
    packet->size = static_cast<int>(audio_packet_.data.size());
    packet->pts = audio_packet_.pts;
    const int r = avcodec_send_packet(audio_decoder_.get(), packet.get());
    if (r == AVERROR_EOF) WriteLog(1, "the decoder has been flushed, and no new packets can be sent to it");
    else if (r == AVERROR(EINVAL)) WriteLog(1, "codec not opened, it is an encoder, or requires flush");
    else if (r == AVERROR(ENOMEM)) WriteLog(1, "failed to add packet to internal queue, or similar");
    else if (r == AVERROR(EAGAIN)) WriteLog(1, "input is not accepted in the current state packet size: %d", packet->size);
    else if (r < 0) WriteLog(1, "avcodec_send_packet Audio decoding error");
    // This decoder reports a corrupt packet when it is sent, not when its frame is asked for: the
    // packet is lost and its turn plays silence, as a decoding error does.
    if (r < 0 && r != AVERROR(EAGAIN)) {
      audio_packet_left_ = 0;
      return -1;
    }
    audio_packet_left_ = packet->size;
    if (audio_packet_.pts != AV_NOPTS_VALUE) audio_clock_ = static_cast<double>(audio_packet_.pts);
  }
}

int AVPlayer::ResampleAudioFrame(AVFrame* frame, std::span<uint8_t> out) {
  const int channels = frame->ch_layout.nb_channels > 0 ? frame->ch_layout.nb_channels
                                                         : audio_decoder_->ch_layout.nb_channels;
  if (channels < 1) {
    std::printf("in_channel_layout error\n");
    return -1;
  }
  if (frame->nb_samples < 1) {
    std::printf("in_nb_samples error\n");
    return -1;
  }
  AVChannelLayout in{}, out_layout{};
  if (frame->ch_layout.nb_channels == channels) av_channel_layout_copy(&in, &frame->ch_layout);
  else av_channel_layout_default(&in, channels);
  if (channels == 1) out_layout = AV_CHANNEL_LAYOUT_MONO;
  else if (channels == 2) out_layout = AV_CHANNEL_LAYOUT_STEREO;
  else out_layout = AV_CHANNEL_LAYOUT_SURROUND;
  const int rate = frame->sample_rate > 0 ? frame->sample_rate : audio_decoder_->sample_rate;
  SwrContext* swr = nullptr;
  const int r = swr_alloc_set_opts2(&swr, &out_layout, AV_SAMPLE_FMT_S16, rate, &in,
                                    static_cast<AVSampleFormat>(frame->format), rate, 0, nullptr);
  av_channel_layout_uninit(&in);
  if (r < 0) {
    std::printf("swr_alloc error\n");
    swr_free(&swr);
    return -1;
  }
  if (!swr) {
    std::printf("swr_ctx null error\n");
    return -1;
  }
  if (int e = swr_init(swr); e < 0) {
    WriteLog(1, "Failed to initialize the resampling context %d", e);
    swr_free(&swr);
    return -1;
  }
  const int out_channels = out_layout.nb_channels;
  int64_t count = av_rescale_rnd(frame->nb_samples, rate, rate, AV_ROUND_UP);
  if (count <= 0 || count > INT_MAX) {
    std::printf("av_rescale_rnd error\n");
    swr_free(&swr);
    return -1;
  }
  uint8_t** dst = nullptr;
  int linesize = 0;
  if (av_samples_alloc_array_and_samples(&dst, &linesize, out_channels, static_cast<int>(count), AV_SAMPLE_FMT_S16,
                                         0) < 0) {
    std::printf("av_samples_alloc_array_and_samples error\n");
    swr_free(&swr);
    return -1;
  }
  struct Samples {
    uint8_t*** p;
    ~Samples() {
      if (*p) av_freep(&(*p)[0]);
      av_freep(p);
    }
  } samples{&dst};
  // The resampler may hold samples from its filter: they come out with this frame.
  const int64_t with_delay = av_rescale_rnd(swr_get_delay(swr, rate) + frame->nb_samples, rate, rate, AV_ROUND_UP);
  if (with_delay <= 0 || with_delay > INT_MAX) {
    std::printf("av_rescale_rnd error\n");
    swr_free(&swr);
    return -1;
  }
  if (with_delay > count) {
    av_freep(&dst[0]);
    if (av_samples_alloc(dst, &linesize, out_channels, static_cast<int>(with_delay), AV_SAMPLE_FMT_S16, 1) < 0) {
      std::printf("av_samples_alloc_array_and_samples error\n");
      swr_free(&swr);
      return -1;
    }
    count = with_delay;
  }
  const int n = swr_convert(swr, dst, static_cast<int>(count), const_cast<const uint8_t**>(frame->extended_data),
                            frame->nb_samples);
  swr_free(&swr);
  if (n < 0) {
    std::printf("swr_convert_error\n");
    return -1;
  }
  const int size = av_samples_get_buffer_size(nullptr, out_channels, n, AV_SAMPLE_FMT_S16, 1);
  if (size < 0) {
    std::printf("av_samples_get_buffer_size error\n");
    return -1;
  }
  // A chunk larger than the buffer is not copied (and not played).
  if (static_cast<size_t>(size) > out.size()) return -1;
  std::memcpy(out.data(), dst[0], static_cast<size_t>(size));
  return size;
}

}  // namespace viewer
