#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "base/byte_order.h"
#include "common/filetransfer/block_codec.h"
#include "common/filetransfer/file_transfer_message.h"
#include "common/filetransfer/listing_records.h"
#include "common/filetransfer/transfer_names.h"
#include "common/protocol/fake_channels.h"
#include "common/protocol/host_message_reader.h"
#include "tests/support/temp_dir.h"

namespace filetransfer {
namespace {

std::string Hex(const Bytes& b) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (uint8_t c : b) {
    s.push_back(d[c >> 4]);
    s.push_back(d[c & 15]);
  }
  return s;
}

TEST(FileTransferMessage, BuildsTheWireBytes) {
  Message offer = MakeTextMessage(kUploadOffer, 0, 4, "C:\\a,01/02/2024 03:04");
  offer.trailer = 1;
  struct Case {
    const char* what;
    Message m;
    std::string hex;  // type byte | type, content type, LE16 param | BE32 size | BE32 length | body | trailer
  };
  const Case cases[] = {
      {"start, new protocol", MakeMessage(kAbort, 1, 0), "07" "0707" "0100" "00000000" "00000000"},
      {"drive request", MakeMessage(kDirectoryRequest, kListDrives, 0), "07" "0701" "0200" "00000000" "00000000"},
      {"refused header", MakeMessage(kFileHeader, 0, kFailed), "07" "0704" "0000" "ffffffff" "00000000"},
      {"skip of 8192", MakeSkipPacket(kFilePacket, 8192), "07" "0705" "0000" "00000002" "00002000"},
      {"param is little-endian", MakeMessage(kDirectoryPacket, 0x0102, 0), "07" "0702" "0201" "00000000" "00000000"},
      {"download request", MakeTextMessage(kDownloadRequest, 0, 1, "C:\\x"),
       "07" "0703" "0000" "00000001" "00000004" "433a5c78"},
      {"offer with trailer", offer,
       "07" "0708" "0000" "00000004" "00000015" + Hex(ToBytes("C:\\a,01/02/2024 03:04")) + "00000001"},
  };
  for (const auto& c : cases) EXPECT_EQ(Hex(c.m.Serialize()), c.hex) << c.what;
}

// What follows each header the host sends, read through the viewer's reader from one byte stream: every
// row ends exactly where the next message's type byte begins.
TEST(FileTransferFraming, HostMessagesAreReadWhole) {
  struct Case {
    const char* what;
    Message m;
    bool old_protocol;
    protocol::HostOs os;
    size_t body;
    bool trailer;
  };
  Message hdr4 = MakeTextMessage(kFileHeader, 0, 5, "C:\\f,01/02/2024 03:04");
  Message hdr15 = MakeTextMessage(kPrintFileHeader, 0, 5, "C:\\p.tif");
  Message close = MakeMessage(kDirectoryPacket, kCloseRequest, 0);
  close.header.length = 1;  // announced, never sent
  Message result = MakeMessage(kDirectoryPacket, kFolderCreateResult, 2);
  result.header.length = 7;
  Message missing = MakeMessage(kFolderNotAvailable, 0, 12);
  missing.header.length = 3;
  using protocol::HostOs;
  const Case cases[] = {
      {"file header, Windows host, new", hdr4, false, HostOs::kWindows, hdr4.body.size(), true},
      {"file header, Windows host, old", hdr4, true, HostOs::kWindows, hdr4.body.size(), false},
      {"file header, Mac host", hdr4, false, HostOs::kMac, hdr4.body.size(), false},
      {"print header, Mac host, new", hdr15, false, HostOs::kMac, hdr15.body.size(), true},
      {"print header, old", hdr15, true, HostOs::kWindows, hdr15.body.size(), false},
      {"skip packet", MakeSkipPacket(kPrintPacket, 8192), false, HostOs::kWindows, 0, false},
      {"close request", close, false, HostOs::kWindows, 0, false},
      {"command result", result, false, HostOs::kWindows, 0, false},
      {"folder not available", missing, false, HostOs::kWindows, 0, false},
  };
  for (const auto& c : cases) {
    Message m = c.m;
    Bytes wire = m.Serialize();
    if (c.trailer) wire.insert(wire.end(), {0, 0, 0, 1});
    wire.push_back(99);  // the next message's type byte
    protocol::FakeByteStream lan;
    lan.AddInput(wire);
    protocol::StreamPieceSource source(lan);
    protocol::HostIdentity host = protocol::kProductHost;
    host.os = c.os;
    protocol::HostMessageReader reader(host);
    reader.SetFileTransferOldProtocol(c.old_protocol);
    protocol::HostMessage got;
    ASSERT_EQ(reader.ReadMessage(source, got), protocol::ReadStatus::kOk) << c.what;
    EXPECT_EQ(lan.Consumed(), wire.size() - 1) << c.what;
    EXPECT_EQ(got.data.size(), c.body) << c.what;
    EXPECT_EQ(got.file_transfer_high.has_value(), c.trailer) << c.what;
    if (c.trailer) {
      EXPECT_EQ(*got.file_transfer_high, 1u) << c.what;
    }
  }
}

TEST(BlockCodec, ChoosesSkipZlibOrRaw) {
  Bytes text(8192);
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<uint8_t>("abcabcab"[i % 8]);
  Bytes noise(8192);
  uint32_t x = 12345;
  for (auto& b : noise) b = static_cast<uint8_t>((x = x * 1103515245 + 12345) >> 16);

  auto p = EncodeBlock(text, nullptr, true);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->mode, kZlib);
  EXPECT_LT(p->length, 8192u);
  EXPECT_EQ(InflatePacket(p->data), text);

