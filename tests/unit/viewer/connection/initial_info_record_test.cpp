#include "viewer/connection/initial_info_record.h"

#include <gtest/gtest.h>

#include <cstring>

#include "base/byte_order.h"

namespace {

using protocol::HostIdentity;
using protocol::HostOs;
using viewer::ApplyLevelRules;
using viewer::InitialInfoInputs;

InitialInfoInputs Inputs(HostIdentity host) {
  InitialInfoInputs in;
  in.host = host;
  in.proxy_host = "relay1.example";
  in.first_name = "Ann";
  in.at_user_entry = "at-topic";
  in.proxy_topic = "topic-1";
  in.host_os_username = "ann";
  in.host_os_password = "s3cret";
  in.host_os_setting = "1";
  in.remote_resolution = "1920*1080";
  in.browser_id = "browser-7";
  in.local_ip = "10.0.0.5";
  in.user_name = "ann@example.com";
  in.reconnection_text = "0";
  in.access_token = "token-abc";
  in.general_id = "viewer-9";
  in.host_desc = "Office PC";
  in.viewer_version = "7.8.0.0";
  in.supported_codec = "1";
  return in;
}

std::string TextAt(const protocol::Bytes& b, size_t offset) { return std::string(reinterpret_cast<const char*>(&b[offset])); }

TEST(InitialInfoRecord, Level14RecordIsByteExact) {
  const HostIdentity host{HostOs::kWindows, 7800, 10, 0, 0};
  const auto fields = ApplyLevelRules(14, Inputs(host));
  const auto r = fields.Serialize(2040);
  ASSERT_EQ(r.size(), 2040u);
  EXPECT_EQ(r[0], 0);
  EXPECT_EQ(TextAt(r, 1), "relay1.example");
  EXPECT_EQ(r[129], 1);
  EXPECT_EQ(r[130], 2);
  EXPECT_EQ(r[131], 1);
  EXPECT_EQ(r[132], 4);  // CPEnabled
  EXPECT_EQ(TextAt(r, 133), "Ann");
  EXPECT_EQ(TextAt(r, 261), "at-topic");  // level 14 names the [AT] entry
  EXPECT_EQ(TextAt(r, 389), "ann");
  EXPECT_EQ(TextAt(r, 645), "s3cret");
  EXPECT_EQ(TextAt(r, 772), "1920*1080");
  EXPECT_EQ(r[900], 1);
  EXPECT_EQ(r[901], 1);  // Windows host, auto-login condition holds
  EXPECT_EQ(TextAt(r, 902), "browser-7");
  EXPECT_EQ(TextAt(r, 952), "ann@example.com");
  EXPECT_EQ(r[1052], 1);
  EXPECT_EQ(r[1053], 0);
  EXPECT_EQ(r[1054], 2);
  EXPECT_EQ(TextAt(r, 1055), "token-abc");
  EXPECT_EQ(r[1555], 1);
  EXPECT_EQ(TextAt(r, 1812), "viewer-9");
  EXPECT_EQ(r[1862], 1);
  EXPECT_EQ(TextAt(r, 1863), "Office PC");
  EXPECT_EQ(r[1963], 0);
  EXPECT_EQ(r[1964], 1);
  EXPECT_EQ(TextAt(r, 1965), "7.8.0.0");
  EXPECT_EQ(r[2029], 1);
  // Not a scheduler host: both time-outs are -2.
  const uint8_t minus_two[4] = {0xFF, 0xFF, 0xFF, 0xFE};
  EXPECT_EQ(std::memcmp(&r[2032], minus_two, 4), 0);
  EXPECT_EQ(std::memcmp(&r[2036], minus_two, 4), 0);
  for (size_t i = 1606; i < 1812; ++i) ASSERT_EQ(r[i], 0) << i;
}

TEST(InitialInfoRecord, LevelRulesByHost) {
  // An Android host of build 119 with API level 29: no copy-paste, the new video format, e-mail sent.
  auto a = ApplyLevelRules(13, Inputs(HostIdentity{HostOs::kAndroid, 119, 0, 0, 29}));
  EXPECT_EQ(a.cp_enabled, 0);
  EXPECT_EQ(a.video_format, 2);
  EXPECT_EQ(a.win_auto_login, 0);
  EXPECT_EQ(a.account_email, "ann@example.com");
  EXPECT_EQ(ApplyLevelRules(13, Inputs(HostIdentity{HostOs::kAndroid, 119, 0, 0, 28})).video_format, 1);
  // A Mac host of level 14: the auto-login byte stays 0, the e-mail goes.
  auto m = ApplyLevelRules(14, Inputs(HostIdentity{HostOs::kMac, 7738, 0, 0, 0}));
  EXPECT_EQ(m.win_auto_login, 0);
  EXPECT_EQ(m.account_email, "ann@example.com");
  // Level 4 on a Windows host of 7644: no auto-login, so no browser id or e-mail.
  auto w = ApplyLevelRules(4, Inputs(HostIdentity{HostOs::kWindows, 7644, 6, 1, 0}));
  EXPECT_EQ(w.win_auto_login, 0);
  EXPECT_EQ(w.browser_id, "");
  EXPECT_EQ(w.account_email, "");
  // Level 6 (iOS): no auto-login, the relay topic itself.
  auto i = ApplyLevelRules(6, Inputs(HostIdentity{HostOs::kIos, 1, 0, 0, 0}));
  EXPECT_EQ(i.proxy_topic, "topic-1");
  EXPECT_EQ(i.unicode_input_mode, 1);
  // "NA" empties the resolution and asks for the setting to be cleared.
  auto in = Inputs(HostIdentity{HostOs::kWindows, 7800, 10, 0, 0});
  in.remote_resolution = "NA";
  auto na = ApplyLevelRules(14, in);
  EXPECT_EQ(na.resolution, "");
  EXPECT_TRUE(na.clear_remote_resolution);
  // A scheduler host with exclusive access and no logout policy: -1 and the policy's minutes.
  in.scheduler_host = in.exclusive_access = true;
  in.lock_screen_user_logout = true;
  in.lockscreen_minutes = 15;
  auto s = ApplyLevelRules(14, in);
  EXPECT_EQ(s.logout_timeout, -1);
  EXPECT_EQ(s.lockscreen_timeout, 15);
  // Newer Windows hosts get the reconnection counter's low byte.
  in.reconnection_counter = 7;
  EXPECT_EQ(ApplyLevelRules(14, in).reconnect_count, 7);
}

// The resolution the host is asked for: none for an instant session, for a blanked host screen (levels
// 9 to 2 only), or for a host whose remembered OS is neither Windows nor Mac; level 1 and 0 have no field.
TEST(InitialInfoRecord, TheResolutionRuleByLevel) {
  struct Case {
    int level;
    bool instant;
    const char* blank;
    const char* host_os;
    const char* resolution;
  } cases[] = {
      {14, false, "0", "1", "1920*1080"}, {14, false, "1", "1", "1920*1080"}, {10, false, "1", "2", "1920*1080"},
      {9, false, "1", "1", ""},           {9, false, "0", "1", "1920*1080"}, {2, false, "1", "1", ""},
      {2, false, "", "2", "1920*1080"},   {14, true, "0", "1", ""},          {12, false, "0", "6", ""},
      {12, false, "0", "", ""},           {1, false, "0", "1", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "level " << c.level << " instant " << c.instant << " blank '" << c.blank
                                    << "' HostOS '" << c.host_os << "'");
    auto in = Inputs(HostIdentity{HostOs::kWindows, 7800, 10, 0, 0});
    in.instant = c.instant;
    in.blank_host_screen = c.blank;
    in.host_os_setting = c.host_os;
    EXPECT_EQ(ApplyLevelRules(c.level, in).resolution, c.resolution);
  }
}

TEST(InitialInfoRecord, LevelZeroIsTheFirst132BytesAndTextsAreCut) {
  auto in = Inputs(HostIdentity{HostOs::kLinux, 1, 0, 0, 0});
  in.proxy_host = std::string(300, 'p');
  const auto r = ApplyLevelRules(0, in).Serialize(132);
  ASSERT_EQ(r.size(), 132u);
  EXPECT_EQ(TextAt(r, 1), std::string(127, 'p'));  // 128-byte field, its last byte the terminator
  EXPECT_EQ(r[129], 1);
}

TEST(InitialInfoRecord, LogLineHidesPasswordAndToken) {
  const auto fields = ApplyLevelRules(14, Inputs(HostIdentity{HostOs::kWindows, 7800, 10, 0, 0}));
  const std::string line = viewer::InitialInfoLogLine(14, fields);
  EXPECT_EQ(line.find("s3cret"), std::string::npos);
  EXPECT_EQ(line.find("token-abc"), std::string::npos);
  EXPECT_NE(line.find("HostOsPass : **** ,"), std::string::npos);
  EXPECT_NE(line.find("ViewerAccessToken : ****,"), std::string::npos);
  // The time-outs are printed as stored (byte-swapped): -2 reads as 0xFEFFFFFF.
  EXPECT_NE(line.find("LOGOUT_TIMEOUT : 4278190079"), std::string::npos);
}

TEST(InitialInfoRecord, ProxyHostIsTheFirstHostOfTheList) {
  EXPECT_EQ(viewer::ProxyHostFromList("a.example:443,b.example:443"), "a.example");
  EXPECT_EQ(viewer::ProxyHostFromList(",:c.example"), "c.example");
  EXPECT_EQ(viewer::ProxyHostFromList(",:"), "");
  EXPECT_EQ(viewer::ProxyHostFromList(""), "");
}

}  // namespace
