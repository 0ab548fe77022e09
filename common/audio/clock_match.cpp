#include "common/audio/clock_match.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace zvaudio {

double SteadyMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

namespace {
// A step is told from the line's scatter only once the line has a few windows.
constexpr size_t kWindowsForSteps = 4;
}  // namespace

void DeviceClock::Forget() {
  windows_.clear();
  window_open_ = false;
  slope_.reset();
}

bool DeviceClock::Observe(double t_ms, int64_t frames) {
  if (!std::isfinite(t_ms) || frames_per_ms_ <= 0) return false;
  const double zero = t_ms - static_cast<double>(frames) / frames_per_ms_;
  const bool gap = window_open_ && t_ms - last_ms_ > kGapMs;
  last_ms_ = t_ms;
  if (gap) {
    // Its place moved while it stood still; its rate did not.
    Forget();
    window_open_ = true;
    window_start_ms_ = t_ms;
    window_zero_ms_ = zero;
    return true;
  }
  if (!window_open_) {
    window_open_ = true;
    window_start_ms_ = t_ms;
    window_zero_ms_ = zero;
    return false;
  }
  if (t_ms - window_start_ms_ < kWindowMs) {
    window_zero_ms_ = std::min(window_zero_ms_, zero);
    return false;
  }
  const Window closed{window_start_ms_ + kWindowMs / 2, window_zero_ms_};
  window_start_ms_ = t_ms;
  window_zero_ms_ = zero;
  bool step = false;
  if (slope_ && windows_.size() >= kWindowsForSteps) {
    step = std::fabs(closed.zero_ms - (intercept_ms_ + *slope_ * closed.t_ms)) > kStepMs;
  } else if (!windows_.empty()) {
    step = std::fabs(closed.zero_ms - windows_.back().zero_ms) > kStepMs;
  }
  if (step) {
    // The device's place moved, not its rate: the rate learnt so far stays.
    windows_.clear();
    slope_.reset();
  }
  windows_.push_back(closed);
  if (static_cast<int>(windows_.size()) > kMaxWindows) windows_.erase(windows_.begin());
  Fit();
  return step;
}

void DeviceClock::Fit() {
  if (windows_.size() < 2) return;
  // Least squares through the windows, then again without those that lay well above the first line.
  auto fit = [&](bool all, double slope, double intercept) -> std::optional<std::pair<double, double>> {
    double n = 0, mt = 0, mz = 0;
    for (const auto& w : windows_) {
      if (!all && w.zero_ms - (intercept + slope * w.t_ms) > kLateMs) continue;
      n += 1, mt += w.t_ms, mz += w.zero_ms;
    }
    if (n < 2) return std::nullopt;
    mt /= n, mz /= n;
    double stz = 0, stt = 0;
    for (const auto& w : windows_) {
      if (!all && w.zero_ms - (intercept + slope * w.t_ms) > kLateMs) continue;
      stz += (w.t_ms - mt) * (w.zero_ms - mz), stt += (w.t_ms - mt) * (w.t_ms - mt);
    }
    if (stt <= 0) return std::nullopt;
    const double b = stz / stt;
    return std::make_pair(b, mz - b * mt);
  };
  auto line = fit(true, 0, 0);
  if (!line) return;
  if (auto refit = fit(false, line->first, line->second)) line = refit;
  slope_ = line->first;
  intercept_ms_ = line->second;
  if (windows_.back().t_ms - windows_.front().t_ms >= kMinSpanMs) ppm_ = -*slope_ * 1e6;
}

void RateMatch::Observe(double t_ms, int64_t device_frames) {
  if (clock_.Observe(t_ms, device_frames)) stepped_ = true;
}

void RateMatch::Restart() {
  skip_interval_ = true;
  owed_ = 0;
  if (!known_) start_ms_.reset();
}

int RateMatch::Take(double t_ms, int frames) {
  if (!start_ms_) start_ms_ = last_ms_ = t_ms;
  const double since = t_ms - last_ms_;
  const bool counted = !stepped_ && !skip_interval_;
  last_ms_ = t_ms;
  skip_interval_ = false;
  stepped_ = false;
  const auto ppm = clock_.ppm();
  if (!ppm || std::fabs(*ppm) > kMaxPpm) {
    known_ = false;
    return 0;
  }
  // What the device's error added: a capture that runs fast gave that many frames too many, a
  // playback that runs fast took that many too many. The first time the rate is known, what it added
  // since the start is owed at once; after that, each piece's share. A later, better estimate then
  // moves only what is still to come, and a rate known again after a spell off it owes nothing of
  // the start a second time (each time would stretch or cut the sound further).
  const double per_ms = *ppm * 1e-6 * frames_per_ms_ * (side_ == Side::kCapture ? 1 : -1);
  if (!ever_known_) owed_ += per_ms * (t_ms - *start_ms_);
  else if (counted) owed_ += per_ms * since;
  known_ = true;
  ever_known_ = true;
  // A slow device's frames are never left out of whole turns, nor kept to be left out later.
  const bool add_only = side_ == Side::kTurnPlayback;
  if (add_only) owed_ = std::min(owed_, 0.5);
  if (frames <= 1) return 0;
  const int n =
      static_cast<int>(std::clamp<double>(std::round(owed_), -kMaxPerPiece, add_only ? 0 : kMaxPerPiece));
  owed_ -= n;
  total_ += n;
  return n;
}

std::span<const uint8_t> CaptureMatch::Next(std::span<const uint8_t> piece) {
  const int frames = frame_bytes_ > 0 ? static_cast<int>(piece.size() / frame_bytes_) : 0;
  frames_ += frames;
  return MatchPiece(match_.Next(SteadyMs(), frames_, frames), piece, frame_bytes_, scratch_);
}

std::optional<double> CaptureMatch::NewlyKnownPpm() {
  if (told_ || !match_.ppm()) return std::nullopt;
  told_ = true;
  return match_.ppm();
}

std::span<const uint8_t> MatchPiece(int n, std::span<const uint8_t> piece, size_t frame_bytes,
                                    std::vector<uint8_t>& scratch) {
  const size_t frames = frame_bytes > 0 ? piece.size() / frame_bytes : 0;
  if (n == 0 || frames < 2) return piece;
  if (n > 0) return piece.first((frames - std::min<size_t>(static_cast<size_t>(n), frames - 1)) * frame_bytes);
  const auto whole = piece.first(frames * frame_bytes);
  const auto last = whole.last(frame_bytes);
  scratch.assign(whole.begin(), whole.end());
  for (int i = 0; i < -n; ++i) scratch.insert(scratch.end(), last.begin(), last.end());
  return scratch;
}

}  // namespace zvaudio
