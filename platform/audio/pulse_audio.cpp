// PulseAudio backend: one threaded main loop and one context per audio system; every stream lives on
// that loop. Captured sound is moved off the loop's thread into a bounded buffer at once, so a slow
// reader never stalls the server connection, and reads can wait with a time-out on our own clock.
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <utility>

#include "base/clock.h"
#include "base/logger.h"
#include "platform/audio/audio.h"

namespace platform::audio {

namespace {

// Captured sound held for a reader that is late: 200 ms of the stream's own format. Older sound is
// dropped first (a short gap), so a reader that falls behind catches up instead of playing ever later.
constexpr int kMaxHeldCaptureMs = 200;
// The server hands captured sound over every 20 ms: asked explicitly (with latency adjustment),
// since its default fragment is two seconds, which would be the delay of everything captured.
constexpr int kFragmentMs = 20;

class MainLoopLock {
 public:
  explicit MainLoopLock(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
  ~MainLoopLock() { pa_threaded_mainloop_unlock(loop_); }
  MainLoopLock(const MainLoopLock&) = delete;
  MainLoopLock& operator=(const MainLoopLock&) = delete;

 private:
  pa_threaded_mainloop* loop_;
};

bool StreamGood(pa_stream* s) { return s && PA_STREAM_IS_GOOD(pa_stream_get_state(s)); }

// Waits (the loop lock held) until `stream` is ready or has failed.
bool WaitReady(pa_threaded_mainloop* loop, pa_stream* stream) {
  for (;;) {
    const pa_stream_state_t st = pa_stream_get_state(stream);
    if (st == PA_STREAM_READY) return true;
    if (!PA_STREAM_IS_GOOD(st)) return false;
    pa_threaded_mainloop_wait(loop);
  }
}

// Waits (the loop lock held) for an operation to finish; the callbacks signal the loop.
void WaitOperation(pa_threaded_mainloop* loop, pa_operation* op) {
  if (!op) return;
  while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(loop);
  pa_operation_unref(op);
}

class PulseSystem;

class PulseCapture final : public CaptureStream {
 public:
  PulseCapture(pa_threaded_mainloop* loop, pa_stream* stream, StreamFormat format, std::string source_name)
      : loop_(loop),
        stream_(stream),
        format_(format),
        source_name_(std::move(source_name)),
        max_held_(static_cast<size_t>(format.sample_rate) * format.frame_bytes() * kMaxHeldCaptureMs / 1000) {
    pa_stream_set_read_callback(stream_, &PulseCapture::OnRead, this);
    pa_stream_set_state_callback(stream_, &PulseCapture::OnState, this);
  }
  ~PulseCapture() override {
    MainLoopLock lock(loop_);
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
  }

  StreamFormat format() const override { return format_; }
  std::string source_name() const override { return source_name_; }
  int FailureCode() const override {
    std::lock_guard lock(mu_);
    return failure_code_ > 0 ? failure_code_ : -1;
  }
  std::string FailureText() const override {
    const int code = FailureCode();
    const char* text = code > 0 ? pa_strerror(code) : nullptr;
    return text ? text : CaptureStream::FailureText();
  }

  bool Start() override { return Cork(false); }
  bool Stop() override { return Cork(true); }

  long Read(std::span<uint8_t> buffer, int64_t timeout_ms) override {
    const size_t frame = static_cast<size_t>(format_.frame_bytes());
    const size_t want = buffer.size() / frame * frame;
    if (want == 0) return 0;
    std::unique_lock lock(mu_);
    base::GetClock().WaitFor(cv_, lock, timeout_ms, [&] { return failed_ || held_.size() >= frame; });
    if (held_.size() < frame) return failed_ ? -1 : 0;
    const size_t n = std::min(want, held_.size() / frame * frame);
    std::copy_n(held_.begin(), n, buffer.begin());
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(n));
    return static_cast<long>(n);
  }

 private:
  bool Cork(bool cork) {
    bool ok = false;
    {
      MainLoopLock lock(loop_);
      if (!StreamGood(stream_)) return false;
      pa_operation* op = pa_stream_cork(stream_, cork ? 1 : 0, &PulseCapture::OnSuccess, this);
      WaitOperation(loop_, op);
      ok = op != nullptr;
    }
    std::lock_guard lock(mu_);
    held_.clear();  // sound from before a start is stale; after a stop nobody wants it
    return ok;
  }

