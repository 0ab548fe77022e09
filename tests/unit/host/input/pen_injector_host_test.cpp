#include "host/input/pen_injector_host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "host/app/host_loggers.h"
#include "platform/input/recorded_pen.h"
#include "tests/support/temp_dir.h"

namespace host {
namespace {

using namespace platform::input;
using protocol::PenEventRecord;

constexpr uint8_t kHover = 0, kDown = 1, kMove = 2, kUp = 3;

struct ToolCalls final : IDrawingToolSwitch {
  std::vector<std::string> calls;
  void SwitchDrawingTool(bool eraser) override { calls.push_back(eraser ? "tool eraser" : "tool pen"); }
  void SwitchSelectionMode(bool on) override { calls.push_back(on ? "select on" : "select off"); }
};

class PenInjectorTest : public ::testing::Test {
 protected:
  std::unique_ptr<PenInjectorHost> Make(std::pair<int32_t, int32_t> origin = {0, 0}) {
    PenInjectorDeps d;
    d.make_pen = log_.Factory();
    d.foreground = &front_;
    d.tools = &tools_;
    d.virtual_screen_origin = [origin] { return origin; };
    d.clock = &clock_;
    return std::make_unique<PenInjectorHost>(std::move(d));
  }
  static PenEventRecord R(uint8_t action, float x = 10, float y = 20, uint16_t pressure = 500, uint8_t flags = 0) {
    PenEventRecord r;
    r.x = x;
    r.y = y;
    r.pressure = pressure;
    r.tilt_x = -12;
    r.tilt_y = 30;
    r.flags = flags;
    r.action = action;
    return r;
  }

  RecordedPenLog log_;
  FixedForegroundProbe front_;
  ToolCalls tools_;
  base::FakeClock clock_{1'000'000, true};
};

TEST_F(PenInjectorTest, RecordsBeforeTheFirstHoverAreIgnored) {
  auto pen = Make();
  pen->InjectPen(R(kDown), 0, 0);
  pen->InjectPen(R(kMove), 0, 0);
  pen->InjectPen(R(kUp), 0, 0);
  EXPECT_TRUE(log_.records().empty());
  pen->InjectPen(R(kHover, 10, 20, 0), 0, 0);
  pen->InjectPen(R(kDown), 0, 0);
  ASSERT_EQ(log_.records().size(), 2u);
}

// The pointer record for each action, pressure limited to 1..1024, flags from the pointer-flag table.
TEST_F(PenInjectorTest, EachActionInjectsItsPointerRecord) {
  struct Case { PenEventRecord r; uint32_t flags; uint32_t pressure; uint32_t pen_flags; };
  const std::vector<Case> cases = {
      {R(kHover, 10, 20, 0), 0x20002, 0, 0},
      {R(kDown, 10, 20, 0), 0x10 | 0x16006, 1, 0},
      {R(kMove, 11, 21, 4000), 0x10 | 0x26006, 1024, 0},
      {R(kMove, 12, 22, 512, protocol::kPenFlagBarrel), 0x20 | 0x26006, 512, PEN_FLAG_BARREL},
      {R(kUp, 12, 22, 0, protocol::kPenFlagBarrel), 0x40002, 0, PEN_FLAG_BARREL},
      {R(kHover, 13, 23, 0, protocol::kPenFlagEraser), 0x20002, 0, PEN_FLAG_ERASER},
      {R(kDown, 13, 23, 700, protocol::kPenFlagEraser), 0x20 | 0x16006, 700, PEN_FLAG_ERASER},
      {R(9), 0, 0, 0},
  };
  auto pen = Make();
  for (const auto& c : cases) pen->InjectPen(c.r, 0, 0);
  const auto got = log_.records();
  ASSERT_EQ(got.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].pointer_flags, cases[i].flags);
    EXPECT_EQ(got[i].pressure, cases[i].pressure);
    EXPECT_EQ(got[i].pen_flags, cases[i].pen_flags);
    EXPECT_EQ(got[i].pen_mask, 0xDu);
    EXPECT_EQ(got[i].x, static_cast<int32_t>(cases[i].r.x));
    EXPECT_EQ(got[i].tilt_x, -12);
    EXPECT_EQ(got[i].tilt_y, 30);
  }
}

