// Sound-channel streams as the host sends them, on the LAN sound socket and on the sound websocket:
// which packets reach the session and when the connection ends.
#include <gtest/gtest.h>

#include "base/byte_order.h"
#include "common/audio/sound_frame.h"
#include "common/protocol/fake_channels.h"
#include "viewer/session/recording_screen_update_sink.h"
#include "viewer/session/zav_msg_handler.h"

namespace viewer {
namespace {

using protocol::Bytes;
using protocol::HostIdentity;
using protocol::HostOs;

constexpr HostIdentity kOlderHost{HostOs::kWindows, 7642, 10, 0, 0};

Bytes Data(size_t n, uint8_t seed = 1) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i);
  return b;
}

// The 16-byte record alone (websocket form) or the whole newer frame with its 'A'.
Bytes Record(uint32_t length, int64_t pts) {
  const auto r = protocol::DataLengthAndTimeStampStruct{length, pts}.Serialize();
  return Bytes(r.begin(), r.end());
}
Bytes NewerFrame(uint32_t length, int64_t pts, size_t data_bytes) {
  Bytes out = {'A'};
  const Bytes r = Record(length, pts);
  out.insert(out.end(), r.begin(), r.end());
  const Bytes d = Data(data_bytes);
  out.insert(out.end(), d.begin(), d.end());
  return out;
}
// The older form: a 48-byte header with T at bytes 4-7 (big-endian), then T bytes (record and data).
Bytes OlderHeader(uint32_t total) {
  Bytes h(48, 0);
  base::WriteBE32(&h[4], total);
  return h;
}
Bytes OlderFrame(uint32_t total, size_t data_bytes) {
  Bytes out = {'A'};
  const Bytes h = OlderHeader(total);
  out.insert(out.end(), h.begin(), h.end());
  protocol::MediaPacketRecord rec;
  rec.pts = 77;
  const auto r = rec.Serialize();
  out.insert(out.end(), r.begin(), r.end());
  const Bytes d = Data(data_bytes);
  out.insert(out.end(), d.begin(), d.end());
  return out;
}
Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

struct SoundRig {
  explicit SoundRig(HostIdentity host = protocol::kProductHost) {
    handler.Init(nullptr);
    handler.SetLanSockets(nullptr, &sound);
    handler.SetSoundWebSocket(&ws);
    handler.SetHostVersionInfo(host);
    handler.SetScreenUpdate(&sink);
  }
  protocol::FakeByteStream sound;
  protocol::FakeWebSocket ws;
  RecordingScreenUpdateSink sink;
  ZAVMsgHandler handler;
};