  static void OnSuccess(pa_stream*, int, void* self) {
    pa_threaded_mainloop_signal(static_cast<PulseCapture*>(self)->loop_, 0);
  }

  static void OnState(pa_stream* s, void* self_ptr) {
    auto* self = static_cast<PulseCapture*>(self_ptr);
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(s))) {
      const int code = pa_context_errno(pa_stream_get_context(s));
      std::lock_guard lock(self->mu_);
      self->failed_ = true;
      self->failure_code_ = code;
      self->cv_.notify_all();
    }
    pa_threaded_mainloop_signal(self->loop_, 0);
  }

  static void OnRead(pa_stream* s, size_t, void* self_ptr) {
    auto* self = static_cast<PulseCapture*>(self_ptr);
    for (;;) {
      const void* data = nullptr;
      size_t n = 0;
      if (pa_stream_peek(s, &data, &n) < 0 || n == 0) break;
      {
        std::lock_guard lock(self->mu_);
        // A hole (no data) is silence of that length.
        if (data) self->held_.insert(self->held_.end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + n);
        else self->held_.insert(self->held_.end(), n, 0);
        if (self->held_.size() > self->max_held_) {
          const size_t frame = static_cast<size_t>(self->format_.frame_bytes());
          const size_t drop = (self->held_.size() - self->max_held_ + frame - 1) / frame * frame;
          self->held_.erase(self->held_.begin(), self->held_.begin() + static_cast<std::ptrdiff_t>(drop));
        }
        self->cv_.notify_all();
      }
      pa_stream_drop(s);
    }
  }

  pa_threaded_mainloop* loop_;
  pa_stream* stream_;
  StreamFormat format_;
  const std::string source_name_;
  const size_t max_held_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<uint8_t> held_;
  bool failed_ = false;
  int failure_code_ = 0;  // the context's error when the stream failed
};

class PulsePlayback final : public PlaybackStream {
 public:
  PulsePlayback(pa_threaded_mainloop* loop, pa_stream* stream, StreamFormat format)
      : loop_(loop), stream_(stream), format_(format) {
    pa_stream_set_write_callback(stream_, &PulsePlayback::OnWrite, this);
    pa_stream_set_state_callback(stream_, &PulsePlayback::OnState, this);
  }
  ~PulsePlayback() override {
    MainLoopLock lock(loop_);
    pa_stream_set_write_callback(stream_, nullptr, nullptr);
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
  }

  StreamFormat format() const override { return format_; }

  bool Write(std::span<const uint8_t> data) override {
    MainLoopLock lock(loop_);
    while (!data.empty()) {
      if (!StreamGood(stream_)) return false;
      size_t room = pa_stream_writable_size(stream_);
      if (room == static_cast<size_t>(-1)) return false;
      if (room == 0) {
        pa_threaded_mainloop_wait(loop_);
        continue;
      }
      const size_t n = std::min(room, data.size());
      if (pa_stream_write(stream_, data.data(), n, nullptr, 0, PA_SEEK_RELATIVE) < 0) return false;
      data = data.subspan(n);
    }
    return true;
  }

  bool Drain() override {
    MainLoopLock lock(loop_);
    if (!StreamGood(stream_)) return false;
    pa_operation* op = pa_stream_drain(stream_, &PulsePlayback::OnSuccess, this);
    WaitOperation(loop_, op);
    return op != nullptr && StreamGood(stream_);
  }

  int64_t TakenFrames() override {
    MainLoopLock lock(loop_);
    if (!StreamGood(stream_)) return -1;
    pa_operation* op = pa_stream_update_timing_info(stream_, &PulsePlayback::OnSuccess, this);
    if (!op) return -1;
    WaitOperation(loop_, op);
    // The server's read index: what its sink has pulled from this stream, not an interpolation.
    const pa_timing_info* info = pa_stream_get_timing_info(stream_);
    if (!info || info->read_index_corrupt || info->read_index < 0) return -1;
    return info->read_index / format_.frame_bytes();
  }

 private:
  static void OnSuccess(pa_stream*, int, void* self) {
    pa_threaded_mainloop_signal(static_cast<PulsePlayback*>(self)->loop_, 0);
  }
  static void OnWrite(pa_stream*, size_t, void* self) {
    pa_threaded_mainloop_signal(static_cast<PulsePlayback*>(self)->loop_, 0);
  }
  static void OnState(pa_stream*, void* self) {
    pa_threaded_mainloop_signal(static_cast<PulsePlayback*>(self)->loop_, 0);
  }

