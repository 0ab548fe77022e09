#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/protocol/pen_event_record.h"
#include "common/protocol/remote_stylus_request.h"

namespace protocol {
namespace {

std::string Hex(std::span<const uint8_t> b) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (uint8_t c : b) { s += d[c >> 4]; s += d[c & 15]; }
  return s;
}

// Expected bytes from Python: struct.pack('<8xffHbbBB', x, y, pressure, tilt_x, tilt_y, flags, action).
TEST(PenEventRecordTest, BytesMatchThePackedLittleEndianLayout) {
  struct Case { PenEventRecord r; const char* hex; };
  const std::vector<Case> cases = {
      {{}, "00000000000000000000000000000000000000000000"},
      {{100.5f, 200.25f, 1024, -30, 45, 6, 1}, "00000000000000000000c942004048430004e22d0601"},
      {{1919.75f, -0.5f, 513, 127, -128, 1, 3}, "000000000000000000f8ef44000000bf01027f800103"},
  };
  for (const auto& c : cases) {
    const PenRecordBytes b = c.r.Serialize();
    EXPECT_EQ(Hex(b), c.hex);
    ASSERT_EQ(PenEventRecord::Parse(b), c.r);
  }
}

TEST(PenEventRecordTest, OnlyWholeRecordsParse) {
  const PenRecordBytes b = PenEventRecord{1, 2, 3, 4, 5, 6, 2}.Serialize();
  EXPECT_FALSE(PenEventRecord::Parse(std::span(b).first(21)));
  std::vector<uint8_t> longer(b.begin(), b.end());
  longer.push_back(0);
  EXPECT_FALSE(PenEventRecord::Parse(longer));
  EXPECT_FALSE(PenEventRecord::Parse({}));
}

TEST(RemoteStylusRequestTest, FieldsAreCutTerminatedAndZeroFilled) {
  struct Case { std::string host, id; uint8_t enable; size_t host_len, id_len; };
  const std::vector<Case> cases = {
      {"", "", 0, 0, 0},
      {"relay.example", "V1_HOST_3_stylus", 1, 13, 16},
      {std::string(99, 'h'), std::string(255, 'i'), 1, 99, 255},
      {std::string(300, 'h'), std::string(400, 'i'), 1, 99, 255},  // over-long: cut
  };
  for (const auto& c : cases) {
    const auto b = RemoteStylusRequest{c.host, c.id, c.enable}.Serialize();
    ASSERT_EQ(b.size(), 357u);
    for (size_t i = 0; i < 100; ++i) EXPECT_EQ(b[i], i < c.host_len ? uint8_t(c.host[i]) : 0) << i;
    for (size_t i = 0; i < 256; ++i) EXPECT_EQ(b[100 + i], i < c.id_len ? uint8_t(c.id[i]) : 0) << i;
    EXPECT_EQ(b[356], c.enable);
    const RemoteStylusRequest back = RemoteStylusRequest::Parse(b);
    EXPECT_EQ(back.relay_host, c.host.substr(0, c.host_len));
    EXPECT_EQ(back.channel_id, c.id.substr(0, c.id_len));
    EXPECT_EQ(back.enable, c.enable);
  }
}

TEST(RemoteStylusRequestTest, UnterminatedFieldsFromThePeerStayInsideTheirField) {
  std::array<uint8_t, kRemoteStylusRequestBytes> b;
  b.fill('x');
  b[356] = 7;
  const RemoteStylusRequest r = RemoteStylusRequest::Parse(b);
  EXPECT_EQ(r.relay_host, std::string(100, 'x'));
  EXPECT_EQ(r.channel_id, std::string(256, 'x'));
  EXPECT_EQ(r.enable, 7);
}

}  // namespace
}  // namespace protocol
