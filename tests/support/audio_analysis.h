#pragma once
// Checks on sound for tests: raw AAC packets wrapped in ADTS so that ffmpeg can read them, and the
// dominant frequency of a recording by FFT.
#include <cstdint>
#include <string>
#include <vector>

namespace zvtest {

// Packets of AAC-LC, each behind its 7-byte ADTS header for `sample_rate` and `channels`.
std::string AdtsStream(const std::vector<std::vector<uint8_t>>& packets, int sample_rate, int channels);
// The first channel of 16-bit little-endian interleaved sound.
std::vector<int16_t> FirstChannel(const std::string& s16, int channels);
// The frequency (Hz) of the strongest component, interpolated between FFT bins; 0 for silence.
double DominantFrequency(const std::vector<int16_t>& samples, int sample_rate);
// The amplitude (in sample units) of the component at `frequency`, Hann-windowed: a full-scale sine
// there gives about 32767, another frequency a few bins away next to nothing.
double ToneAmplitude(const std::vector<int16_t>& samples, int sample_rate, double frequency);
// Root mean square of the samples, in sample units.
double Rms(const std::vector<int16_t>& samples);
// Decodes `input` (any format ffmpeg reads) to 16-bit interleaved at its own rate and channels;
// empty when ffmpeg fails. `rate` and `channels` receive what ffprobe reports (when not null).
std::string DecodeWithFfmpeg(const std::string& input_path, int* rate = nullptr, int* channels = nullptr);

}  // namespace zvtest
