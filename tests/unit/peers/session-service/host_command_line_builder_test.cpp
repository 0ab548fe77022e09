#include "peers/session-service/host_command_line_builder.h"

#include <gtest/gtest.h>

#include "host/app/host_command_line.h"

namespace session_service {
namespace {

HostLaunchParams Params() {
  HostLaunchParams p;
  p.main_port = 41001;
  p.sound_port = 41002;
  p.redirect_port = 41003;
  p.selected_monitor = 1;
  p.viewer_mac_id = "VIEWER-7";
  p.decode_type = 1;
  p.proxy_topic = "ABCDEFGHIJ";
  p.resolution = "1920*1080";
  p.viewer_resolution = "1366*768";
  return p;
}

TEST(HostCommandLine, TheHostsParserReadsBackWhatTheServiceWrites) {
  bool had_blank = false;
  const auto line = host::ParseHostCommandLine(BuildHostCommandLine(Params()), &had_blank);
  EXPECT_TRUE(had_blank);
  EXPECT_TRUE(line.connection_type_flag);
  EXPECT_EQ(line.viewer_type, 11);
  EXPECT_EQ(line.ack_reqd, 1);
  EXPECT_EQ(line.sound_stats, 1);
  EXPECT_EQ(line.audio_video_support, 1);  // the 16-byte video-frame header
  EXPECT_EQ(line.ports.main, 41001);
  EXPECT_EQ(line.ports.sound, 41002);
  EXPECT_EQ(line.ports.redirect, 41003);
  EXPECT_EQ(line.sync_remote_cursor, 2);
  EXPECT_EQ(line.show_remote_cursor, 1);
  EXPECT_EQ(line.selected_monitor, 1);
  EXPECT_EQ(line.lan_connection, 1);
  EXPECT_EQ(line.is_relaunch, 0);
  EXPECT_EQ(line.content_copy_paste, 3);
  EXPECT_EQ(line.viewer_mac_id(), "VIEWER-7");
  EXPECT_EQ(line.viewer_version, 7800);
  EXPECT_EQ(line.decode_type, 1);
  EXPECT_EQ(line.viewer_proxy_topic(), "ABCDEFGHIJ");
  EXPECT_EQ(line.session_signout_state, 0);
  EXPECT_EQ(line.resolution(), "1920*1080");
  EXPECT_EQ(line.viewer_resolution(), "1366*768");
}

TEST(HostCommandLine, ViewerTextsCannotAddOrRemoveFields) {
  auto p = Params();
  p.viewer_mac_id = "A B\tC;rm -rf /";
  p.proxy_topic = "";
  p.resolution = "1920 1080";
  p.viewer_resolution = "";
  p.selected_monitor = 150;
  const auto fields = BuildHostCommandLineFields(p);
  ASSERT_EQ(fields.size(), 26u);
  for (const auto& f : fields) {
    EXPECT_FALSE(f.empty());
    EXPECT_EQ(f.find(' '), std::string::npos) << f;
  }
  const auto line = host::ParseHostCommandLine(BuildHostCommandLine(p));
  EXPECT_EQ(line.viewer_mac_id(), "ABCrm-rf");
  EXPECT_EQ(line.selected_monitor, 99);
  EXPECT_EQ(line.resolution(), "19201080");
  EXPECT_EQ(line.viewer_resolution(), "0");
  EXPECT_EQ(line.viewer_version, 7800);  // the fields after the short topic are still in place
  EXPECT_EQ(line.session_signout_state, 0);
}

TEST(OlderHostCommandLine, TheOlderParserReadsBackWhatTheServiceWritesWithFixedWidthsKept) {
  struct Case {
    std::string mac;
    int monitor;
    std::string want_mac;
    int want_monitor;
  };
  const Case cases[] = {
      {"VIEWER-7", 1, "VIEWER-70000", 1},          // short: padded, or every later field would shift
      {"AABBCCDDEEFF0011", 12, "AABBCCDDEEFF", 12},  // long: cut to the twelve the parser takes
      {"A B;C", 150, "ABC000000000", 99},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mac);
    auto p = Params();
    p.viewer_mac_id = c.mac;
    p.selected_monitor = c.monitor;
    const auto fields = BuildOlderHostCommandLineFields(p);
    ASSERT_EQ(fields.size(), 22u);
    std::string joined;
    for (const auto& f : fields) {
      EXPECT_FALSE(f.empty());
      EXPECT_EQ(f.find(' '), std::string::npos) << f;
      joined += (joined.empty() ? "" : " ") + f;
    }
    bool had_blank = false;
    const auto line = host::ParseOlderHostCommandLine(joined, &had_blank);
    EXPECT_TRUE(had_blank);
    EXPECT_TRUE(line.connection_type_flag);
    EXPECT_EQ(line.viewer_type, 11);
    EXPECT_EQ(line.audio_video_support, 1);
    EXPECT_EQ(line.ports.main, 41001);
    EXPECT_EQ(line.ports.sound, 41011);
    EXPECT_EQ(line.ports.redirect, 41021);
    EXPECT_EQ(line.selected_monitor, c.want_monitor);
    EXPECT_EQ(line.lan_connection, 1);
    EXPECT_EQ(line.content_copy_paste, 3);
    EXPECT_EQ(line.viewer_mac_id(), c.want_mac);
    EXPECT_EQ(line.viewer_version, 7800);
    EXPECT_EQ(line.decode_type, 1);
    EXPECT_EQ(line.block_input_status, 0);
  }
}

TEST(HostCommandLine, ViewerBuildComesFromTheVersionText) {
  EXPECT_EQ(ViewerBuildFromVersion("7.8.0.0"), 7800);
  EXPECT_EQ(ViewerBuildFromVersion("7.6.9.1"), 7691);
  EXPECT_EQ(ViewerBuildFromVersion(""), 0);
  EXPECT_EQ(ViewerBuildFromVersion("7.8 beta"), 0);
  EXPECT_EQ(ViewerBuildFromVersion("99999999999"), 0);
}

}  // namespace
}  // namespace session_service