  p = EncodeBlock(noise, nullptr, true);  // compresses to more than it is: goes raw
  ASSERT_TRUE(p);
  EXPECT_EQ(p->mode, kRaw);
  EXPECT_EQ(p->data, noise);

  p = EncodeBlock(text, nullptr, false);
  EXPECT_EQ(p->mode, kRaw);

  // Matching entries skip, a different one sends data, an entry of 0 never matches (and the list is
  // not read past it), a used-up list sends data.
  Bytes list(16);
  base::WriteLE32(&list[0], Adler32(text));
  base::WriteLE32(&list[4], Adler32(text) + 1);
  base::WriteLE32(&list[8], 0);
  base::WriteLE32(&list[12], Adler32(text));
  ChecksumCursor cursor(list);
  p = EncodeBlock(text, &cursor, true);
  EXPECT_EQ(p->mode, kUnchanged);
  EXPECT_EQ(p->length, 8192u);
  EXPECT_TRUE(p->data.empty());
  EXPECT_EQ(EncodeBlock(text, &cursor, true)->mode, kZlib);  // differs
  EXPECT_EQ(EncodeBlock(text, &cursor, true)->mode, kZlib);  // entry 0
  EXPECT_EQ(EncodeBlock(text, &cursor, true)->mode, kZlib);  // still held at the 0
  ChecksumCursor one(Bytes(list.begin(), list.begin() + 4));
  EXPECT_EQ(EncodeBlock(text, &one, false)->mode, kUnchanged);
  EXPECT_EQ(EncodeBlock(text, &one, false)->mode, kRaw);  // used up
  EXPECT_FALSE(InflatePacket(Bytes{1, 2, 3}));
}

TEST(BlockCodec, ChecksumListCoversEveryBlockAndRewinds) {
  zvtest::TempDir dir;
  std::string content(8192 * 2 + 5, 'q');
  content[9000] = 'z';
  dir.Write("f", content);
  const int fd = ::open(dir.File("f").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  auto list = ComputeBlockChecksums(fd, kBlockSize);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 12u);
  auto block = [&](size_t at, size_t n) {
    return Adler32(ByteView(reinterpret_cast<const uint8_t*>(content.data()) + at, n));
  };
  EXPECT_EQ(base::ReadLE32(&(*list)[0]), block(0, 8192));
  EXPECT_EQ(base::ReadLE32(&(*list)[4]), block(8192, 8192));
  EXPECT_EQ(base::ReadLE32(&(*list)[8]), block(16384, 5));
  EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 0);
  ::close(fd);
  EXPECT_EQ(ChecksumListCapacity(content.size(), kBlockSize), 2u * 4 + 1024);
}

TEST(TransferNames, ReceiveNamesAndPlainNames) {
  EXPECT_EQ(MakeReceiveName("a.txt", true), "!KVTPFT-a.txt");
  EXPECT_EQ(MakeReceiveName("!RUD-x.zip", true), "!RUD-x.zip");
  EXPECT_EQ(MakeReceiveName("!RAHDIR-x.zip", false), "!RAHDIR-x.zip");
  EXPECT_EQ(MakeReceiveName("!RAHDIR-x.zip", true), "!KVTPFT-!RAHDIR-x.zip");
  EXPECT_EQ(StripReceivePrefix("/d/!KVTPFT-a!KVTPFT-.txt"), "/d/a!KVTPFT-.txt");
  for (const char* bad : {"", ".", "..", "a/b", "a\\b", "/"}) EXPECT_FALSE(IsPlainName(bad)) << bad;
  EXPECT_FALSE(IsPlainName(std::string_view("a\0b", 3)));
  for (const char* good : {"a", ".hidden", "..x", "na\xc3\xafve.txt"}) EXPECT_TRUE(IsPlainName(good)) << good;
}

