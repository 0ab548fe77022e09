// The host's end of the microphone: the redirect-port streams, and the player into the virtual
// microphone on the fake sound server (modules loaded once, the switch mutes and unmutes the source,
// packets queued while off play after "1").
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "base/byte_order.h"
#include "common/audio/aac_encoder.h"
#include "common/protocol/fake_channels.h"
#include "host/services/microphone/mic_to_mic_audio_decoder_and_player.h"
#include "host/services/microphone/redirect_mic_receiver.h"
#include "platform/audio/fake_audio.h"
#include "tests/support/audio_analysis.h"
#include "tests/unit/host/input/log_capture.h"

namespace host {
namespace {

namespace audio = platform::audio;
using protocol::Bytes;
using Player = MicToMicAudioDecoderAndPlayer;

bool WaitFor(const std::function<bool()>& done, int timeout_ms = 20'000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

Bytes Packet(uint32_t length, size_t data_bytes) {
  Bytes out(17 + data_bytes, 7);
  out[0] = 99;
  std::fill(out.begin() + 1, out.begin() + 17, 0);
  base::WriteLE32(&out[1], length);
  return out;
}
Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(RedirectMicReceiver, StreamsGiveTheirOutcomes) {
  struct Case {
    const char* name;
    Bytes stream;
    int queued;
    size_t unknown_lines;  // a keep-alive is no unknown byte: it is passed over without a word
  } cases[] = {
      {"keep-alives, then one packet", Join({{60, 60}, Packet(5, 5)}), 1, 0},
      {"an unknown byte is skipped", Join({{50}, Packet(5, 5)}), 1, 1},
      {"two unknown bytes around a keep-alive", Join({{50, 60, 51}, Packet(5, 5)}), 1, 2},
      {"an over-cap length ends the receiver", Join({Packet(3000001, 0), Packet(5, 5)}), 0, 0},
      {"a short packet queues nothing", Packet(5, 3), 0, 0},
      {"a closed socket at once", {}, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    zvtest::LogCapture logs;
    audio::FakeAudioSystem fake;
    Player player(&fake);
    protocol::FakeByteStream stream;
    stream.AddInput(c.stream);
    RedirectMicReceiver receiver(&stream, &player);
    receiver.SetVirtualMicState(1);
    receiver.Run();  // returns at the end of the stream: no spinning on the closed socket
    EXPECT_EQ(receiver.packets_queued(), c.queued);
    EXPECT_EQ(logs.Count("StartRedirectMicSoundMsgReceiverThread : m_zavSoundSocket not running"), c.unknown_lines);
  }
}

// The first packet after the viewer switched the microphone on reports the switch, as its message
// carried it ('1'), before switching the device on.
TEST(RedirectMicReceiver, TheFirstPacketReportsTheSwitch) {
  zvtest::LogCapture logs;
  audio::FakeAudioSystem fake;
  Player player(&fake);
  protocol::FakeByteStream stream;
  stream.AddInput(Packet(5, 5));
  RedirectMicReceiver receiver(&stream, &player);
  receiver.SetVirtualMicState(1);
  receiver.Run();
  EXPECT_EQ(receiver.packets_queued(), 1);
  EXPECT_TRUE(logs.Contains("StartRedirectMicSoundMsgReceiverThread::case 99 m_prev_redirect_mic_state====49"));
  EXPECT_TRUE(logs.Contains("StartRedirectMicSoundMsgReceiverThread::case 99 =====2====m_prev_redirect_mic_state====49"));
}

// The receiver's own thread connects its socket, right after its first line; a socket that cannot be
// made ends it there, and one that connects is read once the viewer switches the microphone on.
TEST(RedirectMicReceiver, ItsThreadConnectsTheSocketFirst) {
  for (bool made : {true, false}) {
    SCOPED_TRACE(made ? "connected" : "no socket");
    zvtest::LogCapture logs;
    protocol::FakeByteStream stream;
    stream.AddInput(Packet(5, 5));
    std::atomic<int> opens{0};
    std::atomic<bool> started_first{false};
    RedirectMicReceiver receiver(&stream, nullptr, {}, [&] {
      started_first = logs.Contains("StartRedirectMicSoundMsgReceiverThread started");
      ++opens;
      return made;
    });
    EXPECT_EQ(opens.load(), 0) << "connected before its thread ran";
    receiver.SetVirtualMicState(1);
    receiver.Start();
    ASSERT_TRUE(WaitFor([&] { return opens.load() == 1; }));
    EXPECT_TRUE(started_first.load());
    if (made) {
      ASSERT_TRUE(WaitFor([&] { return receiver.packets_queued() == 1; }));
    }
    receiver.Stop();
    EXPECT_EQ(opens.load(), 1);
    EXPECT_EQ(logs.Contains("Listen IPC for StartRedirectMicSoundMsgReceiverThread created.."), made);
    EXPECT_EQ(receiver.packets_queued(), made ? 1 : 0);
  }
}

// AAC packets of a 1 kHz tone at 44,100 Hz stereo, as the viewer's encoder makes them.
std::vector<std::vector<uint8_t>> TonePackets(int blocks) {
  zvaudio::AacEncoder encoder;
  EXPECT_EQ(encoder.Open(44100, 2, 64000), zvaudio::AacEncoder::Status::kOk);
  const audio::ToneSpec tone{{44100, 2}, 1000.0, 0.5, 10};
  std::vector<zvaudio::AacPacket> packets;
  for (int b = 0; b < blocks; ++b) encoder.Encode(audio::MakeTone(tone, int64_t{b} * 1024, 1024).data(), b, packets);
  std::vector<std::vector<uint8_t>> out;
  for (auto& p : packets) out.push_back(std::move(p.data));
  return out;
}

TEST(MicToMicPlayer, FirstPacketSetsUpTheMicrophoneAndTheSwitchMutesIt) {
  audio::FakeAudioSystem fake;
  Player player(&fake);
  player.SetVirtualMicState(1);  // before the device: nothing to switch
  EXPECT_FALSE(player.device_ready());
  player.InitializeVirtualMic();
  ASSERT_TRUE(player.decoder_ready());
  EXPECT_TRUE(fake.HasSource(Player::kSourceName));
  EXPECT_EQ(fake.loaded_modules().size(), 2u);
  // A second player finds the microphone by name and loads nothing more.
  {
    Player again(&fake);
    again.InitializeVirtualMic();
    EXPECT_EQ(fake.loaded_modules().size(), 2u);
  }

  player.SetVirtualMicState(0);
  EXPECT_TRUE(fake.muted(Player::kSourceName));
  const auto packets = TonePackets(60);
  ASSERT_GT(packets.size(), 50u);
  for (const auto& p : packets) player.QueueAudioPacket(p);
  EXPECT_EQ(player.queued_packets(), packets.size());
  EXPECT_EQ(player.delivered_bytes(), 0u);
  player.SetVirtualMicState(1);
  EXPECT_FALSE(fake.muted(Player::kSourceName));
  ASSERT_TRUE(WaitFor([&] { return player.queued_packets() == 0 && player.delivered_bytes() >= packets.size() * 4096; }));
  const auto played = fake.Played(Player::kSinkName);
  EXPECT_EQ(played.size(), packets.size() * 4096);
  const auto left = zvtest::FirstChannel(std::string(played.begin(), played.end()), 2);
  const std::vector<int16_t> middle(left.begin() + 10 * 1024, left.begin() + 40 * 1024);
  EXPECT_NEAR(zvtest::DominantFrequency(middle, 44100), 1000.0, 10.0);
}

// A host that finds the virtual microphone left switched off by an earlier host switches it on; one
// that has just made it leaves it as it came.
TEST(MicToMicPlayer, AMicrophoneFoundInPlaceIsSwitchedOn) {
  audio::FakeAudioSystem fake;
  {
    Player first(&fake);
    first.InitializeVirtualMic();
    ASSERT_TRUE(first.device_ready());
    EXPECT_FALSE(fake.muted(Player::kSourceName));
  }  // going, it switches the microphone off
  ASSERT_TRUE(fake.muted(Player::kSourceName));
  Player second(&fake);
  second.InitializeVirtualMic();
  ASSERT_TRUE(second.device_ready());
  EXPECT_FALSE(fake.muted(Player::kSourceName));
  EXPECT_EQ(fake.loaded_modules().size(), 2u);
}

TEST(MicToMicPlayer, TheQueueKeepsAboutTwoSecondsWhileOff) {
  audio::FakeAudioSystem fake;
  Player player(&fake);
  player.InitializeVirtualMic();
  player.SetVirtualMicState(0);
  for (size_t i = 0; i < Player::kMaxQueuedPackets + 20; ++i) player.QueueAudioPacket({1, 2, 3});
  EXPECT_EQ(player.queued_packets(), Player::kMaxQueuedPackets);
}

}  // namespace
}  // namespace host