TEST(SoundReaderLan, StreamsGiveQueuedPacketsOrAnEndedConnection) {
  struct Case {
    const char* name;
    HostIdentity host;
    Bytes stream;
    size_t max_receive;  // 0: whole reads
    std::vector<std::string> packets;
    bool disconnect;
  };
  const Case cases[] = {
      {"keep-alives between frames", protocol::kProductHost,
       Join({{'<'}, NewerFrame(5, 1000, 5), {'<', '<'}, NewerFrame(3, 1023, 3), {'<'}}), 0,
       {"QueueAudioPacket(5,1000)", "QueueAudioPacket(3,1023)"}, false},
      {"split into three-byte reads", protocol::kProductHost, Join({NewerFrame(40, 7, 40), NewerFrame(9, 8, 9)}), 3,
       {"QueueAudioPacket(40,7)", "QueueAudioPacket(9,8)"}, false},
      {"zero length keeps the stream in step", protocol::kProductHost, Join({NewerFrame(0, 5, 0), NewerFrame(2, 6, 2)}),
       0, {"QueueAudioPacket(2,6)"}, false},
      {"unknown byte is skipped", protocol::kProductHost, Join({{'Z'}, NewerFrame(4, 9, 4)}), 0,
       {"QueueAudioPacket(4,9)"}, false},
      {"length at the cap", protocol::kProductHost, NewerFrame(4'000'000, 3, 4'000'000), 0,
       {"QueueAudioPacket(4000000,3)"}, false},
      {"length past the cap", protocol::kProductHost, Join({NewerFrame(4'000'001, 3, 10), NewerFrame(2, 6, 2)}), 0, {},
       true},
      {"negative length", protocol::kProductHost, Join({NewerFrame(0xFFFFFFF0u, 3, 10)}), 0, {}, true},
      {"cut short", protocol::kProductHost, NewerFrame(10, 3, 4), 0, {}, true},
      {"header cut short", protocol::kProductHost, Bytes{'A', 1, 0, 0}, 0, {}, true},
      {"older form before the player", kOlderHost, Join({OlderFrame(48 + 6, 6), {'<'}, OlderFrame(48 + 2, 2)}), 0, {}, false},
      {"older form shorter than its record", kOlderHost, Join({{'A'}, OlderHeader(20), Data(20)}), 0, {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SoundRig rig(c.host);
    rig.sound.AddInput(c.stream);
    rig.sound.SetMaxReceive(c.max_receive);
    rig.handler.StartHostMsgListenerThreadFromLANSound();  // ends at the closed socket
    EXPECT_EQ(rig.sink.TraceOf("QueueAudioPacket"), c.packets);
    EXPECT_EQ(rig.sink.Count("OnDisconnect"), c.disconnect ? 1u : 0u);
    if (!c.packets.empty()) {
      EXPECT_EQ(rig.sink.Count("InitializeAudioCodecSession"), 1u);
    }
  }
}

TEST(SoundReaderLan, PacketsAreDroppedWhenTheAudioSessionCannotStart) {
  SoundRig rig;
  rig.sink.answers.audio_session_starts = false;
  rig.sound.AddInput(Join({NewerFrame(5, 1, 5), NewerFrame(5, 2, 5)}));
  rig.handler.StartHostMsgListenerThreadFromLANSound();
  EXPECT_EQ(rig.sink.Count("QueueAudioPacket"), 0u);
  EXPECT_EQ(rig.sink.Count("InitializeAudioCodecSession"), 2u);  // asked again with every frame
}

TEST(SoundReaderLan, OlderFormPlaysOnceMessage63HasSetThePlayerUp) {
  SoundRig rig(kOlderHost);
  rig.sound.AddInput(OlderFrame(48 + 6, 6));
  rig.handler.StartHostMsgListenerThreadFromLANSound();
  EXPECT_EQ(rig.sink.Count("QueueAudioPacket"), 0u);
  EXPECT_TRUE(rig.handler.older_sound_form());
}

TEST(SoundReaderWebSocket, MessagesGiveQueuedPacketsOrAnEndedConnection) {
  struct Case {
    const char* name;
    std::vector<Bytes> messages;
    std::vector<std::string> packets;
    bool disconnect;
  };
  const Case cases[] = {
      {"whole", {{'A'}, Record(4, 11), Data(4)}, {"QueueAudioPacket(4,11)"}, false},
      {"split over three messages, extra bytes dropped", {{'A'}, Record(10, 12), Data(4), Data(3), Data(5)},
       {"QueueAudioPacket(10,12)"}, false},
      {"keep-alive and other messages are ignored", {{'<'}, {'x', 'y'}, {'A'}, Record(2, 13), Data(2)},
       {"QueueAudioPacket(2,13)"}, false},
      {"zero length", {{'A'}, Record(0, 1), {'A'}, Record(1, 14), Data(1)}, {"QueueAudioPacket(1,14)"}, false},
      {"length past the cap", {{'A'}, Record(4'000'001, 1), Data(10)}, {}, true},
      {"header too short", {{'A'}, Data(10)}, {}, true},
      {"closed before the data", {{'A'}, Record(8, 1), Data(3)}, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SoundRig rig;
    for (const auto& m : c.messages) rig.ws.AddBinary(m);
    rig.ws.Close();
    rig.handler.StartHostMsgListenerThreadFromSoundWebSock();  // ends at the closed websocket
    EXPECT_EQ(rig.sink.TraceOf("QueueAudioPacket"), c.packets);
    EXPECT_EQ(rig.sink.Count("OnDisconnect"), c.disconnect ? 1u : 0u);
  }
}

// Every sound read waits as the sound channel does, so a quiet sound channel is torn down alone and
// never reported as the session's loss.
TEST(SoundReaderWebSocket, EveryReadIsTheSoundChannelsOwn) {
  SoundRig rig;
  for (const Bytes& m : {Bytes{'A'}, Record(6, 15), Data(4), Data(2)}) rig.ws.AddBinary(m);
  rig.ws.Close();
  rig.handler.StartHostMsgListenerThreadFromSoundWebSock();
  EXPECT_EQ(rig.sink.TraceOf("QueueAudioPacket"), std::vector<std::string>{"QueueAudioPacket(6,15)"});
  const auto reads = rig.ws.Reads();
  ASSERT_FALSE(reads.empty());
  for (const std::string& r : reads) EXPECT_EQ(r, "sound 120");
}

}  // namespace
}  // namespace viewer
