// The microphone end to end on one machine: a tone written into the viewer's default sink (daemon V,
// 48 kHz; its monitor is the default source there) is captured by the viewer's microphone module,
// sent as message 99 over a socket, received by the host's redirect receiver and played into the
// virtual microphone it sets up (daemon H), recorded from that source. Prints the delay from the first
// tone sample written to its arrival, per trial, with the median, and the frequency that arrived.
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "bench/sound/tone_arrival.h"
#include "common/protocol/framing.h"
#include "common/protocol/socket_stream.h"
#include "host/services/microphone/mic_to_mic_audio_decoder_and_player.h"
#include "host/services/microphone/redirect_mic_receiver.h"
#include "platform/audio/audio.h"
#include "platform/audio/fake_audio.h"
#include "tests/support/pulse_server.h"
#include "viewer/transfer/mic_capture_module.h"

using zvbench::Clock;

int main(int argc, char** argv) {
  const int trials = argc > 1 ? std::atoi(argv[1]) : 5;
  zvtest::PulseServer viewer_pulse({.sink_name = "viewersink", .sink_rate = 48000, .set_environment = false});
  zvtest::PulseServer host_pulse({.sink_name = "hostsink", .sink_rate = 44100, .set_environment = false});
  if (!host_pulse.ok() || !viewer_pulse.ok()) {
    std::fprintf(stderr, "mic_delay_bench: private PulseAudio daemons did not start\n");
    return 1;
  }
  setenv("PULSE_SERVER", viewer_pulse.server().c_str(), 1);
  auto viewer_audio = platform::audio::CreatePulseAudioSystem("zv-viewer");
  auto tone_audio = platform::audio::CreatePulseAudioSystem("zv-tone");
  setenv("PULSE_SERVER", host_pulse.server().c_str(), 1);
  auto host_audio = platform::audio::CreatePulseAudioSystem("zv-host");
  auto recorder_audio = platform::audio::CreatePulseAudioSystem("zv-recorder");
  if (!viewer_audio || !tone_audio || !host_audio || !recorder_audio) return 1;

  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 1;
  protocol::SocketStream viewer_end(fds[0]), host_end(fds[1]);
  host::MicToMicAudioDecoderAndPlayer player(host_audio.get());
  host::RedirectMicReceiver receiver(&host_end, &player, [&] { host_end.Shutdown(); });
  receiver.SetVirtualMicState(1);
  receiver.Start();
  viewer::MicCaptureModule module(
      viewer::MicSoundWriter{
          [&](uint8_t t) { return static_cast<int>(protocol::WriteExact(viewer_end, protocol::ByteView(&t, 1))); },
          [&](std::span<const uint8_t> d) { return static_cast<int>(protocol::WriteExact(viewer_end, d)); },
          {}},
      viewer_audio.get());
  module.StartCaptureThread();
  module.SetCaptureEnabled(true);

  auto playback = tone_audio->OpenPlayback("", {48000, 2});
  if (!playback) return 1;
  // The virtual microphone exists once the first packet has arrived.
  std::atomic<bool> stop_writer{false}, tone_on{false};
  Clock::time_point tone_written{};
  const platform::audio::ToneSpec tone{{48000, 2}, 1000.0, 0.5, 10};
  std::thread writer([&] {
    const std::vector<uint8_t> silence(480 * 4, 0);
    bool was_on = false;
    for (int64_t at = 0; !stop_writer; at += 480) {
      const bool on = tone_on;
      if (on && !was_on) tone_written = Clock::now();
      playback->Write(on ? platform::audio::MakeTone(tone, at, 480) : silence);
      was_on = on;
    }
  });
  const auto ready_by = Clock::now() + std::chrono::seconds(20);
  while (!recorder_audio->HasSource(host::MicToMicAudioDecoderAndPlayer::kSourceName) && Clock::now() < ready_by)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  auto capture = recorder_audio->OpenCapture(host::MicToMicAudioDecoderAndPlayer::kSourceName);
  if (!capture || !capture->Start()) return 1;
  std::vector<double> delays;
  for (int t = 0; t < trials; ++t) {
    tone_on = false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    std::vector<uint8_t> drain(4096);
    while (capture->Read(drain, 0) > 0) {
    }
    tone_on = true;
    const zvbench::ToneArrival arrival = zvbench::AwaitTone(*capture, tone_on, tone_written);
    if (arrival.delay_ms < 0) {
      std::printf("trial %d: the tone never arrived\n", t + 1);
      continue;
    }
    delays.push_back(arrival.delay_ms);
    std::printf("trial %d: delay %.1f ms, frequency %.1f Hz, packets waiting in the player %zu\n", t + 1,
                arrival.delay_ms, arrival.frequency, player.queued_packets());
  }
  stop_writer = true;
  writer.join();
  module.Stop();
  viewer_end.Shutdown();
  receiver.Stop();
  return zvbench::PrintDelays(
             "microphone delay, tone on the viewer's source to the host's virtual microphone", delays)
             ? 0
             : 1;
}
