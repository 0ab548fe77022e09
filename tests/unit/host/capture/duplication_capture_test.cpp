// Desktop duplication on scripted outputs: the delivery rule, composition of changed rectangles,
// the black-screen check, lost access, the software path's quiet-screen forcing and retries, and the
// size rule of the planar copy.
#include <gtest/gtest.h>

#include <cstring>

#include "host/capture/duplication_capture.h"
#include "host/capture/ffmpeg_ddm_capture.h"
#include "host/capture/frame_cursor.h"
#include "platform/capture/fake_desktop_duplication.h"
#include "platform/capture/fake_screen_capture.h"
#include "tests/unit/host/input/log_capture.h"

namespace {

using platform::CaptureRect;
using platform::DuplicationOutput;

platform::BgraFrame Pattern(int w, int h) {
  platform::BgraFrame f;
  f.Resize(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &f.pixels[static_cast<size_t>(y) * f.stride + x * 4];
      p[0] = static_cast<uint8_t>(x * 7 + 20), p[1] = static_cast<uint8_t>(y * 5 + 30), p[2] = static_cast<uint8_t>(x + y);
    }
  return f;
}

const uint8_t* Px(const platform::BgraFrame& f, int x, int y) { return &f.pixels[static_cast<size_t>(y) * f.stride + x * 4]; }

struct Rig {
  explicit Rig(std::vector<DuplicationOutput> outs, int desk_w = 64, int desk_h = 32, int ox = 0, int oy = 0)
      : clock(1'000'000, true), dup(std::move(outs), &clock) {
    dup.SetDesktop(Pattern(desk_w, desk_h), ox, oy);
  }
  host::DuplicationDeps deps() { return {&dup, nullptr, &clock}; }
  base::FakeClock clock;
  platform::FakeDesktopDuplication dup;
};

std::vector<DuplicationOutput> TwoOutputs() {
  return {{"A", {0, 0, 32, 32}, 0}, {"B", {32, 0, 32, 32}, 0}};
}

std::unique_ptr<host::DuplicationCapture> Ready(Rig& rig, int monitor, int connection_type = 0) {
  auto c = std::make_unique<host::DuplicationCapture>(rig.deps());
  int adapters = 0;
  EXPECT_EQ(c->InitializeDx(0, &adapters, false), 0);
  EXPECT_EQ(adapters, 1);
  EXPECT_EQ(c->Initialize(monitor, "", false, connection_type, 0, 0), 0);
  return c;
}

int Capture(host::DuplicationCapture& c, bool* no_new = nullptr, bool force = false) {
  bool nn = false, presented = false;
  int elapsed = 0;
  host::CapturedFrame f;
  const int code = c.CaptureFrame(&f, nullptr, &nn, force, &elapsed, &presented);
  if (no_new) *no_new = nn;
  return code;
}

TEST(DuplicationCaptureTest, QuietScreenDeliversOnlyWhenADeliveryIsDue) {
  struct Case {
    const char* name;
    bool first_frame, force, switched, always, type1;
    int code;
  };
  const Case cases[] = {
      {"nothing due", false, false, false, false, false, 5}, {"first frame", true, false, false, false, false, 0},
      {"forced", false, true, false, false, false, 0},       {"monitor switched", false, false, true, false, false, 0},
      {"always deliver", false, false, false, true, false, 0}, {"connection type 1", false, false, false, false, true, 0},
  };
  for (const Case& c : cases) {
    Rig rig(TwoOutputs());
    auto cap = Ready(rig, 1, c.type1 ? 1 : 0);
    ASSERT_EQ(Capture(*cap), 0) << c.name;  // the whole output, once
    cap->m_firstFrame = c.first_frame;
    cap->m_monitorSwitched = c.switched;
    cap->m_alwaysDeliver = c.always;
    bool no_new = false;
    EXPECT_EQ(Capture(*cap, &no_new, c.force), c.code) << c.name;
    EXPECT_EQ(no_new, c.code == 5) << c.name;
    EXPECT_FALSE(cap->m_monitorSwitched.load()) << c.name;  // one-shot
  }
}

TEST(DuplicationCaptureTest, AChangeIsReadAloneAndGivesAFrame) {
  Rig rig(TwoOutputs());
  auto cap = Ready(rig, 2);
  ASSERT_EQ(Capture(*cap), 0);
  cap->m_firstFrame = false;  // as the software path clears it
  const int reads = rig.dup.reads();
  platform::BgraFrame changed = Pattern(64, 32);
  changed.pixels[static_cast<size_t>(5) * changed.stride + 40 * 4] = 250;
  changed.pixels[static_cast<size_t>(5) * changed.stride + 10 * 4] = 250;  // on monitor 1: not read
  rig.dup.SetDesktop(changed);
  rig.dup.Damage({40, 5, 1, 1});
  EXPECT_EQ(Capture(*cap), 0);
  EXPECT_EQ(rig.dup.reads(), reads + 1);
  EXPECT_EQ(Px(*cap->GetCapturedTexture(), 8, 5)[0], 250);  // x 40 on the desktop is 8 on monitor 2
  EXPECT_EQ(Capture(*cap), 5);
}

TEST(DuplicationCaptureTest, ASwitchShowsTheNewMonitorWholeWithoutAChangeOnIt) {
  // Every output's changes were taken while all monitors were shown; the quiet screen then
  // changes nowhere, yet each switch must show the monitor switched to.
  Rig rig(TwoOutputs());
  auto cap = Ready(rig, 0);
  ASSERT_EQ(Capture(*cap), 0);
  cap->m_firstFrame = false;
  const platform::BgraFrame desk = Pattern(64, 32);
  for (int monitor : {2, 1, 2}) {
    ASSERT_EQ(cap->Initialize(monitor, "", false, 0, 32 * (monitor - 1), 0), 0) << monitor;
    ASSERT_EQ(Capture(*cap), 0) << monitor;
    const platform::BgraFrame& pic = *cap->GetCapturedTexture();
    ASSERT_EQ(pic.width, 32);
    for (auto [x, y] : {std::pair{0, 0}, {17, 9}, {31, 31}})
      EXPECT_EQ(std::memcmp(Px(pic, x, y), Px(desk, x + 32 * (monitor - 1), y), 3), 0)
          << "monitor " << monitor << " at " << x << "," << y;
    EXPECT_EQ(Capture(*cap), 5) << monitor;  // read once, then quiet again
  }
}

TEST(DuplicationCaptureTest, AllMonitorsComposeAtTheirPlaceLeftOfAndAboveThePrimary) {
  // Monitor 2 sits left of and above monitor 1: the picture's origin is its corner.
  Rig rig({{"P", {0, 0, 32, 16}, 0}, {"L", {-16, -8, 16, 8}, 0}}, 48, 24, -16, -8);
  auto cap = Ready(rig, 0);
  ASSERT_EQ(Capture(*cap), 0);
  const platform::BgraFrame& pic = *cap->GetCapturedTexture();
  EXPECT_EQ(pic.width, 48);
  EXPECT_EQ(pic.height, 24);
  const platform::BgraFrame desk = Pattern(48, 24);
  for (auto [x, y] : {std::pair{0, 0}, {15, 7}, {16, 8}, {47, 23}})
    EXPECT_EQ(std::memcmp(Px(pic, x, y), Px(desk, x, y), 3), 0) << x << "," << y;
  EXPECT_EQ(Px(pic, 40, 2)[0], 0);  // covered by neither output
}

// One call waits about 20 ms in all: each output waits what the ones before it left of the budget,
// and never less than 1 ms.
TEST(DuplicationCaptureTest, TheOutputsOfOneCallShareTheWaitBudget) {
  struct Case {
    const char* name;
    int changed;  // 0-based output with a change, -1 none
    int elapsed_ms, code;
  };
  const Case cases[] = {
      {"quiet", -1, 20 + 1 + 1, 5},
      {"first changed", 0, 0 + 20 + 1, 0},
      {"last changed", 2, 20 + 1 + 0, 0},
  };
  for (const Case& c : cases) {
    Rig rig({{"A", {0, 0, 16, 16}, 0}, {"B", {16, 0, 16, 16}, 0}, {"C", {32, 0, 16, 16}, 0}}, 48, 16);
    auto cap = Ready(rig, 0);
    ASSERT_EQ(Capture(*cap), 0) << c.name;  // the whole picture, once
    cap->m_firstFrame = false;
    if (c.changed >= 0) rig.dup.Damage({c.changed * 16 + 2, 2, 4, 4});
    bool nn = false, presented = false;
    int elapsed = 0;
    EXPECT_EQ(cap->CaptureFrame(nullptr, nullptr, &nn, false, &elapsed, &presented), c.code) << c.name;
    EXPECT_EQ(elapsed, c.elapsed_ms) << c.name;
  }
}

TEST(DuplicationCaptureTest, OutputsBeyondTheTableAreNotComposed) {
  std::vector<DuplicationOutput> outs;
  for (int i = 0; i < 101; ++i) outs.push_back({"M" + std::to_string(i), {i * 2, 0, 2, 2}, 0});
  zvtest::LogCapture log;
  Rig rig(outs, 202, 2);
  auto cap = Ready(rig, 0);
  EXPECT_EQ(cap->monitor_count(), 100);
  EXPECT_TRUE(log.Contains("DIRECTX : no of monitors > 100"));
  ASSERT_EQ(Capture(*cap), 0);
  EXPECT_EQ(rig.dup.reads(), 100);
}

TEST(DuplicationCaptureTest, NineBlackCapturesMakeTheTenthCheckReturnSeven) {
  Rig rig({{"A", {0, 0, 32, 32}, 0}});
  platform::BgraFrame black;
  black.Resize(32, 32);
  rig.dup.SetDesktop(black);
  auto cap = Ready(rig, 1, 1);
  for (int i = 1; i <= 9; ++i) ASSERT_EQ(Capture(*cap), 0) << i;
  EXPECT_EQ(Capture(*cap), 7);
  EXPECT_EQ(Capture(*cap), 0);  // counting starts again

  // One pixel at 13 of 255 stops the check for good.
  Rig lit({{"A", {0, 0, 32, 32}, 0}});
  platform::BgraFrame almost;
  almost.Resize(32, 32);
  almost.pixels[(17 * 32 + 3) * 4 + 2] = 13;
  lit.dup.SetDesktop(almost);
  auto cap2 = Ready(lit, 1, 1);
  ASSERT_EQ(Capture(*cap2), 0);  // checks the empty picture: black
  for (int i = 0; i < 20; ++i) {
    lit.dup.SetDesktop(i == 0 ? almost : black);
    lit.dup.Damage({0, 0, 32, 32});
    ASSERT_EQ(Capture(*cap2), 0) << i;
  }
}

TEST(DuplicationCaptureTest, LostAccessIsRecreatedThenCaptureGoesOnAtTheNewSize) {
  Rig rig({{"A", {0, 0, 32, 32}, 0}}, 64, 32);
  auto cap = Ready(rig, 1);
  ASSERT_EQ(Capture(*cap), 0);
  rig.dup.SetOutputs({{"A", {0, 0, 48, 24}, 0}});
  rig.dup.LoseAccess(0);
  EXPECT_EQ(Capture(*cap), 6);
  ASSERT_EQ(cap->Initialize(1, "", false, 0, 0, 0), 0);
  EXPECT_EQ(Capture(*cap), 0);
  EXPECT_EQ(cap->GetCapturedTexture()->width, 48);
  EXPECT_EQ(cap->GetCapturedTexture()->height, 24);

  rig.dup.SetOutputs({});  // the output went away
  rig.dup.LoseAccess(0);
  EXPECT_EQ(Capture(*cap), 3);
}

TEST(DuplicationCaptureTest, AHiddenCursorDrawsTheArrowAtItsPosition) {
  Rig rig({{"A", {0, 0, 64, 32}, 0}});
  auto cap = std::make_unique<host::DuplicationCapture>(rig.deps());
  int adapters = 0;
  ASSERT_EQ(cap->InitializeDx(0, &adapters, false), 0);
  ASSERT_EQ(cap->Initialize(1, "", true, 0, 0, 0), 0);
  host::CursorRecord hidden;
  hidden.image.x = 20;
  hidden.image.y = 10;
  bool nn = false, presented = false;
  int elapsed = 0;
  ASSERT_EQ(cap->CaptureFrame(nullptr, &hidden, &nn, false, &elapsed, &presented), 0);
  const platform::BgraFrame& pic = *cap->GetCapturedTexture();
  EXPECT_EQ(Px(pic, 20, 10)[0], 0);    // the arrow's black tip
  EXPECT_EQ(Px(pic, 21, 12)[1], 255);  // its white body
  // Moving the cursor restores what was under it.
  hidden.image.x = 50;
  ASSERT_EQ(cap->CaptureFrame(nullptr, &hidden, &nn, false, &elapsed, &presented), 0);
  const platform::BgraFrame desk = Pattern(64, 32);
  EXPECT_EQ(std::memcmp(Px(pic, 21, 12), Px(desk, 21, 12), 3), 0);
}

// A hidden cursor looks the same whichever path captured the frame: duplication or the full grab.
TEST(DuplicationCaptureTest, AHiddenCursorIsTheArrowTheFullGrabDraws) {
  Rig rig({{"A", {0, 0, 64, 32}, 0}});
  auto cap = std::make_unique<host::DuplicationCapture>(rig.deps());
  int adapters = 0;
  ASSERT_EQ(cap->InitializeDx(0, &adapters, false), 0);
  ASSERT_EQ(cap->Initialize(1, "", true, 0, 0, 0), 0);
  host::CursorRecord hidden;
  hidden.image.x = 20;
  hidden.image.y = 10;
  bool nn = false, presented = false;
  int elapsed = 0;
  ASSERT_EQ(cap->CaptureFrame(nullptr, &hidden, &nn, false, &elapsed, &presented), 0);
  platform::BgraFrame grab = Pattern(64, 32);
  ASSERT_TRUE(host::DrawCursorOnFrame(grab, hidden.image, false, 0, 0));
  const platform::BgraFrame& pic = *cap->GetCapturedTexture();
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) ASSERT_EQ(std::memcmp(Px(pic, x, y), Px(grab, x, y), 3), 0) << x << "," << y;
}

