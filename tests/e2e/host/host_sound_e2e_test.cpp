// The host program's system sound, with a scripted session service and a private PulseAudio daemon:
// a tone played on the host's default sink reaches the sound socket as 'A' frames once the viewer asks
// for sound (message 66 "1"), and no sound module exists without the sound field or the AudioDevice
// setting.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/byte_order.h"
#include "common/audio/aac_encoder.h"
#include "platform/audio/audio.h"
#include "platform/audio/fake_audio.h"
#include "tests/support/audio_analysis.h"
#include "tests/support/child_process.h"
#include "tests/support/loopback_listener.h"
#include "tests/support/pulse_server.h"
#include "tests/support/temp_dir.h"

namespace {

using Listener = zvtest::LoopbackListener;

// The host with `sound_field` as command-line field 4, its settings in `dir`.
std::unique_ptr<zvtest::ChildProcess> StartHost(const std::string& dir, int sound_field, uint16_t main_port,
                                                uint16_t sound_port, uint16_t redirect_port = 5002) {
  const std::string binary = zvtest::CopyHostProgram(ZV_HOST_BINARY, dir + "/bin", dir);
  // Field 10 (sound was running before a restart) is 0: capture waits for the viewer's request.
  const std::string line = "1 11 1 " + std::to_string(sound_field) + " 0 0 " + std::to_string(main_port) + "||" +
                           std::to_string(sound_port) + "||" +
                           std::to_string(redirect_port) + " 0 0 0 1 1 0 0 1 AA-BB-CC 0 0 0 7800 1 0 TOPIC 0 1920*1080 1280*720";
  std::vector<std::string> argv = {binary};
  size_t at = 0;
  while (at <= line.size()) {
    size_t blank = line.find(' ', at);
    if (blank == std::string::npos) blank = line.size();
    argv.push_back(line.substr(at, blank - at));
    at = blank + 1;
  }
  zvtest::ChildOptions options;
  options.cwd = dir;
  options.unset_env = {"DISPLAY"};
  return std::make_unique<zvtest::ChildProcess>(argv, options);
}

// Bytes that have arrived on `fd` so far (non-blocking).
void Drain(int fd, std::string& into) {
  char b[65536];
  ssize_t n;
  while ((n = ::recv(fd, b, sizeof b, MSG_DONTWAIT)) > 0) into.append(b, static_cast<size_t>(n));
}

// AAC packets of the whole 'A' frames in `bytes`; false on anything that is neither a frame nor "<".
bool Frames(const std::string& bytes, std::vector<std::vector<uint8_t>>& packets, int& keep_alives) {
  packets.clear();
  keep_alives = 0;
  size_t i = 0;
  while (i < bytes.size()) {
    if (bytes[i] == '<') {
      ++keep_alives;
      ++i;
      continue;
    }
    if (bytes[i] != 'A') return false;
    if (i + 17 > bytes.size()) break;
    const size_t n = base::ReadLE32(&bytes[i + 1]);
    if (i + 17 + n > bytes.size()) break;
    packets.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(i + 17),
                         bytes.begin() + static_cast<std::ptrdiff_t>(i + 17 + n));
    i += 17 + n;
  }
  return true;
}

