#include "base/byte_order.h"

#include <gtest/gtest.h>

TEST(ByteOrder, ReadsWhatItWritesInBothOrders) {
  uint8_t b[8];
  base::WriteBE16(b, 0x1234);
  EXPECT_EQ(b[0], 0x12);
  EXPECT_EQ(base::ReadBE16(b), 0x1234);
  base::WriteBE32(b, 0x01020304);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b), 4), std::string("\x01\x02\x03\x04", 4));
  EXPECT_EQ(base::ReadBE32(b), 0x01020304u);
  base::WriteLE32(b, 0x01020304);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b), 4), std::string("\x04\x03\x02\x01", 4));
  EXPECT_EQ(base::ReadLE32(b), 0x01020304u);
  base::WriteLE64(b, 0x0102030405060708ull);
  EXPECT_EQ(b[0], 0x08);
  EXPECT_EQ(b[7], 0x01);
  EXPECT_EQ(base::ReadLE64(b), 0x0102030405060708ull);
  std::string s;
  base::AppendBE32(s, 0xFFFFFFFEu);
  base::AppendLE16(s, 0x0102);
  EXPECT_EQ(s, std::string("\xFF\xFF\xFF\xFE\x02\x01", 6));
}
