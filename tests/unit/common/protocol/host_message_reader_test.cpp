#include "common/protocol/host_message_reader.h"

#include <gtest/gtest.h>

#include <random>

#include "base/byte_order.h"
#include "base/logger.h"
#include "common/protocol/fake_channels.h"
#include "common/protocol/protocol_limits.h"
#include "test_bytes.h"
#include "tests/support/temp_dir.h"

namespace protocol {
namespace {
using testing::B;
using testing::Cat;
using testing::S;
using testing::ToBytes;

Bytes BE32(uint32_t v) { Bytes b(4); base::WriteBE32(b.data(), v); return b; }
Bytes LE32(uint32_t v) { Bytes b(4); base::WriteLE32(b.data(), v); return b; }

ReadStatus ReadLan(const Bytes& wire, HostMessage& m, size_t* consumed = nullptr,
                   HostIdentity host = kProductHost) {
  FakeByteStream lan;
  lan.AddInput(wire);
  StreamPieceSource source(lan);
  HostMessageReader reader(host);
  const ReadStatus s = reader.ReadMessage(source, m);
  if (consumed) *consumed = lan.Consumed();
  return s;
}

// Whole messages of the catalogue as the product host sends them over LAN.
std::vector<std::pair<const char*, Bytes>> SampleMessages() {
  const Bytes video_header = Cat({LE32(4), Bytes(4), Bytes(8, 1)});
  return {
      {"blank state 9", B({9, 0, 1, 0, 0})},
      {"chat text 11", Cat({B({11, 11, 0, 0, 0}), BE32(3), S("hey")})},
      {"current monitor 17", Cat({B({17}), BE32(1920), BE32(1080), Bytes(4)})},
      {"display change 18", Cat({B({18}), BE32(4), S("1||2")})},
      {"dragged paths 36", Cat({B({36}), LE32(5), S("hello")})},
      {"cursor 59", Cat({B({59, 3, 0, 1, 0, 1, 0, 2, 0, 2, 0, 0, 0}), BE32(4), BE32(16), Bytes(16, 7), Bytes(4, 9)})},
      {"stream parameters 62", Cat({B({62}), Bytes(32, 2)})},
      {"audio-video packet 63", Cat({B({63}), ToBytes(MediaLeadIn::Make(52)), ToBytes(MediaPacketRecord{1, 2, 0, 3, 4, 1}.Serialize()), B({1, 2, 3, 4})})},
      {"video frame 64", Cat({B({64}), video_header, B({0xA, 0xB, 0xC, 0xD})})},
      {"open file transfer 66", Cat({B({66}), video_header, B({1, 2, 3, 4})})},
      {"clipboard 111", Cat({B({111, 1}), ToBytes(ClipboardHeader{3, 9, 4003, 0, 0}.Serialize()), B({7, 8, 9})})},
      {"session id 131", Cat({B({131}), BE32(2), S("42")})},
      {"lock state 140", Cat({B({140, 1, 0}), BE32(2), S("ok")})},
      {"file transfer 7", Cat({B({7}), ToBytes(FileTransferHeader{7, 9, 0, 0, 3}.Serialize()), S("C:\\")})},
  };
}

TEST(HostMessageReader, ReadsEveryWholeSample) {
  for (const auto& [name, wire] : SampleMessages()) {
    HostMessage m;
    size_t consumed = 0;
    EXPECT_EQ(ReadLan(wire, m, &consumed), ReadStatus::kOk) << name;
    EXPECT_EQ(consumed, wire.size()) << name << ": the whole message and nothing more";
    EXPECT_EQ(m.type, wire[0]) << name;
  }
}

TEST(HostMessageReader, TruncatedBodiesFailCleanly) {
  for (const auto& [name, wire] : SampleMessages())
    for (size_t cut = 0; cut < wire.size(); ++cut) {
      HostMessage m;
      const Bytes part(wire.begin(), wire.begin() + static_cast<long>(cut));
      EXPECT_EQ(ReadLan(part, m), ReadStatus::kClosed) << name << " cut at " << cut;
    }
}

TEST(HostMessageReader, OversizedLengthsStopBeforeTheData) {
  struct Case {
    const char* name;
    Bytes wire;          // type and header only: no data follows
    size_t header_bytes; // what the reader may consume before it refuses
  };
  const Case cases[] = {
      {"display text past 102,400", Cat({B({18}), BE32(102'401)}), 5},
      {"session id past 1,000,000", Cat({B({131}), BE32(1'000'001)}), 5},
      {"negative BE32 length", Cat({B({21}), BE32(0xFFFFFFFF)}), 5},
      {"chat text past 1,000,000", Cat({B({11, 11, 0, 0, 0}), BE32(1'000'001)}), 9},
      {"dragged paths past cap", Cat({B({120}), LE32(1'000'001)}), 5},
      {"video payload past 4,000,000", Cat({B({64}), LE32(4'000'001), Bytes(12)}), 17},
      {"packet past 40,000,000", Cat({B({63}), ToBytes(MediaLeadIn::Make(40'000'001))}), 49},
      {"clipboard past 10,000,000", Cat({B({111, 1}), ToBytes(ClipboardHeader{10'000'001, 1, 4005, 0, 0}.Serialize())}), 14},
      {"cursor mask past 70,000", Cat({B({59, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), BE32(70'001), BE32(0)}), 21},
      {"file-transfer body past cap", Cat({B({7}), ToBytes(FileTransferHeader{7, 12, 0, 0, 4'000'001}.Serialize())}), 13},
  };
  for (const auto& c : cases) {
    HostMessage m;
    size_t consumed = 0;
    EXPECT_EQ(ReadLan(c.wire, m, &consumed), ReadStatus::kOverCap) << c.name;
    EXPECT_EQ(consumed, c.header_bytes) << c.name;
    EXPECT_TRUE(m.data.empty()) << c.name;
  }
}

TEST(HostMessageReader, MediaPacketShorterThanItsRecordIsMalformed) {
  HostMessage m;
  EXPECT_EQ(ReadLan(Cat({B({63}), ToBytes(MediaLeadIn::Make(47)), Bytes(47)}), m), ReadStatus::kMalformed);
}

TEST(HostMessageReader, DraggedPathsLengthIsLittleEndian) {
  HostMessage m;
  ASSERT_EQ(ReadLan(Cat({B({36, 5, 0, 0, 0}), S("hello")}), m), ReadStatus::kOk);
  EXPECT_EQ(m.data, S("hello"));  // 5 bytes, not 83,886,080
}

TEST(HostMessageReader, ChatControlCodeHasNoTextAndTheNextMessageFollows) {
  FakeByteStream lan;
  lan.AddInput(B({11, 11, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFE, 60}));
  StreamPieceSource source(lan);
  HostMessageReader reader(kProductHost);
  HostMessage m;
  ASSERT_EQ(reader.ReadMessage(source, m), ReadStatus::kOk);
  EXPECT_EQ(m.chat_code, -2);
  EXPECT_TRUE(m.data.empty());
  ASSERT_EQ(reader.ReadMessage(source, m), ReadStatus::kOk);
  EXPECT_EQ(m.type, 60);
}

TEST(HostMessageReader, WebSocketVideoHeaderSplitOverMessagesIsGathered) {
  FakeWebSocket ws;
  ws.AddBinary(B({64}));
  ws.AddBinary(Cat({LE32(6), Bytes(4)}));
  ws.AddBinary(Bytes(8, 0));
  ws.AddBinary(B({1, 2, 3}));
  ws.AddBinary(B({4, 5, 6}));
  WebSocketPieceSource source(ws);
  HostMessageReader reader(kProductHost);
  HostMessage m;
  ASSERT_EQ(reader.ReadMessage(source, m), ReadStatus::kOk);
  EXPECT_EQ(m.data, B({1, 2, 3, 4, 5, 6}));
}

TEST(HostMessageReader, WebSocketTextArrivesAsItsOwnMessage) {
  FakeWebSocket ws;
  ws.AddBinary(B({36}));
  ws.AddBinary(LE32(5));
  ws.AddText(S("hello"));
  WebSocketPieceSource source(ws);
  HostMessageReader reader(kProductHost);
  HostMessage m;
  ASSERT_EQ(reader.ReadMessage(source, m), ReadStatus::kOk);
  EXPECT_EQ(m.data, S("hello"));
}

TEST(HostMessageReader, ShortPieceOnMessageTransportsIsMalformed) {
  FakeWebSocket ws;
  ws.AddBinary(B({17}));
  ws.AddBinary(Bytes(11));
  WebSocketPieceSource ws_source(ws);
  HostMessageReader reader(kProductHost);
  HostMessage m;
  EXPECT_EQ(reader.ReadMessage(ws_source, m), ReadStatus::kMalformed);
  FakeP2PChannel p2p;
  p2p.AddMessage(B({17}));
  p2p.AddMessage(Bytes(11));
  P2PPieceSource p2p_source(p2p);
  EXPECT_EQ(reader.ReadMessage(p2p_source, m), ReadStatus::kMalformed);
}

// A cursor message cut short says on which transport and in which part the read failed.
TEST(HostMessageReader, CursorReadFailuresNameTheirTransportAndPart) {
  const Bytes header = Cat({B({3, 0, 1, 0, 1, 0, 2, 0, 2, 0, 0, 0}), BE32(4), BE32(16)});
  struct Case {
    const char* name;
    Transport transport;
    std::vector<Bytes> pieces;  // after the type byte: stream bytes, or one message each
    std::string line;           // empty: no cursor line
  };
  const Case cases[] = {
      {"LAN header", Transport::kLan, {Bytes(header.begin(), header.begin() + 7)},
       "RemoteCursor : LAN : failed at read cursor structur"},
      {"LAN colour", Transport::kLan, {header, Bytes(9)}, "RemoteCursor : LAN : failed at GetHostCursorImage : ColorBits is NULL"},
      {"LAN mask", Transport::kLan, {header, Bytes(16), Bytes(2)},
       "RemoteCursor : LAN : failed at GetHostCursorImage : MaskBits is NULL"},
      {"p2p header", Transport::kP2P, {}, "RemoteCursor : p2p : failed at read cursor structur"},
      {"p2p colour", Transport::kP2P, {header}, "RemoteCursor : p2p : failed at GetHostCursorImage : ColorBits is NULL"},
      {"p2p mask", Transport::kP2P, {header, Bytes(16)}, "RemoteCursor : p2p : failed at GetHostCursorImage : MaskBits is NULL"},
      {"websocket header", Transport::kWebSocket, {}, ""},
      {"websocket colour", Transport::kWebSocket, {header}, "RemoteCursor : TCP : failed at GetHostCursorImage : ColorBits is NULL"},
      {"websocket mask", Transport::kWebSocket, {header, Bytes(16)},
       "RemoteCursor : TCP : failed at GetHostCursorImage : MaskBits is NULL"},
  };
  for (const Case& c : cases) {
    zvtest::TempDir dir;
    base::DestroyLoggerForTesting();
    base::CreateLoggerAt(dir.File("viewer.txt"));
    HostMessage m;
    HostMessageReader reader(kProductHost);
    ReadStatus status = ReadStatus::kOk;
    if (c.transport == Transport::kLan) {
      FakeByteStream lan;
      lan.AddInput(B({59}));
      for (const Bytes& p : c.pieces) lan.AddInput(p);
      StreamPieceSource source(lan);
      status = reader.ReadMessage(source, m);
    } else if (c.transport == Transport::kP2P) {
      FakeP2PChannel p2p;
      p2p.AddMessage(B({59}));
      for (const Bytes& p : c.pieces) p2p.AddMessage(p);
      P2PPieceSource source(p2p);
      status = reader.ReadMessage(source, m);
    } else {
      FakeWebSocket ws;
      ws.AddBinary(B({59}));
      for (const Bytes& p : c.pieces) ws.AddBinary(p);
      WebSocketPieceSource source(ws);
      status = reader.ReadMessage(source, m);
    }
    EXPECT_NE(status, ReadStatus::kOk) << c.name;
    base::DestroyLoggerForTesting();
    const std::string log = zvtest::ReadFileBytes(dir.File("viewer.txt"));
    if (c.line.empty()) {
      EXPECT_EQ(log.find("RemoteCursor"), std::string::npos) << c.name << "\n" << log;
    } else {
      EXPECT_NE(log.find(c.line + "\r\n"), std::string::npos) << c.name << "\n" << log;
    }
  }
}

// A Linux host's peer-to-peer cursor header comes one byte short: only that last byte is taken as 0,
// so the colour length keeps its three leading bytes and the bits after it stay in step.
TEST(HostMessageReader, LinuxPeerToPeerCursorHeaderLacksOnlyItsLastByte) {
  const Bytes head = B({3, 0, 1, 0, 1, 0, 4, 0, 4, 0, 0, 0});
  struct Case {
    const char* name;
    Bytes header;
    bool short_form;
    uint32_t mask, colour;
  };
  const Case cases[] = {
      {"long", Cat({head, BE32(16), B({0, 0, 1})}), false, 16, 256},
      {"long, colour below 256", Cat({head, BE32(16), B({0, 0, 0})}), false, 16, 0},
      {"short", Cat({head, B({0, 16}), B({1})}), true, 16, 256},
  };
  for (const Case& c : cases) {
    const auto h = CursorShapeHeader::Parse(c.header, c.short_form);
    ASSERT_TRUE(h) << c.name;
    EXPECT_EQ(h->mask_length, c.mask) << c.name;
    EXPECT_EQ(h->colour_length, c.colour) << c.name;
  }

  FakeP2PChannel p2p;
  p2p.AddMessage(B({59}));
  p2p.AddMessage(cases[0].header);
  p2p.AddMessage(Bytes(256, 7));
  p2p.AddMessage(Bytes(16, 9));
  p2p.AddMessage(B({17}));
  p2p.AddMessage(Cat({BE32(1920), BE32(1080), Bytes(4)}));
  P2PPieceSource source(p2p);
  HostMessageReader reader(HostIdentity{HostOs::kLinux, 4200});
  HostMessage m;
  ASSERT_EQ(reader.ReadMessage(source, m), ReadStatus::kOk);
  EXPECT_EQ(m.colour_bits, Bytes(256, 7));
  EXPECT_EQ(m.data, Bytes(16, 9));
  ASSERT_EQ(reader.ReadMessage(source, m), ReadStatus::kOk);
  EXPECT_EQ(m.type, 17);
}

TEST(HostMessageReader, TypesOutsideTheirTransportsAreUnknown) {
  struct Case { uint8_t type; Transport transport; };
  for (const Case c : {Case{137, Transport::kLan}, Case{138, Transport::kP2P}, Case{24, Transport::kWebSocket},
                       Case{142, Transport::kLan}, Case{1, Transport::kLan}, Case{255, Transport::kP2P}}) {
    EXPECT_FALSE(HostMsgAcceptedOn(c.type, c.transport)) << int(c.type);
  }
  HostMessage m;
  EXPECT_EQ(ReadLan(B({137, 0, 0, 0, 0}), m), ReadStatus::kUnknownType);
}

TEST(HostMessageReader, ChunkedClipboardIsBoundedByItsAnnouncedLength) {
  FakeByteStream lan;
  lan.AddInput(Cat({B({111, 1}), ToBytes(ClipboardHeader{5, 9, 4003, 2, 0}.Serialize()),
                    B({111}), BE32(3), B({1, 2, 3}), B({111}), BE32(2), B({4, 5}),
                    B({111, 1}), ToBytes(ClipboardHeader{4, 9, 4003, 2, 0}.Serialize()),
                    B({111}), BE32(5), B({1, 2, 3, 4, 5}), B({203})}));
  StreamPieceSource source(lan);
  HostMessageReader reader(kProductHost);
  HostMessage m;
  ASSERT_EQ(reader.ReadMessage(source, m), ReadStatus::kOk);
  EXPECT_EQ(m.clipboard->chunk_count, 2);
  ASSERT_EQ(reader.ReadMessage(source, m), ReadStatus::kOk);
  EXPECT_TRUE(m.clipboard_chunk);
  EXPECT_EQ(m.data, B({1, 2, 3}));
  ASSERT_EQ(reader.ReadMessage(source, m), ReadStatus::kOk);
  EXPECT_EQ(m.data, B({4, 5}));
  ASSERT_EQ(reader.ReadMessage(source, m), ReadStatus::kOk);  // a new transfer of 4 bytes
  EXPECT_FALSE(m.clipboard_chunk);
  // A chunk of 5 overflows it: read whole and marked, so the item is dropped and the stream stays in step.
  ASSERT_EQ(reader.ReadMessage(source, m), ReadStatus::kOk);
  EXPECT_TRUE(m.clipboard_overrun);
  EXPECT_EQ(m.data.size(), 5u);
  ASSERT_EQ(reader.ReadMessage(source, m), ReadStatus::kOk);
  EXPECT_EQ(m.type, 203);
}

TEST(HostMessageReader, SoundFramesInBothForms) {
  const HostIdentity older{HostOs::kMac, 7628, 0, 0, 0};
  FakeByteStream newer_lan, older_lan;
  newer_lan.AddInput(Cat({B({'A'}), ToBytes(DataLengthAndTimeStampStruct{3, 99}.Serialize()), B({1, 2, 3}), B({60})}));
  older_lan.AddInput(Cat({B({'A'}), ToBytes(MediaLeadIn::Make(50)), ToBytes(MediaPacketRecord{}.Serialize()), B({8, 9})}));
  StreamPieceSource newer_source(newer_lan), older_source(older_lan);
  HostMessage m;
  HostMessageReader newer_reader(kProductHost), older_reader(older);
  ASSERT_EQ(newer_reader.ReadSoundMessage(newer_source, m), ReadStatus::kOk);
  EXPECT_EQ(m.sound->time_stamp, 99);
  EXPECT_EQ(m.data, B({1, 2, 3}));
  ASSERT_EQ(newer_reader.ReadSoundMessage(newer_source, m), ReadStatus::kOk);
  EXPECT_EQ(m.type, 60);
  ASSERT_EQ(older_reader.ReadSoundMessage(older_source, m), ReadStatus::kOk);
  EXPECT_EQ(m.data, B({8, 9}));

  FakeByteStream huge;
  huge.AddInput(Cat({B({'A'}), ToBytes(DataLengthAndTimeStampStruct{4'000'001, 0}.Serialize())}));
  StreamPieceSource huge_source(huge);
  EXPECT_EQ(newer_reader.ReadSoundMessage(huge_source, m), ReadStatus::kOverCap);
  EXPECT_EQ(huge.Consumed(), 17u);
}

// Random streams built from valid messages with random damage: the reader must end each stream with
// a clean status, consume no more than it was given and never hold more than a cap.
TEST(HostMessageReader, RandomisedStreamsEndCleanly) {
  const auto samples = SampleMessages();
  std::mt19937 rng(20240611);
  const HostIdentity hosts[] = {kProductHost, {HostOs::kMac, 768, 0, 0, 0}, {HostOs::kLinux, 500, 0, 0, 0},
                                {HostOs::kAndroid, 120, 0, 0, 30}, {HostOs::kWindows, 7600, 6, 1, 0}};
  for (int round = 0; round < 3000; ++round) {
    Bytes wire;
    const int count = 1 + static_cast<int>(rng() % 6);
    for (int i = 0; i < count; ++i) {
      const Bytes& s = samples[rng() % samples.size()].second;
      wire.insert(wire.end(), s.begin(), s.end());
    }
    const int damage = static_cast<int>(rng() % 6);
    for (int i = 0; i < damage; ++i) wire[rng() % wire.size()] = static_cast<uint8_t>(rng());
    if (rng() % 4 == 0) wire.resize(rng() % wire.size());

    const HostIdentity& host = hosts[rng() % std::size(hosts)];
    FakeByteStream lan;
    lan.AddInput(wire);
    lan.SetMaxReceive(1 + rng() % 64);
    StreamPieceSource source(lan);
    HostMessageReader reader(host);
    HostMessage m;
    int messages = 0;
    ReadStatus s;
    while ((s = reader.ReadMessage(source, m)) == ReadStatus::kOk) {
      ASSERT_LE(m.data.size(), kMaxMediaPacket);
      ASSERT_LE(m.colour_bits.size(), kMaxCursorBits);
      ++messages;
      ASSERT_LT(messages, 10'000);
    }
    ASSERT_LE(lan.Consumed(), wire.size());
    if (s == ReadStatus::kOverCap) {
      ASSERT_TRUE(m.data.empty());
    }
  }
}

}  // namespace
}  // namespace protocol
