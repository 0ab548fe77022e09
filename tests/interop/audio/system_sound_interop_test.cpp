// The host's system sound on a private PulseAudio daemon: a tone played into the default sink (at 48
// and at 32 kHz) reaches the sound socket as 'A' frames whose lengths match their AAC bytes; wrapped
// in ADTS they decode with ffmpeg as 44.1 kHz stereo at the tone's frequency.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>

#include "base/byte_order.h"
#include "common/protocol/fake_channels.h"
#include "host/services/microphone/virtual_microphone_names.h"
#include "host/services/sound/audio_render_module.h"
#include "platform/audio/fake_audio.h"
#include "tests/support/audio_analysis.h"
#include "tests/support/child_process.h"
#include "tests/support/pulse_server.h"
#include "tests/support/temp_dir.h"

namespace {

class SystemSoundTest : public ::testing::TestWithParam<int> {};

TEST_P(SystemSoundTest, ToneReachesTheSoundSocketAsAacAt44100Stereo) {
  const int rate = GetParam();
  zvtest::PulseServer server({.sink_rate = rate});
  ASSERT_TRUE(server.ok());
  auto audio = platform::audio::CreatePulseAudioSystem("zv-host-test");
  auto player_system = platform::audio::CreatePulseAudioSystem("zv-tone");
  ASSERT_TRUE(audio && player_system);
  protocol::FakeByteStream socket;
  host::AudioRenderModule module(&socket, audio.get());
  module.KeepRunning();
  module.Start();

  const platform::audio::ToneSpec tone{{rate, 2}, 1000.0, 0.5, 10};
  auto playback = player_system->OpenPlayback("", tone.format);
  ASSERT_TRUE(playback);
  std::atomic<bool> playing{true};
  std::thread player([&] {
    for (int64_t at = 0; playing; at += rate / 10) playback->Write(platform::audio::MakeTone(tone, at, rate / 10));
  });
  // Two seconds of AAC: 44100 / 1024 packets a second.
  std::vector<std::vector<uint8_t>> packets;
  bool parsed = zvtest::WaitUntil([&] {
    packets.clear();
    const auto bytes = socket.Sent();
    size_t i = 0;
    while (i < bytes.size()) {
      if (bytes[i] == '<') {
        ++i;
        continue;
      }
      if (bytes[i] != 'A' || i + 17 > bytes.size()) return false;
      const size_t n = base::ReadLE32(&bytes[i + 1]);
      if (i + 17 + n > bytes.size()) break;  // a frame still being written
      packets.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(i + 17),
                           bytes.begin() + static_cast<std::ptrdiff_t>(i + 17 + n));
      i += 17 + n;
    }
    return packets.size() >= 100;
  }, 30'000);
  playing = false;
  player.join();
  module.Shutdown();
  ASSERT_TRUE(parsed) << packets.size() << " frames";

  zvtest::TempDir dir;
  dir.Write("sound.aac", zvtest::AdtsStream(packets, 44100, 2));
  int out_rate = 0, out_channels = 0;
  const std::string pcm = zvtest::DecodeWithFfmpeg(dir.File("sound.aac"), &out_rate, &out_channels);
  EXPECT_EQ(out_rate, 44100);
  EXPECT_EQ(out_channels, 2);
  // The last second: the tone is playing by then, whatever silence came first.
  const auto left = zvtest::FirstChannel(pcm, 2);
  ASSERT_GT(left.size(), 44100u);
  const std::vector<int16_t> last(left.end() - 44100, left.end());
  EXPECT_GT(zvtest::Rms(last), 3000);
  EXPECT_NEAR(zvtest::DominantFrequency(last, 44100), 1000.0, 10.0);
}

INSTANTIATE_TEST_SUITE_P(SinkRates, SystemSoundTest, ::testing::Values(48000, 32000));

// A server whose default output has become the virtual microphone's sink: its monitor is the remote
// user's voice, so the pass captures nothing, ends and is tried again later; not a frame goes out.
TEST(SystemSound, TheVirtualMicrophonesSinkIsNeverCaptured) {
  zvtest::PulseServer server;
  ASSERT_TRUE(server.ok());
  auto audio = platform::audio::CreatePulseAudioSystem("zv-host-test");
  auto player_system = platform::audio::CreatePulseAudioSystem("zv-voice");
  ASSERT_TRUE(audio && player_system);
  ASSERT_GE(audio->LoadModule("module-null-sink", std::string("sink_name=") + host::kVirtualMicSinkName), 0);
  ASSERT_GE(audio->LoadModule("module-remap-source", std::string("master=") + host::kVirtualMicSinkMonitorName +
                                                         " source_name=" + host::kVirtualMicSourceName),
            0);
  ASSERT_EQ(server.Tool({"pactl", "set-default-sink", host::kVirtualMicSinkName}), 0);

  const platform::audio::ToneSpec voice{{48000, 2}, 600.0, 0.5, 10};
  auto playback = player_system->OpenPlayback(host::kVirtualMicSinkName, voice.format);
  ASSERT_TRUE(playback);
  std::atomic<bool> playing{true};
  std::thread player([&] {
    for (int64_t at = 0; playing; at += 4800) playback->Write(platform::audio::MakeTone(voice, at, 4800));
  });
  protocol::FakeByteStream socket;
  host::AudioRenderModule module(&socket, audio.get(), {.max_passes = 0, .pause_ms = 100});
  module.KeepRunning();
  module.Start();
  // Before the third pass the first two have opened the default output and let it go again.
  const bool passes = zvtest::WaitUntil([&] { return module.passes() >= 3; }, 30'000);
  playing = false;
  player.join();
  module.Shutdown();
  EXPECT_TRUE(passes) << module.passes() << " passes";
  const auto sent = socket.Sent();
  EXPECT_EQ(std::count(sent.begin(), sent.end(), 'A'), 0) << sent.size() << " bytes sent";
}

}  // namespace
