// The PulseAudio backend against a private daemon: what is played into the default sink comes out of
// its monitor at the sink's own rate, unknown sources are refused, modules load and unload.
#include <gtest/gtest.h>

#include <thread>

#include "platform/audio/audio.h"
#include "platform/audio/fake_audio.h"
#include "tests/support/audio_analysis.h"
#include "tests/support/pulse_server.h"

namespace {

using platform::audio::StreamFormat;
using platform::audio::ToneSpec;

class PulseAudioTest : public ::testing::TestWithParam<int> {};

TEST_P(PulseAudioTest, ToneIntoTheDefaultSinkComesOutOfItsMonitor) {
  const int rate = GetParam();
  zvtest::PulseServer server({.sink_rate = rate});
  ASSERT_TRUE(server.ok());
  auto system = platform::audio::CreatePulseAudioSystem("zv-test");
  ASSERT_TRUE(system);
  auto capture = system->OpenCapture(platform::audio::kSystemSoundSource);
  ASSERT_TRUE(capture);
  EXPECT_EQ(capture->format(), (StreamFormat{rate, 2}));
  ASSERT_TRUE(capture->Start());

  ToneSpec tone{{rate, 2}, 1000.0, 0.5, 10};
  auto playback = system->OpenPlayback("", tone.format);
  ASSERT_TRUE(playback);
  std::thread player([&] {
    ASSERT_TRUE(playback->Write(platform::audio::MakeTone(tone, 0, rate * 2)));
    playback->Drain();
  });
  std::string captured;
  std::vector<uint8_t> buffer(4096);
  // Half a second of sound well inside the tone (its start may arrive in silence).
  const size_t wanted = static_cast<size_t>(rate) * 4 / 2;
  std::string loud;
  for (int i = 0; i < 2000 && loud.size() < wanted; ++i) {
    const long n = capture->Read(buffer, 1000);
    ASSERT_GE(n, 0);
    if (n == 0) continue;
    const std::string piece(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(n));
    if (!loud.empty() || zvtest::Rms(zvtest::FirstChannel(piece, 2)) > 1000) loud += piece;
  }
  player.join();
  ASSERT_GE(loud.size(), wanted);
  const double f = zvtest::DominantFrequency(zvtest::FirstChannel(loud, 2), rate);
  EXPECT_NEAR(f, 1000.0, 10.0);
  EXPECT_TRUE(capture->Stop());
}

INSTANTIATE_TEST_SUITE_P(SinkRates, PulseAudioTest, ::testing::Values(48000, 32000));

TEST(PulseAudio, UnknownSourceIsRefusedAndModulesLoad) {
  zvtest::PulseServer server;
  ASSERT_TRUE(server.ok());
  auto system = platform::audio::CreatePulseAudioSystem("zv-test");
  ASSERT_TRUE(system);
  EXPECT_FALSE(system->OpenCapture("no-such-source"));
  const int index = system->LoadModule("module-null-sink", "sink_name=zvextra");
  ASSERT_GE(index, 0);
  EXPECT_TRUE(system->OpenCapture("zvextra.monitor"));
  EXPECT_TRUE(system->UnloadModule(index));
  EXPECT_FALSE(system->OpenCapture("zvextra.monitor"));
  EXPECT_EQ(system->LoadModule("module-no-such-thing", ""), -1);
}

TEST(PulseAudio, NoServerGivesNoSystem) {
  setenv("PULSE_SERVER", "unix:/nonexistent/zv/native", 1);
  EXPECT_FALSE(platform::audio::CreatePulseAudioSystem("zv-test"));
  unsetenv("PULSE_SERVER");
}

}  // namespace
