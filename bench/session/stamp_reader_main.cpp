// zv-stamp-reader: glass-to-glass delay of a clock stamp shown on an X display.
//   zv-stamp-reader --display NAME --out FILE [--duration S] [--period-ms N] [--first [--pictures N] [--after US]]
// Grabs the whole screen until it finds the stamp, then only the region around it. Every new stamp
// value becomes a line "SEEN_US STAMP_US DELAY_US" in FILE; the summary goes to standard output.
// --first ends at the first stamp found and writes only "SEEN_US" to FILE: when a picture first showed.
// With --pictures N it goes on to the Nth different stamp, one "SEEN_US" line for each: how soon the
// first pictures run at the host's rate (a picture that stands still holds the count back).
// With --after US only stamps drawn at or after US (CLOCK_MONOTONIC microseconds) count: a display that
// still shows an older picture, as a viewer's does while its host is gone, is not a new one.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "bench/session/stamp_tracker.h"
#include "peers/demo-desktop/clock_stamp.h"
#include "platform/capture/capture.h"

namespace {

constexpr int kMaxDurationS = 24 * 3600;
constexpr int kMaxPeriodMs = 1000;
constexpr int kMaxPictures = 100000;
// Region grabs without a stamp before the whole screen is searched again (the window moved or was
// rescaled).
constexpr int kMaxRegionMisses = 50;
constexpr int kSearchPauseMs = 20;
// Waiting for the first picture, searches follow closely: the pause is the reading's error.
constexpr int kFirstSearchPauseMs = 2;

struct ReaderOptions {
  std::string display;
  std::string out;
  int duration_s = 0;  // 0: until a signal
  int period_ms = 1;
  bool first = false;
  int pictures = 1;  // with --first: how many different stamps to wait for
  uint64_t after_us = 0;  // with --first: stamps drawn before this are not counted
};

bool ParseInt(const std::string& text, int lo, int hi, int* out) {
  int v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v < lo || v > hi) return false;
  *out = v;
  return true;
}

std::optional<ReaderOptions> ParseOptions(int argc, char** argv) {
  ReaderOptions o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--first") {
      o.first = true;
      continue;
    }
    if (i + 1 >= argc) return std::nullopt;
    const std::string v = argv[++i];
    if (a == "--display") {
      o.display = v;
    } else if (a == "--out") {
      o.out = v;
    } else if (a == "--duration") {
      if (!ParseInt(v, 1, kMaxDurationS, &o.duration_s)) return std::nullopt;
    } else if (a == "--pictures") {
      if (!ParseInt(v, 1, kMaxPictures, &o.pictures)) return std::nullopt;
    } else if (a == "--after") {
      auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), o.after_us);
      if (ec != std::errc() || end != v.data() + v.size()) return std::nullopt;
    } else if (a == "--period-ms") {
      if (!ParseInt(v, 0, kMaxPeriodMs, &o.period_ms)) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  if (o.display.empty() || o.out.empty()) return std::nullopt;
  if (o.after_us && !o.first) return std::nullopt;
  return o;
}

int StopSignalFd() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  if (sigprocmask(SIG_BLOCK, &set, nullptr) != 0) return -1;
  return signalfd(-1, &set, SFD_CLOEXEC);
}

// True when a stop signal arrived within `wait_ms`.
bool StopRequested(int stop_fd, int wait_ms) {
  pollfd p{stop_fd, POLLIN, 0};
  return poll(&p, 1, wait_ms) > 0 && (p.revents & POLLIN);
}