TEST_F(PenInjectorTest, PositionsAddTheMonitorAndTheVirtualScreenOffset) {
  struct Case { std::pair<int32_t, int32_t> origin; int32_t left, top; float x, y; int32_t want_x, want_y; };
  const std::vector<Case> cases = {
      {{-1920, 0}, 0, 0, 100.7f, 5.2f, 2020, 5},
      {{0, 0}, 1920, 0, 100.7f, 5.9f, 2020, 5},
      {{0, -1080}, 0, 1080, 1.0f, 1.0f, 1, 2161},
      {{0, 0}, 0, 0, 1e30f, -1e30f, 16'777'216, -16'777'216},  // clamped, never overflowing
  };
  for (const auto& c : cases) {
    RecordedPenLog log;
    PenInjectorDeps d;
    d.make_pen = log.Factory();
    d.virtual_screen_origin = [o = c.origin] { return o; };
    PenInjectorHost pen(std::move(d));
    pen.InjectPen(R(kHover, c.x, c.y, 0), c.left, c.top);
    ASSERT_EQ(log.records().size(), 1u);
    EXPECT_EQ(log.records()[0].x, c.want_x);
    EXPECT_EQ(log.records()[0].y, c.want_y);
  }
}

TEST_F(PenInjectorTest, NonFiniteRecordsAreDropped) {
  auto pen = Make();
  pen->InjectPen(R(kHover, std::nanf(""), 1, 0), 0, 0);
  EXPECT_TRUE(log_.records().empty());  // not even the start
  pen->InjectPen(R(kHover, 1, std::numeric_limits<float>::infinity(), 0), 0, 0);
  EXPECT_TRUE(log_.records().empty());
  pen->InjectPen(R(kHover, 1, 1, 0), 0, 0);
  EXPECT_EQ(log_.records().size(), 1u);
}

TEST_F(PenInjectorTest, EraserSwitchesTheToolBeforeTheDownAndAfterTheUp) {
  auto pen = Make();
  pen->InjectPen(R(kHover, 1, 1, 0), 0, 0);
  pen->InjectPen(R(kDown, 1, 1, 300, protocol::kPenFlagEraser), 0, 0);
  EXPECT_EQ(tools_.calls, std::vector<std::string>{"tool eraser"});
  ASSERT_EQ(log_.records().size(), 2u);
  EXPECT_EQ(log_.records()[1].pen_flags, PEN_FLAG_ERASER);
  EXPECT_EQ(log_.records()[1].pointer_flags & 0x30, 0x20u);
  // The eraser end lifts as the pen end: the switch back comes 40 ms after the (single) up.
  const size_t sleeps = clock_.Sleeps().size();
  pen->InjectPen(R(kUp, 1, 1, 0, 0), 0, 0);
  EXPECT_EQ(tools_.calls, (std::vector<std::string>{"tool eraser", "tool pen"}));
  ASSERT_EQ(clock_.Sleeps().size(), sleeps + 1);
  EXPECT_EQ(clock_.Sleeps().back(), 40);
  EXPECT_EQ(log_.records().size(), 3u);
  EXPECT_EQ(log_.records()[2].pointer_flags, 0x40002u);
}

TEST_F(PenInjectorTest, WebOneNoteTakesTheBarrelThroughSelectionModeOnly) {
  front_.Set(ForegroundApp{"chrome", "Notes - OneNote"});
  auto pen = Make();
  pen->InjectPen(R(kHover, 1, 1, 0), 0, 0);
  pen->InjectPen(R(kHover, 1, 1, 0, protocol::kPenFlagBarrel), 0, 0);
  pen->InjectPen(R(kDown, 1, 1, 200, protocol::kPenFlagBarrel), 0, 0);
  pen->InjectPen(R(kUp, 1, 1, 0, protocol::kPenFlagBarrel), 0, 0);
  EXPECT_EQ(tools_.calls, std::vector<std::string>{"select on"});
  for (const auto& r : log_.records()) {
    EXPECT_EQ(r.pen_flags & PEN_FLAG_BARREL, 0u);
    EXPECT_EQ(r.pointer_flags & POINTER_FLAG_SECONDBUTTON, 0u);
  }
  // A dropped record does not settle the flag: the next finite one switches again.
  pen->InjectPen(R(kHover, std::nanf(""), 1, 0, 0), 0, 0);
  pen->InjectPen(R(kHover, std::nanf(""), 1, 0, 0), 0, 0);
  EXPECT_EQ(tools_.calls, (std::vector<std::string>{"select on", "select off", "select off"}));
}

