#include <gtest/gtest.h>

#include "common/chat/chat_link.h"
#include "common/chat/chat_text.h"
#include "platform/process/fake_process.h"

namespace {

TEST(ChatTextTest, HeaderCarriesTheLengthOrTheCodeBigEndian) {
  EXPECT_EQ(chat::ChatHeader(3), (std::array<uint8_t, 8>{0x0B, 0, 0, 0, 0, 0, 0, 3}));
  EXPECT_EQ(chat::ChatHeader(-1), (std::array<uint8_t, 8>{0x0B, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(chat::ChatHeader(-4), (std::array<uint8_t, 8>{0x0B, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFC}));
  EXPECT_EQ(chat::ChatHeader(70000), (std::array<uint8_t, 8>{0x0B, 0, 0, 0, 0, 0x01, 0x11, 0x70}));
}

TEST(ChatTextTest, CurlyQuotesBecomePlainOnes) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"it\xE2\x80\x99s", "it's"},
      {"\xE2\x80\x98q\xE2\x80\x99 \xE2\x80\x9Cw\xE2\x80\x9D", "'q' \"w\""},
      {"\xE2\x80\x93 dash stays", "\xE2\x80\x93 dash stays"},
      {"cut \xE2\x80", "cut \xE2\x80"},  // a broken end stays as it is
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(chat::ReplaceCurlyQuotes(c.in), c.out) << c.in;
}

TEST(ChatTextTest, EntryHeaderIsNameAndTwelveHourTimeCutAt131Bytes) {
  std::tm t{};
  t.tm_hour = 14;
  t.tm_min = 5;
  EXPECT_EQ(chat::ChatEntryHeader("DESK-7", t), "DESK-7 (02:05 PM): ");
  EXPECT_EQ(chat::ChatEntryHeader(std::string(200, 'n'), t).size(), 131u);
}

TEST(ChatLinkTest, OnlyWebAddressesAreOpenedWithTheOpenerDirectly) {
  struct Case {
    const char* link;
    const char* opened;  // null: refused
  } cases[] = {
      {"https://example.org/a?b=1", "https://example.org/a?b=1"},
      {"HTTP://Example.org", "HTTP://Example.org"},
      {"www.example.org", "http://www.example.org"},
      {"file:///etc/passwd", nullptr},
      {"ftp://example.org", nullptr},
      {"mailto:a@example.org", nullptr},
      {"javascript:alert(1)", nullptr},
      {"https://example.org/a b", nullptr},  // one argument, one address
      {"https://", nullptr},
      {"-https://x", nullptr},
  };
  for (const Case& c : cases) {
    platform::process::FakeProcessControl fake;
    platform::process::ScopedProcessesOverride use(fake);
    EXPECT_EQ(chat::OpenChatLink(c.link), c.opened != nullptr) << c.link;
    const auto starts = fake.starts();
    if (!c.opened) {
      EXPECT_TRUE(starts.empty()) << c.link;
      continue;
    }
    ASSERT_EQ(starts.size(), 1u) << c.link;
    EXPECT_EQ(starts[0].program, "/usr/bin/xdg-open");
    EXPECT_EQ(starts[0].args, std::vector<std::string>{c.opened});
  }
}

}  // namespace
