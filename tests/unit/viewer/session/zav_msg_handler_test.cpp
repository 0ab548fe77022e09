#include "viewer/session/zav_msg_handler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <numeric>
#include <string>
#include <thread>

#include <sys/socket.h>
#include <unistd.h>

#include "base/logger.h"
#include "common/protocol/fake_channels.h"
#include "common/protocol/socket_stream.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/host/input/log_capture.h"
#include "viewer/ports/host_clipboard_receiver.h"
#include "common/protocol/framing.h"
#include "common/protocol/records.h"

namespace viewer {
namespace {

using protocol::Bytes;
using protocol::FakeByteStream;
using protocol::FakeP2PChannel;
using protocol::FakeWebSocket;
using protocol::HostIdentity;
using protocol::HostOs;

Bytes B(std::initializer_list<int> v) {
  Bytes b;
  for (int x : v) b.push_back(static_cast<uint8_t>(x));
  return b;
}
Bytes S(std::string_view s) { return Bytes(s.begin(), s.end()); }
Bytes Concat(const std::vector<Bytes>& pieces) {
  Bytes all;
  for (const auto& p : pieces) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// One handler wired to fakes of every transport; the configuration decides which it uses.
struct Rig {
  enum Kind { kLan, kWebSocket, kP2P };
  explicit Rig(Kind kind, HostIdentity host = protocol::kProductHost) {
    handler.Init(kind == kLan ? nullptr : &ws);
    handler.SetLanSockets(&lan, &lan_sound);
    handler.SetSoundWebSocket(&sound_ws);
    if (kind == kP2P) handler.SetP2PSessionCallback(&p2p);
    handler.SetHostVersionInfo(host);
  }
  FakeByteStream lan, lan_sound;
  FakeWebSocket ws, sound_ws;
  FakeP2PChannel p2p;
  ZAVMsgHandler handler;
};

struct WriterCase {
  const char* name;
  std::function<int(ZAVMsgHandler&)> write;
  std::vector<Bytes> pieces;  // in order, each one writer piece
  bool takes_p2p;             // goes to the connected peer-to-peer channel
  HostIdentity host = protocol::kProductHost;
};

std::vector<WriterCase> WriterCases() {
  using protocol::KeyEventRecord;
  const Bytes text200 = S("1920x1080");
  return {
      {"key event 'a' to build 7700",
       [](ZAVMsgHandler& h) {
         return h.SendKeyEvent({KeyEventRecord::kKindLayout, true, 0x0041, 0x61});
       },
       {B({4}), B({5, 1, 0x41, 0, 0, 0, 0, 0x61})}, true},
      {"pointer click at 100,50",
       [](ZAVMsgHandler& h) { return h.SendPointerEvent({5, 1, 100, 50}); },
       {B({5}), B({5, 1, 0, 100, 0, 50})}, true},
      {"clipboard text 6",
       [](ZAVMsgHandler& h) { return h.SendCutText("hi"); },
       {B({6}), B({6, 0, 0, 0, 0, 0, 0, 2}), S("hi")}, true},
      {"file-transfer start 7 (header only)",
       [](ZAVMsgHandler& h) { return h.SendFileTransfer({7, 7, 1, 0, 0}); },
       {B({7}), B({7, 7, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0})}, true},
      {"file-transfer upload offer 7 with body and trailer",
       [](ZAVMsgHandler& h) {
         const Bytes body = S("C:\\a.txt"), trailer = B({0, 0, 0, 1});
         return h.SendFileTransfer({7, 8, 0, 4, 8}, body, trailer);
       },
       {B({7}), B({7, 8, 0, 0, 0, 0, 0, 4, 0, 0, 0, 8}), S("C:\\a.txt"), B({0, 0, 0, 1})}, true},
      {"blank host screen 9",
       [](ZAVMsgHandler& h) { return h.WriteExactWithMsg(B({9, 1, 0, 0}), 9, true); },
       {B({9}), B({9, 1, 0, 0})}, true},
      {"select monitor 10",
       [](ZAVMsgHandler& h) { return h.WriteExactWithMsg(B({10, 0, 0, 2, 0, 2}), 10, true); },
       {B({10}), B({10, 0, 0, 2, 0, 2})}, true},
      {"chat text 11",
       [](ZAVMsgHandler& h) { return h.SendChatText("ok"); },
       {B({11}), B({11, 0, 0, 0, 0, 0, 0, 2}), S("ok")}, true},
      {"chat open 11 with L = -1",
       [](ZAVMsgHandler& h) { return h.SendChatControl(-1); },
       {B({11}), B({11, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF})}, true},
      {"chat line \"hi\" with its one line feed",
       [](ZAVMsgHandler& h) { return h.SendChatText("hi\n"); },
       {B({11}), B({11, 0, 0, 0, 0, 0, 0, 3}), B({0x68, 0x69, 0x0A})}, true},
      {"chat typing 11 with L = -5",
       [](ZAVMsgHandler& h) { return h.SendChatControl(-5); },
       {B({11}), B({11, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFB})}, true},
      {"chat input empty 11 with L = -6",
       [](ZAVMsgHandler& h) { return h.SendChatControl(-6); },
       {B({11}), B({11, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFA})}, true},
      {"chat close 11 with L = -2 carries no text",
       [](ZAVMsgHandler& h) { return h.SendChatControl(-2); },
       {B({11}), B({11, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFE})}, true},
      {"all-monitor request as type 0 with body 20",
       [](ZAVMsgHandler& h) { return h.WriteExactWithMsg(B({20}), 0, true); },
       {B({20})}, true},
      {"copied file paths 35, little-endian length",
       [](ZAVMsgHandler& h) { return h.SendCopiedFilePaths("a|bc"); },
       {B({35}), B({4, 0, 0, 0}), S("a|bc")}, true},
      {"session alive to Windows build 7677",
       [](ZAVMsgHandler& h) { return h.SendSessionAlive(); },
       {B({60}), B({60, 'r'})}, false, {HostOs::kWindows, 7677, 10, 0, 0}},
      {"session alive to Windows build 7678",
       [](ZAVMsgHandler& h) { return h.SendSessionAlive(); },
       {B({60})}, false, {HostOs::kWindows, 7678, 10, 0, 0}},
      {"session alive to Linux build 4175",
       [](ZAVMsgHandler& h) { return h.SendSessionAlive(); },
       {B({60}), B({60, 'r'})}, false, {HostOs::kLinux, 4175, 0, 0, 0}},
      {"general writer never sends 60 peer-to-peer",
       [](ZAVMsgHandler& h) { return h.WriteExactWithMsg(B({60, 'r'}), 60, true); },
       {B({60}), B({60, 'r'})}, false},
      {"input writer sends 60 peer-to-peer",
       [](ZAVMsgHandler& h) { return h.WriteExactWithMsgForInput(B({60, 'r'}), 60, true); },
       {B({60}), B({60, 'r'})}, true},
      {"frame acknowledgement 68",
       [](ZAVMsgHandler& h) { return h.SendFrameAck(); },
       {B({68})}, true},
      {"clipboard 112, compressed form",
       [](ZAVMsgHandler& h) {
         protocol::ClipboardHeader hdr{3, 400, 4003, 0, 0};
         return h.SendClipboardMessage(hdr, B({0xAA, 0xBB, 0xCC}));
       },
       {B({112}), B({1}), B({3, 0, 0, 0, 0x90, 1, 0, 0, 0xA3, 0x0F, 0, 0}), B({0xAA, 0xBB, 0xCC})}, true},
      {"clipboard 112, older form",
       [](ZAVMsgHandler& h) { return h.SendClipboardOldForm("abc"); },
       {B({112}), B({3, 0, 0, 0}), S("abc")}, true},
      {"key-frame request 126 as type 0",
       [](ZAVMsgHandler& h) { return h.SendKeyFrameRequest(); },
       {B({126})}, false},
      {"clipboard as keystrokes 141",
       [](ZAVMsgHandler& h) { return h.SendClipboardKeystrokes(std::string("hi\0", 3)); },
       {B({141}), B({0, 0, 0, 3}), B({'h', 'i', 0})}, true},
      {"resolution change 200",
       [](ZAVMsgHandler& h) { return h.SendResolutionChange("1920x1080"); },
       {B({200}), B({0, 0, 0, 9, 200, 0, 0, 0}), S("1920x1080")}, true},
      {"drag enter 192 as type 0",
       [](ZAVMsgHandler& h) { return h.WriteExactWithMsg(B({192}), 0, true); },
       {B({192})}, true},
  };
}

TEST(ZAVMsgHandlerWriters, LanStreamCarriesExactBytes) {
  for (const auto& c : WriterCases()) {
    Rig rig(Rig::kLan, c.host);
    const int r = c.write(rig.handler);
    EXPECT_EQ(rig.lan.Sent(), Concat(c.pieces)) << c.name;
    // The exclusive clipboard writers' single send call reports 1 for a piece sent whole.
    const bool raw = std::string_view(c.name) == "clipboard 112, compressed form";
    EXPECT_EQ(r, raw ? 1 : static_cast<int>(c.pieces.back().size())) << c.name << ": result is the last piece's count";
    EXPECT_TRUE(rig.ws.SentMessages().empty()) << c.name;
  }
}

TEST(ZAVMsgHandlerWriters, WebSocketSendsOneMessagePerPiece) {
  for (const auto& c : WriterCases()) {
    Rig rig(Rig::kWebSocket, c.host);
    const int r = c.write(rig.handler);
    EXPECT_EQ(rig.ws.SentMessages(), c.pieces) << c.name;
    EXPECT_EQ(r, 1) << c.name;
    EXPECT_TRUE(rig.lan.Sent().empty()) << c.name;
  }
}

TEST(ZAVMsgHandlerWriters, PeerToPeerSendsOneMessagePerPieceWhenAsked) {
  for (const auto& c : WriterCases()) {
    Rig rig(Rig::kP2P, c.host);
    c.write(rig.handler);
    if (c.takes_p2p) {
      EXPECT_EQ(rig.p2p.SentMessages(), c.pieces) << c.name;
      EXPECT_TRUE(rig.ws.SentMessages().empty()) << c.name;
    } else {
      EXPECT_TRUE(rig.p2p.SentMessages().empty()) << c.name;
      EXPECT_EQ(rig.ws.SentMessages(), c.pieces) << c.name;
    }
  }
}

// Once the connection lets go of its LAN sockets (before it frees them) every writer fails, on the
// main and the sound socket alike, and writes nothing.
TEST(ZAVMsgHandlerWriters, EveryWriterFailsAfterTheLanSocketsAreLetGo) {
  for (const auto& c : WriterCases()) {
    Rig rig(Rig::kLan, c.host);
    rig.handler.DetachLanSockets();
    EXPECT_LT(c.write(rig.handler), 0) << c.name;
    EXPECT_TRUE(rig.lan.Sent().empty()) << c.name;
  }
  Rig rig(Rig::kLan);
  rig.handler.DetachLanSockets();
  const protocol::ClipboardHeader clip{3, 400, 4003, 0, 0};
  const struct {
    const char* name;
    std::function<long(ZAVMsgHandler&)> write;
  } others[] = {
      {"exclusive clipboard header", [](ZAVMsgHandler& h) { return h.WriteExactExclusive(B({1, 2}), 112, true); }},
      {"exclusive clipboard data", [](ZAVMsgHandler& h) { return h.WriteDataExclusive(B({1, 2}), true); }},
      {"one byte without the busy check", [](ZAVMsgHandler& h) { return h.WriteOneByteNoLock(112, true); }},
      {"32-bit value", [](ZAVMsgHandler& h) { return h.WriteInt32Msg(7, true); }},
      {"unlocked main-socket write", [](ZAVMsgHandler& h) { return h.WriteExact(B({1})); }},
      {"clipboard 112", [&](ZAVMsgHandler& h) { return h.SendClipboardMessage(clip, B({0xAA})); }},
      {"sound message", [](ZAVMsgHandler& h) { return h.WriteExactWithSoundMsg(B({1}), 65); }},
      {"sound type only", [](ZAVMsgHandler& h) { return h.WriteExactWithSoundMsgOnly(65); }},
      {"sound data", [](ZAVMsgHandler& h) { return h.WriteSoundData(B({1, 2})); }},
      {"sound session alive", [](ZAVMsgHandler& h) { return h.SendSoundSessionAlive(); }},
      {"sound bytes unsent", [](ZAVMsgHandler& h) { return h.SoundUnsentBytes(); }},
  };
  for (const auto& o : others) EXPECT_LT(o.write(rig.handler), 0) << o.name;
  EXPECT_TRUE(rig.lan.Sent().empty());
  EXPECT_TRUE(rig.lan_sound.Sent().empty());
}

// A message under way when the connection lets go of its sockets is finished whole first: the
// sockets are let go under the send lock.
TEST(ZAVMsgHandlerWriters, LettingGoOfTheSocketsWaitsForTheMessageUnderWay) {
  Rig rig(Rig::kLan);
  rig.handler.LockSend();
  std::atomic<bool> detached{false};
  std::thread detach([&] {
    rig.handler.DetachLanSockets();
    detached = true;
  });
  EXPECT_GT(rig.handler.WriteExact(B({112, 1})), 0);
  EXPECT_GT(rig.handler.WriteExact(B({3, 0, 0, 0})), 0);
  EXPECT_FALSE(detached.load());
  rig.handler.UnlockSend();
  detach.join();
  EXPECT_EQ(rig.lan.Sent(), B({112, 1, 3, 0, 0, 0}));
  EXPECT_LT(rig.handler.WriteExact(B({9})), 0);
}

TEST(ZAVMsgHandlerWriters, DisconnectedPeerToPeerFallsBackToMainChannel) {
  Rig rig(Rig::kP2P);
  rig.p2p.SetConnected(false);
  rig.handler.SendFrameAck();
  EXPECT_TRUE(rig.p2p.SentMessages().empty());
  EXPECT_EQ(rig.ws.SentMessages(), std::vector<Bytes>{B({68})});
}

TEST(ZAVMsgHandlerWriters, ChatControlIsFollowedDirectlyByNextMessage) {
  Rig rig(Rig::kLan);
  rig.handler.SendChatControl(-2);
  rig.handler.SendFrameAck();
  EXPECT_EQ(rig.lan.Sent(), B({11, 11, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFE, 68}));
}

TEST(ZAVMsgHandlerWriters, PartialSocketSendsStillDeliverEveryByte) {
  Rig rig(Rig::kLan);
  rig.lan.SetMaxChunk(3);
  const int r = rig.handler.SendResolutionChange("1920x1080");
  EXPECT_EQ(rig.lan.Sent(), Concat({B({200}), B({0, 0, 0, 9, 200, 0, 0, 0}), S("1920x1080")}));
  EXPECT_EQ(r, 9);
}

TEST(ZAVMsgHandlerWriters, FailedPieceStopsTheMessage) {
  struct Case {
    Rig::Kind kind;
    int sends_before_failure;
    size_t lan_bytes_expected;
    size_t messages_expected;
  };
  // Failing the type byte sends nothing more; failing the header sends no data.
  for (const Case c : {Case{Rig::kLan, 0, 0, 0}, Case{Rig::kLan, 1, 1, 0}, Case{Rig::kWebSocket, 0, 0, 0},
                       Case{Rig::kWebSocket, 1, 0, 1}, Case{Rig::kP2P, 0, 0, 0}, Case{Rig::kP2P, 1, 0, 1}}) {
    Rig rig(c.kind);
    rig.lan.FailAfterSends(c.sends_before_failure);
    rig.ws.FailAfterSends(c.sends_before_failure);
    rig.p2p.FailAfterSends(c.sends_before_failure);
    EXPECT_LT(rig.handler.SendResolutionChange("1920x1080"), 0);
    EXPECT_EQ(rig.lan.Sent().size(), c.lan_bytes_expected);
    EXPECT_EQ(rig.ws.SentMessages().size() + rig.p2p.SentMessages().size(), c.messages_expected);
  }
}

// A message 112 that fails says so once, and only when its data is lost: a lost type byte or header
// is the general writers' failure, not the clipboard's.
TEST(ZAVMsgHandlerWriters, AClipboardMessageNamesOnlyItsLostData) {
  const protocol::ClipboardHeader clip{3, 400, 4003, 0, 0};
  // LAN pieces: the type byte, the version byte, the header, the data.
  for (const auto& [sends_before_failure, lines] : {std::pair{0, 0}, {1, 0}, {2, 0}, {3, 1}, {-1, 0}}) {
    SCOPED_TRACE(sends_before_failure);
    zvtest::LogCapture log;
    Rig rig(Rig::kLan);
    rig.lan.FailAfterSends(sends_before_failure);
    const int r = rig.handler.SendClipboardMessage(clip, B({0xAA, 0xBB, 0xCC}));
    EXPECT_EQ(r > 0, sends_before_failure < 0);
    EXPECT_EQ(log.Count("CLIPBOARD : Send buffer to server failed"), static_cast<size_t>(lines));
  }
}

TEST(ZAVMsgHandlerWriters, SessionAliveFailureReportsDisconnect) {
  Rig rig(Rig::kLan);
  int disconnects = 0;
  rig.handler.SetOnDisconnect([&] { ++disconnects; });
  rig.lan.FailAfterSends(0);
  EXPECT_LT(rig.handler.SendSessionAlive(), 0);
  EXPECT_EQ(disconnects, 1);
}

TEST(ZAVMsgHandlerSound, MicrophonePacketOnEachSoundTransport) {
  const protocol::DataLengthAndTimeStampStruct hdr{3, 0x0102030405060708};
  const Bytes aac = B({0xA1, 0xA2, 0xA3});
  const std::vector<Bytes> pieces = {B({0x63}), B({3, 0, 0, 0, 0, 0, 0, 0, 8, 7, 6, 5, 4, 3, 2, 1}), aac};
  {
    Rig rig(Rig::kLan);
    EXPECT_EQ(rig.handler.SendMicrophonePacket(hdr, aac), 3);
    EXPECT_EQ(rig.lan_sound.Sent(), Concat(pieces));  // 1 + 16 + N bytes
    EXPECT_TRUE(rig.lan.Sent().empty());
  }
  {
    Rig rig(Rig::kWebSocket);
    EXPECT_EQ(rig.handler.SendMicrophonePacket(hdr, aac), 1);
    EXPECT_EQ(rig.sound_ws.SentMessages(), pieces);
    EXPECT_TRUE(rig.ws.SentMessages().empty());
  }
}

TEST(ZAVMsgHandlerSound, SoundSessionAliveHasBodyOnEveryTransport) {
  Rig lan(Rig::kLan);
  lan.handler.SendSoundSessionAlive();
  EXPECT_EQ(lan.lan_sound.Sent(), B({60, 60, 'r'}));
  Rig ws(Rig::kWebSocket);
  ws.handler.SendSoundSessionAlive();
  EXPECT_EQ(ws.sound_ws.SentMessages(), (std::vector<Bytes>{B({60}), B({60, 'r'})}));
}

TEST(ZAVMsgHandlerRoute, ChoiceTable) {
  struct Case {
    WriterKind kind;
    uint8_t type;
    bool use_p2p, connected, ws_mode;
    WriteRoute expected;
  };
  const Case cases[] = {
      {WriterKind::kMsg, 4, true, true, true, WriteRoute::kP2P},
      {WriterKind::kMsg, 4, false, true, true, WriteRoute::kWebSocket},
      {WriterKind::kMsg, 4, true, false, false, WriteRoute::kLan},
      {WriterKind::kMsg, 60, true, true, true, WriteRoute::kWebSocket},
      {WriterKind::kMsg, 60, true, true, false, WriteRoute::kLan},
      {WriterKind::kMsgForInput, 60, true, true, true, WriteRoute::kP2P},
      {WriterKind::kTwoParts, 60, true, true, false, WriteRoute::kP2P},
      {WriterKind::kOneByte, 60, true, true, false, WriteRoute::kP2P},
      {WriterKind::kOneByte, 68, true, false, true, WriteRoute::kWebSocket},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ChooseWriteRoute(c.kind, c.type, c.use_p2p, c.connected, c.ws_mode), c.expected)
        << "type " << int(c.type) << " kind " << int(c.kind);
}

// A clipboard message in progress must neither be interleaved nor make other writers drop theirs.
TEST(ZAVMsgHandlerConcurrency, ClipboardMessageDelaysButNeverDropsOtherWriters) {
  Rig rig(Rig::kWebSocket);
  const Bytes data(1000, 0x5A);
  std::atomic<bool> stop{false};
  constexpr int kKeys = 500;
  std::thread keys([&] {
    for (int i = 0; i < kKeys; ++i)
      EXPECT_EQ(rig.handler.SendKeyEvent({4, (i & 1) != 0, 0, 0x61}), 1);
    stop = true;
  });
  int clipboards = 0;
  while (!stop) {
    EXPECT_EQ(rig.handler.SendClipboardMessage({1000, 1000, 4003, 0, 0}, data), 1);
    ++clipboards;
  }
  keys.join();
  // Walk the message sequence: every 112 is followed by its own three pieces, every 4 by its record.
  const auto msgs = rig.ws.SentMessages();
  int seen_keys = 0, seen_clipboards = 0;
  for (size_t i = 0; i < msgs.size();) {
    ASSERT_EQ(msgs[i].size(), 1u);
    if (msgs[i][0] == 4) {
      ASSERT_LT(i + 1, msgs.size());
      EXPECT_EQ(msgs[i + 1].size(), 8u);
      ++seen_keys;
      i += 2;
    } else {
      ASSERT_EQ(msgs[i][0], 112);
      ASSERT_LT(i + 3, msgs.size());
      EXPECT_EQ(msgs[i + 1], B({1}));
      EXPECT_EQ(msgs[i + 2].size(), 12u);
      EXPECT_EQ(msgs[i + 3], data);
      ++seen_clipboards;
      i += 4;
    }
  }
  EXPECT_EQ(seen_keys, kKeys);
  EXPECT_EQ(seen_clipboards, clipboards);
}

// Messages of several calls hold the lock: another thread's message never lands between their calls.
TEST(ZAVMsgHandlerConcurrency, MultiCallMessagesStayWholeOnTheStream) {
  Rig rig(Rig::kLan);
  constexpr int kRounds = 300;
  std::thread acks([&] {
    for (int i = 0; i < kRounds; ++i) rig.handler.SendFrameAck();
  });
  for (int i = 0; i < kRounds; ++i) rig.handler.SendCutText("abcdef");
  acks.join();
  const Bytes sent = rig.lan.Sent();
  const Bytes cut = Concat({B({6, 6, 0, 0, 0, 0, 0, 0, 6}), S("abcdef")});
  int acks_seen = 0, cuts_seen = 0;
  for (size_t i = 0; i < sent.size();) {
    if (sent[i] == 68) {
      ++acks_seen;
      ++i;
    } else {
      ASSERT_LE(i + cut.size(), sent.size());
      ASSERT_TRUE(std::equal(cut.begin(), cut.end(), sent.begin() + static_cast<long>(i))) << "at " << i;
      ++cuts_seen;
      i += cut.size();
    }
  }
  EXPECT_EQ(acks_seen, kRounds);
  EXPECT_EQ(cuts_seen, kRounds);
}

TEST(ZAVMsgHandlerReaders, ReadExactReturnsZeroWhenPeerClosesMidPiece) {
  Rig rig(Rig::kLan);
  rig.lan.AddInput(B({1, 2, 3}));
  uint8_t buf[8];
  EXPECT_EQ(rig.handler.ReadExact(buf), 0);
  Rig rig2(Rig::kLan);
  rig2.lan.AddInput(B({1, 2, 3, 4, 5, 6, 7, 8, 9}));
  rig2.lan.SetMaxReceive(2);
  EXPECT_EQ(rig2.handler.ReadExact(buf), 8);
  EXPECT_EQ(buf[7], 8);
}

}  // namespace
}  // namespace viewer

namespace viewer {
namespace {

TEST(ZAVMsgHandlerInit, MakesOnePluginDescriptorWithTheDefaultTexts) {
  ZAVMsgHandler handler;
  EXPECT_EQ(handler.dsm_plugin(), nullptr);
  handler.Init(nullptr);
  const CDSMPlugin* plugin = handler.dsm_plugin();
  ASSERT_NE(plugin, nullptr);
  EXPECT_EQ(plugin->name(), "Unknown");
  EXPECT_EQ(plugin->version(), "0.0.0");
  EXPECT_EQ(plugin->date(), "12-12-2002");
  EXPECT_EQ(plugin->author(), "Someone");
  EXPECT_EQ(plugin->file_name(), "Plugin.dsm");
  EXPECT_FALSE(plugin->loaded());
  EXPECT_FALSE(plugin->enabled());
}

// The clipboard's exclusive writers reach the socket with one send call per piece: a piece the socket
// does not take whole is a failed message, not a partly sent one retried later.
TEST(ZAVMsgHandlerClipboardRaw, OneSendCallPerPieceOnTheSocket) {
  struct Case {
    const char* name;
    size_t max_chunk;
    bool with_socket;
    int want;
  } cases[] = {
      {"whole piece", 0, true, 1},
      {"socket takes part of it", 2, true, -1},
      {"no socket", 0, false, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeByteStream lan;
    lan.SetMaxChunk(c.max_chunk);
    ZAVMsgHandler h;
    h.Init(nullptr);
    h.SetLanSockets(c.with_socket ? &lan : nullptr, nullptr);
    EXPECT_EQ(h.SendClipboardRaw(B({1, 2, 3, 4})), c.want);
    EXPECT_EQ(h.WriteDataExclusive(B({5, 6, 7}), false), c.want);
    if (c.with_socket) {
      EXPECT_EQ(lan.SendCalls().size(), 2u);  // no second call for the rest
    }
  }
}

class CountingClipboard final : public IHostClipboardReceiver {
 public:
  void SetClipboardFromHost(const clipboard::CompressedItem&, const protocol::HostIdentity&) override {}
  void OnHostClipboardText(const std::string& text) override { texts.push_back(text); }
  void EmptyLocalClipboard() override { ++emptied; }
  void OnHostFilesCopied(const std::string&) override {}
  int emptied = 0;
  std::vector<std::string> texts;
};

// The older clipboard flow's text goes on the clipboard with a Mac host's line feeds made CR LF.
TEST(ZAVMsgHandlerClipboard, SetClipboardTextMakesAMacHostsLinesLocal) {
  struct Case {
    protocol::HostIdentity host;
    const char* want;
  } cases[] = {{{protocol::HostOs::kMac, 7800, 0, 0, 0}, "a\r\nb"}, {protocol::kProductHost, "a\nb"}};
  for (const auto& c : cases) {
    CountingClipboard clipboard;
    ZAVMsgHandler h;
    h.SetClipboardReceiver(&clipboard);
    h.SetHostVersionInfo(c.host);
    h.SetClipboardText("a\nb");
    EXPECT_EQ(clipboard.texts, std::vector<std::string>{c.want});
  }
}

TEST(ZAVMsgHandlerInit, EmptiesTheLocalClipboardAndNamesTheLanSockets) {
  zvtest::TempDir dir;
  base::DestroyLoggerForTesting();
  base::CreateLoggerAt(dir.File("viewer.txt"), {.echo_stdout = false});
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  const int peer = fds[1];
  {
    protocol::SocketStream main(fds[0]);
    CountingClipboard clipboard;
    ZAVMsgHandler h;
    h.SetClipboardReceiver(&clipboard);
    h.Init(nullptr);
    EXPECT_EQ(clipboard.emptied, 1);
    h.SetLanSockets(&main, nullptr);
    EXPECT_EQ(h.CallOnScreenSlot100(), -1);  // no session yet
  }
  close(peer);
  base::DestroyLoggerForTesting();
  const std::string log = zvtest::ReadFileBytes(dir.File("viewer.txt"));
  for (const std::string& line : {std::string("CLIPBOARD : Set clipboard empty."),
                                 "LAN Enhancement : Receive socket in MsgHandler Data Socket : " + std::to_string(fds[0]) +
                                     " , Sound Socket : -1",
                                 std::string("SetConnectionType kvtsoundsocket")})
    EXPECT_NE(log.find(" : " + line + "\r\n"), std::string::npos) << line << "\n" << log;
}

}  // namespace
}  // namespace viewer
