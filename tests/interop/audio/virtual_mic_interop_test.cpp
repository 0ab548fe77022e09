// The host's virtual microphone in a private PulseAudio daemon: AAC packets of a sweep, played by the
// player, are recorded from the microphone as a host program would, and the recording is compared
// sample for sample with ffmpeg's decoding of the same packets.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <numbers>
#include <thread>

#include "common/audio/aac_encoder.h"
#include "host/services/microphone/mic_to_mic_audio_decoder_and_player.h"
#include "tests/support/audio_analysis.h"
#include "tests/support/pulse_server.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"

namespace {

using Player = host::MicToMicAudioDecoderAndPlayer;
constexpr int kRate = 44100;
constexpr int kBlock = 1024;

// A sweep from 200 Hz to 4 kHz: unlike a steady tone, each stretch of it occurs once, so a piece of
// the recording lines up with one place in the decoding only. Silence follows, so that the sweep's
// end is played out while the stream still runs.
std::vector<std::vector<uint8_t>> SweepPackets(int blocks, int silent_blocks) {
  zvaudio::AacEncoder encoder;
  EXPECT_EQ(encoder.Open(kRate, 2, 64000), zvaudio::AacEncoder::Status::kOk);
  const double seconds = double(blocks) * kBlock / kRate, f0 = 200, f1 = 4000;
  std::vector<zvaudio::AacPacket> packets;
  std::vector<uint8_t> pcm(kBlock * 4);
  for (int b = 0; b < blocks + silent_blocks; ++b) {
    if (b == blocks) std::fill(pcm.begin(), pcm.end(), 0);
    for (int i = 0; i < kBlock && b < blocks; ++i) {
      const double t = double(b * kBlock + i) / kRate;
      const double phase = 2 * std::numbers::pi * (f0 * t + (f1 - f0) * t * t / (2 * seconds));
      const auto v = static_cast<int16_t>(std::lround(0.4 * 32767 * std::sin(phase)));
      const auto u = static_cast<uint16_t>(v);
      for (int c = 0; c < 2; ++c) pcm[size_t(i) * 4 + c * 2] = uint8_t(u), pcm[size_t(i) * 4 + c * 2 + 1] = uint8_t(u >> 8);
    }
    encoder.Encode(pcm.data(), b, packets);
  }
  std::vector<std::vector<uint8_t>> out;
  for (auto& p : packets) out.push_back(std::move(p.data));
  return out;
}

std::vector<int16_t> Samples(const std::string& s16) {
  std::vector<int16_t> out(s16.size() / 2);
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<int16_t>(uint8_t(s16[2 * i]) | uint8_t(s16[2 * i + 1]) << 8);
  return out;
}

// Whether `frames` stereo frames of `recorded` from `at` equal `decoded` from `from` within 1.
bool Matches(const std::vector<int16_t>& recorded, size_t at, const std::vector<int16_t>& decoded, size_t from,
             size_t frames) {
  for (size_t i = 0; i < 2 * frames; ++i)
    if (std::abs(recorded[2 * at + i] - decoded[2 * from + i]) > 1) return false;
  return true;
}

TEST(VirtualMicrophone, RecordingEqualsFfmpegsDecodingOfThePackets) {
  zvtest::PulseServer server;
  ASSERT_TRUE(server.ok());
  auto host_audio = platform::audio::CreatePulseAudioSystem("zv-host-test");
  auto program_audio = platform::audio::CreatePulseAudioSystem("zv-recording-program");
  ASSERT_TRUE(host_audio && program_audio);

  constexpr int kSweepBlocks = 130;  // about three seconds
  const auto packets = SweepPackets(kSweepBlocks, 40);
  ASSERT_GT(packets.size(), size_t{kSweepBlocks});
  zvtest::TempDir dir;
  dir.Write("mic.aac", zvtest::AdtsStream(packets, kRate, 2));
  const auto decoded = Samples(zvtest::DecodeWithFfmpeg(dir.File("mic.aac")));
  ASSERT_GE(decoded.size(), packets.size() * kBlock * 2);

  Player player(host_audio.get());
  player.InitializeVirtualMic();
  ASSERT_TRUE(player.device_ready());
  ASSERT_TRUE(program_audio->HasSource(Player::kSourceName));
  auto recording = program_audio->OpenCapture(Player::kSourceName);
  ASSERT_TRUE(recording && recording->Start());
  ASSERT_EQ(recording->format(), (platform::audio::StreamFormat{kRate, 2}));
  player.SetVirtualMicState(1);

  std::atomic<bool> done{false};
  std::mutex mu;
  std::string heard;
  auto heard_bytes = [&] {
    std::lock_guard lock(mu);
    return heard.size();
  };
  std::thread recorder([&] {
    std::vector<uint8_t> buffer(kRate / 10 * 4);
    while (!done) {
      const long n = recording->Read(buffer, 100);
      if (n < 0) break;
      std::lock_guard lock(mu);
      heard.append(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(n));
    }
  });
  // The microphone is being recorded (the idle sink's silence comes in) before anything plays.
  ASSERT_TRUE(zvtest::WaitUntil([&] { return heard_bytes() > 0; }, 20'000));
  // As a live microphone delivers them: the player works off each one before the next comes, so no
  // backlog stands (one would be cut).
  for (const auto& p : packets) {
    ASSERT_TRUE(zvtest::WaitUntil([&] { return player.queued_packets() == 0; }, 20'000));
    player.QueueAudioPacket(p);
  }
  const uint64_t all = decoded.size() * 2;
  const bool delivered = zvtest::WaitUntil([&] { return player.delivered_bytes() >= all; }, 30'000);
  // What was written plays within the sink's short buffer: a second more of recording covers it.
  const size_t wanted = heard_bytes() + kRate * 4;
  zvtest::WaitUntil([&] { return heard_bytes() >= wanted; }, 20'000);
  done = true;
  recorder.join();
  ASSERT_TRUE(delivered) << player.delivered_bytes() << " of " << all;
  const auto recorded = Samples(heard);

  // Sample by sample in order, from the second block on (the first is the encoder's priming, near
  // silence). A stall of the loaded machine lets the sink run dry: the sound server then plays
  // silence and drops what comes too late, so after a stall the comparison lines up again. Between
  // stalls every sample is there, within 1 of ffmpeg's.
  constexpr size_t kResync = 64;      // frames that must match where the sound goes on after a stall
  constexpr size_t kMaxLost = 4096;   // frames a stall may cost
  const size_t recorded_frames = recorded.size() / 2, first = kBlock, end = kSweepBlocks * kBlock;
  auto silent = [&](size_t frame) { return std::abs(recorded[2 * frame]) <= 1 && std::abs(recorded[2 * frame + 1]) <= 1; };
  size_t at = 0, stalls = 0, lost = 0, compared = 0;
  while (at + kResync <= recorded_frames && !Matches(recorded, at, decoded, first, kResync)) ++at;
  ASSERT_LT(at + kResync, recorded_frames) << "the sweep is not in the recording";
  for (size_t i = first; i < end; ++i, ++at) {
    if (at < recorded_frames && Matches(recorded, at, decoded, i, 1)) {
      ++compared;
      continue;
    }
    // Where, past the silence, the sound goes on, and with which frame.
    bool found = false;
    for (size_t r = at; r < std::min(recorded_frames, at + kRate / 2) && !found; ++r) {
      if (silent(r)) continue;
      for (size_t d = i; d < std::min(end, i + kMaxLost) && !found; ++d) {
        const size_t want = std::min(kResync, end - d);
        if (r + want <= recorded_frames && Matches(recorded, r, decoded, d, want)) {
          lost += d - i;
          i = d;
          at = r;
          found = true;
        }
      }
    }
    ASSERT_TRUE(found) << "the recording differs from ffmpeg's decoding by more than 1 at frame " << i << " of "
                       << end;
    ++stalls;
    ++compared;
  }
  RecordProperty("stalls", std::to_string(stalls));
  RecordProperty("frames_lost_to_stalls", std::to_string(lost));
  EXPECT_LE(lost, (end - first) / 50) << stalls << " stalls";
  EXPECT_EQ(compared + lost, end - first);
}

}  // namespace
