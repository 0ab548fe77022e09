// Sound delay in a live session, one private PulseAudio daemon per side. Tone bursts (200 ms, one a
// second, each at one of twelve frequencies in turn) are written into the sending side's sink; the
// sending side's own monitor and the receiving side's capture are read at once, onsets are found in
// both, and each burst's delay is the time between its onset on the two sides (the burst's frequency
// says which burst arrived, so a delay of several seconds is still counted right). Prints one line:
//
//   sound lan quiet n=60/60 p50=81.0 p95=92.3 first10=80.1 last10=82.0 max=95.2 unmatched=0 gaps=0 ppm=+100/+85
//   MB h/v=76/62 load=1.02 0.98 0.80
//
// gaps: dropouts heard inside bursts on the receiving side (it went quiet and loud again within
// 150 ms), i.e. underruns or dropped sound that fell on a burst (bursts are a fifth of the time).
// ppm: how much faster than nominal the sending and the receiving sink ran against the steady clock.
// Their difference is a creep of the delay no program in between can see within a minute.
//
//   live_sound_bench --case sound|mic [--route lan|relay] [--seconds N] [--label TEXT] [--trace 1]
//                    [--logs DIR]
//
// --logs DIR: the programs' logs of the run (viewer, host, session service) and each burst's delay
// ("delays.txt": seconds from the start, ms) are kept in DIR, so what the programs did (cuts, drops)
// can be read against the delays of that run.
//
// --trace 1: every five seconds, the latency PulseAudio reports for every stream of both daemons goes
// to stderr, so a delay that grows can be placed (in a server's buffer, or before it).
//
// "sound": host sink -> viewer sink. "mic": viewer source (its sink's monitor) -> host
// ZovizuvoMicrophone. The programs of the session inherit this process's CPU affinity, so run it under
// taskset to pin the whole session.
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/ini.h"
#include "platform/audio/audio.h"
#include "platform/audio/fake_audio.h"
#include "tests/e2e/live/live_session.h"
#include "tests/support/audio_analysis.h"
#include "tests/support/private_network.h"
#include "tests/support/pulse_server.h"
#include "tests/support/run_command.h"

