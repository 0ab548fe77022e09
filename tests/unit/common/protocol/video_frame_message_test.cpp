#include "common/protocol/video_frame_message.h"

#include <gtest/gtest.h>

#include "common/protocol/fake_channels.h"
#include "common/protocol/host_message_reader.h"
#include "common/protocol/protocol_limits.h"
#include "test_bytes.h"

namespace protocol {
namespace {
using testing::B;
using testing::Cat;
using testing::ToBytes;

Bytes Payload(size_t n) {
  Bytes p(n);
  for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(i * 7 + 1);
  return p;
}

TEST(VideoFrameWriter, FormAHeader) {
  const Bytes payload = Payload(5);
  VideoFrameWriter w;
  ASSERT_TRUE(w.Frame(VideoFrameForm::kAudioVideo, {payload, 0x0102030405060708, {}}));
  EXPECT_EQ(ToBytes(w.header()), B({5, 0, 0, 0, 0, 0, 0, 0, 8, 7, 6, 5, 4, 3, 2, 1}));
  EXPECT_EQ(ToBytes(w.data()), payload);
}

TEST(VideoFrameWriter, FormBPadsToEightAndPlacesSizeAtOffset28) {
  struct Case { size_t size; size_t block; };
  for (const Case c : {Case{16, 120}, Case{17, 120}, Case{23, 120}, Case{0, 104}}) {
    const Bytes payload = Payload(c.size);
    VideoFrameWriter w;
    ASSERT_TRUE(w.Frame(VideoFrameForm::kWebViewer, {payload, 0, {}}));
    EXPECT_EQ(ToBytes(w.header()), B({88, 0, 0, 0}));
    const Bytes block = ToBytes(w.data());
    ASSERT_EQ(block.size(), c.block) << c.size;
    EXPECT_EQ(block.size(), c.size - c.size % 8 + 104);
    EXPECT_EQ(block[24], c.size);  // message offset 28 = block offset 24
    EXPECT_TRUE(std::equal(payload.begin(), payload.end(), block.begin() + 96));
    for (size_t i = 96 + c.size; i < block.size(); ++i) EXPECT_EQ(block[i], 0) << "padding " << i;
  }
}

TEST(VideoFrameWriter, FormCListsFirstTenPacketSizes) {
  const Bytes payload = Payload(60);
  const int32_t three[] = {10, 20, 30};
  VideoFrameWriter w;
  ASSERT_TRUE(w.Frame(VideoFrameForm::kPacketList, {payload, 0, three}));
  auto h = VideoFrameMessage::ParseHeader(w.header(), false);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->packet_count, 3);
  EXPECT_EQ(h->payload_size, 60);
  EXPECT_EQ(h->packet_sizes[2], 30);
  EXPECT_EQ(h->packet_sizes[3], 0);