TEST(CopyToYuvTest, SizeRuleAcceptsTheScreenOrOneMore) {
  Rig rig({{"A", {0, 0, 1366, 767}, 0}}, 1366, 767);
  auto cap = Ready(rig, 1);
  ASSERT_EQ(Capture(*cap), 0);
  ASSERT_EQ(cap->DrawFrame(), 0);
  struct Case {
    int w, h;
    bool ok;
  };
  const Case cases[] = {{1366, 767, true},  {1367, 767, true},  {1366, 768, true},  {1367, 768, true},
                        {1368, 767, false}, {1366, 769, false}, {1365, 767, false}, {1366, 766, false}};
  for (const Case& c : cases) {
    zvtest::LogCapture log;
    std::vector<uint8_t> y(1368 * 770), u(684 * 385), v(684 * 385);
    uint8_t* planes[3] = {y.data(), u.data(), v.data()};
    const int lines[3] = {1368, 684, 684};
    const int failures = cap->m_failureCount;
    EXPECT_EQ(cap->CopyToYUV(planes, lines, c.w, c.h), c.ok) << c.w << "x" << c.h;
    EXPECT_EQ(cap->m_failureCount.load(), failures + (c.ok ? 0 : 1));
    EXPECT_EQ(log.Contains("IGNORING PREV FRAME W:" + std::to_string(c.w) + " H:" + std::to_string(c.h) +
                           " aW:1366 aH:767"),
              !c.ok);
  }
}