namespace {

using Clock = std::chrono::steady_clock;

// Peak resident memory (VmHWM) of the first of `pids`, in MiB as the session bench's MB column; -1 unknown.
double PeakMiB(const std::vector<pid_t>& pids) {
  if (pids.empty()) return -1;
  std::ifstream status("/proc/" + std::to_string(pids.front()) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
  return -1;
}
namespace audio = platform::audio;

constexpr char kHostSection[] = "00-00-00-00-00-00";
constexpr int kBurstMs = 200;
constexpr int kPeriodMs = 1000;
constexpr int kFrequencies = 12;
double FrequencyOf(int burst) { return 450.0 + 250.0 * (burst % kFrequencies); }
// A window this loud starts a burst, after this long below the quiet line.
constexpr double kLoud = 2000, kQuiet = 400;
constexpr int kQuietBeforeOnsetMs = 300;

std::unique_ptr<audio::AudioSystem> AudioOn(const zvtest::PulseServer& server, const char* name) {
  ::setenv("PULSE_SERVER", server.server().c_str(), 1);
  auto system = audio::CreatePulseAudioSystem(name);
  ::unsetenv("PULSE_SERVER");
  return system;
}

struct Onset {
  Clock::time_point at;
  int index = -1;  // which of the frequencies; -1 when it matched none
};

// Reads a capture in 10 ms windows, finds burst onsets and the frequency that follows each, and counts
// dropouts (a burst that goes quiet and loud again within kGapMs).
//
// A window's time is taken from the stream's own position, not from when the read returned: the
// stream's position zero was at (read time - frames read so far / rate) at the latest, and the earliest
// of these over the last kAnchorMs is the best estimate of it. A reader thread that runs late on a
// loaded machine then no longer moves the onsets it reads. Sound the capture dropped moves the anchor
// (it shows as a later position zero), which the window forgets after kAnchorMs.
// Onsets are placed to the sample: the first sample this loud in the window that made the onset or
// in the one before it (which may hold the burst's start, too quiet as a whole to count), relative to
// the onset window's start. Windows alone place them only to 10 ms, which hides a creep of a few ms.
constexpr int kOnsetSample = 1500;
Clock::duration OnsetWithin(const std::string& previous, const std::string& piece, int channels, int rate) {
  const auto before = zvtest::FirstChannel(previous, channels), here = zvtest::FirstChannel(piece, channels);
  for (size_t i = 0; i < before.size(); ++i)
    if (std::abs(static_cast<int>(before[i])) >= kOnsetSample)
      return -std::chrono::duration_cast<Clock::duration>(
          std::chrono::duration<double>(static_cast<double>(before.size() - i) / rate));
  for (size_t i = 0; i < here.size(); ++i)
    if (std::abs(static_cast<int>(here[i])) >= kOnsetSample)
      return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(static_cast<double>(i) / rate));
  return Clock::duration::zero();
}

constexpr int kGapMs = 150;
constexpr int kAnchorMs = 2000;
class OnsetReader {
 public:
  explicit OnsetReader(audio::CaptureStream& in) : in_(in) { thread_ = std::thread([this] { Run(); }); }
  ~OnsetReader() {
    stop_ = true;
    thread_.join();
  }
  std::vector<Onset> onsets() {
    std::lock_guard lock(mu_);
    return onsets_;
  }
  // Dropouts inside bursts heard from `from` on.
  int gaps_since(Clock::time_point from) {
    std::lock_guard lock(mu_);
    return static_cast<int>(std::count_if(gaps_.begin(), gaps_.end(), [&](Clock::time_point t) { return t >= from; }));
  }
  bool failed() const { return failed_; }
  // How much faster than its nominal rate the stream's samples came, in parts per million: the slope of
  // position zero's best estimate (the earliest in each 5 s), fitted from the 10th second on.
  double ppm() {
    std::lock_guard lock(mu_);
    std::vector<std::pair<double, double>> points;  // (seconds since the first read, position zero in s)
    for (size_t i = 2; i + 1 < zeros_.size(); ++i) points.emplace_back(5.0 * static_cast<double>(i), zeros_[i]);
    if (points.size() < 3) return NAN;
    double mx = 0, my = 0;
    for (const auto& [x, y] : points) mx += x, my += y;
    mx /= static_cast<double>(points.size());
    my /= static_cast<double>(points.size());
    double sxy = 0, sxx = 0;
    for (const auto& [x, y] : points) sxy += (x - mx) * (y - my), sxx += (x - mx) * (x - mx);
    return -sxy / sxx * 1e6;
  }

