// The viewer's microphone on a private PulseAudio daemon: a tone played into the default sink, whose
// monitor is the default source there, is captured from sources of several rates, channel counts and
// sample formats (float and 16-bit integer) and leaves as message 99 packets; wrapped in ADTS they
// decode with ffmpeg as 44.1 kHz stereo at the tone's frequency, so the encoder ran at 44.1 kHz.
#include <gtest/gtest.h>

#include <atomic>
#include <ostream>
#include <mutex>
#include <thread>

#include "platform/audio/fake_audio.h"
#include "tests/support/audio_analysis.h"
#include "tests/support/child_process.h"
#include "tests/support/pulse_server.h"
#include "tests/support/temp_dir.h"
#include "viewer/transfer/mic_capture_module.h"

namespace {

struct SourceCase {
  int rate;
  int channels;
  const char* sample_format;
};
void PrintTo(const SourceCase& c, std::ostream* os) {
  *os << c.rate << " Hz, " << c.channels << " channel(s), " << c.sample_format;
}

class MicCaptureTest : public ::testing::TestWithParam<SourceCase> {};

TEST_P(MicCaptureTest, ToneOnTheDefaultSourceLeavesAsAacAt44100Stereo) {
  const int rate = GetParam().rate;
  zvtest::PulseServer server(
      {.sink_rate = rate, .sink_channels = GetParam().channels, .sink_format = GetParam().sample_format});
  ASSERT_TRUE(server.ok());
  auto audio = platform::audio::CreatePulseAudioSystem("zv-viewer-test");
  auto tone_system = platform::audio::CreatePulseAudioSystem("zv-tone");
  ASSERT_TRUE(audio && tone_system);
  ASSERT_TRUE(audio->HasSource(viewer::VistaSoundCapture::kDefaultSource));

  // Message 99 is three writes: the type byte, the record, the packet.
  std::mutex mu;
  std::vector<std::vector<uint8_t>> pieces;
  viewer::MicSoundWriter writer{[&](uint8_t t) {
                                  std::lock_guard lock(mu);
                                  pieces.push_back({t});
                                  return 1;
                                },
                                [&](std::span<const uint8_t> d) {
                                  std::lock_guard lock(mu);
                                  pieces.emplace_back(d.begin(), d.end());
                                  return static_cast<int>(d.size());
                                },
                                {}};
  viewer::MicCaptureModule module(writer, audio.get());
  module.StartCaptureThread();
  module.SetCaptureEnabled(true);

  const platform::audio::ToneSpec tone{{rate, GetParam().channels}, 1000.0, 0.5, 10};
  auto playback = tone_system->OpenPlayback("", tone.format);
  ASSERT_TRUE(playback);
  std::atomic<bool> playing{true};
  std::thread player([&] {
    for (int64_t at = 0; playing; at += rate / 10) playback->Write(platform::audio::MakeTone(tone, at, rate / 10));
  });
  const bool enough = zvtest::WaitUntil([&] {
    std::lock_guard lock(mu);
    return pieces.size() >= 3 * 150;
  }, 60'000);
  playing = false;
  player.join();
  module.Stop();
  ASSERT_TRUE(enough);

  std::vector<std::vector<uint8_t>> packets;
  for (size_t i = 0; i + 2 < pieces.size(); i += 3) {
    ASSERT_EQ(pieces[i], std::vector<uint8_t>{99});
    ASSERT_EQ(pieces[i + 1].size(), 16u);
    const uint32_t n = pieces[i + 1][0] | pieces[i + 1][1] << 8 | pieces[i + 1][2] << 16 | uint32_t{pieces[i + 1][3]} << 24;
    ASSERT_EQ(n, pieces[i + 2].size());
    packets.push_back(pieces[i + 2]);
  }
  zvtest::TempDir dir;
  dir.Write("mic.aac", zvtest::AdtsStream(packets, 44100, 2));
  int decoded_rate = 0, channels = 0;
  const auto left = zvtest::FirstChannel(zvtest::DecodeWithFfmpeg(dir.File("mic.aac"), &decoded_rate, &channels), 2);
  EXPECT_EQ(decoded_rate, 44100);
  EXPECT_EQ(channels, 2);
  ASSERT_GT(left.size(), 44100u);
  const std::vector<int16_t> last(left.end() - 44100, left.end());
  EXPECT_NEAR(zvtest::DominantFrequency(last, 44100), 1000.0, 10.0);
}

INSTANTIATE_TEST_SUITE_P(SourceFormats, MicCaptureTest,
                         ::testing::Values(SourceCase{48000, 2, "float32le"}, SourceCase{44100, 2, "float32le"},
                                           SourceCase{32000, 2, "float32le"}, SourceCase{16000, 1, "float32le"},
                                           SourceCase{48000, 2, "s16le"}, SourceCase{44100, 2, "s16le"}));

}  // namespace
