// The system sound end to end on one machine: a tone written into the host's default sink (daemon A,
// 48 kHz) is captured by the host's sound module, sent as 'A' frames over a socket, played by the
// viewer's sound player through SDL's PulseAudio driver into the viewer's default sink (daemon B) and
// recorded from that sink's monitor. Prints the delay from the first tone sample written to its
// arrival, per trial, with the median, and the frequency that arrived.
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "base/byte_order.h"
#include "bench/sound/tone_arrival.h"
#include "common/protocol/framing.h"
#include "common/protocol/socket_stream.h"
#include "host/services/sound/audio_render_module.h"
#include "platform/audio/audio.h"
#include "platform/audio/fake_audio.h"
#include "tests/support/pulse_server.h"
#include "viewer/video/av_player.h"

using zvbench::Clock;

int main(int argc, char** argv) {
  const int trials = argc > 1 ? std::atoi(argv[1]) : 5;
  zvtest::PulseServer host_pulse({.sink_name = "hostsink", .sink_rate = 48000, .set_environment = false});
  zvtest::PulseServer viewer_pulse({.sink_name = "viewersink", .sink_rate = 44100, .set_environment = false});
  if (!host_pulse.ok() || !viewer_pulse.ok()) {
    std::fprintf(stderr, "sound_delay_bench: private PulseAudio daemons did not start\n");
    return 1;
  }
  // Each side reaches its own daemon: the environment names the server when a side connects.
  setenv("PULSE_SERVER", host_pulse.server().c_str(), 1);
  auto host_audio = platform::audio::CreatePulseAudioSystem("zv-host");
  auto tone_audio = platform::audio::CreatePulseAudioSystem("zv-tone");
  setenv("PULSE_SERVER", viewer_pulse.server().c_str(), 1);
  auto viewer_audio = platform::audio::CreatePulseAudioSystem("zv-recorder");
  if (!host_audio || !tone_audio || !viewer_audio) return 1;

  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 1;
  protocol::SocketStream host_end(fds[0]), viewer_end(fds[1]);
  host::AudioRenderModule module(&host_end, host_audio.get());
  module.KeepRunning();
  module.Start();

  viewer::AVPlayer::Hooks hooks;
  hooks.last_video_pts = [] { return int64_t{1}; };
  hooks.older_sound_form = [] { return false; };
  viewer::AVPlayer player(hooks);
  if (!player.InitializeAudioCodecSession()) return 1;
  std::atomic<bool> running{true};
  std::thread reader([&] {
    uint8_t type = 0;
    std::vector<uint8_t> data;
    while (running && protocol::ReadExact(viewer_end, {&type, 1}) == 1) {
      if (type != 'A') continue;
      uint8_t record[16];
      if (protocol::ReadExact(viewer_end, record) != 16) break;
      data.resize(base::ReadLE32(record));
      if (protocol::ReadExact(viewer_end, data) != static_cast<long>(data.size())) break;
      player.QueueAudioPacket({data, static_cast<int64_t>(base::ReadLE64(&record[8]))});
    }
  });

  auto capture = viewer_audio->OpenCapture("viewersink.monitor");
  auto playback = tone_audio->OpenPlayback("", {48000, 2});
  if (!capture || !playback || !capture->Start()) return 1;
  const platform::audio::ToneSpec tone{{48000, 2}, 1000.0, 0.5, 10};
  std::vector<double> delays;
  for (int t = 0; t < trials; ++t) {
    // One second of silence, then the tone; the delay is until a 10 ms window of it arrives.
    std::atomic<bool> tone_on{false};
    Clock::time_point tone_written{};
    std::atomic<bool> stop_player{false};
    std::thread writer([&] {
      const std::vector<uint8_t> silence(480 * 4, 0);
      for (int i = 0; i < 100; ++i) playback->Write(silence);
      tone_written = Clock::now();
      tone_on = true;
      for (int64_t at = 0; !stop_player; at += 480) playback->Write(platform::audio::MakeTone(tone, at, 480));
      for (int i = 0; i < 100; ++i) playback->Write(silence);
    });
    const zvbench::ToneArrival arrival = zvbench::AwaitTone(*capture, tone_on, tone_written);
    stop_player = true;
    writer.join();
    if (arrival.delay_ms < 0) {
      std::printf("trial %d: the tone never arrived\n", t + 1);
      continue;
    }
    delays.push_back(arrival.delay_ms);
    std::printf("trial %d: delay %.1f ms, frequency %.1f Hz, packets waiting in the player %d\n", t + 1,
                arrival.delay_ms, arrival.frequency, player.audio_queue_count());
  }
  running = false;
  module.Shutdown();
  host_end.Shutdown();
  viewer_end.Shutdown();
  reader.join();
  player.Stop();
  return zvbench::PrintDelays("sound delay, tone written into the host's sink to its arrival at the viewer's sink",
                             delays)
             ? 0
             : 1;
}
