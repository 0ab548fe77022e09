#include "viewer/connection/host_screen_description.h"

#include <gtest/gtest.h>

#include <deque>

#include "tests/unit/host/input/log_capture.h"
#include "tests/unit/viewer/connection/display_text_parser.h"
#include "tests/unit/viewer/connection/socket_pair.h"
#include "base/byte_order.h"
#include "viewer/connection/relay_messages.h"
#include "viewer/connection/resolution_lists.h"

namespace {

using protocol::HostIdentity;
using protocol::HostOs;
using viewer::ResolutionEntry;
using viewer::ResolutionLists;

constexpr HostIdentity kNewer{HostOs::kWindows, 7800, 10, 0, 0};
constexpr HostIdentity kOlder{HostOs::kWindows, 700, 10, 0, 0};

struct ScreenTest : ::testing::Test {
  zvtest::SocketPair pair;
  std::string title;
  int monitorless = 0;
  std::pair<int32_t, int32_t> rect{0, 0};
  viewer::ScreenDescriptionHooks Hooks() {
    viewer::ScreenDescriptionHooks h;
    h.parse_display = zvtest::ParseDisplayText;
    h.set_title = [this](const std::string& t) { title = t; };
    h.monitorless = [this] { ++monitorless; };
    h.sleep = [](int64_t) {};
    h.remote_rect = [this](int32_t w, int32_t ht) { rect = {w, ht}; };
    return h;
  }
  void SetUp() override { ResolutionLists::Get().ResetForTesting(); }
};

TEST_F(ScreenTest, NewerFormGivesSizeNameTitleAndResolutions) {
  pair.WriteText("DESKTOP-ABCDEFGHIJKL");  // 20 characters
  pair.WriteText("2||1366||768||1920*1080*32*1,1366*768*32*1");
  viewer::HostScreenDescription d;
  ASSERT_TRUE(viewer::ReadHostScreenDimensions(*pair.ours, kNewer, "Office PC", d, Hooks()));
  EXPECT_EQ(d.desktop_name, "DESKTOP-ABCDEFGHIJKL");
  EXPECT_EQ(d.host_machine_name, "DESKTOP-ABCDEFGH");
  EXPECT_EQ(title, "Office PC - Zovizuvo\xE2\x84\xA2");  // UTF-8
  EXPECT_EQ(d.width, 1366);
  EXPECT_EQ(d.fb_width, 1356);
  EXPECT_EQ(d.fb_height, 768);
  EXPECT_EQ(d.multiple_monitors, true);
  EXPECT_EQ(rect, (std::pair<int32_t, int32_t>{1366, 768}));
  EXPECT_EQ(ResolutionLists::Get().initial(),
            (std::vector<ResolutionEntry>{{1080, 1920, 32, 1}, {768, 1366, 32, 1}}));
  EXPECT_EQ(ResolutionLists::Get().GetResolutionEntryText(1920, 1080, 1, 7800, "1366*768"), "1920*1080*32*1*1366*768");
}

TEST_F(ScreenTest, MonitorlessLinuxHostEndsTheSession) {
  pair.WriteText("ubuntu");
  pair.WriteText("||||||||||");
  viewer::HostScreenDescription d;
  EXPECT_FALSE(viewer::ReadHostScreenDimensions(*pair.ours, {HostOs::kLinux, 4200, 0, 0, 0}, "L", d, Hooks()));
  EXPECT_EQ(monitorless, 1);
}

TEST_F(ScreenTest, TextsPastTheirCapsAreRefusedBeforeAnyRead) {
  pair.WriteBE(viewer::kDesktopNameMax + 1);
  viewer::HostScreenDescription d;
  EXPECT_FALSE(viewer::ReadHostScreenDimensions(*pair.ours, kNewer, "D", d, Hooks()));

  zvtest::SocketPair second;
  second.WriteText("name");
  second.WriteBE(0x7FFFFFFF);  // a display text of 2 GiB
  EXPECT_FALSE(viewer::ReadHostScreenDimensions(*second.ours, kNewer, "D", d, Hooks()));
}

TEST_F(ScreenTest, DisplayTextThatCannotBeReadIsAFailure) {
  pair.WriteText("name");
  pair.WriteBE(40);
  pair.Write("short");
  pair.ClosePeer();
  viewer::HostScreenDescription d;
  EXPECT_FALSE(viewer::ReadHostScreenDimensions(*pair.ours, kNewer, "D", d, Hooks()));
}

TEST_F(ScreenTest, OlderFormRecordNameAndPerScreenLists) {
  const uint32_t record[6] = {1920, 1080, 3, 1920, 0, 6};
  for (uint32_t v : record) pair.WriteBE(v);
  pair.WriteText("old-host");
  const std::string list = "1920*1080*1*1,1280*720*1*2,800*600*1*3,0*0*0*0,640*480*1*1";
  pair.WriteBE(static_cast<uint32_t>(list.size()));
  pair.WriteBE(1);
  pair.Write(list);
  viewer::HostScreenDescription d;
  ASSERT_TRUE(viewer::ReadHostScreenDimensions(*pair.ours, kOlder, "D", d, Hooks()));
  EXPECT_EQ(d.width, 1920);
  EXPECT_EQ(d.second_width, 1920u);
  EXPECT_FALSE(d.multiple_monitors.has_value());  // second height 0: flag unchanged
  EXPECT_EQ(ResolutionLists::Get().screen(1), (std::vector<ResolutionEntry>{{1080, 1920, 1, 1}}));
  EXPECT_EQ(ResolutionLists::Get().screen(2), (std::vector<ResolutionEntry>{{720, 1280, 1, 2}}));
}

// Each read answered from the queue (a missing message is nothing), with the limit it was asked with.
class RelayScript final : public viewer::IRelayMessages {
 public:
  std::deque<std::optional<protocol::Bytes>> replies;
  std::vector<int32_t> limits;
  std::optional<protocol::Bytes> ReceiveBinary(int32_t limit_s) override {
    limits.push_back(limit_s);
    if (replies.empty()) return std::nullopt;
    auto r = replies.front();
    replies.pop_front();
    return r;
  }
  std::optional<std::string> ReceiveString(int32_t limit_s) override {
    auto b = ReceiveBinary(limit_s);
    if (!b) return std::nullopt;
    return std::string(b->begin(), b->end());
  }
  int SendString(const std::string&) override { return 1; }
};

protocol::Bytes Msg(const std::string& text) { return protocol::Bytes(text.begin(), text.end()); }
protocol::Bytes Words(std::initializer_list<uint32_t> values) {
  protocol::Bytes b;
  for (uint32_t v : values) {
    uint8_t w[4];
    base::WriteBE32(w, v);
    b.insert(b.end(), w, w + 4);
  }
  return b;
}

// The older form on the relay: record, name and the per-screen lists, each a message of its own.
TEST_F(ScreenTest, OlderFormOnTheRelayReadsThePerScreenListsToo) {
  const std::string list = "1920*1080*1*1,1280*720*1*2,800*600*1*3,0*0*0*0,640*480*1*1";
  struct Case {
    const char* name;
    std::vector<std::optional<protocol::Bytes>> lists;  // what follows the desktop name
    std::vector<ResolutionEntry> screen1, screen2;
    std::vector<int32_t> limits;  // of every read
  };
  const std::vector<ResolutionEntry> kept1{{1080, 1920, 1, 1}}, kept2{{720, 1280, 1, 2}};
  const Case cases[] = {
      {"header and text", {Words({static_cast<uint32_t>(list.size()), 1}), Msg(list)}, kept1, kept2,
       {120, 120, 20, 120, 20}},
      {"no list", {Words({0, 1})}, {}, {}, {120, 120, 20, 120}},
      {"header missing", {}, {}, {}, {120, 120, 20, 120}},
      {"text missing", {Words({12, 1})}, {}, {}, {120, 120, 20, 120, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResolutionLists::Get().ResetForTesting();
    RelayScript relay;
    relay.replies = {Words({1920, 1080, 3, 1920, 0, 6}), Words({8}), Msg("old-host")};
    for (const auto& m : c.lists) relay.replies.push_back(m);
    viewer::HostScreenDescription d;
    // The description stands whether or not the lists came.
    ASSERT_TRUE(viewer::ReadHostScreenDimensionsWebSocket(relay, kOlder, "D", d, Hooks()));
    EXPECT_EQ(d.desktop_name, "old-host");
    EXPECT_EQ(d.fb_width, 1920);
    EXPECT_EQ(ResolutionLists::Get().screen(1), c.screen1);
    EXPECT_EQ(ResolutionLists::Get().screen(2), c.screen2);
    EXPECT_EQ(relay.limits, c.limits);
  }
  // At most 100 entries are parsed on the relay: the 101st, though valid, stays unread.
  std::string many;
  for (int i = 0; i < 101; ++i) many += (i ? "," : "") + std::string("1024*768*1*1");
  RelayScript relay;
  relay.replies = {Words({static_cast<uint32_t>(many.size()), 1}), Msg(many)};
  ResolutionLists::Get().ResetForTesting();
  ASSERT_TRUE(viewer::ReadMutipleResolutions(relay));
  EXPECT_EQ(ResolutionLists::Get().screen(1).size(), 100u);
}

// Each description logs its parse in its own words: the LAN break line gives the counts per screen, the
// relay's the one count; both end with the number received and write failures without a line feed.
TEST_F(ScreenTest, TheNewerFormsLogTheirParseInTheirOwnLines) {
  const std::string display = "2||1366||768||1920*1080*32*1,1366*768*32*2,1280*720*1,0*0*0*0,800*600*1*1";
  struct Case {
    const char* name;
    bool relay;
    const char* break_line;
    const char* absent;
  } cases[] = {
      {"LAN", false, "ReadMutipleResolutions(): Break: Screen1Resolutions = 1, ScreenResolutions2 = 1, total=3\r\n",
       "ReadHostScreenDimensionsWebSocket(): Data Received"},
      {"relay", true, "ReadMutipleResolutions(): Break: Screen1Resolutions = 3, total=3\r\n", "ScreenResolutions2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResolutionLists::Get().ResetForTesting();
    zvtest::LogCapture log;
    viewer::HostScreenDescription d;
    if (c.relay) {
      RelayScript relay;
      relay.replies = {Words({4}), Msg("name"), Words({static_cast<uint32_t>(display.size())}), Msg(display)};
      ASSERT_TRUE(viewer::ReadHostScreenDimensionsWebSocket(relay, kNewer, "D", d, Hooks()));
    } else {
      zvtest::SocketPair lan;
      lan.WriteText("name");
      lan.WriteText(display);
      ASSERT_TRUE(viewer::ReadHostScreenDimensions(*lan.ours, kNewer, "D", d, Hooks()));
    }
    EXPECT_EQ(ResolutionLists::Get().initial().size(), 3u);
    EXPECT_TRUE(log.Contains(c.break_line)) << log.Text();
    EXPECT_EQ(log.Count("No of resolutions received 3\r\n"), 1u) << log.Text();
    EXPECT_TRUE(log.Contains("Parsing Failed at count : 2\r\n")) << log.Text();
    EXPECT_EQ(log.Count("Data Received : 1920*1080"), 1u) << log.Text();
    EXPECT_FALSE(log.Contains(c.absent)) << log.Text();
  }
}

// On the LAN an older host's lists that do not come are only logged: the description stands.
TEST_F(ScreenTest, OlderFormWithoutItsListsStillDescribesTheScreen) {
  for (uint32_t v : {1920u, 1080u, 3u, 0u, 0u, 6u}) pair.WriteBE(v);
  pair.WriteText("old-host");
  pair.ClosePeer();
  zvtest::LogCapture log;
  viewer::HostScreenDescription d;
  EXPECT_TRUE(viewer::ReadHostScreenDimensions(*pair.ours, kOlder, "D", d, Hooks()));
  EXPECT_EQ(d.fb_width, 1920);
  EXPECT_TRUE(log.Contains("ReadMutipleResolutions(): Read failed")) << log.Text();
  EXPECT_FALSE(log.Contains("Failed to read multiple supported Resolution info")) << log.Text();
  // The record's dimension lines are the relay's; the LAN form says nothing of the record.
  EXPECT_FALSE(log.Contains("Reading host dimensions")) << log.Text();
}

// The older form on the relay names the desktop in its own lines and asks for the name's length once; a
// LAN name cut short is kept as far as it came (only its length decides).
TEST_F(ScreenTest, DesktopNameLinesAndReadsOfEachForm) {
  {
    zvtest::LogCapture log;
    RelayScript relay;
    relay.replies = {Words({1920, 1080, 3, 0, 0, 6}), Words({8}), Msg("old-host"), Words({0, 1})};
    viewer::HostScreenDescription d;
    ASSERT_TRUE(viewer::ReadHostScreenDimensionsWebSocket(relay, kOlder, "D", d, Hooks()));
    EXPECT_TRUE(log.Contains("m_desktopName = old-host\r\n")) << log.Text();
    EXPECT_TRUE(log.Contains("m_hostMachineName = old-host\r\n")) << log.Text();
    EXPECT_FALSE(log.Contains("Received Host machine name")) << log.Text();
  }
  {
    zvtest::LogCapture log;
    RelayScript relay;
    relay.replies = {Words({1920, 1080, 3, 0, 0, 6})};  // then nothing
    viewer::HostScreenDescription d;
    EXPECT_FALSE(viewer::ReadHostScreenDimensionsWebSocket(relay, kOlder, "D", d, Hooks()));
    EXPECT_EQ(relay.limits, (std::vector<int32_t>{120, 120}));
    EXPECT_TRUE(log.Contains("Failed to read remote desktop size - NULL\r\n")) << log.Text();
  }
  {
    zvtest::LogCapture log;
    RelayScript relay;  // the newer form asks twice, and logs the size of what came
    viewer::HostScreenDescription d;
    EXPECT_FALSE(viewer::ReadHostScreenDimensionsWebSocket(relay, kNewer, "D", d, Hooks()));
    EXPECT_EQ(relay.limits, (std::vector<int32_t>{20, 20}));
    EXPECT_TRUE(log.Contains("ZAV : ReadHostScreenDimensionsWebSocket  received size  0\r\n")) << log.Text();
  }
  {
    zvtest::LogCapture log;
    pair.WriteBE(20);
    pair.Write("DESK");
    pair.ClosePeer();
    viewer::HostScreenDescription d;
    EXPECT_FALSE(viewer::ReadHostScreenDimensions(*pair.ours, kNewer, "D", d, Hooks()));
    EXPECT_EQ(d.desktop_name, "DESK");
    EXPECT_TRUE(log.Contains("ZAV : ReadHostScreenDimensions 1 : Read : Failed")) << log.Text();
  }
}

TEST(ResolutionText, TokenAndEntryLimits) {
  std::string text;
  for (int i = 0; i < 150; ++i) text += (i ? "," : "") + std::string("800*600*1*1");
  auto parsed = viewer::ParseResolutionText(text);
  ASSERT_EQ(parsed.entries.size(), 150u);
  EXPECT_EQ(parsed.entries[99], (ResolutionEntry{600, 800, 1, 1}));
  EXPECT_EQ(parsed.entries[100], ResolutionEntry{});
  EXPECT_EQ(viewer::CountInitial(parsed.entries).initial, 100);
  // An entry longer than its 30-byte area is not read.
  auto longer = viewer::ParseResolutionText("1920*1080*32*1" + std::string(30, '0') + ",800*600*1*1");
  EXPECT_EQ(longer.entries[0], ResolutionEntry{});
  EXPECT_EQ(longer.failed, std::vector<int>{0});
  // Ten characters count as empty, eleven are parsed.
  ResolutionLists::Get().ResetForTesting();
  ResolutionLists::Get().SetInitialResolutionList("800*600*11");
  EXPECT_TRUE(ResolutionLists::Get().initial().empty());
  ResolutionLists::Get().SetInitialResolutionList("800*600*1*1");
  EXPECT_EQ(ResolutionLists::Get().initial().size(), 1u);
}

// The older hosts' resolution commands number the per-screen list as sent, as far as its two screens
// count together: an entry of another screen among them keeps its place, the list's tail goes.
TEST(ResolutionText, ThePerScreenListIsNumberedUpToItsTwoScreensCount) {
  ResolutionLists::Get().ResetForTesting();
  ResolutionLists::Get().SetScreenResolutionList("1280*720*32*1,1024*768*16*3,800*600*32*2,640*480*32*1");
  EXPECT_EQ(ResolutionLists::Get().per_screen(),
            (std::vector<ResolutionEntry>{{720, 1280, 32, 1}, {768, 1024, 16, 3}, {600, 800, 32, 2}}));
  ResolutionLists::Get().SetScreenResolutionList("1280*720*32*1,0*0*0*0,800*600*32*2");
  EXPECT_EQ(ResolutionLists::Get().per_screen(), (std::vector<ResolutionEntry>{{720, 1280, 32, 1}}));
  ResolutionLists::Get().ResetForTesting();
  EXPECT_TRUE(ResolutionLists::Get().per_screen().empty());
}

}  // namespace

namespace {

// The hosts that describe their screen in the newer form, at the edges of the versions that decide it.
TEST(ScreenDescriptionForm, TheHostsVersionAndSystemChooseTheNewerForm) {
  struct Case {
    HostIdentity host;
    bool newer;
  };
  const Case cases[] = {
      {{HostOs::kWindows, 755, 6, 1, 0}, true},  {{HostOs::kWindows, 754, 6, 1, 0}, false},
      {{HostOs::kWindows, 7800, 6, 0, 0}, false}, {{HostOs::kWindows, 7800, 10, 0, 0}, true},
      {{HostOs::kMac, 758, 0, 0, 0}, true},      {{HostOs::kMac, 757, 0, 0, 0}, false},
      {{HostOs::kLinux, 0, 0, 0, 0}, true},      {{HostOs::kIos, 0, 0, 0, 0}, true},
      {{HostOs::kAndroid, 0, 0, 0, 0}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.host.os)) + " " + std::to_string(c.host.build) + " " +
                 std::to_string(c.host.win_major) + "." + std::to_string(c.host.win_minor));
    EXPECT_EQ(viewer::UsesNewerScreenDescription(c.host), c.newer);
  }
}

}  // namespace