TEST(TransferNames, DateTexts) {
  EXPECT_EQ(FormatDateText(1709262240), "03/01/2024 03:04");
  EXPECT_EQ(ParseDateText("03/01/2024 03:04"), std::optional<std::time_t>(1709262240));
  for (const char* bad : {"", "3/1/2024 03:04", "13/01/2024 03:04", "02/30/2024 03:04", "03/01/2024 24:00",
                          "03/01/2024 03:04x", "ab/01/2024 03:04"})
    EXPECT_FALSE(ParseDateText(bad)) << bad;
  auto s = SplitPathAndDate("C:\\a,b\\c.txt,03/01/2024 03:04");
  EXPECT_EQ(s.path, "C:\\a,b\\c.txt");
  EXPECT_EQ(s.date, "03/01/2024 03:04");
  EXPECT_EQ(SplitPathAndDate("C:\\x").date, "");
}

TEST(TransferNames, FormatFileSize) {
  const std::pair<uint64_t, const char*> cases[] = {
      {0, "0 bytes"},           {1024, "1024 bytes"},           {1025, "1.00 KB"},
      {1536, "1.50 KB"},        {1048576, "1024.00 KB"},        {1572864, "1.50 MB"},
      {1073741824, "1024.00 MB"}, {1073741825, "1.00 GB"},      {5ull << 30, "5.00 GB"},
  };
  for (const auto& [size, text] : cases) EXPECT_EQ(FormatFileSize(size), text) << size;
}

TEST(TransferNames, GetFileSize64FindsFilesOnlyAndKeepsTheHighHalf) {
  zvtest::TempDir dir;
  dir.Write("small.bin", "12345");
  {
    std::ofstream big(dir.File("big.bin"), std::ios::binary);  // sparse: 5 GiB of nothing on disk
    big.seekp((5ll << 30) - 1);
    big.put('x');
  }
  uint64_t size = 7;
  EXPECT_TRUE(GetFileSize64(dir.File("small.bin"), size));
  EXPECT_EQ(size, 5u);
  EXPECT_TRUE(GetFileSize64(dir.File("big.bin"), size));
  EXPECT_EQ(size, 5ull << 30);
  size = 7;
  EXPECT_FALSE(GetFileSize64(dir.File("missing.bin"), size));
  EXPECT_FALSE(GetFileSize64(dir.path(), size));
  EXPECT_EQ(size, 7u);
}

TEST(ListingRecords, FormsRoundTripWithTheirBounds) {
  FindDataEntry f;
  f.attributes = FindDataEntry::kDirectoryAttribute;
  f.write_time = ToFileTime(1709262240);
  f.size = (5ull << 32) | 7;
  f.name = "Docs";
  const Bytes fb = f.Serialize();
  EXPECT_EQ(fb.size(), 4u + 46);
  auto fp = FindDataEntry::Parse(fb);
  ASSERT_TRUE(fp);
  EXPECT_TRUE(fp->directory());
  EXPECT_EQ(fp->name, "Docs");
  EXPECT_EQ(fp->size, f.size);
  EXPECT_EQ(FromFileTime(fp->write_time), 1709262240);
  EXPECT_FALSE(FindDataEntry::Parse(Bytes(321, 'a')));

  RecordEntry r;
  r.kind = RecordEntry::kFile;
  r.created = "1/3/2024";
  r.second_date = "2/3/2024";
  r.name = "a-rather-long-file-name.txt";  // the sent part reaches the size text only past 17 bytes
  r.size_text = "5 bytes";
  const Bytes rb = r.Serialize();
  EXPECT_EQ(rb.size(), r.name.size() + 1522);
  auto rp = RecordEntry::Parse(rb);
  ASSERT_TRUE(rp);
  EXPECT_EQ(rp->name, r.name);
  EXPECT_EQ(rp->second_date, "2/3/2024");
  EXPECT_EQ(rp->size_text, "5 bytes");
  EXPECT_FALSE(RecordEntry::Parse(Bytes(1797, 0)));

  const auto drives = ParseWindowsDrives(SerializeWindowsDrives({{"C:", 'l'}, {"E:", 'c'}}));
  ASSERT_EQ(drives.size(), 2u);
  EXPECT_EQ(drives[1].drive, "E:");
  EXPECT_STREQ(DriveKindText(drives[1].kind), "CD-ROM");
  EXPECT_EQ(ParseVolumeNames(ToBytes("Macintosh HD$Users$")), (std::vector<std::string>{"Macintosh HD", "Users"}));
}

}  // namespace
}  // namespace filetransfer