TEST(CopyToYuvTest, OddScreenHasEvenPlanesAndNv12Interleaves) {
  Rig rig({{"A", {0, 0, 1366, 767}, 0}}, 1366, 767);
  auto cap = Ready(rig, 1);
  ASSERT_EQ(Capture(*cap), 0);
  ASSERT_EQ(cap->DrawFrame(), 0);
  EXPECT_EQ(cap->GetCapturedTexture()->width, 1366);
  EXPECT_EQ(cap->GetCapturedTexture()->height, 768);
  std::vector<uint8_t> y(1366 * 768), u(683 * 384), v(683 * 384), ny(1366 * 768), uv(1366 * 384);
  uint8_t* planes[3] = {y.data(), u.data(), v.data()};
  const int lines[3] = {1366, 683, 683};
  ASSERT_TRUE(cap->CopyToYUV(planes, lines, 1366, 767));
  cap->CopyFrameToNV12(ny.data(), uv.data(), 1366);
  EXPECT_EQ(std::memcmp(y.data(), ny.data(), 1366 * 767), 0);
  for (int p : {0, 100, 682}) {
    EXPECT_EQ(uv[static_cast<size_t>(2 * p)], u[static_cast<size_t>(p)]);
    EXPECT_EQ(uv[static_cast<size_t>(2 * p + 1)], v[static_cast<size_t>(p)]);
  }
}