  pa_threaded_mainloop* loop_;
  pa_stream* stream_;
  StreamFormat format_;
};

class PulseSystem final : public AudioSystem {
 public:
  ~PulseSystem() override {
    if (loop_) pa_threaded_mainloop_stop(loop_);
    if (context_) {
      pa_context_disconnect(context_);
      pa_context_unref(context_);
    }
    if (loop_) pa_threaded_mainloop_free(loop_);
  }

  bool Connect(const std::string& name) {
    loop_ = pa_threaded_mainloop_new();
    if (!loop_) return false;
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), name.c_str());
    if (!context_) return false;
    pa_context_set_state_callback(context_, &PulseSystem::OnContextState, this);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      WriteLog(0, "AUDIO : no sound server : %s", pa_strerror(pa_context_errno(context_)));
      return false;
    }
    if (pa_threaded_mainloop_start(loop_) < 0) return false;
    MainLoopLock lock(loop_);
    for (;;) {
      const pa_context_state_t st = pa_context_get_state(context_);
      if (st == PA_CONTEXT_READY) return true;
      if (!PA_CONTEXT_IS_GOOD(st)) {
        WriteLog(0, "AUDIO : sound server connection failed : %s", pa_strerror(pa_context_errno(context_)));
        return false;
      }
      pa_threaded_mainloop_wait(loop_);
    }
  }

  std::unique_ptr<CaptureStream> OpenCapture(const std::string& source) override {
    const std::string asked = source.empty() ? "@DEFAULT_MONITOR@" : source;
    MainLoopLock lock(loop_);
    SourceQuery q{this};
    WaitOperation(loop_, pa_context_get_source_info_by_name(context_, asked.c_str(), &PulseSystem::OnSourceInfo, &q));
    if (!q.found) {
      WriteLog(0, "AUDIO : capture source \"%s\" not found : %s", asked.c_str(), pa_strerror(pa_context_errno(context_)));
      return nullptr;
    }
    // A stream on the source that is the default at the time is moved by the server to every later
    // default: the virtual microphone, once loaded, would take the system sound's place. Only the
    // default source itself is followed.
    const bool follow_default = asked == "@DEFAULT_SOURCE@";
    const std::string name = follow_default || q.name.empty() ? asked : q.name;
    // Captured at the source's own rate and channel count; the server converts the sample format.
    StreamFormat format{static_cast<int>(q.sample_format.rate), q.sample_format.channels};
    pa_sample_spec sample_format{PA_SAMPLE_S16LE, q.sample_format.rate, q.sample_format.channels};
    pa_stream* s = pa_stream_new(context_, "capture", &sample_format, nullptr);
    if (!s) return nullptr;
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(kFragmentMs * PA_USEC_PER_MSEC, &sample_format));
    auto stream = std::make_unique<PulseCapture>(loop_, s, format, q.name);
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY |
                                                      (follow_default ? 0 : PA_STREAM_DONT_MOVE));
    if (pa_stream_connect_record(s, name.c_str(), &attr, flags) < 0 || !WaitReady(loop_, s)) {
      WriteLog(0, "AUDIO : capture of \"%s\" could not start : %s", name.c_str(), pa_strerror(pa_context_errno(context_)));
      pa_threaded_mainloop_unlock(loop_);
      stream.reset();  // takes the loop lock itself
      pa_threaded_mainloop_lock(loop_);
      return nullptr;
    }
    // What the server granted can differ from what was asked (it rounds to its own block size, and
    // an old server ignores the request): the granted fragment is a floor of every capture's delay.
    if (const pa_buffer_attr* granted = pa_stream_get_buffer_attr(s))
      WriteLog(0, "AUDIO : capture of \"%s\" : fragment asked %u bytes, granted %u bytes (%.1f ms)", name.c_str(),
               attr.fragsize, granted->fragsize,
               static_cast<double>(pa_bytes_to_usec(granted->fragsize, &sample_format)) / PA_USEC_PER_MSEC);
    return stream;
  }

  std::unique_ptr<PlaybackStream> OpenPlayback(const std::string& sink, StreamFormat format) override {
    if (format.channels < 1 || format.channels > static_cast<int>(PA_CHANNELS_MAX) || format.sample_rate < 1) return nullptr;
    MainLoopLock lock(loop_);
    pa_sample_spec sample_format{PA_SAMPLE_S16LE, static_cast<uint32_t>(format.sample_rate),
                        static_cast<uint8_t>(format.channels)};
    pa_stream* s = pa_stream_new(context_, "playback", &sample_format, nullptr);
    if (!s) return nullptr;
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = static_cast<uint32_t>(pa_usec_to_bytes(50 * PA_USEC_PER_MSEC, &sample_format));
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(-1);
    auto stream = std::make_unique<PulsePlayback>(loop_, s, format);
    if (pa_stream_connect_playback(s, sink.empty() ? nullptr : sink.c_str(), &attr, PA_STREAM_ADJUST_LATENCY, nullptr,
                                   nullptr) < 0 ||
        !WaitReady(loop_, s)) {
      WriteLog(0, "AUDIO : playback to \"%s\" could not start : %s", sink.c_str(), pa_strerror(pa_context_errno(context_)));
      pa_threaded_mainloop_unlock(loop_);
      stream.reset();
      pa_threaded_mainloop_lock(loop_);
      return nullptr;
    }
    return stream;
  }

  int LoadModule(const std::string& name, const std::string& arguments) override {
    MainLoopLock lock(loop_);
    IndexQuery q{this};
    WaitOperation(loop_, pa_context_load_module(context_, name.c_str(), arguments.c_str(), &PulseSystem::OnIndex, &q));
    if (q.index == PA_INVALID_INDEX) {
      WriteLog(0, "AUDIO : module %s could not be loaded : %s", name.c_str(), pa_strerror(pa_context_errno(context_)));
      return -1;
    }
    return static_cast<int>(q.index);
  }

  bool UnloadModule(int index) override {
    if (index < 0) return false;
    MainLoopLock lock(loop_);
    SuccessQuery q{this};
    WaitOperation(loop_, pa_context_unload_module(context_, static_cast<uint32_t>(index), &PulseSystem::OnContextSuccess, &q));
    return q.ok;
  }

  bool HasSource(const std::string& name) override {
    MainLoopLock lock(loop_);
    SourceQuery q{this};
    WaitOperation(loop_, pa_context_get_source_info_by_name(context_, name.c_str(), &PulseSystem::OnSourceInfo, &q));
    return q.found;
  }

  bool SetSourceMute(const std::string& name, bool mute) override {
    MainLoopLock lock(loop_);
    SuccessQuery q{this};
    WaitOperation(loop_, pa_context_set_source_mute_by_name(context_, name.c_str(), mute ? 1 : 0,
                                                            &PulseSystem::OnContextSuccess, &q));
    return q.ok;
  }

 private:
  struct SourceQuery {
    PulseSystem* self;
    bool found = false;
    pa_sample_spec sample_format{};
    std::string name{};
  };
  struct IndexQuery {
    PulseSystem* self;
    uint32_t index = PA_INVALID_INDEX;
  };
  struct SuccessQuery {
    PulseSystem* self;
    bool ok = false;
  };

  static void OnContextState(pa_context*, void* self) {
    pa_threaded_mainloop_signal(static_cast<PulseSystem*>(self)->loop_, 0);
  }
  static void OnSourceInfo(pa_context*, const pa_source_info* info, int eol, void* q_ptr) {
    auto* q = static_cast<SourceQuery*>(q_ptr);
    if (eol == 0 && info) {
      q->found = true;
      q->sample_format = info->sample_spec;
      if (info->name) q->name = info->name;
    }
    pa_threaded_mainloop_signal(q->self->loop_, 0);
  }
  static void OnIndex(pa_context*, uint32_t index, void* q_ptr) {
    auto* q = static_cast<IndexQuery*>(q_ptr);
    q->index = index;
    pa_threaded_mainloop_signal(q->self->loop_, 0);
  }
  static void OnContextSuccess(pa_context*, int success, void* q_ptr) {
    auto* q = static_cast<SuccessQuery*>(q_ptr);
    q->ok = success != 0;
    pa_threaded_mainloop_signal(q->self->loop_, 0);
  }

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
};

}  // namespace

std::unique_ptr<AudioSystem> CreatePulseAudioSystem(const std::string& application_name) {
  auto system = std::make_unique<PulseSystem>();
  if (!system->Connect(application_name)) return nullptr;
  return system;
}

}  // namespace platform::audio
