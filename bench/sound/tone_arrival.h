#pragma once
// What both sound-delay benchmarks measure: when a tone written on one side arrives in a capture on
// the other, and which frequency arrived.
#include <atomic>
#include <chrono>
#include <vector>

#include "platform/audio/audio.h"

namespace zvbench {

using Clock = std::chrono::steady_clock;

struct ToneArrival {
  double delay_ms = -1;  // negative: the tone never arrived
  double frequency = 0;
};

// Reads `capture` until a 10 ms window louder than silence arrives while `tone_on` holds, then a
// second of it; the delay counts from `tone_written`, which the writer sets before raising `tone_on`.
ToneArrival AwaitTone(platform::audio::CaptureStream& capture, const std::atomic<bool>& tone_on,
                      const Clock::time_point& tone_written);

// The median, least and most of `delays` after `what`; false when there are none.
bool PrintDelays(const char* what, std::vector<double> delays);

}  // namespace zvbench