TEST_F(PenInjectorTest, WebOneNoteNeedsABrowserAndTheTitle) {
  struct Case { std::optional<ForegroundApp> app; bool web; };
  const std::vector<Case> cases = {
      {ForegroundApp{"msedge.exe", "x - onenote"}, true},
      {ForegroundApp{"FIREFOX", "OneNote Online"}, true},
      {ForegroundApp{"chromium", "Notebook - OneNote"}, true},
      {ForegroundApp{"firefox-esr", "OneNote"}, true},
      {ForegroundApp{"chrome.exe2", "OneNote"}, false},
      {ForegroundApp{"chrome", "Docs"}, false},
      {ForegroundApp{"onenote", "OneNote"}, false},
      {std::nullopt, false},
  };
  for (const auto& c : cases) {
    front_.Set(c.app);
    EXPECT_EQ(IsWebOneNoteInFront(&front_), c.web) << (c.app ? c.app->image_name : "none");
  }
  EXPECT_FALSE(IsWebOneNoteInFront(nullptr));
}

TEST_F(PenInjectorTest, ResetLiftsATouchingPenOnceAndGivesTheDeviceUp) {
  auto pen = Make();
  pen->InjectPen(R(kHover, 5, 6, 0), 0, 0);
  pen->InjectPen(R(kDown, 5, 6, 100), 0, 0);
  pen->Reset();
  auto got = log_.records();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[2].pointer_flags, 0x40002u);
  EXPECT_EQ(got[2].x, 5);
  EXPECT_EQ(log_.devices_destroyed(), 1);
  pen->InjectPen(R(kHover), 0, 0);
  pen->Reset();
  EXPECT_EQ(log_.records().size(), 3u);

  // After a pen-up, Reset injects no second up.
  RecordedPenLog log;
  PenInjectorDeps d;
  d.make_pen = log.Factory();
  PenInjectorHost second(std::move(d));
  second.InjectPen(R(kHover), 0, 0);
  second.InjectPen(R(kDown), 0, 0);
  second.InjectPen(R(kUp), 0, 0);
  second.Reset();
  EXPECT_EQ(log.records().size(), 3u);
}

TEST_F(PenInjectorTest, AFailedInjectionLogsTheSystemsErrorNumber) {
  zvtest::TempDir dir;
  CreateStylusLoggerIn(dir.path() + "/", u"ZovizuvoStylus.txt", false);
  auto pen = Make();
  pen->InjectPen(R(kHover), 0, 0);
  log_.SetInjectionFails(true, 19);
  pen->InjectPen(R(kDown), 0, 0);
  pen->InjectPen(R(kUp), 0, 0);
  GetStylusLogger()->Flush();
  const std::string text = zvtest::ReadFileBytes(dir.File("ZovizuvoStylus.txt"));
  DestroyHostLoggersForTesting();
  EXPECT_NE(text.find(" : Inject failed gle=19\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" : UP inject failed gle=19\r\n"), std::string::npos) << text;
}

TEST_F(PenInjectorTest, WithoutAPenDeviceEverythingIsIgnored) {
  RecordedPenLog log;
  PenInjectorDeps d;
  d.make_pen = log.Factory(false);
  PenInjectorHost pen(std::move(d));
  EXPECT_FALSE(pen.has_device());
  pen.InjectPen(R(kHover), 0, 0);
  pen.Reset();
  EXPECT_TRUE(log.records().empty());
}

}  // namespace
}  // namespace host
