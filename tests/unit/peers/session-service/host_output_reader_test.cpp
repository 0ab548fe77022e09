#include <gtest/gtest.h>

#include "common/protocol/fake_channels.h"
#include "peers/session-service/loopback_host_starter.h"

namespace session_service {
namespace {

using protocol::Bytes;

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST(HostOutputReader, SortsNoticesFromViewerMessagesAndKeepsEachWhole) {
  const Bytes name{76, 0, 0, 0, 2, 'P', 'C'};
  const Bytes text{92, 0, 0, 0, 3, '1', '|', '|'};
  const Bytes statistics{93, 1, 2, 3, 4};
  const Bytes copy_done{36};
  const Bytes frame{64, 2, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 'x', 'y'};
  const Bytes monitor{21, 0, 0, 0, 1, 'm'};
  const Bytes drag_began{120};  // the paths are not on this socket
  // The viewer's clipboard passed on from the peer-to-peer channel: 204, then 112 with the header
  // (3 compressed bytes, 5 before, format 4003) and no version byte.
  const Bytes announce{204};
  const Bytes item{112, 3, 0, 0, 0, 5, 0, 0, 0, 0xA3, 0x0F, 0, 0, 'a', 'b', 'c'};
  // The viewer's Block Remote Input and Lock On Session End as the host passes them on from the channel.
  const Bytes block_input{128, 1, 0, 0, 0};
  const Bytes lock_on_end{124, 0, 0, 0, 0};
  protocol::FakeByteStream stream;
  stream.AddInput(Cat({name, text, statistics, announce, item, copy_done, block_input, frame, lock_on_end, drag_began,
                       monitor}));
  HostOutputReader reader(stream);
  struct Expect {
    HostOutput::Kind kind;
    Bytes wire;
    std::string text;
  } expected[] = {
      {HostOutput::Kind::kComputerName, name, "PC"},   {HostOutput::Kind::kDisplayText, text, "1||"},
      {HostOutput::Kind::kNotice, statistics, ""},     {HostOutput::Kind::kViewerClipboard, announce, ""},
      {HostOutput::Kind::kViewerClipboard, item, ""},  {HostOutput::Kind::kNotice, copy_done, ""},
      {HostOutput::Kind::kNotice, block_input, ""},    {HostOutput::Kind::kForViewer, frame, ""},
      {HostOutput::Kind::kNotice, lock_on_end, ""},    {HostOutput::Kind::kDragNotice, drag_began, ""},
      {HostOutput::Kind::kForViewer, monitor, ""},
  };
  for (const auto& e : expected) {
    HostOutput out;
    ASSERT_EQ(reader.Read(out), protocol::ReadStatus::kOk) << int(e.wire[0]);
    EXPECT_EQ(out.kind, e.kind) << int(e.wire[0]);
    EXPECT_EQ(out.wire, e.wire);
    EXPECT_EQ(out.text, e.text);
  }
  HostOutput out;
  EXPECT_EQ(reader.Read(out), protocol::ReadStatus::kClosed);
}

// What the host passes on from the peer-to-peer channel, each whole and each followed by a frame that
// must still be read as one. (Its 204 and 112 are the viewer's clipboard, read in the test above.)
TEST(HostOutputReader, ViewerMessagesPassedOnFromTheChannelKeepTheStreamInStep) {
  const Bytes frame{64, 2, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 'x', 'y'};
  const Bytes forwarded[] = {
      {35},       {80},          {113},       {114},       {116},         {123},      {125},
      {14, '1'},     {88, 1},     {109, '1'},  {117, 2},      {118, 3},   {127, 1},
      {173, 4},   {10, 0, 2},    {124, 1, 0, 0, 0},        {128, 0, 0, 0, 0},
      {90, 2, 0, 0, 0, 'P', 'C'},  {129, 3, 0, 0, 0, 'a', 'b', 'c'},  {129, 0, 0, 0, 0},
      // Numbers the viewer's catalogue also has: the host sends those messages only on the channel.
      {62, 1, 2, 3, 4},  {66, 1},  {119, 2, 0, 0, 0, 'h', 'i'},  {119, 0, 0, 0, 0},  {131},  {140},
      {145, 7, 0, 0, 0},
  };
  for (const Bytes& message : forwarded) {
    protocol::FakeByteStream stream;
    stream.AddInput(Cat({message, frame}));
    HostOutputReader reader(stream);
    HostOutput out;
    ASSERT_EQ(reader.Read(out), protocol::ReadStatus::kOk) << int(message[0]);
    EXPECT_EQ(out.kind, HostOutput::Kind::kNotice) << int(message[0]);
    EXPECT_EQ(out.wire, message);
    ASSERT_EQ(reader.Read(out), protocol::ReadStatus::kOk) << int(message[0]);
    EXPECT_EQ(out.kind, HostOutput::Kind::kForViewer) << int(message[0]);
    EXPECT_EQ(out.wire, frame) << int(message[0]);
  }
}

TEST(HostOutputReader, AnOverlongTextOrAnUnknownTypeEndsTheLink) {
  for (const Bytes& bytes : {Bytes{92, 0, 0x10, 0, 0}, Bytes{90, 100, 0, 0, 0}, Bytes{3}}) {
    protocol::FakeByteStream stream;
    stream.AddInput(bytes);
    HostOutputReader reader(stream);
    HostOutput out;
    EXPECT_NE(reader.Read(out), protocol::ReadStatus::kOk) << int(bytes[0]);
  }
}

}  // namespace
}  // namespace session_service
