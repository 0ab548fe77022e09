#include "base/text.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <random>

namespace {

std::u16string IconvUtf16(const std::string& utf8) {
  iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
  std::string out(utf8.size() * 4 + 4, '\0');
  char* in = const_cast<char*>(utf8.data());
  size_t in_left = utf8.size();
  char* o = out.data();
  size_t out_left = out.size();
  size_t rc = iconv(cd, &in, &in_left, &o, &out_left);
  iconv_close(cd);
  EXPECT_NE(rc, static_cast<size_t>(-1));
  std::u16string w;
  for (char* p = out.data(); p < o; p += 2)
    w += static_cast<char16_t>(static_cast<uint8_t>(p[0]) | (static_cast<uint8_t>(p[1]) << 8));
  return w;
}

std::string EncodeUtf8(uint32_t cp) {
  std::string s;
  if (cp < 0x80) s += static_cast<char>(cp);
  else if (cp < 0x800) s += static_cast<char>(0xC0 | (cp >> 6)), s += static_cast<char>(0x80 | (cp & 0x3F));
  else if (cp < 0x10000)
    s += static_cast<char>(0xE0 | (cp >> 12)), s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
        s += static_cast<char>(0x80 | (cp & 0x3F));
  else
    s += static_cast<char>(0xF0 | (cp >> 18)), s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), s += static_cast<char>(0x80 | (cp & 0x3F));
  return s;
}

TEST(Utf8ToWide, MatchesIconvOnValidText) {
  std::mt19937 rng(42);
  const uint32_t ranges[][2] = {{0x20, 0x7F}, {0x80, 0x7FF}, {0x800, 0xD7FF}, {0xE000, 0xFFFF}, {0x10000, 0x10FFFF}};
  for (int round = 0; round < 500; ++round) {
    std::string text;
    for (int i = 0, n = static_cast<int>(rng() % 40); i < n; ++i) {
      const auto& r = ranges[rng() % 5];
      text += EncodeUtf8(r[0] + rng() % (r[1] - r[0] + 1));
    }
    ASSERT_EQ(base::Utf8ToWide(text), IconvUtf16(text)) << "round " << round;
  }
}

TEST(Utf8ToWide, KnownValues) {
  EXPECT_EQ(base::Utf8ToWide("\xF0\x9F\x98\x80"), (std::u16string{0xD83D, 0xDE00}));
  EXPECT_EQ(base::Utf8ToWide("\xC3\xA9"), std::u16string(1, 0x00E9));
  EXPECT_EQ(base::Utf8ToWide(""), u"");
}

TEST(Utf8ToWide, DropsMalformedSequences) {
  struct Case {
    const char* name;
    std::string in;
    std::u16string out;
  } cases[] = {
      {"overlong slash (2 bytes)", "a\xC0\xAF" "b", u"ab"},
      {"overlong backslash (2 bytes)", "a\xC1\x9C" "b", u"ab"},
      {"overlong slash (3 bytes)", "a\xE0\x80\xAF" "b", u"ab"},
      {"overlong slash (4 bytes)", "a\xF0\x80\x80\xAF" "b", u"ab"},
      {"encoded high surrogate", "a\xED\xA0\x80" "b", u"ab"},
      {"encoded low surrogate", "a\xED\xBF\xBF" "b", u"ab"},
      {"above U+10FFFF", "a\xF4\x90\x80\x80" "b", u"ab"},
      {"lone continuation", "a\x80" "b", u"ab"},
      {"truncated before ASCII", "a\xE2\x82" "b", u"ab"},
      {"truncated at end", "ab\xE2", u"ab"},
      {"five-byte lead", "a\xF8\x88\x80\x80\x80" "b", u"ab"},
  };
  for (const auto& c : cases) EXPECT_EQ(base::Utf8ToWide(c.in), c.out) << c.name;
}

TEST(WideToUtf8, RoundTripsAndReplacesLoneSurrogates) {
  std::string text = "h\xC3\xA9llo \xE2\x82\xAC \xF0\x9F\x98\x80";
  EXPECT_EQ(base::WideToUtf8(base::Utf8ToWide(text)), text);
  EXPECT_EQ(base::WideToUtf8(std::u16string{u'a', 0xD800, u'b'}), "a\xEF\xBF\xBD" "b");
}

TEST(EqualsIgnoreCase, ComparesAsciiOnly) {
  EXPECT_TRUE(base::EqualsIgnoreCase("General Settings", "GENERAL settings"));
  EXPECT_FALSE(base::EqualsIgnoreCase("abc", "abcd"));
  EXPECT_FALSE(base::EqualsIgnoreCase("\xC3\xA9", "\xC3\x89"));
}

}  // namespace

TEST(EscapeForLog, KeepsTextAndEscapesWhatCouldForgeOrHideALine) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"7.8.0.0", "7.8.0.0"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"1280\r\n1/1/2026  0:0:0:0 : SERVICE : forged", "1280\\x0d\\x0a1/1/2026  0:0:0:0 : SERVICE : forged"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"\x1b[2Jbell\x07\x7f", "\\x1b[2Jbell\\x07\\x7f"},
      {"C:\\x41", "C:\\x5cx41"},                   // a literal backslash cannot pose as an escape
      {"\xc0\xaf \xed\xa0\x80 \xe2\x82", "\\xc0\\xaf \\xed\\xa0\\x80 \\xe2\\x82"},  // overlong, surrogate, cut
      {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},  // above U+10FFFF
  };
  for (const auto& c : cases) EXPECT_EQ(base::EscapeForLog(c.in), c.out) << c.out;
}

// Whatever the bytes, the escaped text is valid UTF-8 (iconv takes it) without control bytes, and
// undoing the escapes gives the bytes back.
TEST(EscapeForLog, RandomBytesComeOutPrintableAndReversible) {
  std::mt19937 rng(7);
  for (int round = 0; round < 2000; ++round) {
    std::string in(rng() % 40, '\0');
    for (char& ch : in) ch = static_cast<char>(rng() & 0xFF);
    const std::string out = base::EscapeForLog(in);
    for (char ch : out) ASSERT_FALSE(static_cast<uint8_t>(ch) < 0x20 || ch == 0x7F) << out;
    IconvUtf16(out);  // fails the test on invalid UTF-8
    std::string back;
    for (size_t i = 0; i < out.size(); ++i) {
      if (out[i] == '\\') {
        ASSERT_EQ(out[i + 1], 'x');
        back += static_cast<char>(std::stoi(out.substr(i + 2, 2), nullptr, 16));
        i += 3;
      } else {
        back += out[i];
      }
    }
    ASSERT_EQ(back, in);
  }
}