TEST(HostSoundE2E, ToneOnTheHostSinkReachesTheSoundSocket) {
  zvtest::PulseServer pulse({.sink_rate = 48000});
  ASSERT_TRUE(pulse.ok());
  zvtest::TempDir dir;
  dir.Write("ZAVSettings.ini", "[General Settings]\nAudioDevice=1\n");
  Listener main_listener, sound_listener;
  auto host = StartHost(dir.path(), 1, main_listener.port(), sound_listener.port());
  const int main_fd = main_listener.Accept(10'000);
  ASSERT_GE(main_fd, 0);
  const int sound_fd = sound_listener.Accept(10'000);
  ASSERT_GE(sound_fd, 0);

  auto audio = platform::audio::CreatePulseAudioSystem("zv-tone");
  ASSERT_TRUE(audio);
  const platform::audio::ToneSpec tone{{48000, 2}, 1000.0, 0.5, 10};
  auto playback = audio->OpenPlayback("", tone.format);
  ASSERT_TRUE(playback);
  std::atomic<bool> playing{true};
  std::thread player([&] {
    for (int64_t at = 0; playing; at += 4800) playback->Write(platform::audio::MakeTone(tone, at, 4800));
  });
  // The viewer asks for sound as its sound command does.
  ASSERT_EQ(::write(main_fd, "\x42" "1", 2), 2);
  std::string received;
  std::vector<std::vector<uint8_t>> packets;
  int keep_alives = 0;
  const bool enough = zvtest::WaitUntil([&] {
    Drain(sound_fd, received);
    return Frames(received, packets, keep_alives) && packets.size() >= 150;
  }, 60'000);
  playing = false;
  player.join();
  ::close(main_fd);
  EXPECT_EQ(host->Wait(15'000), 0);
  ::close(sound_fd);
  ASSERT_TRUE(enough) << packets.size() << " frames";
  EXPECT_GE(keep_alives, 1);

  dir.Write("sound.aac", zvtest::AdtsStream(packets, 44100, 2));
  int rate = 0, channels = 0;
  const auto left = zvtest::FirstChannel(zvtest::DecodeWithFfmpeg(dir.File("sound.aac"), &rate, &channels), 2);
  EXPECT_EQ(rate, 44100);
  EXPECT_EQ(channels, 2);
  ASSERT_GT(left.size(), 44100u);
  const std::vector<int16_t> last(left.end() - 44100, left.end());
  EXPECT_NEAR(zvtest::DominantFrequency(last, 44100), 1000.0, 10.0);
  const std::string log = zvtest::ReadFileBytes(dir.File("ZovizuvoDesktop.txt"));
  EXPECT_NE(log.find("ZAV : Desktop : startSoundRequest = SetACKEvent"), std::string::npos);
}

TEST(HostSoundE2E, NoModuleWithoutTheSoundFieldOrTheAudioDevice) {
  struct Case {
    int sound_field;
    const char* settings;
  };
  const Case cases[] = {{0, "[General Settings]\nAudioDevice=1\n"},
                        {1, "[General Settings]\nAudioDevice=0\n"},
                        {1, ""}};
  zvtest::PulseServer pulse;
  ASSERT_TRUE(pulse.ok());
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.sound_field) + " / " + c.settings);
    zvtest::TempDir dir;
    dir.Write("ZAVSettings.ini", c.settings);
    Listener main_listener, sound_listener;
    auto host = StartHost(dir.path(), c.sound_field, main_listener.port(), sound_listener.port());
    const int main_fd = main_listener.Accept(10'000);
    ASSERT_GE(main_fd, 0);
    const int sound_fd = sound_listener.Accept(10'000);
    ASSERT_GE(sound_fd, 0);
    ASSERT_EQ(::write(main_fd, "\x42" "1", 2), 2);
    EXPECT_TRUE(zvtest::WaitForFileText(dir.File("ZovizuvoDesktop.txt"), "Sound is Disabled as IPC failed", 15'000));
    // A module would have written its first "<" when it was built, long before the request.
    std::string received;
    Drain(sound_fd, received);
    EXPECT_EQ(received.size(), 0u);
    ::close(main_fd);
    EXPECT_EQ(host->Wait(15'000), 0);
    ::close(sound_fd);
    const std::string log = zvtest::ReadFileBytes(dir.File("ZovizuvoDesktop.txt"));
    EXPECT_NE(log.find("Enable Audio in host 0"), std::string::npos);
    if (c.sound_field != 0) {
      EXPECT_NE(log.find("ZAV : Desktop:: Sound is Disabled as NO AudioDriver Available"), std::string::npos);
    }
  }
}

// The remote user's microphone on the host: message 97 "1" on the main socket, then AAC packets of a
// tone as message 99 on the redirect port. The first packet sets up the virtual microphone in the
// user's sound server; what programs record from it is the tone; "0" mutes it and holds the packets,
// "1" plays them.
TEST(HostSoundE2E, MicrophonePacketsAreHeardOnTheVirtualMicrophone) {
  zvtest::PulseServer pulse;
  ASSERT_TRUE(pulse.ok());
  zvtest::TempDir dir;
  Listener main_listener, sound_listener, redirect_listener;
  auto host = StartHost(dir.path(), 0, main_listener.port(), sound_listener.port(), redirect_listener.port());
  const int main_fd = main_listener.Accept(10'000);
  ASSERT_GE(main_fd, 0);
  const int sound_fd = sound_listener.Accept(10'000);
  const int redirect_fd = redirect_listener.Accept(10'000);
  ASSERT_GE(redirect_fd, 0);

  zvaudio::AacEncoder encoder;
  ASSERT_EQ(encoder.Open(44100, 2, 64000), zvaudio::AacEncoder::Status::kOk);
  const platform::audio::ToneSpec tone{{44100, 2}, 1000.0, 0.5, 10};
  int64_t block = 0;
  // `seconds` of the tone as message 99 on the redirect socket, at the pace a microphone makes it
  // (a live microphone keeps no more than a fifth of a second waiting) or all at once.
  auto send_tone = [&](double seconds, bool paced = true) {
    const auto start = std::chrono::steady_clock::now();
    const int64_t first = block;
    for (const int64_t end = block + static_cast<int64_t>(seconds * 44100 / 1024); block < end; ++block) {
      std::vector<zvaudio::AacPacket> packets;
      encoder.Encode(platform::audio::MakeTone(tone, block * 1024, 1024).data(), block, packets);
      std::string wire;
      for (const auto& p : packets) {
        char header[17] = {99};
        base::WriteLE32(reinterpret_cast<uint8_t*>(header + 1), static_cast<uint32_t>(p.data.size()));
        wire.append(header, 17);
        wire.append(p.data.begin(), p.data.end());
      }
      if (::write(redirect_fd, wire.data(), wire.size()) != static_cast<ssize_t>(wire.size())) return false;
      if (paced) std::this_thread::sleep_until(start + std::chrono::microseconds((block + 1 - first) * 1024 * 1000000 / 44100));
    }
    return true;
  };
  ASSERT_EQ(::write(main_fd, "\x61" "1", 2), 2);
  ASSERT_TRUE(send_tone(0.2));
  auto audio = platform::audio::CreatePulseAudioSystem("zv-recorder");
  ASSERT_TRUE(audio);
  ASSERT_TRUE(zvtest::WaitUntil([&] { return audio->HasSource("ZovizuvoMicrophone"); }, 15'000))
      << zvtest::ReadFileBytes(dir.File("ZovizuvoDesktop.txt"));
  auto recording = audio->OpenCapture("ZovizuvoMicrophone");
  ASSERT_TRUE(recording && recording->Start());
  const int rate = recording->format().sample_rate, channels = recording->format().channels;
  std::vector<uint8_t> buffer(static_cast<size_t>(rate / 10) * recording->format().frame_bytes());
  // Reads until a tenth of a second louder (or quieter) than `level` comes; the sound of it.
  auto hear = [&](bool loud, int timeout_ms) {
    std::string got;
    zvtest::WaitUntil([&] {
      const long n = recording->Read(buffer, 100);
      if (n <= 0) return false;
      got.assign(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(n));
      const double rms = zvtest::Rms(zvtest::FirstChannel(got, channels));
      return loud ? rms > 2000 : rms < 50;
    }, timeout_ms);
    return got;
  };
  std::thread talker([&] { send_tone(3.0); });
  ASSERT_GT(zvtest::Rms(zvtest::FirstChannel(hear(true, 15'000), channels)), 2000);
  // Half a second of what follows the onset.
  std::string heard;
  while (heard.size() < buffer.size() * 5) {
    const long n = recording->Read(buffer, 1000);
    if (n <= 0) break;
    heard.append(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(n));
  }
  talker.join();
  EXPECT_GT(zvtest::Rms(zvtest::FirstChannel(heard, channels)), 2000);
  EXPECT_NEAR(zvtest::DominantFrequency(zvtest::FirstChannel(heard, channels), rate), 1000.0, 10.0);

  // Off: the source is muted and what arrives waits; on again: it plays.
  ASSERT_EQ(::write(main_fd, "\x61" "0", 2), 2);
  EXPECT_LT(zvtest::Rms(zvtest::FirstChannel(hear(false, 15'000), channels)), 50);
  ASSERT_TRUE(send_tone(1.0, false));
  ASSERT_EQ(::write(main_fd, "\x61" "1", 2), 2);
  EXPECT_GT(zvtest::Rms(zvtest::FirstChannel(hear(true, 15'000), channels)), 2000);

  ::close(main_fd);
  EXPECT_EQ(host->Wait(15'000), 0);
  ::close(redirect_fd);
  if (sound_fd >= 0) ::close(sound_fd);
}

}  // namespace
