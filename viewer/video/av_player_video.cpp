// The video half of the player, for older hosts' audio-video stream: a decoding thread feeding a
// one-picture queue, and refresh turns on SDL's event loop that show each picture against the audio
// clock. One event loop serves the whole process and each player runs one timer chain: set-ups and
// re-initialisations re-arm the chain instead of starting another.

#include <chrono>
#include <cmath>
#include <map>

#include "base/logger.h"
#include "viewer/video/av_player.h"
#include "viewer/video/sdl_library.h"

namespace viewer {

namespace {

// Players reachable from the event loop, by an id that is never reused: a timer that fires after its
// player has gone finds nothing.
std::mutex g_players_mu;
std::map<uintptr_t, AVPlayer*> g_players;
uintptr_t g_next_id = 1;
std::atomic<int> g_loops{0};
std::once_flag g_loop_once;

void EventLoop() {
  SDL_Event e;
  // Started only after SDL was had.
  const SdlFunctions& sdl = *Sdl();
  while (sdl.WaitEvent(&e) == 1) {
    if (e.type == AVPlayer::kRefreshEvent) {
      std::lock_guard lock(g_players_mu);
      auto it = g_players.find(reinterpret_cast<uintptr_t>(e.user.data1));
      if (it != g_players.end()) it->second->OnRefreshEvent();
    } else if (e.type == SDL_QUIT || e.type == AVPlayer::kQuitEvent) {
      // The loop serves every later player too: a quit ends the pictures, not the loop.
      WriteLog(1, "QUIT for SDL");
    }
  }
}

}  // namespace

void AVPlayer::Unregister() {
  std::lock_guard lock(g_players_mu);
  if (id_ != 0) g_players.erase(id_);
}

namespace {

void EnsureEventLoop() {
  std::call_once(g_loop_once, [] {
    ++g_loops;
    std::thread(EventLoop).detach();  // lives as long as the process, as SDL does
  });
}

Uint32 RefreshTimer(Uint32, void* id) {
  SDL_Event e{};
  e.type = AVPlayer::kRefreshEvent;
  e.user.data1 = id;
  Sdl()->PushEvent(&e);
  return 0;  // one shot
}

}  // namespace

int AVPlayer::event_loops_started() { return g_loops; }

double AVPlayer::now_seconds() const {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

bool AVPlayer::OpenVideoDecoder(const VideoSetup& s) {
  const AVCodec* codec = avcodec_find_decoder(s.decode_profile != 0 ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264);
  if (!codec) {
    WriteLog(1, "Unsupported Video codec!");
    return false;
  }
  zvff::CodecContextPtr ctx(avcodec_alloc_context3(codec));
  if (!ctx) return false;
  ctx->width = s.width;
  ctx->height = s.height;
  if (s.frame_rate != 0) ctx->time_base = AVRational{1, s.frame_rate};
  ctx->pix_fmt = AV_PIX_FMT_YUV420P;
  if (s.decode_profile == 0) ctx->profile = 66;
  else if (s.decode_profile == 1 || s.decode_profile == 2) ctx->profile = s.decode_profile;
  if (avcodec_open2(ctx.get(), codec, nullptr) < 0) {
    WriteLog(1, "Unsupported codec!");
    return false;
  }
  std::lock_guard lock(decode_mu_);
  video_decoder_ = std::move(ctx);
  video_time_base_ = s.frame_rate != 0 ? 1.0 / s.frame_rate : 0.04;
  return true;
}

bool AVPlayer::InitializeAudioVideoCodec(const VideoSetup& setup, bool with_audio, PictureSink sink) {
  WriteLog(1, "InitializeAudioVideoCodec start");
  WriteLog(1, "InitializeAudioVideoCodec start 2");
  if (!StartSdl("")) return false;
  if (with_audio && !audio_ready_) {
    WriteLog(1, "InitialiseAudio Start");
    if (OpenAudio(setup.sample_rate > 0 ? setup.sample_rate : 44100, 0.0, kStreamSoundTexts))
      WriteLog(1, "InitialiseAudio Done");
  }
  if (!OpenVideoDecoder(setup)) return false;
  if (setup.audio_tb_num > 0 && setup.audio_tb_den > 0)
    audio_time_base_ = static_cast<double>(setup.audio_tb_num) / setup.audio_tb_den;
  {
    std::lock_guard lock(picture_mu_);
    picture_sink_ = std::move(sink);
    frame_timer_ = now_seconds();
    pacer_.Restart();
  }
  if (id_ == 0) {
    std::lock_guard lock(g_players_mu);
    id_ = g_next_id++;
    g_players[id_] = this;
  }
  EnsureEventLoop();
  video_ready_ = true;
  if (!video_thread_.joinable()) video_thread_ = std::thread([this] { VideoDecodeThread(); });
  WriteLog(1, "InitializeAudioVideoCodec 5");
  ScheduleRefresh(kFirstTurnMs);
  WriteLog(1, "InitializeAudioVideoCodec done");
  return true;
}

bool AVPlayer::ReInitializeAudioVideoCodec(const VideoSetup& setup) {
  if (const int n = audio_queue_.count(); n > 0) {
    WriteLog(1, "Flushing Audio is %d", n);
    audio_queue_.Flush();
  }
  if (const int n = video_queue_.count(); n > 0) {
    WriteLog(1, "Flushing Video is %d", n);
    video_queue_.Flush();
  }
  WriteLog(1, "Re-InitializeAudioVideoCodec Session Started..");
  if (!video_ready_) return InitializeAudioVideoCodec(setup, false, picture_sink_);
  if (!OpenVideoDecoder(setup)) return false;
  if (setup.audio_tb_num > 0 && setup.audio_tb_den > 0)
    audio_time_base_ = static_cast<double>(setup.audio_tb_num) / setup.audio_tb_den;
  {
    std::lock_guard lock(picture_mu_);
    frame_timer_ = now_seconds();
    pacer_.RestartDelay();
  }
  ScheduleRefresh(kFirstTurnMs);  // re-arms the chain; a chain that runs goes on as it is
  WriteLog(1, "Re-InitializeAudioVideoCodec Session Done");
  return true;
}

void AVPlayer::QueueVideoPacket(PlayerPacket packet) {
  if (!video_ready_) return;
  video_queue_.Put(std::move(packet));
}

void AVPlayer::ScheduleRefresh(int ms) {
  std::lock_guard lock(timer_mu_);
  const uintptr_t id = id_;
  if (pending_timers_ > 0 || quit_ || id == 0) return;
  ++pending_timers_;
  // A player gets an id only once SDL was had.
  const SdlFunctions& sdl = *Sdl();
  if (!sdl.AddTimer(static_cast<Uint32>(std::max(ms, 1)), &RefreshTimer, reinterpret_cast<void*>(id))) {
    --pending_timers_;
    WriteLog(1, "SDL_AddTimer failed: %s", sdl.GetError());
  }
}

RefreshPacer::Turn RefreshPacer::Next(const Inputs& in) {
  Turn t;
  double delay = in.picture_time - last_pts_;
  if (delay <= 0 || delay >= 1.0) delay = last_delay_;
  last_delay_ = delay;
  last_pts_ = in.picture_time;
  const double diff = in.picture_time - in.audio_clock;
  const double band = std::max(delay, kMinTurnS);
  if (std::fabs(diff * 1000.0) < kNoSyncWindowMs) {
    if (diff <= -band) {
      delay = 0;
      ++behind_;
    } else if (diff >= band) {
      delay *= 2;
      ++ahead_;
    }
    if (std::abs(ahead_ - behind_) > in.av_threshold) {
      ahead_ = behind_ = 0;
      t.counters_reset = true;
    }
  } else {
    // Out of sync: the queued sound is dropped so that it catches up, eagerly when the session asks
    // for it or the link is fast (threshold 10), else only once it is long.
    if (in.eager_flush || in.av_threshold == kEagerThreshold) {
      if (in.audio_queued > 0 && !(in.all_monitors && in.monitor_switch_pending)) {
        t.flush_audio = true;
        t.log_flush = !in.all_monitors;
      }
    } else if (in.audio_queued > kFlushAboveQueued) {
      t.flush_audio = true;
    }
    t.flush_pending = true;
  }
  t.delay = delay;
  return t;
}

void AVPlayer::OnRefreshEvent() {
  {
    std::lock_guard lock(timer_mu_);
    if (pending_timers_ > 0) --pending_timers_;
  }
  if (!video_ready_) {
    ScheduleRefresh(kNoVideoTurnMs);
    return;
  }
  std::unique_lock lock(picture_mu_);
  if (picture_count_ == 0) {
    lock.unlock();
    ScheduleRefresh(kNoPictureTurnMs);
    return;
  }
  RefreshPacer::Inputs in;
  in.picture_time = picture_pts_;
  in.audio_clock = GetAudioClock();
  in.audio_queued = audio_queue_.count();
  in.av_threshold = hooks_.av_threshold ? hooks_.av_threshold() : 60;
  in.eager_flush = hooks_.eager_flush && hooks_.eager_flush();
  in.all_monitors = hooks_.monitor_type && hooks_.monitor_type() == kAllMonitorsType;
  in.monitor_switch_pending = hooks_.monitor_switch_pending && hooks_.monitor_switch_pending();
  const RefreshPacer::Turn turn = pacer_.Next(in);
  if (turn.counters_reset) WriteLog(1, "Audio Video Difference temp %d", in.av_threshold);
  if (turn.flush_audio) {
    if (turn.log_flush) WriteLog(1, "packet_queue_flush %d", in.audio_queued);
    audio_queue_.Flush();
  }
  if (turn.flush_pending) flush_pending_ = true;
  frame_timer_ += turn.delay;
  const double next = std::max(frame_timer_ - now_seconds(), RefreshPacer::kMinTurnS);
  ScheduleRefresh(static_cast<int>(std::lround(next * 1000)));
  if (in.all_monitors) {
    if (all_monitors_frame_ && hooks_.show_all_monitors_frame) hooks_.show_all_monitors_frame();
    all_monitors_frame_ = false;
  } else if (!in.monitor_switch_pending && picture_) {
    if (picture_sink_) picture_sink_(*picture_, hooks_.recording && hooks_.recording());
    else WriteLog(1, "ZAVClientConnection instance is NULL for Rendering");
  }
  ++pictures_shown_;
  picture_count_ = 0;
  picture_cv_.notify_all();
}

void AVPlayer::AllocatePictureFrame(const AVFrame& source) {
  picture_.reset();
  zvff::FramePtr f(av_frame_alloc());
  if (!f) {
    WriteLog(1, "Could not allocate queueFrame");
    return;
  }
  // The source's own format and size: a picture of another layout is never copied past its planes.
  f->format = source.format;
  f->width = source.width;
  f->height = source.height;
  for (int i = 0; i < 3; ++i) f->linesize[i] = source.linesize[i];
  if (const int r = av_frame_get_buffer(f.get(), 8); r < 0) {
    WriteLog(1, "av_frame_get_buffer failed with %d", r);
    return;
  }
  picture_ = std::move(f);
  if (hooks_.reallocation_done) hooks_.reallocation_done();
}

int AVPlayer::StorePicture(const AVFrame& frame, double pts) {
  std::unique_lock lock(picture_mu_);
  picture_cv_.wait(lock, [&] { return picture_count_ == 0 || quit_; });
  if (quit_) return -1;
  const bool reallocate = hooks_.reallocation_requested && hooks_.reallocation_requested();
  // A monitor switch asks for a fresh picture frame; the old one may have another size.
  if (!picture_ || picture_->width != frame.width || picture_->height != frame.height ||
      picture_->format != frame.format || reallocate) {
    AllocatePictureFrame(frame);
    if (quit_) return -1;
  }
  if (!picture_) return 0;
  // The sink may still hold the last picture (a recording keeps the newest): that one is left whole.
  if (av_frame_make_writable(picture_.get()) < 0 || av_frame_copy(picture_.get(), &frame) < 0) {
    WriteLog(1, "Could not copy the picture into queueFrame");
    return 0;
  }
  picture_->pts = frame.pts;
  picture_pts_ = pts;
  picture_count_ = 1;
  return 0;
}

int AVPlayer::OnDecodedPicture(const AVFrame& frame, double pts) {
  if (hooks_.frame_decoded) hooks_.frame_decoded();
  if (hooks_.monitor_type && hooks_.monitor_type() == kAllMonitorsType) {
    // Every monitor in a window of its own: the handler's frame is what is shown, once it knows where
    // the monitors are.
    if (!(hooks_.coordinates_for_cropping && hooks_.coordinates_for_cropping())) return 0;
    if (!all_monitors_logged_.exchange(true)) WriteLog(1, "ALL_MONITOR_MULTIPLE_WINDOW : Need to check this.");
    const int r = StorePicture(frame, pts);
    std::lock_guard lock(picture_mu_);
    all_monitors_frame_ = true;
    return r;
  }
  if (hooks_.minimised && hooks_.minimised()) return 0;
  bool after_flush_turn = false;
  if (flush_pending_) {
    if (video_queue_.count() >= kShortVideoQueue) return 0;
    flush_pending_ = false;
    after_flush_turn = true;
  }
  if (hooks_.monitor_switch_pending && hooks_.monitor_switch_pending()) {
    if (after_flush_turn) WriteLog(1, "m_IsMonitorChangeRecieved False 1");
    else WriteLog(1, "m_IsMonitorChangeRecieved False %d %d", audio_queue_.count(), video_queue_.count());
    if (audio_queue_.count() > 0) audio_queue_.Flush();
    if (video_queue_.count() > 0) video_queue_.Flush();
    return 0;
  }
  return StorePicture(frame, pts);
}

void AVPlayer::VideoDecodeThread() {
  zvff::FramePtr frame(av_frame_alloc());
  if (!frame) WriteLog(1, "frame is not initialised");
  PlayerPacket packet;
  while (frame && video_queue_.Get(packet, true, quit_) >= 0) {
    std::vector<zvff::FramePtr> decoded;
    {
      std::lock_guard lock(decode_mu_);
      zvff::PacketPtr p(av_packet_alloc());
      p->data = packet.data.data();
      p->size = static_cast<int>(packet.data.size());
      if (avcodec_send_packet(video_decoder_.get(), p.get()) < 0) WriteLog(1, "Error sending a Video packet for decoding");
      for (;;) {
        const int r = avcodec_receive_frame(video_decoder_.get(), frame.get());
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) break;
        if (r < 0) {
          WriteLog(1, "Error during decoding\n");
          break;
        }
        decoded.emplace_back(av_frame_clone(frame.get()));
        av_frame_unref(frame.get());
      }
    }
    for (auto& f : decoded) {
      if (!f) continue;
      double pts = 0;
      {
        // Pictures carry no time of their own here: each takes the running video clock.
        std::lock_guard lock(picture_mu_);
        pts = video_clock_;
        video_clock_ += video_time_base_ * (1.0 + 0.5 * f->repeat_pict);
      }
      if (OnDecodedPicture(*f, pts) < 0) {
        WriteLog(1, "EXITING VIDEO THREAD");
        return;
      }
    }
  }
  WriteLog(1, "EXITING VIDEO THREAD");
}

}  // namespace viewer
