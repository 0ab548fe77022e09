#include "common/websocket/frame_codec.h"

#include <gtest/gtest.h>

#include <vector>

namespace websocket {
namespace {

TEST(FrameCodec, LengthCodesAndMaskedHeaderSizes) {
  struct Case {
    uint64_t size;
    uint8_t code;
    size_t header;
  };
  const Case cases[] = {{0, 0, 6}, {125, 125, 6}, {126, 126, 8}, {65535, 126, 8}, {65536, 127, 14},
                        {1'000'000, 127, 14}};
  const MaskKey key{1, 2, 3, 4};
  for (const auto& c : cases) {
    uint8_t out[kMaxFrameHeader];
    const size_t n = WriteFrameHeader(kBinary, c.size, &key, out);
    EXPECT_EQ(n, c.header) << c.size;
    EXPECT_EQ(out[0], 0x82) << c.size;
    EXPECT_EQ(out[1], 0x80 | c.code) << c.size;
    EXPECT_EQ(std::vector<uint8_t>(out + n - 4, out + n), std::vector<uint8_t>(key.begin(), key.end()));
    FrameHeader h;
    ASSERT_EQ(ParseFrameHeader({out, n}, UINT64_MAX, h), HeaderResult::kComplete) << c.size;
    EXPECT_TRUE(h.fin);
    EXPECT_TRUE(h.masked);
    EXPECT_EQ(h.payload_size, c.size);
    EXPECT_EQ(h.header_size, c.header);
    EXPECT_EQ(h.mask, key);
    // Every shorter prefix of the header asks for more.
    for (size_t cut = 0; cut < n; ++cut) EXPECT_EQ(ParseFrameHeader({out, cut}, UINT64_MAX, h), HeaderResult::kNeedMore);
  }
}

TEST(FrameCodec, UnmaskedHeaderAndCap) {
  uint8_t out[kMaxFrameHeader];
  EXPECT_EQ(WriteFrameHeader(kText, 5, nullptr, out), 2u);
  EXPECT_EQ(out[1], 5);
  // A 64-bit length with its top bit set is taken whole, and refused against any cap.
  const uint8_t huge[] = {0x82, 127, 0x80, 0, 0, 0, 0, 0, 0, 1};
  FrameHeader h;
  EXPECT_EQ(ParseFrameHeader(huge, 40'000'000, h), HeaderResult::kTooLarge);
  const uint8_t at_cap[] = {0x82, 126, 0x01, 0x00};
  EXPECT_EQ(ParseFrameHeader(at_cap, 256, h), HeaderResult::kComplete);
  EXPECT_EQ(ParseFrameHeader(at_cap, 255, h), HeaderResult::kTooLarge);
}

TEST(FrameCodec, MaskIsItsOwnInverseAcrossOffsets) {
  std::vector<uint8_t> data = {10, 20, 30, 40, 50, 60, 70};
  const auto original = data;
  const MaskKey key{0xde, 0xad, 0xbe, 0xef};
  ApplyMask(data.data(), 3, key);
  ApplyMask(data.data() + 3, 4, key, 3);
  EXPECT_EQ(data[0], 10 ^ 0xde);
  EXPECT_EQ(data[4], 50 ^ 0xde);
  ApplyMask(data.data(), data.size(), key);
  EXPECT_EQ(data, original);
}

}  // namespace
}  // namespace websocket