// Planes that hold the surface from before the last conversion take only what it changed; any other
// planes take the whole surface. Either way they end up equal to a whole copy of the surface.
TEST(CopyToYuvTest, PlanesOneConversionBehindTakeTheChangedRectanglesOnly) {
  constexpr int kW = 98, kH = 67;  // odd height: the planes are one row above the screen
  Rig rig({{"A", {0, 0, kW, kH}, 0}}, kW, kH);
  auto cap = Ready(rig, 1);
  cap->m_firstFrame = false;
  struct Planes {
    std::vector<uint8_t> y = std::vector<uint8_t>(kW * (kH + 1), 0xee), u = std::vector<uint8_t>(49 * 34, 0xee),
                         v = std::vector<uint8_t>(49 * 34, 0xee);
    bool Copy(host::DuplicationCapture& c, uint64_t holds) {
      uint8_t* planes[3] = {y.data(), u.data(), v.data()};
      const int lines[3] = {kW, 49, 49};
      return c.CopyToYUV(planes, lines, kW, kH, holds);
    }
    bool operator==(const Planes& o) const { return y == o.y && u == o.u && v == o.v; }
  };
  ASSERT_EQ(Capture(*cap), 0);
  ASSERT_EQ(cap->DrawFrame(), 0);
  Planes kept;
  ASSERT_TRUE(kept.Copy(*cap, 0));
  uint64_t kept_version = cap->surface_version();
  // Changes with odd edges, then one the kept planes miss (they are then two conversions behind).
  struct Step {
    CaptureRect rect;
    bool copy;
  };
  for (const Step& step : {Step{{3, 5, 12, 7}, true}, Step{{90, 60, 8, 7}, true}, Step{{0, 0, 1, 1}, false},
                           Step{{40, 20, 5, 5}, true}, Step{{41, 21, 5, 5}, true}}) {
    platform::BgraFrame desk = Pattern(kW, kH);
    for (int y = step.rect.y; y < step.rect.y + step.rect.height; ++y)
      for (int x = step.rect.x; x < step.rect.x + step.rect.width; ++x) {
        uint8_t* p = &desk.pixels[static_cast<size_t>(y) * desk.stride + x * 4];
        p[0] = static_cast<uint8_t>(p[0] + 90), p[1] = static_cast<uint8_t>(p[1] + 40);
      }
    rig.dup.SetDesktop(desk);
    rig.dup.Damage(step.rect);
    ASSERT_EQ(Capture(*cap), 0);
    ASSERT_EQ(cap->DrawFrame(), 0);
    ASSERT_NE(cap->surface_version(), kept_version);
    if (!step.copy) continue;
    Planes whole;
    ASSERT_TRUE(whole.Copy(*cap, 0));
    ASSERT_TRUE(kept.Copy(*cap, kept_version));
    EXPECT_TRUE(kept == whole) << "after the change at " << step.rect.x << "," << step.rect.y;
    kept_version = cap->surface_version();
  }
  // Nothing changed: the version stays, so a caller holding it copies nothing.
  EXPECT_EQ(Capture(*cap), 5);
  ASSERT_EQ(cap->DrawFrame(), 0);
  EXPECT_EQ(cap->surface_version(), kept_version);
}

