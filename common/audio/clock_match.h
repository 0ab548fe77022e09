#pragma once
// A sound device's sample clock is never quite its nominal rate: tens of ppm off is usual, and two
// devices (the host's capture, the viewer's playback) are off by different amounts, so the sound
// between them plays later and later (a millisecond a minute) until a whole packet is cut. The
// arrivals of the sound cannot show so small a difference soon: packets leave in step with the
// sender's capture fragments and scatter by several milliseconds. Each side can see its own device
// against its own steady clock far more sharply, so each side takes its device's error out: a
// capture leaves out (or adds) frames so that what it hands on is the nominal rate on the steady
// clock, a playback that runs fast adds frames so that it takes the nominal rate. Both ends then
// keep the steady clock's time (one machine's, or two kept in step by NTP), and the delay between
// them stays put; only a playback that takes whole turns and runs slow still gathers sound (see
// RateMatch).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace zvaudio {

// The steady clock both ends' devices are matched against, in milliseconds (sub-millisecond).
double SteadyMs();

// How much faster than nominal a device's clock runs against the steady clock. Each observation is
// the device's frame count at a steady time, seen by a thread that wakes after the device moved: late,
// never early. So each window's earliest "position zero" (time minus frames at the nominal rate) is
// its best, and the line through those falls by the device's excess rate.
class DeviceClock {
 public:
  static constexpr double kWindowMs = 1000;
  // The line is believed once its windows span this long: a 1 ms scatter of the earliest points
  // then moves it by a few ppm.
  static constexpr double kMinSpanMs = 8000;
  // A window that lies this far off the line is a step (an underrun, a stream started again): what
  // was learnt of the line's place is forgotten, its slope is kept. Windows scatter by a few tenths.
  static constexpr double kStepMs = 0.7;
  // A window this far above the line had no observation on time (a loaded machine): left out of the fit.
  static constexpr double kLateMs = 0.25;
  // Windows kept: the line follows a clock that wanders slowly.
  static constexpr int kMaxWindows = 120;
  // Observations this far apart: the device stood still between them (paused, starved), a step.
  static constexpr double kGapMs = 500;

  explicit DeviceClock(double nominal_frames_per_ms) : frames_per_ms_(nominal_frames_per_ms) {}
  // The device had taken or given `frames` frames in all at `t_ms` (steady clock). True when this
  // observation showed a step (see kStepMs).
  bool Observe(double t_ms, int64_t frames);
  // The excess rate in ppm once known (positive: the device runs fast).
  std::optional<double> ppm() const { return ppm_; }
  void Forget();

 private:
  struct Window {
    double t_ms;
    double zero_ms;  // the earliest
  };
  void Fit();

  double frames_per_ms_;
  std::vector<Window> windows_;
  double window_start_ms_ = 0;
  double window_zero_ms_ = 0;
  double last_ms_ = 0;
  bool window_open_ = false;
  std::optional<double> ppm_;
  std::optional<double> slope_;   // zero_ms per ms of the last fit
  double intercept_ms_ = 0;       // zero_ms at t = 0 of the last fit
};

// The frames one stream leaves out (or adds) so that it carries its nominal rate on the steady clock.
// A capture does both, and so does a playback written as the sound comes. A playback whose device takes
// whole turns, each starting on a packet's first frame, only adds: a frame left out would make every
// later turn need the next packet a whole turn sooner than the thin margin allows. There a device
// slower than nominal is left to the player's backlog cut, as without a match.
class RateMatch {
 public:
  enum class Side { kCapture, kPlayback, kTurnPlayback };
  // The most frames one piece gives or takes: a few per thousand, far above any two clocks' difference.
  static constexpr int kMaxPerPiece = 2;
  // Beyond this the device is not merely off its rate (a stall, a suspended stream): nothing is matched.
  static constexpr double kMaxPpm = 300;

  RateMatch(Side side, double nominal_frames_per_ms)
      : side_(side), frames_per_ms_(nominal_frames_per_ms), clock_(nominal_frames_per_ms) {}
  // At `t_ms` the device had taken/given `device_frames` in all; the next piece has `frames` frames.
  // Returns how many of them to leave out (negative: how many to add).
  int Next(double t_ms, int64_t device_frames, int frames) {
    Observe(t_ms, device_frames);
    return Take(t_ms, frames);
  }
  // The two halves of Next, for a player that sees its device more often than it starts a piece.
  void Observe(double t_ms, int64_t device_frames);
  int Take(double t_ms, int frames);
  // The stream stood still or its delay was set anew (stopped, flushed, started again): the time since
  // the last piece is not counted, and what was owed before is not owed any more.
  void Restart();
  std::optional<double> ppm() const { return clock_.ppm(); }
  int64_t adjusted() const { return total_; }

 private:
  Side side_;
  double frames_per_ms_;
  DeviceClock clock_;
  std::optional<double> start_ms_;
  double last_ms_ = 0;
  bool known_ = false;        // the rate was known at the last piece
  bool ever_known_ = false;   // and at some piece before
  bool skip_interval_ = false;
  bool stepped_ = false;      // since the last piece
  double owed_ = 0;           // frames to leave out (negative: to add), not yet taken
  int64_t total_ = 0;
};

// A capture stream matched as it is read: counts its frames, times each piece on the steady clock and
// gives it back with what the match leaves out or adds.
class CaptureMatch {
 public:
  CaptureMatch(double nominal_frames_per_ms, size_t frame_bytes)
      : match_(RateMatch::Side::kCapture, nominal_frames_per_ms), frame_bytes_(frame_bytes) {}
  // A piece just read (whole frames); the span lives until the next call.
  std::span<const uint8_t> Next(std::span<const uint8_t> piece);
  // The stream was stopped and started again.
  void Restart() { match_.Restart(); }
  // The learnt rate, the first time it is known; afterwards nothing (for a single log line).
  std::optional<double> NewlyKnownPpm();

 private:
  RateMatch match_;
  size_t frame_bytes_;
  int64_t frames_ = 0;
  std::vector<uint8_t> scratch_;
  bool told_ = false;
};

// A captured piece with `n` frames left out of its end (n > 0) or its last frame once more per frame
// added (n < 0, written into `scratch`): one frame in thousands is not heard, a packet's cut is.
std::span<const uint8_t> MatchPiece(int n, std::span<const uint8_t> piece, size_t frame_bytes,
                                    std::vector<uint8_t>& scratch);

}  // namespace zvaudio
