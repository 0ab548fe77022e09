#include "common/protocol/records.h"

#include <gtest/gtest.h>

#include "test_bytes.h"

namespace protocol {
namespace {
using testing::B;
using testing::ToBytes;

TEST(Records, KeyEventRecordBytesAndRoundTrip) {
  const KeyEventRecord r{KeyEventRecord::kKindLayout, true, 0x0041, 0x61};
  EXPECT_EQ(ToBytes(r.Serialize()), B({5, 1, 0x41, 0, 0, 0, 0, 0x61}));  // code hint LE, keysym BE
  EXPECT_EQ(KeyEventRecord::Parse(r.Serialize()), r);
  const KeyEventRecord high{4, false, 0xFFEB, 0x01004E2D};
  EXPECT_EQ(KeyEventRecord::Parse(high.Serialize()), high);
  EXPECT_FALSE(KeyEventRecord::Parse(B({4, 1, 0, 0, 0, 0, 0})));
}

TEST(Records, PointerEventRecordBytesAndRoundTrip) {
  const PointerEventRecord r{5, PointerEventRecord::kLeft, 100, 50};
  EXPECT_EQ(ToBytes(r.Serialize()), B({5, 1, 0, 100, 0, 50}));
  EXPECT_EQ(PointerEventRecord::Parse(r.Serialize()), r);
  const PointerEventRecord edge{5, 0x7F, 65535, 1080};
  EXPECT_EQ(PointerEventRecord::Parse(edge.Serialize()), edge);
  EXPECT_FALSE(PointerEventRecord::Parse(B({5, 1, 0, 100, 0})));
}

TEST(Records, ClipboardHeaderBytesAndRoundTrip) {
  const ClipboardHeader h{0x1234, 400, 4003, 0, 0};
  EXPECT_EQ(ToBytes(h.Serialize()), B({0x34, 0x12, 0, 0, 0x90, 0x01, 0, 0, 0xA3, 0x0F, 0, 0}));
  EXPECT_EQ(ClipboardHeader::Parse(h.Serialize()), h);
  const ClipboardHeader chunked{10'000'000, 20'000'000, 4005, 7, 0};
  EXPECT_EQ(ClipboardHeader::Parse(chunked.Serialize()), chunked);
  // The 11-byte form of a Linux host's peer-to-peer header parses; other sizes do not.
  const auto full = h.Serialize();
  EXPECT_EQ(ClipboardHeader::Parse(ByteView(full).first(11)), h);
  EXPECT_FALSE(ClipboardHeader::Parse(ByteView(full).first(10)));
}

TEST(Records, FileTransferHeaderBytesAndRoundTrip) {
  const FileTransferHeader h{7, 4, 0, FileTransferHeader::kFailed, 0x0102};
  EXPECT_EQ(ToBytes(h.Serialize()), B({7, 4, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 1, 2}));
  EXPECT_EQ(FileTransferHeader::Parse(h.Serialize()), h);
  const FileTransferHeader listing{7, 2, 0x0203, 1, 260};
  EXPECT_EQ(ToBytes(listing.Serialize())[2], 0x03);  // content parameter is the one LE field
  EXPECT_EQ(FileTransferHeader::Parse(listing.Serialize()), listing);
  EXPECT_FALSE(FileTransferHeader::Parse(B({7, 1, 0})));
}

TEST(Records, DataLengthAndTimeStampBytesAndRoundTrip) {
  const DataLengthAndTimeStampStruct s{5, -2};
  EXPECT_EQ(ToBytes(s.Serialize()), B({5, 0, 0, 0, 0, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(DataLengthAndTimeStampStruct::Parse(s.Serialize()), s);
  // Padding bytes are ignored on receipt.
  auto b = ToBytes(s.Serialize());
  b[5] = 0xEE;
  EXPECT_EQ(DataLengthAndTimeStampStruct::Parse(b), s);
}

TEST(Records, MediaPacketRecordRoundTrip) {
  const MediaPacketRecord r{1'700'000'000'000, -7, 1, 1024, 1 << 20, 1};
  const auto b = r.Serialize();
  EXPECT_EQ(b[16], 1);  // stream index at 16, little-endian
  EXPECT_EQ(b[40], 1);  // flags at 40
  EXPECT_EQ(MediaPacketRecord::Parse(b), r);
  EXPECT_FALSE(MediaPacketRecord::Parse(ByteView(b).first(47)));
  EXPECT_EQ(MediaLeadIn::TotalLength(MediaLeadIn::Make(5001)), 5001u);
  EXPECT_EQ(ToBytes(MediaLeadIn::Make(0x01020304))[4], 1);  // BE32 at bytes 4..7
}

}  // namespace
}  // namespace protocol
