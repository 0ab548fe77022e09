#include "viewer/session/display_string.h"

#include <gtest/gtest.h>

namespace viewer {
namespace {

using protocol::HostIdentity;
using protocol::HostOs;

const HostIdentity kOldWindows{HostOs::kWindows, 7600, 10, 0, 0};
const HostIdentity kNewWindows{HostOs::kWindows, 7696, 10, 0, 0};

DisplayStringInput Input(const std::string& text, HostIdentity host = kOldWindows, int type = 1) {
  DisplayStringInput in;
  in.text = text;
  in.host = host;
  in.current_monitor_type = type;
  return in;
}

TEST(ParseDisplayStringTest, AllMonitorsInOneWindow) {
  auto in = Input("2||0||3840*1080||1920*1080*60*1||1920*1080*60*2||");
  const auto r = ParseDisplayString(in);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.monitor_count, 2);
  EXPECT_EQ(r.current_monitor, 0);
  EXPECT_EQ(r.width, 3840);
  EXPECT_EQ(r.height, 1080);
  EXPECT_EQ(r.resolution_list, "1920*1080*60*1||1920*1080*60*2");
  EXPECT_EQ(r.new_current_monitor_type, 0);
  EXPECT_EQ(r.resolution_list_for_multi, "1920*1080*60*1||1920*1080*60*2||");
  EXPECT_TRUE(r.clear_frame_processed);
  // An instant session keeps no list for the other monitors.
  in.instant_or_non_desktop = true;
  EXPECT_FALSE(ParseDisplayString(in).resolution_list_for_multi);
}

TEST(ParseDisplayStringTest, EncoderSizeFromNewerWindowsHosts) {
  struct Case {
    const char* name;
    HostIdentity host;
    std::string text;
    int enc_w, enc_h;
    bool new_intel;
  } cases[] = {
      {"build 7696 sends it", kNewWindows, "1||1||3840*2160||1920*1080||3840*2160*60*1||", 1920, 1080, true},
      {"build 7695 does not", {HostOs::kWindows, 7695, 10, 0, 0}, "1||1||3840*2160||3840*2160*60*1||", 3840, 2160, false},
      {"Mac host", {HostOs::kMac, 7800, 0, 0, 0}, "1||1||2560*1600||2560*1600*60*1||", 2560, 1600, false},
      {"not a number keeps the screen size", kNewWindows, "1||1||1280*720||12x*720||1280*720*60*1||", 1280, 720, false},
  };
  for (const auto& c : cases) {
    const auto r = ParseDisplayString(Input(c.text, c.host));
    EXPECT_TRUE(r.ok) << c.name;
    EXPECT_EQ(r.encoder_width, c.enc_w) << c.name;
    EXPECT_EQ(r.encoder_height, c.enc_h) << c.name;
    EXPECT_EQ(r.new_intel_encoder, c.new_intel) << c.name;
  }
}

TEST(ParseDisplayStringTest, EdgeCases) {
  struct Case {
    const char* name;
    std::string text;
    int type;
    bool ok;
    std::optional<int> count, current, width, height;
    std::string list;
  } cases[] = {
      {"no separator", "2|0|1920*1080", 1, false, {}, {}, {}, {}, ""},
      {"empty", "", 1, false, {}, {}, {}, {}, ""},
      {"only the count", "3||", 1, false, 3, {}, {}, {}, ""},
      {"cut after the current monitor", "2||1||", 1, false, 2, 1, {}, {}, ""},
      {"one monitor forces monitor 1", "1||0||1920*1080||1920*1080*60*1||", 1, true, 1, 1, 1920, 1080,
       "1920*1080*60*1"},
      {"monitor 2's list", "2||2||1280*1024||1280*1024*60*2,1024*768*60*2||", 1, true, 2, 2, 1280, 1024,
       "1280*1024*60*2,1024*768*60*2"},
      {"NA list", "2||1||1920*1080||NA||", 1, true, 2, 1, 1920, 1080, ""},
      {"na in any case", "2||1||1920*1080||nA||", 1, true, 2, 1, 1920, 1080, ""},
      {"no list in mode 0 without a final separator", "2||0||3840*1080", 1, true, 2, 0, 3840, 1080, ""},
      {"resolution with a third number", "1||1||1920*1080*32||", 1, true, 1, 1, 1920, 1080, ""},
      {"width only", "1||1||1920||", 1, false, 1, 1, 1920, {}, ""},
      {"runs of separators count once", "|||2|||1||||800*600|||800*600*60*1||", 1, true, 2, 1, 800, 600,
       "800*600*60*1"},
      {"leading blanks and signs", " 2|| -1||640*480||", 1, true, 2, -1, 640, 480, ""},
      {"letters read as 0", "x||y||a*b||", 1, true, 0, 0, 0, 0, ""},
  };
  for (const auto& c : cases) {
    const auto r = ParseDisplayString(Input(c.text, kOldWindows, c.type));
    EXPECT_EQ(r.ok, c.ok) << c.name;
    EXPECT_EQ(r.monitor_count, c.count) << c.name;
    EXPECT_EQ(r.current_monitor, c.current) << c.name;
    EXPECT_EQ(r.width, c.width) << c.name;
    EXPECT_EQ(r.height, c.height) << c.name;
    EXPECT_EQ(r.resolution_list, c.list) << c.name;
  }
}

TEST(ParseDisplayStringTest, OneMonitorAsksTheSessionToSwitch) {
  EXPECT_TRUE(ParseDisplayString(Input("1||0||1920*1080||")).switch_monitor_if_started);
  EXPECT_FALSE(ParseDisplayString(Input("2||0||1920*1080||")).switch_monitor_if_started);
}

TEST(ParseDisplayStringTest, SplitViewTakesEveryMonitorsListAndSkipsNA) {
  auto in = Input("3||0||5760*1080||1920*1080*60*1||NA||1280*720*60*3||", kOldWindows, 100);
  in.handler_monitor_count = 3;
  const auto r = ParseDisplayString(in);
  EXPECT_TRUE(r.ok);
  EXPECT_FALSE(r.new_current_monitor_type);  // stays in mode 100
  EXPECT_EQ(r.resolution_list_for_multi, "1920*1080*60*1||1280*720*60*3||");
}

TEST(ParseDisplayStringTest, HostResAndMonitorMemory) {
  auto in = Input("2||1||1920*1080||1920*1080*60*1,1280*720*60*1||");
  in.first_frame_seen = true;
  const auto r = ParseDisplayString(in);
  EXPECT_EQ(r.host_res, "1920*1080");
  ASSERT_EQ(r.monitor_change_ini.size(), 2u);
  EXPECT_EQ(r.monitor_change_ini[0], (std::pair<int, std::string>{1, ""}));
  EXPECT_EQ(r.monitor_change_ini[1], (std::pair<int, std::string>{1, "1920*1080*60*1;"}));
  // Monitor 3: no HostRes.
  EXPECT_FALSE(ParseDisplayString(Input("3||3||1920*1080||NA||")).host_res);
}

TEST(ParseDisplayStringTest, TextPastTheWorkBufferIsRefused) {
  std::string text = "1||1||1920*1080||";
  text.append(kDisplayWorkBuffer, 'x');
  EXPECT_FALSE(ParseDisplayString(Input(text)).ok);
  EXPECT_FALSE(ParseDisplayString(Input(text)).monitor_count);
}

TEST(ParseMonitorNumberChangedStringTest, Table) {
  struct Case { std::string text; bool ok; std::optional<int> count; bool flag; } cases[] = {
      {"3||1||", true, 3, false}, {"2||0||", true, 2, true}, {"4||", false, 4, false}, {"4", false, {}, false},
      {"||", false, {}, false},
  };
  for (const auto& c : cases) {
    const auto r = ParseMonitorNumberChangedString(c.text);
    EXPECT_EQ(r.ok, c.ok) << c.text;
    EXPECT_EQ(r.monitor_count, c.count) << c.text;
    if (r.ok) {
      EXPECT_EQ(r.flag, c.flag) << c.text;
    }
  }
}

TEST(ParseMonitorCoordinatesTest, RecordsShiftAndNames) {
  const auto c = ParseMonitorCoordinates("-1920*0*1920*1080||0*-200*2560*1440||LEFT||MAIN||", 2);
  ASSERT_TRUE(c);
  ASSERT_EQ(c->monitors.size(), 2u);
  EXPECT_EQ(c->monitors[0].left, -1920);
  EXPECT_EQ(c->monitors[0].width, 1920);
  EXPECT_EQ(c->monitors[1].height, 1440);
  EXPECT_EQ(c->monitors[1].name, "MAIN");
  EXPECT_EQ(c->shift_left, -1920);
  EXPECT_EQ(c->shift_top, -200);
}

TEST(ParseMonitorCoordinatesTest, Faults) {
  struct Case { const char* name; std::string text; int count; } cases[] = {
      {"three numbers", "0*0*1920||A||", 1},
      {"not a number", "0*0*19x0*1080||A||", 1},
      {"names missing", "0*0*1920*1080||", 1},
      {"field missing", "0*0*1920*1080||", 2},
      {"no separator", "0*0*1920*1080", 1},
      {"count past the cap", "0*0*1*1||A||", kMaxHostMonitors + 1},
      {"negative count", "", -1},
  };
  for (const auto& c : cases) EXPECT_FALSE(ParseMonitorCoordinates(c.text, c.count)) << c.name;
  const std::string long_name(300, 'n');
  const auto c = ParseMonitorCoordinates("0*0*1*1||" + long_name + "||", 1);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->monitors[0].name.size(), kMonitorNameMax);
}

TEST(ChangedMonitorEntryTest, FirstDifferingMonitorAndItsEntry) {
  const std::string lists = "1920*1080*60*1,1280*720*60*1||2560*1440*60*2,1920*1080*60*2||";
  EXPECT_EQ(ChangedMonitorEntry(lists, "0*0*1920*1080||1920*0*2560*1440||", "0*0*1920*1080||1920*0*1920*1080||"),
            (std::pair<int, std::string>{2, "1920*1080*60*2;"}));
  EXPECT_FALSE(ChangedMonitorEntry(lists, "0*0*1920*1080||", "0*0*1920*1080||"));  // no change
  EXPECT_FALSE(ChangedMonitorEntry(lists, "0*0*1920*1080||", "0*0*800*600||"));    // size not in the list
}

}  // namespace
}  // namespace viewer