 private:
  void Run() {
    const int rate = in_.format().sample_rate, channels = in_.format().channels;
    const size_t frame_bytes = static_cast<size_t>(in_.format().frame_bytes());
    const size_t window = static_cast<size_t>(rate / 100) * frame_bytes;
    std::vector<uint8_t> buffer(window * 20);
    std::string carry;  // a window's start that came with the previous read
    int64_t frames = 0;  // frames read before `carry`'s first
    std::deque<std::pair<Clock::time_point, Clock::time_point>> anchors;  // (read at, position zero at)
    Clock::time_point first_read{};
    Clock::time_point quiet_since = Clock::now();
    Clock::time_point quiet_from{};  // when the last loud stretch went quiet
    bool went_quiet = false;
    bool loud = false;
    bool pending = false;  // an onset whose frequency is still being gathered, at pending_at
    Clock::time_point pending_at{};
    std::string gathered;
    std::string previous;  // the window before this one
    while (!stop_) {
      const long n = in_.Read(buffer, 100);
      if (n < 0) {
        failed_ = true;
        return;
      }
      if (n == 0) continue;
      const auto now = Clock::now();
      carry.append(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(n));
      const int64_t total = frames + static_cast<int64_t>(carry.size() / frame_bytes);
      const auto zero = now - std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                                  static_cast<double>(total) / rate));
      while (!anchors.empty() && (anchors.back().second >= zero)) anchors.pop_back();
      anchors.emplace_back(now, zero);
      if (first_read == Clock::time_point{}) first_read = now;
      const size_t bucket = static_cast<size_t>((now - first_read) / std::chrono::seconds(5));
      const double zero_s = std::chrono::duration<double>(zero - first_read).count();
      {
        std::lock_guard lock(mu_);
        if (zeros_.size() <= bucket) zeros_.resize(bucket + 1, INFINITY);
        zeros_[bucket] = std::min(zeros_[bucket], zero_s);
      }
      while (now - anchors.front().first > std::chrono::milliseconds(kAnchorMs)) anchors.pop_front();
      const auto position_zero = anchors.front().second;
      size_t w = 0;
      for (; (w + 1) * window <= carry.size(); ++w) {
        const int64_t first_frame = frames + static_cast<int64_t>(w * window / frame_bytes);
        const auto at = position_zero + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                                            static_cast<double>(first_frame) / rate));
        const std::string piece = carry.substr(w * window, window);
        const double rms = zvtest::Rms(zvtest::FirstChannel(piece, channels));
        if (pending) {
          gathered += piece;
          if (gathered.size() >= 6 * window) {
            const double f = zvtest::DominantFrequency(zvtest::FirstChannel(gathered, channels), rate);
            Onset o{pending_at, -1};
            for (int i = 0; i < kFrequencies; ++i)
              if (std::fabs(f - FrequencyOf(i)) < 60) o.index = i;
            std::lock_guard lock(mu_);
            onsets_.push_back(o);
            pending = false;
          }
        }
        if (rms >= kLoud) {
          if (!loud && went_quiet && at - quiet_from < std::chrono::milliseconds(kGapMs)) {
            std::lock_guard lock(mu_);
            gaps_.push_back(at);
          }
          if (!loud && at - quiet_since >= std::chrono::milliseconds(kQuietBeforeOnsetMs) && !pending) {
            pending = true;
            pending_at = at + OnsetWithin(previous, piece, channels, rate);
            gathered = piece;
          }
          loud = true;
          went_quiet = false;
        } else if (rms < kQuiet) {
          if (loud) {
            quiet_since = at;
            quiet_from = at;
            went_quiet = true;
          }
          loud = false;
        }
        previous = piece;
      }
      frames += static_cast<int64_t>(w * window / frame_bytes);
      carry.erase(0, w * window);
    }
  }

  audio::CaptureStream& in_;
  std::thread thread_;
  std::atomic<bool> stop_{false}, failed_{false};
  std::mutex mu_;
  std::vector<Onset> onsets_;
  std::vector<Clock::time_point> gaps_;
  std::vector<double> zeros_;  // the earliest position zero seen in each 5 s since the first read
};

// Writes 10 ms pieces, a burst at the start of every period, until stopped.
class BurstWriter {
 public:
  BurstWriter(audio::PlaybackStream& out, audio::StreamFormat format) : out_(out), format_(format) {
    thread_ = std::thread([this] { Run(); });
  }
  ~BurstWriter() {
    stop_ = true;
    thread_.join();
  }

 private:
  void Run() {
    const int frames = format_.sample_rate / 100;
    const std::vector<uint8_t> silence(static_cast<size_t>(frames) * format_.frame_bytes(), 0);
    for (int64_t piece = 0; !stop_; ++piece) {
      const int64_t ms = piece * 10;
      const int burst = static_cast<int>(ms / kPeriodMs);
      const bool on = ms % kPeriodMs < kBurstMs;
      audio::ToneSpec tone{format_, FrequencyOf(burst), 0.5, 10};
      if (!out_.Write(on ? audio::MakeTone(tone, piece * frames, frames) : silence)) return;
    }
  }
  audio::PlaybackStream& out_;
  audio::StreamFormat format_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  const size_t i = std::min(v.size() - 1, static_cast<size_t>(std::lround(p * static_cast<double>(v.size() - 1))));
  return v[i];
}

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

// "<seconds> <daemon>: <stream> <latency lines>" for each playback and capture stream of `server`.
void TraceStreams(const zvtest::PulseServer& server, const char* side, double at_s) {
  for (const char* kind : {"sink-inputs", "source-outputs"}) {
    const auto r = zvtest::RunCommand({"/usr/bin/env", "PULSE_SERVER=" + server.server(), "pactl", "list", kind});
    std::string line, name, latency;
    size_t pos = 0;
    auto flush = [&] {
      if (!name.empty()) std::fprintf(stderr, "%6.1f %s %s %s:%s\n", at_s, side, kind, name.c_str(), latency.c_str());
      name.clear();
      latency.clear();
    };
    while (pos < r.out.size()) {
      const size_t end = std::min(r.out.find('\n', pos), r.out.size());
      line = r.out.substr(pos, end - pos);
      pos = end + 1;
      const size_t first = line.find_first_not_of(" \t");
      if (first == std::string::npos) continue;
      line = line.substr(first);
      if (line.rfind("Sink Input #", 0) == 0 || line.rfind("Source Output #", 0) == 0) flush();
      if (line.rfind("application.name = ", 0) == 0) name = line.substr(19);
      if (line.rfind("Buffer Latency:", 0) == 0 || line.rfind("Sink Latency:", 0) == 0 ||
          line.rfind("Source Latency:", 0) == 0)
        latency += " " + line;
    }
    flush();
  }
}

void KeepFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) std::fprintf(stderr, "live_sound_bench: could not write %s\n", path.c_str());
}

int Usage() {
  std::fprintf(stderr,
               "usage: live_sound_bench --case sound|mic [--route lan|relay] [--seconds N] [--label TEXT] [--trace 1] "
               "[--logs DIR]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string which, route = "lan", label = "quiet", logs;
  int seconds = 60;
  bool trace = false;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string k = argv[i], v = argv[i + 1];
    if (k == "--case") which = v;
    else if (k == "--route") route = v;
    else if (k == "--seconds") seconds = std::atoi(v.c_str());
    else if (k == "--label") label = v;
    else if (k == "--trace") trace = v == "1";
    else if (k == "--logs") logs = v;
    else return Usage();
  }
  if ((which != "sound" && which != "mic") || (route != "lan" && route != "relay") || seconds < 20) return Usage();
  const bool mic = which == "mic";
  zvtest::EnterPrivateNetwork();
  zvtest::PulseServer host_pulse({.sink_name = "hostsink", .sink_rate = 48000, .set_environment = false});
  zvtest::PulseServer viewer_pulse({.sink_name = "viewersink", .sink_rate = mic ? 48000 : 44100, .set_environment = false});
  if (!host_pulse.ok() || !viewer_pulse.ok()) {
    std::fprintf(stderr, "live_sound_bench: private PulseAudio daemons did not start\n");
    return 1;
  }
  zvtest::LiveSession session(1024, 640);
  if (!session.displays_ok()) return 1;
  if (route == "relay" && !session.StartRelay()) {
    std::fprintf(stderr, "live_sound_bench: the relay did not start\n");
    return 1;
  }
  const std::string viewer_settings = session.viewer_data() + "/ZAVSettings.ini";
  base::WriteIniString(session.host_folder() + "/ZAVSettings.ini", "General Settings", "AudioDevice", "1");
  base::WriteIniString(viewer_settings, "General Settings", "AudioDevice", "1");
  base::WriteIniString(viewer_settings, kHostSection, mic ? "ResumeRedirectMic" : "ResumeSound", "1");
  session.SetHostEnvironment({{"PULSE_SERVER", host_pulse.server()}});
  session.SetViewerEnvironment({{"PULSE_SERVER", viewer_pulse.server()}, {"SDL_AUDIODRIVER", "pulse"}});

  auto& from_pulse = mic ? viewer_pulse : host_pulse;
  auto& to_pulse = mic ? host_pulse : viewer_pulse;
  auto from_audio = AudioOn(from_pulse, "zv-bench-from");
  auto from_monitor_audio = AudioOn(from_pulse, "zv-bench-from-monitor");
  auto to_audio = AudioOn(to_pulse, "zv-bench-to");
  if (!from_audio || !from_monitor_audio || !to_audio) return 1;
  const audio::StreamFormat tone_format{48000, 2};
  auto playback = from_audio->OpenPlayback(from_pulse.sink(), tone_format);
  auto reference = from_monitor_audio->OpenCapture(from_pulse.monitor());
  if (!playback || !reference || !reference->Start()) return 1;

  if (!session.StartService() || !session.StartViewer()) {
    std::fprintf(stderr, "live_sound_bench: the session did not start\n%s\n", session.LogsForFailure().c_str());
    return 1;
  }
  const std::string to_name = mic ? "ZovizuvoMicrophone" : to_pulse.monitor();
  if (mic && !zvtest::WaitUntil([&] { return to_audio->HasSource(to_name); }, 90'000)) {
    std::fprintf(stderr, "live_sound_bench: no virtual microphone on the host\n%s\n", session.LogsForFailure().c_str());
    return 1;
  }
  auto arrival = to_audio->OpenCapture(to_name);
  if (!arrival || !arrival->Start()) return 1;

  BurstWriter writer(*playback, tone_format);
  OnsetReader sent(*reference), received(*arrival);
  // The measurement starts with the first burst heard on the far side.
  if (!zvtest::WaitUntil([&] { return !received.onsets().empty(); }, 90'000)) {
    std::fprintf(stderr, "live_sound_bench: nothing arrived\n%s\n", session.LogsForFailure().c_str());
    return 1;
  }
  const auto start = Clock::now();
  if (trace) {
    for (int s = 0; s < seconds; s += 5) {
      const double at_s = std::chrono::duration<double>(Clock::now() - start).count();
      TraceStreams(host_pulse, "host", at_s);
      TraceStreams(viewer_pulse, "viewer", at_s);
      std::this_thread::sleep_until(start + std::chrono::seconds(s + 5));
    }
  } else {
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
  }
  const auto end = Clock::now();
  // With sound playing all the window: what the sound path holds besides the picture's.
  const double viewer_mib =
      PeakMiB(session.launcher() ? zvtest::GroupMembersNamed(session.launcher()->pid(), "ZAVCoreViewer")
                                 : std::vector<pid_t>{});
  const double host_mib = PeakMiB(session.HostPids());
  // Bursts still on their way when the window closed are not counted as missing.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const auto sent_onsets = sent.onsets();
  const auto received_onsets = received.onsets();

  struct Delay {
    double at_s, ms;
  };
  std::vector<Delay> delays;
  std::vector<bool> used(sent_onsets.size(), false);
  int unmatched = 0;
  for (const auto& r : received_onsets) {
    if (r.at < start || r.index < 0) continue;
    // The latest burst of that frequency sent before it arrived, not counted yet.
    int best = -1;
    for (size_t i = 0; i < sent_onsets.size(); ++i)
      if (sent_onsets[i].index == r.index && sent_onsets[i].at <= r.at && !used[i]) best = static_cast<int>(i);
    if (best < 0) {
      ++unmatched;
      continue;
    }
    // A burst whose earlier piece already arrived is a dropout, not a new delay.
    used[static_cast<size_t>(best)] = true;
    const double at_s = std::chrono::duration<double>(sent_onsets[best].at - start).count();
    delays.push_back({at_s, std::chrono::duration<double, std::milli>(r.at - sent_onsets[best].at).count()});
    if (trace) std::fprintf(stderr, "burst at %.1f s: %.1f ms\n", at_s, delays.back().ms);
  }
  int bursts_sent = 0;
  for (const auto& s : sent_onsets)
    if (s.at >= start && s.at < end) ++bursts_sent;
  std::vector<double> all, first, last;
  for (const auto& d : delays) {
    if (d.at_s < 0 || d.at_s > seconds) continue;
    all.push_back(d.ms);
    if (d.at_s < 10) first.push_back(d.ms);
    if (d.at_s >= seconds - 10) last.push_back(d.ms);
  }
  if (!logs.empty()) {
    KeepFile(logs + "/viewer.txt", session.ViewerLog());
    KeepFile(logs + "/host.txt", session.HostLog());
    KeepFile(logs + "/service.txt", session.ServiceLog());
    std::string lines;
    char line[64];
    for (const auto& d : delays) {
      std::snprintf(line, sizeof line, "%.2f %.1f\n", d.at_s, d.ms);
      lines += line;
    }
    KeepFile(logs + "/delays.txt", lines);
  }
  std::printf("%s %s %s n=%zu/%d p50=%.1f p95=%.1f first10=%.1f last10=%.1f max=%.1f unmatched=%d gaps=%d "
              "ppm=%+.0f/%+.0f MB h/v=%.0f/%.0f load=%s\n",
              which.c_str(), route.c_str(), label.c_str(), all.size(), bursts_sent, Percentile(all, 0.5),
              Percentile(all, 0.95), Percentile(first, 0.5), Percentile(last, 0.5), Percentile(all, 1.0), unmatched,
              received.gaps_since(start), sent.ppm(), received.ppm(), host_mib, viewer_mib, LoadAverage().c_str());
  std::fflush(stdout);
  return all.empty() ? 1 : 0;
}