  std::vector<int32_t> twelve(12, 5);
  ASSERT_TRUE(w.Frame(VideoFrameForm::kPacketList, {payload, 0, twelve}));
  h = VideoFrameMessage::ParseHeader(w.header(), false);
  EXPECT_EQ(h->packet_count, 12);
  EXPECT_EQ(h->packet_sizes[9], 5);
}

TEST(VideoFrameWriter, RejectsFrameLargerThanTheBuffer) {
  const Bytes big(kMaxVideoPayload + 1);
  VideoFrameWriter w;
  for (auto form : {VideoFrameForm::kAudioVideo, VideoFrameForm::kWebViewer, VideoFrameForm::kPacketList})
    EXPECT_FALSE(w.Frame(form, {big, 0, {}}));
}

TEST(VideoFrameMessage, ParseRejectsWrongSizesAndOutOfRangeLengths) {
  EXPECT_FALSE(VideoFrameMessage::ParseHeader(Bytes(15), true));
  EXPECT_FALSE(VideoFrameMessage::ParseHeader(Bytes(16), false));
  Bytes negative(16);
  negative[3] = 0x80;
  EXPECT_FALSE(VideoFrameMessage::ParseHeader(negative, true));
  Bytes over(16);
  over[0] = 0x01; over[1] = 0x09; over[2] = 0x3D;  // 4,000,001
  EXPECT_FALSE(VideoFrameMessage::ParseHeader(over, true));
}

TEST(VideoFrameForm, HostRule) {
  EXPECT_EQ(ChooseVideoFrameForm(1, 11), VideoFrameForm::kAudioVideo);
  EXPECT_EQ(ChooseVideoFrameForm(1, 5), VideoFrameForm::kAudioVideo);
  EXPECT_EQ(ChooseVideoFrameForm(0, 5), VideoFrameForm::kWebViewer);
  EXPECT_EQ(ChooseVideoFrameForm(0, 6), VideoFrameForm::kPacketList);
  EXPECT_EQ(ChooseVideoFrameForm(0, 11), VideoFrameForm::kPacketList);
}

// What the host writes, the viewer reads, on each transport: the pairs of the two programs' rules.
TEST(VideoFramePairing, HostWriterAndViewerReaderAgree) {
  struct Case {
    const char* name;
    int32_t field5;
    int32_t viewer_type;
    HostIdentity host;  // as the viewer knows it
    bool agree;
  };
  const Case cases[] = {
      {"product identities, field 5 = 1", 1, kProductViewer.type, kProductHost, true},
      {"product identities, field 5 = 0", 0, kProductViewer.type, kProductHost, false},
      {"older Windows host build 7642, field 5 = 0", 0, 11, {HostOs::kWindows, 7642, 10, 0, 0}, true},
      {"Windows 6.0 host of build 7700, field 5 = 0", 0, 11, {HostOs::kWindows, 7700, 6, 0, 0}, true},
      {"Windows 6.1 host of build 7643, field 5 = 1", 1, 11, {HostOs::kWindows, 7643, 6, 1, 0}, true},
      {"Mac host build 7628, field 5 = 0", 0, 11, {HostOs::kMac, 7628, 0, 0, 0}, true},
      {"Mac host build 7629, field 5 = 1", 1, 11, {HostOs::kMac, 7629, 0, 0, 0}, true},
  };
  const Bytes payload = Payload(3000);
  const int32_t packets[] = {1000, 2000};
  for (const auto& c : cases) {
    const VideoFrameForm form = ChooseVideoFrameForm(c.field5, c.viewer_type);
    const bool viewer_short = HostSendsShortVideoHeader(c.host);
    const bool agree = (form == VideoFrameForm::kAudioVideo && viewer_short) ||
                       (form == VideoFrameForm::kPacketList && !viewer_short);
    ASSERT_EQ(agree, c.agree) << c.name;
    if (!agree) continue;

    VideoFrameWriter w;
    ASSERT_TRUE(w.Frame(form, {payload, 42, packets}));
    const Bytes type = B({64});
    const Bytes header = ToBytes(w.header()), data = ToBytes(w.data());
    FakeByteStream lan;
    lan.AddInput(Cat({type, header, data}));
    FakeWebSocket ws;
    FakeP2PChannel p2p;
    for (const Bytes& piece : {type, header, data}) {
      ws.AddBinary(piece);
      p2p.AddMessage(piece);
    }
    StreamPieceSource lan_source(lan);
    WebSocketPieceSource ws_source(ws);
    P2PPieceSource p2p_source(p2p);
    for (PieceSource* source : std::initializer_list<PieceSource*>{&lan_source, &ws_source, &p2p_source}) {
      HostMessageReader reader(c.host);
      HostMessage m;
      ASSERT_EQ(reader.ReadMessage(*source, m), ReadStatus::kOk) << c.name;
      ASSERT_TRUE(m.video) << c.name;
      EXPECT_EQ(m.video->payload_size, 3000) << c.name;
      EXPECT_EQ(m.data, payload) << c.name;
      if (viewer_short) {
        EXPECT_EQ(m.video->pts, 42) << c.name;
      } else {
        EXPECT_EQ(m.video->packet_count, 2) << c.name;
      }
    }
  }
}

}  // namespace
}  // namespace protocol
