#include "tests/support/audio_analysis.h"

#include <cmath>
#include <complex>
#include <numbers>
#include <sstream>

#include "tests/support/run_command.h"

namespace zvtest {

namespace {

int RateIndex(int rate) {
  static const int rates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};
  for (int i = 0; i < 13; ++i)
    if (rates[i] == rate) return i;
  return 4;
}

void Fft(std::vector<std::complex<double>>& a) {
  const size_t n = a.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const double ang = -2 * std::numbers::pi / static_cast<double>(len);
    const std::complex<double> wl(std::cos(ang), std::sin(ang));
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> w(1);
      for (size_t k = 0; k < len / 2; ++k) {
        const auto u = a[i + k], v = a[i + k + len / 2] * w;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
        w *= wl;
      }
    }
  }
}

}  // namespace

std::string AdtsStream(const std::vector<std::vector<uint8_t>>& packets, int sample_rate, int channels) {
  std::string out;
  const int sr = RateIndex(sample_rate);
  for (const auto& p : packets) {
    const size_t len = p.size() + 7;
    uint8_t h[7];
    h[0] = 0xFF;
    h[1] = 0xF1;  // MPEG-4, no CRC
    h[2] = static_cast<uint8_t>((1 << 6) | (sr << 2) | ((channels >> 2) & 1));  // AAC-LC
    h[3] = static_cast<uint8_t>(((channels & 3) << 6) | ((len >> 11) & 3));
    h[4] = static_cast<uint8_t>((len >> 3) & 0xFF);
    h[5] = static_cast<uint8_t>(((len & 7) << 5) | 0x1F);
    h[6] = 0xFC;
    out.append(reinterpret_cast<const char*>(h), 7);
    out.append(reinterpret_cast<const char*>(p.data()), p.size());
  }
  return out;
}

std::vector<int16_t> FirstChannel(const std::string& s16, int channels) {
  std::vector<int16_t> out;
  const size_t frame = static_cast<size_t>(channels) * 2;
  for (size_t i = 0; i + frame <= s16.size(); i += frame)
    out.push_back(static_cast<int16_t>(static_cast<uint8_t>(s16[i]) | (static_cast<uint8_t>(s16[i + 1]) << 8)));
  return out;
}

double DominantFrequency(const std::vector<int16_t>& samples, int sample_rate) {
  if (samples.size() < 16) return 0;
  size_t n = 1;
  while (n < samples.size() * 4) n <<= 1;  // zero padding for finer bins
  std::vector<std::complex<double>> a(n);
  for (size_t i = 0; i < samples.size(); ++i) {
    const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(samples.size() - 1));
    a[i] = samples[i] * w;
  }
  Fft(a);
  size_t best = 1;
  for (size_t k = 1; k < n / 2; ++k)
    if (std::abs(a[k]) > std::abs(a[best])) best = k;
  if (std::abs(a[best]) < 1e-9) return 0;
  double shift = 0;
  if (best > 1 && best + 1 < n / 2) {
    const double l = std::abs(a[best - 1]), c = std::abs(a[best]), r = std::abs(a[best + 1]);
    const double d = l - 2 * c + r;
    if (d != 0) shift = 0.5 * (l - r) / d;
  }
  return (static_cast<double>(best) + shift) * sample_rate / static_cast<double>(n);
}

double ToneAmplitude(const std::vector<int16_t>& samples, int sample_rate, double frequency) {
  if (samples.size() < 2 || sample_rate <= 0) return 0;
  const double n = static_cast<double>(samples.size());
  std::complex<double> sum = 0;
  double window_sum = 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / (n - 1));
    const double phase = -2 * std::numbers::pi * frequency * static_cast<double>(i) / sample_rate;
    sum += samples[i] * w * std::complex<double>(std::cos(phase), std::sin(phase));
    window_sum += w;
  }
  return 2 * std::abs(sum) / window_sum;
}

double Rms(const std::vector<int16_t>& samples) {
  if (samples.empty()) return 0;
  double sum = 0;
  for (int16_t s : samples) sum += static_cast<double>(s) * s;
  return std::sqrt(sum / static_cast<double>(samples.size()));
}

std::string DecodeWithFfmpeg(const std::string& input_path, int* rate, int* channels) {
  const auto probe = RunCommand({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                                 "stream=sample_rate,channels", "-of", "default=nw=1:nk=1", input_path});
  if (probe.exit_code != 0) return {};
  std::istringstream in(probe.out);
  int r = 0, c = 0;
  in >> r >> c;
  if (rate) *rate = r;
  if (channels) *channels = c;
  const auto decoded = RunCommand({"ffmpeg", "-v", "error", "-i", input_path, "-f", "s16le", "-acodec", "pcm_s16le", "-"});
  return decoded.exit_code == 0 ? decoded.out : std::string{};
}

}  // namespace zvtest
