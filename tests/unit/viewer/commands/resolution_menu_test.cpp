// The resolution lists of the current monitor, built from the host's table.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/unit/host/input/log_capture.h"

#include "viewer/commands/resolution_menu.h"

namespace viewer {
namespace {

const std::vector<HostResolution> kTable = {
    {1080, 1920, 32, 1}, {720, 1280, 32, 1}, {768, 1366, 16, 0}, {1080, 1920, 32, 2}, {720, 1280, 32, 1}};

TEST(ResolutionLists, ParsesWidthFirstEntriesAndSkipsBrokenOnes) {
  EXPECT_EQ(ParseHostResolutionTable("1920*1080*32*1,1280*720*32*2"),
            (std::vector<HostResolution>{{1080, 1920, 32, 1}, {720, 1280, 32, 2}}));
  EXPECT_EQ(ParseHostResolutionTable("1920*1080*32,x*1*2*3,1*2*3*4*5,800*600*8*1"),
            (std::vector<HostResolution>{{600, 800, 8, 1}}));
  EXPECT_TRUE(ParseHostResolutionTable("").empty());
}

TEST(ResolutionLists, EdgeCases) {
  struct Case {
    const char* name;
    int32_t monitor;
    int32_t selected;
    std::vector<std::string> short_list;
  };
  const Case cases[] = {
      {"all in one window lists screen 0 and selects 1", 0, 1, {"1366*768"}},
      {"multiple windows keeps 100", 100, 100, {}},
      {"monitor 1 lists duplicates both", 1, 1, {"1920*1080", "1280*720", "1280*720"}},
      {"monitor 2", 2, 2, {"1920*1080"}},
  };
  for (const Case& c : cases) {
    SessionResolutionLists lists;
    lists.UpdateResolutionMenu(kTable, c.monitor, 1280, 720, false);
    EXPECT_EQ(lists.selected_monitor(), c.selected) << c.name;
    EXPECT_EQ(lists.short_list(), c.short_list) << c.name;
  }
}

TEST(ResolutionLists, LongTextsAndTheCurrentResolution) {
  SessionResolutionLists lists;
  lists.UpdateResolutionMenu(kTable, 1, 1280, 720, false);
  EXPECT_EQ(lists.long_list(), (std::vector<std::string>{"1920*1080*32*1", "1280*720*32*1", "1280*720*32*1"}));
  EXPECT_EQ(lists.current(), "1280*720");
  // A size that matches no entry leaves the previous current text.
  lists.UpdateResolutionMenu(kTable, 1, 1024, 768, false);
  EXPECT_EQ(lists.current(), "1280*720");
}

TEST(ResolutionLists, MenuUpdateKeepsListsAMonitorChangeEmptiesThem) {
  SessionResolutionLists lists;
  lists.UpdateResolutionMenu(kTable, 1, 0, 0, false);
  lists.UpdateResolutionMenu(kTable, 5, 0, 0, false);  // no entries for monitor 5: kept
  EXPECT_EQ(lists.short_list().size(), 3u);
  lists.UpdateResolutionMenu({}, 1, 0, 0, false);  // empty table: kept
  EXPECT_EQ(lists.short_list().size(), 3u);
  lists.UpdateMonitorResolutionList(kTable, 5, 0, 0, false);
  EXPECT_TRUE(lists.short_list().empty());
  EXPECT_TRUE(lists.long_list().empty());
  lists.UpdateMonitorResolutionList(kTable, 2, 1920, 1080, false);
  EXPECT_EQ(lists.long_list(), (std::vector<std::string>{"1920*1080*32*2"}));
  EXPECT_EQ(lists.current(), "1920*1080");
}

// With the verbose monitor log, a monitor change logs each listed entry and, after each one that is
// the current size, the current resolution: the log shows which entry of the list is in use.
TEST(ResolutionLists, AMonitorChangeLogsTheCurrentResolutionAfterEachEntryThatMatches) {
  zvtest::LogCapture log;
  SessionResolutionLists lists;
  lists.UpdateMonitorResolutionList(kTable, 1, 1280, 720, true);
  std::vector<std::string> lines;
  std::istringstream text(log.Text());
  for (std::string line; std::getline(text, line);) {
    const size_t at = line.find("MONITOR : RESOLUTION");
    if (at == std::string::npos) continue;
    line = line.substr(at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "MONITOR : RESOLUTION LIST : Total Count : 5",
                       "MONITOR : RESOLUTION LIST : 1920*1080",
                       "MONITOR : RESOLUTION LIST : 1280*720",
                       "MONITOR : RESOLUTION : Current Monitor resolution is : 1280*720",
                       "MONITOR : RESOLUTION LIST : 1280*720",
                       "MONITOR : RESOLUTION : Current Monitor resolution is : 1280*720",
                   }));
}

}  // namespace
}  // namespace viewer
