#include "common/protocol/lan_handshake_rules.h"

#include <gtest/gtest.h>

namespace protocol {
namespace {

TEST(VersionText, FormatsTwelveBytesAndParsesBack) {
  EXPECT_EQ(FormatVersionText({7, 38}), "RFB 007.038\n");
  EXPECT_EQ(FormatVersionText({3, 9}), "RFB 003.009\n");
  EXPECT_EQ(ParseVersionText("RFB 007.038\n"), (ProtocolVersion{7, 38}));
}

TEST(VersionText, RejectsAnythingOutOfLayout) {
  for (const char* text : {"RFB 007.038", "RFB 007.038\r", "RFB 07.0380\n", "RFX 007.038\n", "RFB 0a7.038\n",
                           "RFB 007,038\n", ""}) {
    EXPECT_FALSE(ParseVersionText(text)) << text;
  }
}

TEST(VersionText, ParsesTheFixedFormAndViewerCases) {
  EXPECT_EQ(ParseVersionText("RFB 007.038\n"), (ProtocolVersion{7, 38}));
  EXPECT_EQ(FormatVersionText({7, 38}), "RFB 007.038\n");
  EXPECT_FALSE(ParseVersionText("RFB 007.03x\n"));
  EXPECT_FALSE(ParseVersionText("XYZ 007.038\n"));
  EXPECT_FALSE(ParseVersionText("RFB 007.038"));
}

TEST(VersionText, BytesAfterTheTwelveAreNotLookedAt) {
  // A relay message may carry more than the text; only the first twelve bytes count.
  EXPECT_EQ(ParseVersionText("RFB 007.038\n\n"), (ProtocolVersion{7, 38}));
  EXPECT_EQ(ParseVersionText("RFB 006.037\nxyz"), (ProtocolVersion{6, 37}));
}

TEST(KeyBlock, SizeFollowsTheHostGeneration) {
  struct Case {
    HostIdentity host;
    size_t size;
  } cases[] = {
      {{HostOs::kWindows, 7649, 6, 1, 0}, 100}, {{HostOs::kWindows, 7648, 10, 0, 0}, 16},
      {{HostOs::kWindows, 7800, 6, 0, 0}, 16},  {{HostOs::kMac, 7634, 0, 0, 0}, 100},
      {{HostOs::kMac, 7633, 0, 0, 0}, 16},      {{HostOs::kLinux, 440, 0, 0, 0}, 100},
      {{HostOs::kLinux, 439, 0, 0, 0}, 16},     {{HostOs::kAndroid, 100, 0, 0, 0}, 100},
      {{HostOs::kIos, 9999, 0, 0, 0}, 16},      {kProductHost, 100},
  };
  for (const auto& c : cases) EXPECT_EQ(KeyBlockSize(c.host), c.size) << c.host.build;
}

TEST(KeyBlock, TransformAddsTheSchemeAndReverseTakesItOff) {
  const std::string block = TransformKeyBlock("ab\xff", 2, 16);
  ASSERT_EQ(block.size(), 16u);
  EXPECT_EQ(static_cast<uint8_t>(block[0]), 'a' + 2);
  EXPECT_EQ(static_cast<uint8_t>(block[2]), 0x01);  // wraps modulo 256
  EXPECT_EQ(block.substr(3), std::string(13, '\0'));
  const auto* bytes = reinterpret_cast<const uint8_t*>(block.data());
  EXPECT_EQ(ReverseKeyBlock({bytes, block.size()}, 2), "ab\xff");
}

TEST(KeyBlock, LongKeyIsCutToTheBlock) {
  const std::string block = TransformKeyBlock("ABCDEFGHIJKLMNOPQRST", kAuthScheme, 16);
  ASSERT_EQ(block.size(), 16u);
  const auto* bytes = reinterpret_cast<const uint8_t*>(block.data());
  EXPECT_EQ(ReverseKeyBlock({bytes, block.size()}, kAuthScheme), "ABCDEFGHIJKLMNOP");
}

TEST(KeyBlock, EmptyKeyIsAllZero) {
  EXPECT_EQ(TransformKeyBlock("", kAuthScheme, 100), std::string(100, '\0'));
}

TEST(KeyBlock, SizeByHost) {
  struct Case {
    HostIdentity host;
    size_t size;
  } cases[] = {
      {{HostOs::kWindows, 7800, 10, 0, 0}, 100}, {{HostOs::kWindows, 7648, 10, 0, 0}, 16},
      {{HostOs::kWindows, 7800, 6, 0, 0}, 16},   {{HostOs::kMac, 7634, 0, 0, 0}, 100},
      {{HostOs::kMac, 7633, 0, 0, 0}, 16},       {{HostOs::kLinux, 440, 0, 0, 0}, 100},
      {{HostOs::kAndroid, 99, 0, 0, 0}, 16},     {{HostOs::kIos, 9999, 0, 0, 0}, 16},
  };
  for (const Case& c : cases) EXPECT_EQ(KeyBlockSize(c.host), c.size) << c.host.build;
}

TEST(KeyBlock, TransformRaisesEveryByteAndCutsToTheBlock) {
  EXPECT_EQ(TransformKeyBlock("ab\xff", 2, 16), std::string("cd\x01", 3) + std::string(13, '\0'));
  EXPECT_EQ(TransformKeyBlock(std::string(20, 'a'), 2, 16), std::string(16, 'c'));
  EXPECT_EQ(TransformKeyBlock("", 2, 100), std::string(100, '\0'));
}

TEST(ExitMessage, IsExitAndTwelveZeros) {
  const auto exit = ExitMessage();
  EXPECT_TRUE(IsExitMessage(exit));
  auto other = exit;
  other[15] = 1;
  EXPECT_FALSE(IsExitMessage(other));
  EXPECT_FALSE(IsExitMessage(ByteView(exit.data(), 4)));
}

}  // namespace
}  // namespace protocol