TEST(FFmpegDDMCaptureTest, QuietScreenIsForcedAfterElevenSecondsOfWaiting) {
  Rig rig(TwoOutputs());
  host::FFmpegDDMCapture ddm(rig.deps());
  int failures = 0, second = 7, adapters = 0;
  ASSERT_EQ(ddm.InitialisingDevice(&failures, &second, 1, "A", &adapters, false, 0, 0, false, 0), 1);
  EXPECT_EQ(second, 0);
  ASSERT_EQ(ddm.Capture(nullptr, false), 0);  // the first frame
  const int64_t start = rig.clock.NowMs();
  EXPECT_EQ(ddm.Capture(nullptr, false), 0);
  const int64_t waited = rig.clock.NowMs() - start;
  EXPECT_GE(waited, 11000);
  EXPECT_LT(waited, 11000 + 3 * host::DuplicationCapture::kBudgetMs);
}

TEST(FFmpegDDMCaptureTest, QuietWaitEndsWhenThePipelineStops) {
  Rig rig(TwoOutputs());
  host::FFmpegDDMCapture ddm(rig.deps());
  int failures = 0, second = 0, adapters = 0;
  ASSERT_EQ(ddm.InitialisingDevice(&failures, &second, 1, "A", &adapters, false, 0, 0, false, 0), 1);
  ASSERT_EQ(ddm.Capture(nullptr, false), 0);
  std::atomic<bool> stop{true};
  ddm.SetStopFlag(&stop);
  const int64_t start = rig.clock.NowMs();
  EXPECT_EQ(ddm.Capture(nullptr, false), 1);
  EXPECT_EQ(rig.clock.NowMs(), start);
}

