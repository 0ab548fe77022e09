// The PulseAudio backend against a private daemon: what is played into the default sink comes out of
// its monitor at the sink's own rate, unknown sources are refused, modules load and unload.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/audio/audio.h"
#include "platform/audio/fake_audio.h"
#include "tests/support/audio_analysis.h"
#include "tests/support/child_process.h"
#include "tests/support/pulse_server.h"
#include "tests/support/run_command.h"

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

// A source loaded later becomes the server's default source (a virtual microphone does: a remapped
// monitor counts as a real source). The system sound's capture stays on the default sink's monitor:
// a tone played there is heard, the tone played into the new source's sink is not.
TEST(PulseAudio, SystemSoundStaysOnTheSinksMonitorWhenANewSourceBecomesTheDefault) {
  constexpr int kRate = 48000;
  zvtest::PulseServer server({.sink_rate = kRate});
  ASSERT_TRUE(server.ok());
  auto system = platform::audio::CreatePulseAudioSystem("zv-test");
  ASSERT_TRUE(system);
  auto capture = system->OpenCapture(platform::audio::kSystemSoundSource);
  ASSERT_TRUE(capture && capture->Start());

  ASSERT_GE(system->LoadModule("module-null-sink", "sink_name=zvmicsink rate=48000 channels=2"), 0);
  ASSERT_GE(system->LoadModule("module-remap-source", "master=zvmicsink.monitor source_name=zvmic"), 0);
  const auto info = zvtest::RunCommand({"/usr/bin/env", "PULSE_SERVER=" + server.server(), "pactl", "info"});
  ASSERT_NE(info.out.find("Default Source: zvmic\n"), std::string::npos) << info.out;

  const ToneSpec sound{{kRate, 2}, 1000.0, 0.5, 10}, microphone{{kRate, 2}, 600.0, 0.5, 10};
  auto to_sink = system->OpenPlayback(server.sink(), sound.format);
  auto to_microphone = system->OpenPlayback("zvmicsink", microphone.format);
  ASSERT_TRUE(to_sink && to_microphone);
  std::atomic<bool> stop{false};
  auto play = [&](platform::audio::PlaybackStream& out, const ToneSpec& tone) {
    for (int64_t at = 0; !stop; at += kRate / 100)
      if (!out.Write(platform::audio::MakeTone(tone, at, kRate / 100))) return;
  };
  std::thread sink_player([&] { play(*to_sink, sound); });
  std::thread microphone_player([&] { play(*to_microphone, microphone); });

  std::vector<uint8_t> buffer(4096);
  const size_t wanted = static_cast<size_t>(kRate) * 4 / 2;
  std::string loud;
  bool failed = false;
  for (int i = 0; i < 2000 && loud.size() < wanted && !failed; ++i) {
    const long n = capture->Read(buffer, 1000);
    failed = n < 0;
    if (n <= 0) continue;
    const std::string piece(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(n));
    if (!loud.empty() || zvtest::Rms(zvtest::FirstChannel(piece, 2)) > 1000) loud += piece;
  }
  stop = true;
  sink_player.join();
  microphone_player.join();
  ASSERT_FALSE(failed);
  ASSERT_GE(loud.size(), wanted);
  EXPECT_NEAR(zvtest::DominantFrequency(zvtest::FirstChannel(loud, 2), kRate), 1000.0, 10.0);
}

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

// A capture whose source goes away fails, and says why in the server's words, not a text of our own.
TEST(PulseAudio, ACaptureWhoseSourceGoesAwayFailsWithTheServersReason) {
  zvtest::PulseServer server;
  ASSERT_TRUE(server.ok());
  auto system = platform::audio::CreatePulseAudioSystem("zv-test");
  ASSERT_TRUE(system);
  const int index = system->LoadModule("module-null-sink", "sink_name=zvgone");
  ASSERT_GE(index, 0);
  auto capture = system->OpenCapture("zvgone.monitor");
  ASSERT_TRUE(capture && capture->Start());
  ASSERT_TRUE(system->UnloadModule(index));
  std::vector<uint8_t> buffer(4096);
  long n = 0;
  for (int i = 0; i < 100 && n >= 0; ++i) n = capture->Read(buffer, 100);
  ASSERT_LT(n, 0);
  EXPECT_GT(capture->FailureCode(), 0);
  EXPECT_FALSE(capture->FailureText().empty());
  EXPECT_NE(capture->FailureText(), platform::audio::kCaptureFailedText) << capture->FailureText();
}

// What a playback says its sink has taken is the sink's own count: it grows at the sink's rate while
// sound is queued, never past what was written, and once played it is all of it.
TEST(PulseAudio, PlaybackSaysWhatItsSinkHasTaken) {
  constexpr int kRate = 48000;
  zvtest::PulseServer server({.sink_rate = kRate});
  ASSERT_TRUE(server.ok());
  auto system = platform::audio::CreatePulseAudioSystem("zv-test");
  ASSERT_TRUE(system);
  ToneSpec tone{{kRate, 2}, 1000.0, 0.5, 10};
  auto playback = system->OpenPlayback("", tone.format);
  ASSERT_TRUE(playback);
  EXPECT_EQ(playback->TakenFrames(), 0);

  using Clock = std::chrono::steady_clock;
  const auto second = platform::audio::MakeTone(tone, 0, kRate);
  ASSERT_TRUE(playback->Write(second));
  // The write returns with at most the stream's short buffer still queued.
  const int64_t first = playback->TakenFrames();
  const auto first_at = Clock::now();
  EXPECT_GT(first, 0);
  EXPECT_LE(first, kRate);
  ASSERT_TRUE(playback->Write(platform::audio::MakeTone(tone, kRate, 2 * kRate)));
  const int64_t later = playback->TakenFrames();
  const double seconds = std::chrono::duration<double>(Clock::now() - first_at).count();
  EXPECT_LE(later, 3 * kRate);
  ASSERT_GT(seconds, 1.0);
  // Two seconds written meanwhile, taken as the sink plays (its blocks and a loaded machine's late
  // answers blur it by some tens of milliseconds).
  EXPECT_NEAR((later - first) / seconds, kRate, kRate * 0.1);

  // The rest, once played, and no more.
  int64_t taken = 0;
  EXPECT_TRUE(zvtest::WaitUntil([&] { return (taken = playback->TakenFrames()) >= 3 * kRate; }, 10'000));
  EXPECT_EQ(taken, 3 * kRate);
}

TEST(PulseAudio, NoServerGivesNoSystem) {
  setenv("PULSE_SERVER", "unix:/nonexistent/zv/native", 1);
  EXPECT_FALSE(platform::audio::CreatePulseAudioSystem("zv-test"));
  unsetenv("PULSE_SERVER");
}

}  // namespace
