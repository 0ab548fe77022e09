#include "bench/sound/tone_arrival.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "tests/support/audio_analysis.h"

namespace zvbench {

ToneArrival AwaitTone(platform::audio::CaptureStream& capture, const std::atomic<bool>& tone_on,
                      const Clock::time_point& tone_written) {
  const int rate = capture.format().sample_rate, channels = capture.format().channels;
  std::vector<uint8_t> buffer(static_cast<size_t>(rate / 100) * channels * 2);
  ToneArrival arrival;
  std::string heard;
  const auto deadline = Clock::now() + std::chrono::seconds(15);
  while (Clock::now() < deadline) {
    const long n = capture.Read(buffer, 100);
    if (n <= 0) continue;
    const std::string piece(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(n));
    if (arrival.delay_ms < 0 && tone_on && zvtest::Rms(zvtest::FirstChannel(piece, channels)) > 2000)
      arrival.delay_ms = std::chrono::duration<double, std::milli>(Clock::now() - tone_written).count();
    if (arrival.delay_ms >= 0) heard += piece;
    if (heard.size() >= static_cast<size_t>(rate) * channels * 2) break;
  }
  if (arrival.delay_ms >= 0) arrival.frequency = zvtest::DominantFrequency(zvtest::FirstChannel(heard, channels), rate);
  return arrival;
}

bool PrintDelays(const char* what, std::vector<double> delays) {
  if (delays.empty()) return false;
  std::sort(delays.begin(), delays.end());
  std::printf("%s: median %.1f ms, min %.1f ms, max %.1f ms over %zu trials\n", what, delays[delays.size() / 2],
              delays.front(), delays.back(), delays.size());
  return true;
}

}  // namespace zvbench