TEST(FFmpegDDMCaptureTest, FifthFailedInitialisationSwitchesToBitBlt) {
  base::FakeClock clock;
  zvtest::LogCapture log;
  int failures = 0, second = 0, adapters = 0;
  for (int i = 1; i <= 5; ++i) {
    host::FFmpegDDMCapture ddm({nullptr, nullptr, &clock});
    EXPECT_EQ(ddm.InitialisingDevice(&failures, &second, 1, "", &adapters, false, 0, 0, false, 0), i < 5 ? 0 : 2);
    EXPECT_TRUE(ddm.IsResetRequired());
    EXPECT_TRUE(log.Contains("FFMPEG : Devices couldn't be initialized. " + std::to_string(i)));
  }
  EXPECT_EQ(log.Count("Switching to BitBlt."), 1u);
}

TEST(FFmpegDDMCaptureTest, AResetDuringAQuietCaptureEndsAfterFiveRetries) {
  Rig rig(TwoOutputs());
  host::FFmpegDDMCapture ddm(rig.deps());
  int failures = 0, second = 0, adapters = 0;
  ASSERT_EQ(ddm.InitialisingDevice(&failures, &second, 1, "A", &adapters, false, 0, 0, false, 0), 1);
  ASSERT_EQ(ddm.Capture(nullptr, false), 0);
  zvtest::LogCapture log;
  ddm.RequestReset();
  EXPECT_EQ(ddm.Capture(nullptr, false), 1);
  EXPECT_TRUE(ddm.IsResetRequired());
  EXPECT_TRUE(log.Contains("retry count : [5]"));
  EXPECT_FALSE(log.Contains("retry count : [6]"));
}

