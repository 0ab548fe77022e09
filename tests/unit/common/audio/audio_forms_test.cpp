#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "base/byte_order.h"
#include "common/audio/audio_ring_buffer.h"
#include "common/audio/sound_frame.h"

namespace {

using protocol::HostOs;

TEST(AudioRingBuffer, RefusesSizesThatAreNotPowersOfTwo) {
  zvaudio::AudioRingBuffer ring;
  EXPECT_EQ(ring.Init(0), -1);
  EXPECT_EQ(ring.Init(3000), -1);
  EXPECT_EQ(ring.Init(262144), 0);
  const uint8_t held[3] = {1, 2, 3};
  ASSERT_EQ(ring.Write(held, 3), 3u);
  // A refused size leaves the ring as it was, what it holds included.
  EXPECT_EQ(ring.Init(300000), -1);
  EXPECT_EQ(ring.size(), 262144u);
  EXPECT_EQ(ring.GetUsed(), 3u);
  uint8_t out[3] = {};
  EXPECT_EQ(ring.Read(out, 3), 3u);
  EXPECT_TRUE(std::equal(out, out + 3, held));
}

// Size 8: write 6, read 4, write 6. The second write runs past the end of the storage and goes on at
// its start; the ring is then full, the indices apart by exactly the size.
TEST(AudioRingBuffer, SizeEightWrapsAroundTheEnd) {
  zvaudio::AudioRingBuffer ring;
  ASSERT_EQ(ring.Init(8), 0);
  const uint8_t first[6] = {1, 2, 3, 4, 5, 6}, second[6] = {7, 8, 9, 10, 11, 12};
  uint8_t out[8] = {};
  EXPECT_EQ(ring.Write(first, 6), 6u);
  EXPECT_EQ(ring.Read(out, 4), 4u);
  EXPECT_EQ(ring.GetUsed(), 2u);
  EXPECT_EQ(ring.GetFree(), 6u);
  EXPECT_EQ(ring.Write(second, 6), 6u);
  EXPECT_EQ(ring.GetUsed(), 8u);
  EXPECT_EQ(ring.GetFree(), 0u);
  EXPECT_EQ(ring.Write(first, 1), 0u);
  EXPECT_EQ(ring.Read(out, 8), 8u);
  const uint8_t expected[8] = {5, 6, 7, 8, 9, 10, 11, 12};
  EXPECT_TRUE(std::equal(out, out + 8, expected));
  EXPECT_EQ(ring.GetUsed(), 0u);
}

// Device packets of 1764 bytes gather until a 4096-byte block can be taken.
TEST(AudioRingBuffer, GathersPacketsIntoBlocks) {
  zvaudio::AudioRingBuffer ring;
  ASSERT_EQ(ring.Init(262144), 0);
  std::vector<uint8_t> packet(1764);
  std::iota(packet.begin(), packet.end(), 0);
  ring.Write(packet.data(), packet.size());
  ring.Write(packet.data(), packet.size());
  EXPECT_EQ(ring.GetUsed(), 3528u);
  ring.Write(packet.data(), packet.size());
  EXPECT_EQ(ring.GetUsed(), 5292u);
  std::vector<uint8_t> block(4096);
  EXPECT_EQ(ring.Read(block.data(), block.size()), 4096u);
  EXPECT_EQ(ring.GetUsed(), 1196u);
  EXPECT_EQ(block[1764], packet[0]);
  EXPECT_EQ(block[1765], packet[1]);
}

TEST(AudioRingBuffer, StoresWhatFitsAndWrapsInOrder) {
  zvaudio::AudioRingBuffer ring;
  ASSERT_EQ(ring.Init(16), 0);
  std::vector<uint8_t> data(40);
  std::iota(data.begin(), data.end(), 1);
  EXPECT_EQ(ring.Write(data.data(), 12), 12u);
  std::vector<uint8_t> out(16);
  EXPECT_EQ(ring.Read(out.data(), 10), 10u);
  EXPECT_EQ(ring.Write(data.data() + 12, 28), 14u);  // only the free space
  EXPECT_EQ(ring.Write(data.data(), 1), 0u);         // full
  EXPECT_EQ(ring.Read(out.data(), 16), 16u);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(out[i], 11 + i) << i;
  EXPECT_EQ(ring.Read(out.data(), 1), 0u);
}

TEST(SoundFrame, HeaderCarriesTypeLengthAndTimeStamp) {
  const std::vector<uint8_t> aac = {1, 2, 3, 4, 5};
  const auto frame = zvaudio::MakeSoundFrame(aac, 0x0102030405060708LL);
  ASSERT_EQ(frame.size(), 17u + aac.size());
  EXPECT_EQ(frame[0], 0x41);
  EXPECT_EQ(base::ReadLE32(&frame[1]), 5u);
  EXPECT_EQ(base::ReadLE32(&frame[5]), 0u);
  EXPECT_EQ(static_cast<int64_t>(base::ReadLE64(&frame[9])), 0x0102030405060708LL);
  EXPECT_TRUE(std::equal(aac.begin(), aac.end(), frame.begin() + 17));
}

TEST(SoundFrame, ReaderTakesWhatTheWriterWroteAndRefusesWhatCannotBeRead) {
  const auto frame = zvaudio::MakeSoundFrame(std::vector<uint8_t>(9, 7), -42);
  const auto newer = zvaudio::ParseSoundFrameHead(protocol::ByteView(frame).subspan(1), false);
  ASSERT_TRUE(newer);
  EXPECT_EQ(newer->length, 9u);
  EXPECT_EQ(newer->pts, -42);

  std::vector<uint8_t> older_header(zvaudio::kOlderSoundHeaderSize, 0);
  base::WriteBE32(&older_header[4], 100);
  const auto older = zvaudio::ParseSoundFrameHead(older_header, true);
  ASSERT_TRUE(older);
  EXPECT_EQ(older->length, 100u);
  EXPECT_FALSE(zvaudio::ParseSoundFrameHead(protocol::ByteView(older_header).first(47), true));
  EXPECT_FALSE(zvaudio::ParseSoundFrameHead(protocol::ByteView(older_header).first(15), false));

  struct Case {
    uint32_t length;
    bool older, acceptable;
  };
  const Case cases[] = {
      {1, false, true},          {47, true, false}, {48, true, true},        {4'000'000, false, true},
      {4'000'001, false, false}, {0x80000000u, true, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(zvaudio::SoundFrameLengthAcceptable(c.length, c.older), c.acceptable) << c.length << " " << c.older;
}

TEST(SoundFrame, HostTableChoosesTheForm) {
  struct Case {
    protocol::HostIdentity host;
    bool newer;
  };
  const Case cases[] = {
      {{HostOs::kMac, 7628, 0, 0, 0}, false},
      {{HostOs::kMac, 7629, 0, 0, 0}, true},
      {{HostOs::kWindows, 7643, 6, 0, 0}, false},
      {{HostOs::kWindows, 7643, 6, 1, 0}, true},
      {{HostOs::kWindows, 7642, 10, 0, 0}, false},
      {{HostOs::kWindows, 7800, 10, 0, 0}, true},
      {{HostOs::kLinux, 399, 0, 0, 0}, false},
      {{HostOs::kLinux, 400, 0, 0, 0}, true},
      {{HostOs::kAndroid, 119, 0, 0, 28}, false},
      {{HostOs::kAndroid, 119, 0, 0, 29}, true},
      {{HostOs::kAndroid, 118, 0, 0, 30}, false},
      {{HostOs::kIos, 9000, 0, 0, 0}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(zvaudio::HostSendsNewerSoundForm(c.host), c.newer)
        << static_cast<int>(c.host.os) << " build " << c.host.build << " " << c.host.win_major << "." << c.host.win_minor;
}

}  // namespace
