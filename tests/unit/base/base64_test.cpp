#include "base/base64.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "tests/support/run_command.h"

namespace {

std::string Hex(const std::string& s) {
  static const char* d = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) out += d[c >> 4], out += d[c & 15];
  return out;
}

TEST(Base64, MatchesPythonOnRandomBuffers) {
  std::mt19937 rng(1234);
  std::vector<std::string> buffers;
  std::string input;
  for (int i = 0; i < 300; ++i) {
    std::string b(rng() % 70, '\0');
    for (auto& c : b) c = static_cast<char>(rng());
    input += Hex(b) + "\n";
    buffers.push_back(b);
  }
  auto r = zvtest::RunCommand({"python3", "-c",
                               "import sys,base64\n"
                               "for l in sys.stdin: print(base64.b64encode(bytes.fromhex(l.strip())).decode())"},
                              input);
  ASSERT_EQ(r.exit_code, 0);
  std::istringstream lines(r.out);
  for (const auto& b : buffers) {
    std::string expected;
    std::getline(lines, expected);
    EXPECT_EQ(base::Base64Encode(b), expected);
    EXPECT_EQ(base::Base64Decode(expected), b);
  }
}

TEST(Base64, DecodingStopsAtPaddingOrForeignCharacter) {
  struct Case {
    const char* text;
    std::string bytes;
  } cases[] = {
      {"", ""},
      {"TWFu", "Man"},
      {"TWE=", "Ma"},
      {"TQ==", "M"},
      {"TWFu TWFu", "Man"},          // a blank ends the text
      {"TWFu\nTWFu", "Man"},         // so does a line break
      {"TW=Fu", "M"},                // the first "=" ends it even mid-text
      {"TWFuTQ", "ManM"},            // a two-character last group gives one byte
      {"TWFuTWE", "ManMa"},          // three characters give two
      {"TWFuT", "Man"},              // a single leftover character gives nothing
      {"TWFu*QUJD", "Man"},
      {"////", "\xff\xff\xff"},
  };
  for (const auto& c : cases) EXPECT_EQ(base::Base64Decode(c.text), c.bytes) << c.text;
}

TEST(Base64, StringFormsTreatNullAsEmpty) {
  EXPECT_EQ(base::Base64EncodeString(nullptr), "");
  EXPECT_EQ(base::Base64EncodeString("0"), "MA==");
  EXPECT_EQ(base::Base64DecodeString("MA=="), "0");
}

}  // namespace