TEST(FFmpegDDMCaptureTest, AMonitorSwitchAskedForElsewhereEndsAQuietCaptureAfterFiveRetries) {
  Rig rig(TwoOutputs());
  host::FFmpegDDMCapture ddm(rig.deps());
  std::atomic<bool> switch_requested{false};
  ddm.SetResetRequestFlag(&switch_requested);
  int failures = 0, second = 0, adapters = 0;
  ASSERT_EQ(ddm.InitialisingDevice(&failures, &second, 1, "A", &adapters, false, 0, 0, false, 0), 1);
  ASSERT_EQ(ddm.Capture(nullptr, false), 0);
  zvtest::LogCapture log;
  switch_requested = true;
  const int64_t start = rig.clock.NowMs();
  EXPECT_EQ(ddm.Capture(nullptr, false), 1);
  EXPECT_LT(rig.clock.NowMs() - start, host::FFmpegDDMCapture::kForceAfterMs);  // not the quiet wait
  EXPECT_TRUE(ddm.IsResetRequired());
  EXPECT_TRUE(log.Contains("FFMPEG : AcquireNextFrame capture or scale Failed 5 , DDAPIReset : 1"));
  EXPECT_TRUE(log.Contains("retry count : [5]"));
}

// The encoder reads the converted picture in place: an odd screen's picture may be one wider or
// higher (the even sizes the encoder works at), anything else is dropped and counted.
TEST(FFmpegDDMCaptureTest, ThePictureInPlaceTakesTheScreenOrOneMore) {
  Rig rig({{"A", {0, 0, 1365, 767}, 0}}, 1365, 767);
  host::FFmpegDDMCapture ddm(rig.deps());
  int failures = 0, second = 0, adapters = 0;
  ASSERT_EQ(ddm.InitialisingDevice(&failures, &second, 1, "A", &adapters, false, 0, 0, false, 0), 1);
  ASSERT_EQ(ddm.Capture(nullptr, false), 0);
  struct Case {
    int w, h;
    bool ok;
  };
  const Case cases[] = {{1365, 767, true},  {1366, 767, true},  {1365, 768, true},  {1366, 768, true},
                        {1367, 767, false}, {1365, 769, false}, {1364, 767, false}, {1365, 766, false}};
  for (const Case& c : cases) {
    zvtest::LogCapture log;
    ASSERT_TRUE(ddm.ScaleAfterCapture());
    const int failed = ddm.inner()->m_failureCount;
    const uint8_t* planes[3] = {};
    int lines[3] = {};
    EXPECT_EQ(ddm.ConvertedPlanes(planes, lines, c.w, c.h), c.ok) << c.w << "x" << c.h;
    EXPECT_EQ(ddm.inner()->m_failureCount.load(), failed + (c.ok ? 0 : 1)) << c.w << "x" << c.h;
    EXPECT_EQ(log.Contains("IGNORING PREV FRAME W:" + std::to_string(c.w) + " H:" + std::to_string(c.h) +
                           " aW:1365 aH:767"),
              !c.ok)
        << c.w << "x" << c.h;
    if (c.ok) {
      EXPECT_GE(lines[0], c.w);
    }
  }
}

TEST(FFmpegDDMCaptureTest, ScaleAfterCaptureFillsThePlanes) {
  Rig rig({{"A", {0, 0, 64, 32}, 0}});
  host::FFmpegDDMCapture ddm(rig.deps());
  int failures = 0, second = 0, adapters = 0;
  ASSERT_EQ(ddm.InitialisingDevice(&failures, &second, 1, "A", &adapters, false, 0, 0, false, 0), 1);
  ASSERT_EQ(ddm.Capture(nullptr, false), 0);
  ASSERT_TRUE(ddm.ScaleAfterCapture());
  const uint8_t* planes[3] = {};
  int lines[3] = {};
  ASSERT_TRUE(ddm.ConvertedPlanes(planes, lines, 64, 32));
  std::vector<uint8_t> ref(64 * 48);
  const platform::BgraFrame desk = Pattern(64, 32);
  gpu::ConvertBgraRectToYuvSurface(desk.pixels.data(), desk.stride, {0, 0, 64, 32}, ref.data(), 64, 64, 32);
  for (int row = 0; row < 32; ++row)
    EXPECT_EQ(std::memcmp(planes[0] + row * lines[0], ref.data() + row * 64, 64), 0) << row;
  EXPECT_EQ(planes[1][5], ref[64 * 32 + 5]);
  EXPECT_EQ(planes[2][5], ref[64 * 32 + 32 + 5]);
}

}  // namespace

