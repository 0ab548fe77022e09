// Sound in a whole session, one private PulseAudio daemon per side: a tone played on the host's sink
// is heard on the viewer's sink once the viewer asks for sound, as it does at the first frame when
// sound was left on for that host; and a tone on the viewer's microphone is heard on the host's virtual
// microphone once the viewer redirects it, as it does when told the host has one and the microphone
// was left redirected for that host.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <string>
#include <vector>

#include "base/ini.h"
#include "platform/audio/audio.h"
#include "platform/audio/fake_audio.h"
#include "tests/e2e/live/live_session.h"
#include "tests/support/audio_analysis.h"
#include "tests/support/private_network.h"
#include "tests/support/pulse_server.h"
#include "tests/support/run_command.h"
#include "tests/support/tone_player.h"

namespace zvtest {
namespace {

using Clock = std::chrono::steady_clock;
namespace audio = platform::audio;

// The launcher stand-in's host MAC names the viewer's section for this host.
constexpr char kHostSection[] = "00-00-00-00-00-00";

bool HaveTools() {
  for (const char* tool : {"Xvfb", "xdotool", "xwininfo", "pulseaudio", "pactl"})
    if (!HaveProgram(tool)) return false;
  return true;
}

// An audio system on the daemon `server` (the backend reads PULSE_SERVER when it connects).
std::unique_ptr<audio::AudioSystem> AudioOn(const PulseServer& server, const char* name) {
  ::setenv("PULSE_SERVER", server.server().c_str(), 1);
  auto system = audio::CreatePulseAudioSystem(name);
  ::unsetenv("PULSE_SERVER");
  return system;
}

// Reads the capture until `enough` bytes of sound louder than silence have arrived; the moment the
// first loud piece came, or nothing by the deadline.
std::optional<Clock::time_point> HearTone(audio::CaptureStream& in, size_t enough, int timeout_ms, std::string& heard) {
  const int channels = in.format().channels;
  std::vector<uint8_t> buffer(static_cast<size_t>(in.format().sample_rate / 100) * in.format().frame_bytes());
  std::optional<Clock::time_point> first;
  heard.clear();
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (Clock::now() < deadline && heard.size() < enough) {
    const long n = in.Read(buffer, 100);
    if (n < 0) return std::nullopt;
    if (n == 0) continue;
    const std::string piece(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(n));
    if (!first && Rms(FirstChannel(piece, channels)) > 2000) first = Clock::now();
    if (first) heard += piece;
  }
  return heard.size() >= enough ? first : std::nullopt;
}

// On the relay route the sound goes over the relay's sound channel, which the viewer opens when it
// asks for sound and the service joins to the host's sound socket.
void ToneOnTheHostsSinkIsHeardOnTheViewersSink(bool relay) {
  if (!HaveTools()) GTEST_SKIP() << "Xvfb, xdotool, xwininfo or PulseAudio is missing";
  ::testing::Test::RecordProperty("network", EnterPrivateNetwork() ? "private" : "shared");
  PulseServer host_pulse({.sink_name = "hostsink", .sink_rate = 48000, .set_environment = false});
  PulseServer viewer_pulse({.sink_name = "viewersink", .sink_rate = 44100, .set_environment = false});
  ASSERT_TRUE(host_pulse.ok() && viewer_pulse.ok());

  LiveSession session(1024, 640);
  ASSERT_TRUE(session.displays_ok());
  if (relay) {
    ASSERT_TRUE(session.StartRelay()) << session.LogsForFailure();
  }
  base::WriteIniString(session.host_folder() + "/ZAVSettings.ini", "General Settings", "AudioDevice", "1");
  const std::string viewer_settings = session.viewer_data() + "/ZAVSettings.ini";
  base::WriteIniString(viewer_settings, "General Settings", "AudioDevice", "1");
  base::WriteIniString(viewer_settings, kHostSection, "ResumeSound", "1");
  session.SetHostEnvironment({{"PULSE_SERVER", host_pulse.server()}});
  session.SetViewerEnvironment({{"PULSE_SERVER", viewer_pulse.server()}, {"SDL_AUDIODRIVER", "pulse"}});

  auto host_audio = AudioOn(host_pulse, "zv-tone");
  auto viewer_audio = AudioOn(viewer_pulse, "zv-recorder");
  ASSERT_TRUE(host_audio && viewer_audio);
  const audio::ToneSpec tone{{48000, 2}, 1000.0, 0.5, 10};
  auto playback = host_audio->OpenPlayback(host_pulse.sink(), tone.format);
  auto recording = viewer_audio->OpenCapture(viewer_pulse.monitor());
  ASSERT_TRUE(playback && recording && recording->Start());
  TonePlayer player(*playback, tone);
  ASSERT_TRUE(player.SetTone(true));

  ASSERT_TRUE(session.StartService()) << session.LogsForFailure();
  ASSERT_TRUE(session.StartViewer());
  const int rate = recording->format().sample_rate, channels = recording->format().channels;
  const size_t one_second = static_cast<size_t>(rate) * recording->format().frame_bytes();
  std::string heard;
  ASSERT_TRUE(HearTone(*recording, one_second, 90'000, heard)) << session.LogsForFailure();
  EXPECT_NEAR(DominantFrequency(FirstChannel(heard, channels), rate), 1000.0, 10.0);
  const std::string viewer_log = session.ViewerLog();
  EXPECT_NE(viewer_log.find("ZAV : SendDataToSoundPlayer, msg : sent 1----->from resume sound"), std::string::npos);
  if (relay) {
    EXPECT_NE(viewer_log.find("ZAV : SOUND LaunchRemoteSoundChannel : Connected "), std::string::npos);
    EXPECT_NE(session.ServiceLog().find("SERVICE : relay : sound channel joined"), std::string::npos);
  }

  // The delay from the tone written on the host to its arrival on the viewer's sink, once sound flows:
  // a figure for the report, not a pass mark.
  ASSERT_TRUE(player.SetTone(false));
  ASSERT_TRUE(WaitUntil([&] {
    std::vector<uint8_t> b(one_second / 10);
    const long n = recording->Read(b, 100);
    return n > 0 && Rms(FirstChannel(std::string(b.begin(), b.begin() + n), channels)) < 200;
  }, 10'000));
  const auto written = player.SetTone(true);
  ASSERT_TRUE(written);
  const auto arrived = HearTone(*recording, one_second / 10, 10'000, heard);
  ASSERT_TRUE(arrived);
  const double delay_ms = std::chrono::duration<double, std::milli>(*arrived - *written).count();
  ::testing::Test::RecordProperty("sound_delay_ms", std::to_string(delay_ms));
  std::printf("sound delay, host sink to viewer sink in a live session (%s): %.1f ms\n", relay ? "relay" : "LAN",
              delay_ms);
}

TEST(LiveSound, ToneOnTheHostsSinkIsHeardOnTheViewersSink) { ToneOnTheHostsSinkIsHeardOnTheViewersSink(false); }
TEST(LiveSound, ToneOnTheHostsSinkIsHeardOnTheViewersSinkOverTheRelay) { ToneOnTheHostsSinkIsHeardOnTheViewersSink(true); }

// With the microphone redirected the host has a new source, which its sound server makes the default;
// the host's sound must stay what its sink plays. The viewer's microphone is a sink of its own whose
// monitor is the default source, so what the viewer plays and what its microphone hears are told apart:
// the host's 1000 Hz reaches the viewer's sink, the microphone's 600 Hz does not come back in it.
TEST(LiveSound, WithTheMicrophoneOnTheViewerHearsTheHostsSinkAndNotItsOwnMicrophone) {
  if (!HaveTools()) GTEST_SKIP() << "Xvfb, xdotool, xwininfo or PulseAudio is missing";
  ::testing::Test::RecordProperty("network", EnterPrivateNetwork() ? "private" : "shared");
  PulseServer host_pulse({.sink_name = "hostsink", .sink_rate = 48000, .set_environment = false});
  PulseServer viewer_pulse({.sink_name = "viewersink", .sink_rate = 44100, .set_environment = false});
  ASSERT_TRUE(host_pulse.ok() && viewer_pulse.ok());
  ASSERT_EQ(viewer_pulse.Tool({"pactl", "load-module", "module-null-sink", "sink_name=viewerroom", "rate=48000"}), 0);
  ASSERT_EQ(viewer_pulse.Tool({"pactl", "set-default-source", "viewerroom.monitor"}), 0);
  ASSERT_EQ(viewer_pulse.Tool({"pactl", "set-default-sink", viewer_pulse.sink()}), 0);

  LiveSession session(1024, 640);
  ASSERT_TRUE(session.displays_ok());
  base::WriteIniString(session.host_folder() + "/ZAVSettings.ini", "General Settings", "AudioDevice", "1");
  const std::string viewer_settings = session.viewer_data() + "/ZAVSettings.ini";
  base::WriteIniString(viewer_settings, "General Settings", "AudioDevice", "1");
  base::WriteIniString(viewer_settings, kHostSection, "ResumeSound", "1");
  base::WriteIniString(viewer_settings, kHostSection, "ResumeRedirectMic", "1");
  session.SetHostEnvironment({{"PULSE_SERVER", host_pulse.server()}});
  session.SetViewerEnvironment({{"PULSE_SERVER", viewer_pulse.server()}, {"SDL_AUDIODRIVER", "pulse"}});

  auto host_audio = AudioOn(host_pulse, "zv-host-side");
  auto viewer_audio = AudioOn(viewer_pulse, "zv-viewer-side");
  ASSERT_TRUE(host_audio && viewer_audio);
  const audio::ToneSpec sound{{48000, 2}, 1000.0, 0.5, 10}, voice{{48000, 2}, 600.0, 0.5, 10};
  auto to_host_sink = host_audio->OpenPlayback(host_pulse.sink(), sound.format);
  auto into_microphone = viewer_audio->OpenPlayback("viewerroom", voice.format);
  ASSERT_TRUE(to_host_sink && into_microphone);
  TonePlayer sound_player(*to_host_sink, sound), voice_player(*into_microphone, voice);
  ASSERT_TRUE(sound_player.SetTone(true));
  ASSERT_TRUE(voice_player.SetTone(true));

  ASSERT_TRUE(session.StartService()) << session.LogsForFailure();
  ASSERT_TRUE(session.StartViewer());
  // The microphone is on and carries the voice before the viewer's sound is listened to.
  ASSERT_TRUE(WaitUntil([&] { return host_audio->HasSource("ZovizuvoMicrophone"); }, 90'000)) << session.LogsForFailure();
  auto microphone = host_audio->OpenCapture("ZovizuvoMicrophone");
  ASSERT_TRUE(microphone && microphone->Start());
  std::string heard;
  const size_t mic_second = static_cast<size_t>(microphone->format().sample_rate) * microphone->format().frame_bytes();
  ASSERT_TRUE(HearTone(*microphone, mic_second, 60'000, heard)) << session.LogsForFailure();
  EXPECT_NEAR(DominantFrequency(FirstChannel(heard, microphone->format().channels), microphone->format().sample_rate),
              600.0, 10.0);
  microphone.reset();

  auto recording = viewer_audio->OpenCapture(viewer_pulse.monitor());
  ASSERT_TRUE(recording && recording->Start());
  const int rate = recording->format().sample_rate, channels = recording->format().channels;
  const size_t one_second = static_cast<size_t>(rate) * recording->format().frame_bytes();
  ASSERT_TRUE(HearTone(*recording, 2 * one_second, 60'000, heard)) << session.LogsForFailure();
  const auto samples = FirstChannel(heard, channels);
  EXPECT_NEAR(DominantFrequency(samples, rate), 1000.0, 10.0);
  const double host_sound = ToneAmplitude(samples, rate, 1000.0), own_voice = ToneAmplitude(samples, rate, 600.0);
  EXPECT_GT(host_sound, 5000.0);
  // The coder's noise stays far below a hundredth of the tone.
  EXPECT_LT(own_voice, host_sound / 100) << "1000 Hz " << host_sound << ", 600 Hz " << own_voice;
}

void ToneOnTheViewersSourceIsHeardOnTheHostsVirtualMicrophone(int viewer_rate, bool relay) {
  if (!HaveTools()) GTEST_SKIP() << "Xvfb, xdotool, xwininfo or PulseAudio is missing";
  ::testing::Test::RecordProperty("network", EnterPrivateNetwork() ? "private" : "shared");
  PulseServer host_pulse({.sink_name = "hostsink", .sink_rate = 48000, .set_environment = false});
  PulseServer viewer_pulse({.sink_name = "viewersink", .sink_rate = viewer_rate, .set_environment = false});
  ASSERT_TRUE(host_pulse.ok() && viewer_pulse.ok());

  LiveSession session(1024, 640);
  ASSERT_TRUE(session.displays_ok());
  if (relay) {
    ASSERT_TRUE(session.StartRelay()) << session.LogsForFailure();
  }
  const std::string viewer_settings = session.viewer_data() + "/ZAVSettings.ini";
  base::WriteIniString(viewer_settings, kHostSection, "ResumeRedirectMic", "1");
  session.SetHostEnvironment({{"PULSE_SERVER", host_pulse.server()}});
  session.SetViewerEnvironment({{"PULSE_SERVER", viewer_pulse.server()}});

  auto viewer_audio = AudioOn(viewer_pulse, "zv-talker");
  auto host_audio = AudioOn(host_pulse, "zv-recorder");
  ASSERT_TRUE(viewer_audio && host_audio);
  const audio::ToneSpec tone{{viewer_rate, 2}, 1000.0, 0.5, 10};
  auto playback = viewer_audio->OpenPlayback(viewer_pulse.sink(), tone.format);
  ASSERT_TRUE(playback);
  TonePlayer player(*playback, tone);
  ASSERT_TRUE(player.SetTone(true));

  ASSERT_TRUE(session.StartService()) << session.LogsForFailure();
  ASSERT_TRUE(session.StartViewer());
  // The host sets its virtual microphone up at the first packet it receives.
  ASSERT_TRUE(WaitUntil([&] { return host_audio->HasSource("ZovizuvoMicrophone"); }, 90'000)) << session.LogsForFailure();
  auto recording = host_audio->OpenCapture("ZovizuvoMicrophone");
  ASSERT_TRUE(recording && recording->Start());
  const int rate = recording->format().sample_rate, channels = recording->format().channels;
  const size_t one_second = static_cast<size_t>(rate) * recording->format().frame_bytes();
  std::string heard;
  ASSERT_TRUE(HearTone(*recording, one_second, 60'000, heard)) << session.LogsForFailure();
  EXPECT_NEAR(DominantFrequency(FirstChannel(heard, channels), rate), 1000.0, 10.0);
  EXPECT_NE(session.ServiceLog().find("SERVICE : relay : microphone offered to the viewer"), std::string::npos);
  if (relay) {
    EXPECT_NE(session.ViewerLog().find("ZAV : LaunchRemoteSoundChannel started from virtual MIC"), std::string::npos);
    EXPECT_NE(session.ServiceLog().find("SERVICE : relay : sound channel joined"), std::string::npos);
  }
  EXPECT_EQ(base::ReadIniString(viewer_settings, kHostSection, "ResumeRedirectMic", "", 8), "1");

  // From the tone starting on the viewer's source to its arrival on the host's microphone: a figure
  // for the report, not a pass mark.
  ASSERT_TRUE(player.SetTone(false));
  ASSERT_TRUE(WaitUntil([&] {
    std::vector<uint8_t> b(one_second / 10);
    const long n = recording->Read(b, 100);
    return n > 0 && Rms(FirstChannel(std::string(b.begin(), b.begin() + n), channels)) < 200;
  }, 20'000));
  const auto written = player.SetTone(true);
  ASSERT_TRUE(written);
  const auto arrived = HearTone(*recording, one_second / 10, 20'000, heard);
  ASSERT_TRUE(arrived);
  const double delay_ms = std::chrono::duration<double, std::milli>(*arrived - *written).count();
  ::testing::Test::RecordProperty("microphone_delay_ms", std::to_string(delay_ms));
  std::printf("microphone delay at %d Hz, viewer source to host microphone in a live session (%s): %.1f ms\n",
              viewer_rate, relay ? "relay" : "LAN", delay_ms);
}

// The viewer's default source is the monitor of its daemon's sink, so the rate of that sink is the
// rate the viewer captures at: 48 kHz is converted to the wire's 44.1 kHz, 32 kHz too.
class LiveMicrophone : public ::testing::TestWithParam<int> {};

TEST_P(LiveMicrophone, ToneOnTheViewersSourceIsHeardOnTheHostsVirtualMicrophone) {
  ToneOnTheViewersSourceIsHeardOnTheHostsVirtualMicrophone(GetParam(), false);
}

INSTANTIATE_TEST_SUITE_P(SourceRates, LiveMicrophone, ::testing::Values(48000, 32000));

TEST(LiveMicrophoneRelay, ToneOnTheViewersSourceIsHeardOnTheHostsVirtualMicrophone) {
  ToneOnTheViewersSourceIsHeardOnTheHostsVirtualMicrophone(48000, true);
}

}  // namespace
}  // namespace zvtest
