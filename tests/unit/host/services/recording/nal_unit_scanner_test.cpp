#include "host/services/recording/nal_unit_scanner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace host {
namespace {

std::string Bytes(std::vector<int> v) {
  std::string s;
  for (int b : v) s += static_cast<char>(b);
  return s;
}

TEST(NalUnitScannerTest, WorkedExamples) {
  struct Case {
    const char* name;
    std::string in;
    bool key;
    std::string sps, pps, sample;
  };
  const Case cases[] = {
      {"parameter sets and an IDR slice",
       Bytes({0, 0, 0, 1, 0x67, 0x42, 0xC0, 0x1F, 0, 0, 0, 1, 0x68, 0xCE, 0x3C, 0x80, 0, 0, 1, 0x65, 0x88, 0x84, 0x21}),
       true, Bytes({0x67, 0x42, 0xC0, 0x1F}), Bytes({0x68, 0xCE, 0x3C, 0x80}), Bytes({0, 0, 0, 4, 0x65, 0x88, 0x84, 0x21})},
      {"three-byte start code grows to a four-byte length",
       Bytes({0, 0, 0, 1, 0x41, 0x9A, 0x02, 0, 0, 1, 0x41, 0x9B, 0x03}), false, "", "",
       Bytes({0, 0, 0, 3, 0x41, 0x9A, 0x02, 0, 0, 0, 3, 0x41, 0x9B, 0x03})},
      {"one unit", Bytes({0, 0, 0, 1, 0x41, 0x9A, 0x02, 0x03}), false, "", "", Bytes({0, 0, 0, 4, 0x41, 0x9A, 0x02, 0x03})},
      {"a zero before 00 00 01 belongs to the start code",
       Bytes({0, 0, 1, 0x41, 0x9A, 0, 0, 0, 1, 0x41, 0x9B}), false, "", "",
       Bytes({0, 0, 0, 2, 0x41, 0x9A, 0, 0, 0, 2, 0x41, 0x9B})},
  };
  for (const auto& c : cases) {
    NalUnitScanner s;
    s.Scan(c.in);
    EXPECT_EQ(s.key_frame(), c.key) << c.name;
    EXPECT_EQ(s.sps(), c.sps) << c.name;
    EXPECT_EQ(s.pps(), c.pps) << c.name;
    EXPECT_EQ(s.sample(), c.sample) << c.name;
  }
}

TEST(NalUnitScannerTest, ManyShortUnitsGrowTheSampleInsteadOfOverrunningIt) {
  std::string in = Bytes({0, 0, 0, 1});
  std::string want;
  for (int i = 0; i < 200; ++i) {
    in += Bytes({0x41, (i & 0x7F) | 0x02, 0, 0, 1});
    want += Bytes({0, 0, 0, 2, 0x41, (i & 0x7F) | 0x02});
  }
  in += Bytes({0x41, 0x55});
  want += Bytes({0, 0, 0, 2, 0x41, 0x55});
  NalUnitScanner s;
  s.Scan(in);
  EXPECT_EQ(s.sample(), want);
}

}  // namespace
}  // namespace host
