#include "common/protocol/initial_information.h"

#include <gtest/gtest.h>

namespace protocol {
namespace {

TEST(InitialInfoLevel, FollowsTheHostTable) {
  struct Case {
    HostIdentity host;
    int level;
    char digit;
    size_t length;
  } cases[] = {
      {kProductHost, 14, '5', 2040},
      {{HostOs::kWindows, 7690, 6, 1, 0}, 13, '4', 2030},
      {{HostOs::kWindows, 7690, 6, 0, 0}, 2, '2', 900},
      {{HostOs::kMac, 7738, 0, 0, 0}, 14, '5', 2040},
      {{HostOs::kAndroid, 119, 0, 0, 29}, 13, '4', 2030},
      {{HostOs::kAndroid, 100, 0, 0, 0}, 6, '6', 1555},
      {{HostOs::kIos, 1, 0, 0, 0}, 6, '6', 1555},
      {{HostOs::kWindows, 7644, 6, 1, 0}, 4, '4', 1054},
      {{HostOs::kWindows, 7649, 10, 0, 0}, 7, '7', 1555},
      {{HostOs::kWindows, 7620, 10, 0, 0}, 0, 0, 132},
      {{HostOs::kLinux, 9999, 0, 0, 0}, 0, 0, 132},
  };
  for (const auto& c : cases) {
    const auto level = InitialInfoLevelFor(c.host);
    EXPECT_EQ(level.level, c.level) << static_cast<int>(c.host.os) << " " << c.host.build;
    EXPECT_EQ(level.digit, c.digit) << c.level;
    EXPECT_EQ(level.length, c.length) << c.level;
  }
}

InitialInformation Sample() {
  InitialInformation info;
  info.viewer_proxy = "relay.example";
  info.proxy_topic = "TOPIC12345XYZ";
  info.host_os_pass = "hunter2";
  info.resolution = "1920*1080";
  info.viewer_access_token = std::string(499, 't');
  info.viewer_res = "1366*768";
  info.viewer_id = "VIEWER-1";
  info.host_desc = "Office PC";
  info.viewer_version = "7.8.0.0";
  info.supported_codec = 1;
  info.logout_timeout = -1;
  return info;
}

TEST(InitialInfoLevel, ViewerHostFactsGiveTheLevelDigitAndLength) {
  struct Case {
    HostOs os;
    int32_t build, major, minor;
    int level;
    char digit;
    size_t length;
  } cases[] = {
      {HostOs::kWindows, 7800, 10, 0, 14, '5', 2040},  // the product host
      {HostOs::kWindows, 7691, 6, 1, 14, '5', 2040},
      {HostOs::kWindows, 7690, 6, 1, 13, '4', 2030},
      {HostOs::kWindows, 7690, 6, 0, 2, '2', 900},  // Windows 6.0 fails every Windows-7 test
      {HostOs::kMac, 7738, 0, 0, 14, '5', 2040},
      {HostOs::kAndroid, 119, 0, 0, 13, '4', 2030},
      {HostOs::kAndroid, 111, 0, 0, 12, '3', 1965},
      {HostOs::kAndroid, 100, 0, 0, 6, '6', 1555},
      {HostOs::kIos, 1, 0, 0, 6, '6', 1555},
      {HostOs::kWindows, 7668, 6, 1, 11, '2', 1964},
      {HostOs::kWindows, 7655, 6, 1, 10, '1', 1863},
      {HostOs::kWindows, 7653, 6, 1, 9, '9', 1606},
      {HostOs::kWindows, 7650, 6, 1, 8, '8', 1556},
      {HostOs::kWindows, 7649, 6, 1, 7, '7', 1555},
      {HostOs::kWindows, 7646, 6, 1, 5, '5', 1055},
      {HostOs::kWindows, 7644, 6, 1, 4, '4', 1054},
      {HostOs::kWindows, 7643, 6, 1, 3, '3', 1052},
      {HostOs::kMac, 7625, 0, 0, 2, '2', 900},
      {HostOs::kMac, 7618, 0, 0, 1, '1', 389},
      {HostOs::kWindows, 7620, 10, 0, 0, 0, 132},
      {HostOs::kLinux, 9999, 0, 0, 0, 0, 132},
  };
  for (const Case& c : cases) {
    const auto l = InitialInfoLevelFor(HostIdentity{c.os, c.build, c.major, c.minor, 0});
    EXPECT_EQ(l.level, c.level) << static_cast<int>(c.os) << " " << c.build;
    EXPECT_EQ(l.digit, c.digit) << c.build;
    EXPECT_EQ(l.length, c.length) << c.build;
  }
}

TEST(InitialInfoLevel, AnOlderViewerLevelIsFoundByItsDigit) {
  const InitialInfoLevel own{14, '5', 2040};
  struct Case {
    char digit;
    int level;
    size_t length;
  } cases[] = {{'4', 13, 2030}, {'3', 12, 1965}, {'9', 9, 1606}, {'x', 0, 132}};
  for (const Case& c : cases) {
    const auto l = InitialInfoLevelForDigit(c.digit, own);
    EXPECT_EQ(l.level, c.level) << c.digit;
    EXPECT_EQ(l.length, c.length) << c.digit;
  }
  // Below level 5 the digit '4' names level 4.
  EXPECT_EQ(InitialInfoLevelForDigit('4', InitialInfoLevel{5, '5', 1055}).level, 4);
}

TEST(InitialInformation, LevelFourteenRoundTrips) {
  const auto bytes = Sample().Serialize(2040);
  ASSERT_EQ(bytes.size(), 2040u);
  EXPECT_EQ(bytes[1052], 1);
  EXPECT_EQ(bytes[1555], 1);
  EXPECT_EQ(bytes[1862], 1);
  // Time-outs are big-endian: -1 and the untouched -2.
  EXPECT_EQ((Bytes{bytes.begin() + 2032, bytes.end()}), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}));
  const auto parsed = InitialInformation::Parse(bytes);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->viewer_proxy, "relay.example");
  EXPECT_EQ(parsed->proxy_topic, "TOPIC12345XYZ");
  EXPECT_EQ(parsed->viewer_access_token, std::string(499, 't'));
  EXPECT_EQ(parsed->viewer_res, "1366*768");
  EXPECT_EQ(parsed->viewer_version, "7.8.0.0");
  EXPECT_EQ(parsed->supported_codec, 1);
  EXPECT_EQ(parsed->logout_timeout, -1);
  EXPECT_EQ(parsed->lockscreen_timeout, -2);
}

TEST(InitialInformation, ShorterLevelLeavesLaterFieldsAtDefaults) {
  const auto parsed = InitialInformation::Parse(Sample().Serialize(900));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->resolution, "1920*1080");
  EXPECT_EQ(parsed->viewer_version, "");
  EXPECT_EQ(parsed->viewer_res, "");
}

TEST(InitialInformation, TextTooLongForItsFieldIsCutOnWrite) {
  auto info = Sample();
  info.host_desc = std::string(150, 'd');
  const auto parsed = InitialInformation::Parse(info.Serialize(2040));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->host_desc, std::string(99, 'd'));
}

TEST(InitialInformation, RefusesUnterminatedTextAndWrongFixedBytes) {
  auto bytes = Sample().Serialize(2040);
  auto unterminated = bytes;
  std::fill(unterminated.begin() + 1863, unterminated.begin() + 1963, 'x');
  EXPECT_FALSE(InitialInformation::Parse(unterminated));
  auto fixed = bytes;
  fixed[1555] = 0;
  EXPECT_FALSE(InitialInformation::Parse(fixed));
  EXPECT_FALSE(InitialInformation::Parse(Bytes(2041, 0)));
}

}  // namespace
}  // namespace protocol