// The stamp's bounds widened by two cells each way and clipped to the screen: room for the stamp to
// move a little without a new search.
platform::CaptureRect RegionAround(const zvstamp::StampHit& hit, int origin_x, int origin_y, int screen_w, int screen_h) {
  const int mx = 2 * hit.width / zvstamp::kInnerCols + 2;
  const int my = 2 * hit.height / zvstamp::kInnerRows + 2;
  const int x0 = std::max(0, origin_x + hit.x - mx), y0 = std::max(0, origin_y + hit.y - my);
  const int x1 = std::min(screen_w, origin_x + hit.x + hit.width + mx);
  const int y1 = std::min(screen_h, origin_y + hit.y + hit.height + my);
  return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace

int main(int argc, char** argv) {
  auto options = ParseOptions(argc, argv);
  if (!options) {
    std::fprintf(stderr,
                 "usage: zv-stamp-reader --display NAME --out FILE [--duration S] [--period-ms 0..%d] "
                 "[--first [--pictures 1..%d] [--after US]]\n",
                 kMaxPeriodMs, kMaxPictures);
    return 2;
  }
  const int stop_fd = StopSignalFd();
  if (stop_fd < 0) {
    std::perror("zv-stamp-reader: signalfd");
    return 1;
  }
  std::unique_ptr<FILE, int (*)(FILE*)> out(std::fopen(options->out.c_str(), "w"), std::fclose);
  if (!out) {
    std::perror(("zv-stamp-reader: " + options->out).c_str());
    return 1;
  }
  setvbuf(out.get(), nullptr, _IOLBF, 0);
  auto capture = platform::CreateX11ScreenCapture(options->display);
  int screen_w = 0, screen_h = 0;
  if (!capture || !capture->GetScreenSize(screen_w, screen_h)) {
    std::fprintf(stderr, "zv-stamp-reader: cannot grab display %s\n", options->display.c_str());
    return 1;
  }

  zvbench::StampTracker tracker;
  platform::BgraFrame frame;
  std::optional<platform::CaptureRect> region;
  int misses = 0;
  bool region_warm = false;  // the first grab of a new region also sets up its shared image: not timed
  uint64_t region_grabs = 0, region_time_us = 0, searches = 0;
  const uint64_t start_us = zvstamp::MonotonicMicros();
  const uint64_t end_us = options->duration_s ? start_us + uint64_t(options->duration_s) * 1'000'000 : UINT64_MAX;
  int pictures_seen = 0;
  uint64_t last_value = 0;

  for (;;) {
    const uint64_t before = zvstamp::MonotonicMicros();
    if (before >= end_us) break;
    const platform::CaptureRect rect = region ? *region : platform::CaptureRect{0, 0, screen_w, screen_h};
    if (capture->Grab(rect, frame) != platform::CaptureResult::kOk) {
      region.reset();
      if (StopRequested(stop_fd, kSearchPauseMs)) break;
      continue;
    }
    const uint64_t seen = zvstamp::MonotonicMicros();
    auto hit = zvstamp::FindStamp(frame.pixels.data(), frame.width, frame.height, frame.stride);
    if (options->first) {
      const bool fresh = hit && zvstamp::UnwrapStamp(hit->value, seen) >= options->after_us;
      if (fresh && (pictures_seen == 0 || hit->value != last_value)) {
        std::fprintf(out.get(), "%llu\n", static_cast<unsigned long long>(seen));
        last_value = hit->value;
        if (++pictures_seen >= options->pictures) {
          close(stop_fd);
          return 0;
        }
      }
      // After the first, only the stamp's region: whole-screen grabs would miss pictures between them.
      if (hit && !region) region = RegionAround(*hit, rect.x, rect.y, screen_w, screen_h);
      if (!hit && region && ++misses > kMaxRegionMisses) {
        region.reset();
        misses = 0;
      }
      if (hit) misses = 0;
      if (StopRequested(stop_fd, kFirstSearchPauseMs)) break;
      continue;
    }
    if (region) {
      ++region_grabs;
      region_time_us += seen - before;
    } else {
      ++searches;
    }
    if (hit && !region) {
      // A whole-screen grab only finds the stamp: it takes long enough that its reading would be late.
      region = RegionAround(*hit, rect.x, rect.y, screen_w, screen_h);
      misses = 0;
      region_warm = false;
      continue;
    }
    if (hit && !region_warm) {
      region_warm = true;
      continue;
    }
    if (hit) {
      misses = 0;
      if (auto sample = tracker.Observe(hit->value, seen))
        std::fprintf(out.get(), "%llu %llu %llu\n", static_cast<unsigned long long>(sample->seen_us),
                     static_cast<unsigned long long>(sample->stamp_us), static_cast<unsigned long long>(sample->delay_us));
    } else if (!region || ++misses > kMaxRegionMisses) {
      region.reset();
      misses = 0;
      if (StopRequested(stop_fd, kSearchPauseMs)) break;
      continue;
    }
    // Pace region grabs to the period, counted from the start of this grab.
    const uint64_t spent_ms = (zvstamp::MonotonicMicros() - before) / 1000;
    const int wait_ms = options->period_ms > static_cast<int>(spent_ms) ? options->period_ms - static_cast<int>(spent_ms) : 0;
    if (StopRequested(stop_fd, wait_ms)) break;
  }

  if (options->first) {
    std::fprintf(stderr, "zv-stamp-reader: %d of %d stamps showed on %s\n", pictures_seen, options->pictures,
                 options->display.c_str());
    close(stop_fd);
    return 1;
  }
  const zvbench::StampSummary s = tracker.Summary();
  const double elapsed_s = double(zvstamp::MonotonicMicros() - start_us) / 1e6;
  const uint64_t grab_us = region_grabs ? region_time_us / region_grabs : 0;
  const uint64_t cycle_us = region_grabs ? uint64_t(elapsed_s * 1e6) / (region_grabs + searches) : 0;
  std::printf("stamps=%zu p50_us=%llu p95_us=%llu rate_per_s=%.2f grabs=%llu searches=%llu grab_us=%llu "
              "grab_period_us=%llu duration_s=%.2f\n",
              s.count, static_cast<unsigned long long>(s.p50_us), static_cast<unsigned long long>(s.p95_us), s.rate_per_s,
              static_cast<unsigned long long>(region_grabs), static_cast<unsigned long long>(searches),
              static_cast<unsigned long long>(grab_us), static_cast<unsigned long long>(cycle_us), elapsed_s);
  std::printf("# delays are read to within one grab period (about %llu us)\n", static_cast<unsigned long long>(cycle_us));
  close(stop_fd);
  if (s.count == 0) {
    std::fprintf(stderr, "zv-stamp-reader: no stamp was read on %s\n", options->display.c_str());
    return 1;
  }
  return 0;
}