TEST(DuplicationCaptureTest, TheWalkLogsEachOutputAndInitializeNamesAMonitorOffTheList) {
  Rig rig(TwoOutputs());
  zvtest::LogCapture log;
  {
    host::DuplicationCapture cap(rig.deps());
    int adapters = 0;
    ASSERT_EQ(cap.InitializeDx(0, &adapters, false), 0);
    ASSERT_EQ(cap.InitializeDx(0, &adapters, false), 0);  // a second walk counts the adapter again
    EXPECT_EQ(adapters, 1);
    EXPECT_EQ(log.Count("DIRECTX : Total No of Monitors attached in this device : 2"), 4u);
    EXPECT_EQ(log.Count("DIRECTX : Adapter No :  1"), 2u);
    for (const char* entry : {"DIRECTX : Index : 1,Device : ", "DIRECTX : Index : 2,Device : "})
      EXPECT_EQ(log.Count(entry), 2u) << entry;
    EXPECT_TRUE(log.Contains(", Monitor_Name : B"));

    ASSERT_EQ(cap.Initialize(2, "B", false, 0, 32, 0), 0);
    EXPECT_TRUE(log.Contains("DIRECTX : Created InitializeBlackFrameIdentifier Successfully."));
    EXPECT_TRUE(log.Contains("DIRECTX : ShowRemoteCursor : Create cursor shared texture SUCCEEDED"));
    EXPECT_FALSE(log.Contains("SetDeviceAndContext"));
    EXPECT_EQ(cap.Initialize(3, "C", false, 0, 0, 0), -1);
    EXPECT_TRUE(log.Contains(
        "DIRECTX : SetDeviceAndContext : Exception while reading list, Monitor no : 3, Monitor list size : 2"));
    EXPECT_EQ(cap.m_failureCount.load(), 1);
  }
  // Each creation of the surface releases the one before; the capture's end releases the last.
  EXPECT_EQ(log.Count("DIRECTX : Successfully released YUV surface"), 3u);
  // Its end releases the conversion programs first, then the surface.
  const std::string text = log.Text();
  EXPECT_EQ(log.Count("DIRECTX : Successfully released YUV shaders"), 1u);
  const size_t shaders = text.rfind("DIRECTX : Successfully released YUV shaders");
  ASSERT_NE(shaders, std::string::npos);
  EXPECT_LT(shaders, text.rfind("DIRECTX : Successfully released YUV surface"));
}

// A desktop without attached outputs is a walk that succeeds and counts no adapter; only a desktop
// that cannot be read fails it.
TEST(DuplicationCaptureTest, ADesktopWithoutOutputsWalksToNoAdapterAndAnUnreadableOneFails) {
  struct Case {
    bool unreadable;
    int result, adapters;
    bool null_line;
  } cases[] = {{false, 0, 0, false}, {true, 1, 0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.unreadable ? "unreadable" : "no outputs");
    Rig rig({});
    rig.dup.SetUnreadable(c.unreadable);
    zvtest::LogCapture log;
    host::DuplicationCapture cap(rig.deps());
    int adapters = 7;
    EXPECT_EQ(cap.InitializeDx(0, &adapters, false), c.result);
    EXPECT_EQ(adapters, c.adapters);
    EXPECT_EQ(log.Contains("DIRECTX : IDXGIOutput is null 0"), c.null_line);
    EXPECT_FALSE(log.Contains("DIRECTX : SUCCEEDED to Create Device"));
  }
}
