#include "host/services/recording/mp4_fragment_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace host {
namespace {

std::string Mp4Bytes(std::vector<int> v) {
  std::string s;
  for (int b : v) s += static_cast<char>(b);
  return s;
}

uint32_t Be32At(const std::string& s, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(s[at])) << 24 | static_cast<uint32_t>(static_cast<uint8_t>(s[at + 1])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[at + 2])) << 8 | static_cast<uint8_t>(s[at + 3]);
}

// Offset of the payload of the first box of `type` (searched as bytes, which is enough here).
size_t Payload(const std::string& s, const std::string& type, size_t from = 0) {
  size_t at = s.find(type, from);
  return at == std::string::npos ? at : at + 4;
}

// The children's types of the box whose payload starts at `begin` and has `size` bytes.
std::vector<std::string> Children(const std::string& s, size_t begin, size_t size) {
  std::vector<std::string> out;
  for (size_t at = begin; at + 8 <= begin + size;) {
    out.push_back(s.substr(at + 4, 4));
    at += Be32At(s, at);
  }
  return out;
}

Mp4Track Track720() {
  Mp4Track t;
  t.SetPendingSize(1280, 720);
  t.SetParameterSets(Mp4Bytes({0x67, 0x42, 0xC0, 0x1F, 0xAA}), Mp4Bytes({0x68, 0xCE, 0x3C, 0x80}));
  return t;
}

TEST(Mp4FragmentWriterTest, InitialisationSegmentOfA1280x720Track) {
  Mp4FragmentWriter w;
  const std::string init = w.initSegment({Track720()});
  EXPECT_EQ(init.substr(0, 24), Mp4Bytes({0, 0, 0, 0x18}) + "ftyp" + "isom" + Mp4Bytes({0, 0, 0, 0}) + "avc1" + "isom");
  ASSERT_EQ(init.substr(28, 4), "moov");
  EXPECT_EQ(Be32At(init, 24), init.size() - 24);
  EXPECT_EQ(Children(init, 32, init.size() - 32), (std::vector<std::string>{"mvex", "trak", "mvhd"}));

  const size_t tkhd = Payload(init, "tkhd");
  EXPECT_EQ(Be32At(init, tkhd - 8), 8u + 96u);
  EXPECT_EQ(Be32At(init, tkhd + 88), 0x05000000u);
  EXPECT_EQ(Be32At(init, tkhd + 92), 0x02D00000u);

  const size_t minf = Payload(init, "minf");
  EXPECT_EQ(Children(init, minf, Be32At(init, minf - 8) - 8), (std::vector<std::string>{"dinf", "stbl", "vmhd"}));
  const size_t avc1 = Payload(init, "avc1", init.find("stsd"));  // not the brand in "ftyp"
  EXPECT_EQ(init.substr(avc1 + 24, 4), Mp4Bytes({0x05, 0x00, 0x02, 0xD0}));
  EXPECT_EQ(init.substr(avc1 + 42, 20), Mp4Bytes({18}) + "dailymotion/hls.js" + Mp4Bytes({0}));
  EXPECT_EQ(init.substr(avc1 + 74, 4), Mp4Bytes({0x00, 0x18, 0x11, 0x11}));
  EXPECT_EQ(Be32At(init, Payload(init, "mvhd") - 8), 8u + 112u);
  EXPECT_EQ(Be32At(init, Payload(init, "hdlr") - 8), 8u + 37u);
  EXPECT_EQ(Be32At(init, Payload(init, "dinf") - 8), 36u);
}

TEST(Mp4FragmentWriterTest, AvcConfigurationTakesTheProfileFromTheSequenceParameterSet) {
  Mp4FragmentWriter w;
  const std::string init = w.initSegment({Track720()});
  const size_t avcc = Payload(init, "avcC");
  EXPECT_EQ(init.substr(avcc, Be32At(init, avcc - 8) - 8),
            Mp4Bytes({0x01, 0x42, 0xC0, 0x1F, 0xFF, 0xE1, 0x00, 0x05, 0x67, 0x42, 0xC0, 0x1F, 0xAA, 0x01, 0x00, 0x04, 0x68,
                   0xCE, 0x3C, 0x80}));
}

TEST(Mp4FragmentWriterTest, MediaSegmentOfThreeSamples) {
  Mp4FragmentWriter w;
  Mp4Track t = Track720();
  const std::string seg = w.nextSeg(t, std::string(1500, 'x'), {1000, 200, 300}, 87);
  ASSERT_EQ(seg.substr(4, 4), "moof");
  EXPECT_EQ(Be32At(seg, 0), 116u);
  EXPECT_EQ(seg.substr(116 + 4, 4), "mdat");
  EXPECT_EQ(Be32At(seg, 116), 1508u);
  EXPECT_EQ(seg.size(), 116u + 1508u);
  EXPECT_EQ(Be32At(seg, Payload(seg, "mfhd") + 4), 1u);
  const size_t tfdt = Payload(seg, "tfdt");
  EXPECT_EQ(seg.substr(tfdt, 12), Mp4Bytes({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  const size_t trun = Payload(seg, "trun");
  std::vector<uint32_t> fields;
  for (size_t i = 0; i < 10; ++i) fields.push_back(Be32At(seg, trun + 4 * i));
  EXPECT_EQ(fields, (std::vector<uint32_t>{0x305, 3, 124, 0x40, 87, 1000, 87, 200, 87, 300}));
  EXPECT_EQ(w.decode_time(), 261u);

  const std::string next = w.nextSeg(t, "abc", {3}, 87);
  EXPECT_EQ(Be32At(next, Payload(next, "mfhd") + 4), 2u);
  EXPECT_EQ(Be32At(next, Payload(next, "tfdt") + 8), 261u);
}

TEST(Mp4FragmentWriterTest, DecodeTimeSetByTheRecordingStartIsTheFirstTfdt) {
  Mp4FragmentWriter w;
  w.set_decode_time(9000);
  Mp4Track t = Track720();
  const std::string seg = w.nextSeg(t, "abcd", {4}, 100);
  EXPECT_EQ(Be32At(seg, Payload(seg, "tfdt") + 8), 9000u);
}

}  // namespace
}  // namespace host
