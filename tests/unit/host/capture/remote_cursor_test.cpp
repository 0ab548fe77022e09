#include "host/capture/remote_cursor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "common/cursor/icon_file.h"
#include "host/capture/frame_cursor.h"
#include "host/capture/system_cursor_icons.h"
#include "platform/capture/fake_cursor_watch.h"
#include "tests/unit/host/input/log_capture.h"

namespace host {
namespace {

using cursor::WindowsCursorPicture;

WindowsCursorPicture Colour(int side, uint32_t argb) {
  return cursor::FromXCursor(side, side, std::vector<uint32_t>(static_cast<size_t>(side) * side, argb));
}

// A monochrome cursor: mask side x 2*side, AND half all clear, XOR half white.
WindowsCursorPicture MaskOnly(int side) {
  WindowsCursorPicture p;
  p.width = side;
  p.height = 2 * side;
  p.has_colour = false;
  p.mask.assign(static_cast<size_t>(side) * side * 4, 0);
  p.mask.resize(static_cast<size_t>(side) * side * 8, 0xFF);
  return p;
}

platform::CursorPicture Shape(int side, uint32_t argb, int hot, const std::string& name = "") {
  platform::CursorPicture s;
  s.image.width = s.image.height = side;
  s.image.hot_x = s.image.hot_y = hot;
  s.image.argb.assign(static_cast<size_t>(side) * side, argb);
  s.name = name;
  return s;
}

template <class F>
bool WaitFor(F f) {
  for (int i = 0; i < 20000; ++i) {
    if (f()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

TEST(RemoteCursor, ThreadChoiceFollowsViewerTypeAndSyncMode) {
  using T = RemoteCursor::Thread;
  struct Case {
    int viewer, mode;
    bool four_k;
    T thread;
  } cases[] = {{11, 2, false, T::kWindows}, {6, 1, false, T::kWindows},         {13, 2, false, T::kCrossPlatform},
               {16, 1, false, T::kCrossPlatform}, {11, 0, false, T::kNone}, {11, 1, true, T::kNone},
               {11, 2, true, T::kWindows},  {17, 2, false, T::kNone}};
  for (const Case& c : cases)
    EXPECT_EQ(RemoteCursor::ChooseThread(c.viewer, c.mode, c.four_k, c.four_k), c.thread) << c.viewer << " " << c.mode;
}

TEST(RemoteCursor, WindowsViewerRecordsTable) {
  platform::FakeCursorWatch watch;
  struct Case {
    const char* name;
    WindowsCursorPicture picture;
    int system_size;
    int hot;
    uint8_t kind;
    int side, height, hot_out;
    uint32_t first_length, second_length;
  } cases[] = {
      {"32x32 colour", Colour(32, 0xFF102030), 32, 5, 3, 32, 32, 5, 4096, 4096},
      {"mask-only 32x64 is 32 high", MaskOnly(32), 32, 0, 3, 32, 32, 0, 4096, 4096},
      {"48x48 at cursor size 48 goes as 32x32", Colour(48, 0xFF102030), 48, 24, 3, 32, 32, 16, 4096, 4096},
      {"48x48 at cursor size 32 stays", Colour(48, 0xFF102030), 32, 24, 3, 48, 48, 24, 9216, 9216},
      {"a block over 70,000 bytes becomes the arrow", Colour(140, 0xFF102030), 32, 7, 4, 32, 32, 0, 0, 0},
  };
  for (Case& c : cases) {
    RemoteCursor rc(watch, 2, CursorMetrics{false, false, c.system_size, c.system_size});
    const auto m = rc.BuildWindowsMessage(c.picture, c.hot, c.hot);
    ASSERT_TRUE(m) << c.name;
    EXPECT_EQ(m->record.kind, c.kind) << c.name;
    EXPECT_EQ(m->record.width, c.side) << c.name;
    EXPECT_EQ(m->record.height, c.height) << c.name;
    EXPECT_EQ(m->record.hotspot_x, c.hot_out) << c.name;
    EXPECT_EQ(m->record.hotspot_y, c.hot_out) << c.name;
    if (c.kind == 4) {
      EXPECT_EQ(m->first, SystemCursorIconFile(106)) << c.name;
      EXPECT_EQ(m->record.byte1, 1) << c.name;
      continue;
    }
    EXPECT_EQ(m->record.first_length, c.first_length) << c.name;
    EXPECT_EQ(m->record.second_length, c.second_length) << c.name;
    EXPECT_EQ(m->first.size(), c.first_length) << c.name;
    EXPECT_EQ(m->second.size(), c.second_length) << c.name;
  }
}

TEST(RemoteCursor, ColourCursorSendsItsColourAsSecondBlockAndMaskAsFirst) {
  platform::FakeCursorWatch watch;
  RemoteCursor rc(watch, 2, {});
  const auto m = rc.BuildWindowsMessage(Colour(32, 0xFF102030), 0, 0);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->second[0], 0x30);  // blue
  EXPECT_EQ(m->second[2], 0x10);  // red
  EXPECT_EQ(m->second[3], 0xFF);
  EXPECT_EQ(m->first[0], 0);  // opaque: mask clear
  const auto mono = rc.BuildWindowsMessage(MaskOnly(32), 0, 0);
  ASSERT_TRUE(mono);
  EXPECT_EQ(mono->first[0], 0);      // the AND half
  EXPECT_EQ(mono->second[0], 0xFF);  // the XOR half
}

TEST(RemoteCursor, OtherPlatformsRecordsTable) {
  platform::FakeCursorWatch watch;
  struct Case {
    const char* name;
    int mode;
    bool locked;
    std::string x_name;
    int icon;  // 0: the cursor's own picture
    int hot;
    uint8_t byte10;
  } cases[] = {
      {"horizontal resize is icon 109", 2, false, "sb_h_double_arrow", 109, 11, 0},
      {"hand is icon 111", 2, false, "hand2", 111, 6, 0},
      {"I-beam marks byte 10", 2, false, "xterm", 0, 3, 2},
      {"locked session marks byte 10", 2, true, "", 0, 3, 2},
      {"16-byte form keeps the plane count", 1, true, "xterm", 0, 3, 1},
  };
  for (const Case& c : cases) {
    RemoteCursor rc(watch, c.mode, {});
    rc.SetSessionLocked(c.locked);
    const auto m = rc.BuildCrossPlatformMessage(Colour(32, 0xFF405060), 3, 3, SystemCursorIdForName(c.x_name));
    ASSERT_TRUE(m) << c.name;
    EXPECT_EQ(m->record.kind, 5) << c.name;
    EXPECT_EQ(m->record.byte1, 0) << c.name;
    EXPECT_EQ(m->record.byte10, c.byte10) << c.name;
    EXPECT_EQ(m->record.second_length, 0u) << c.name;
    EXPECT_EQ(m->record.first_length, m->first.size()) << c.name;
    if (c.icon) {
      EXPECT_EQ(m->first, SystemCursorIconFile(c.icon)) << c.name;
      EXPECT_EQ(m->record.hotspot_x, c.hot) << c.name;
    } else {
      const auto icon = cursor::ParseIconFile(m->first, 32);
      ASSERT_TRUE(icon) << c.name;
      EXPECT_EQ(icon->argb[0], 0xFF405060u) << c.name;
    }
  }
  RemoteCursor rc(watch, 2, {});
  const auto horizontal = rc.BuildCrossPlatformMessage(Colour(32, 0), 0, 0, kCursorSizeWE);
  EXPECT_EQ(horizontal->record.hotspot_x, 11);
  EXPECT_EQ(horizontal->record.hotspot_y, 4);
  // An icon file too large for its block goes as the arrow.
  const auto big = rc.BuildCrossPlatformMessage(Colour(140, 0xFF405060), 3, 3, 0);
  EXPECT_EQ(big->first, SystemCursorIconFile(106));
  EXPECT_EQ(big->record.width, 32);
}

// The Windows-model checks of the other platforms' thread: which pictures are made visible, which
// go as the arrow.
TEST(RemoteCursor, OtherPlatformsColourChecksTable) {
  platform::FakeCursorWatch watch;
  // Inversion only: mask all white, colour white on the pixels it inverts.
  WindowsCursorPicture inverting = Colour(32, 0);
  for (size_t i = 0; i < inverting.mask.size(); i += 4) std::memset(&inverting.mask[i], 0xFF, 3);
  for (size_t i = 0; i < 32 * 4; i += 4) std::memset(&inverting.colour[i], 0xFF, 3);  // the top row
  // Mask-only whose halves do not mix black and white (AND clear, XOR white): nothing to draw.
  WindowsCursorPicture plain = MaskOnly(32);
  // Mask-only with an outline: the XOR half mixes black and white.
  WindowsCursorPicture outlined = MaskOnly(32);
  std::memset(&outlined.mask[32 * 32 * 4], 0, 4 * 32);
  struct Case {
    const char* name;
    WindowsCursorPicture picture;
    bool arrow;
    uint32_t top_left, bottom_right;  // un-premultiplied ARGB of the sent icon
  } cases[] = {
      {"inversion only is drawn black where it inverts", inverting, false, 0xFF000000u, 0u},
      {"a blank cursor stays blank", Colour(32, 0), false, 0u, 0u},
      {"an opaque colour cursor is kept", Colour(32, 0xFF405060), false, 0xFF405060u, 0xFF405060u},
      {"mask-only without a black and white mixture is the arrow", plain, true, 0, 0},
      {"mask-only with one is drawn", outlined, false, 0xFF000000u, 0xFFFFFFFFu},
  };
  for (const Case& c : cases) {
    RemoteCursor rc(watch, 2, {});
    const auto m = rc.BuildCrossPlatformMessage(c.picture, 1, 1, 0);
    ASSERT_TRUE(m) << c.name;
    EXPECT_EQ(m->record.kind, 5) << c.name;
    if (c.arrow) {
      EXPECT_EQ(m->first, SystemCursorIconFile(106)) << c.name;
      continue;
    }
    EXPECT_NE(m->first, SystemCursorIconFile(106)) << c.name;
    const auto icon = cursor::ParseIconFile(m->first, 32);
    ASSERT_TRUE(icon) << c.name;
    EXPECT_EQ(icon->argb.front(), c.top_left) << c.name;
    EXPECT_EQ(icon->argb.back(), c.bottom_right) << c.name;
  }
}

TEST(RemoteCursor, TwoChangesBeforeTheSenderLeaveOneRecordTheSecond) {
  platform::FakeCursorWatch watch;
  RemoteCursor rc(watch, 2, {});
  watch.SetShape(Shape(32, 0xFF000000, 1));
  rc.Start(RemoteCursor::Thread::kWindows, [] { return 1; });
  ASSERT_TRUE(WaitFor([&] { return rc.PeekPending().has_value(); }));
  watch.SetShape(Shape(32, 0xFF000000, 9));
  ASSERT_TRUE(WaitFor([&] { auto r = rc.PeekPending(); return r && r->hotspot_x == 9; }));
  const auto taken = rc.TakePending();
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->record.hotspot_x, 9);
  EXPECT_FALSE(rc.TakePending());
  rc.Stop();
}

// A read that fails leaves the change to a later round: the viewer must not keep the shape before it.
TEST(RemoteCursor, AFailedReadIsTriedAgainUntilTheShapeIsRead) {
  struct Case {
    const char* what;
    bool first_read_fails;  // the session's first shape, or a change after it
    int failures;
  };
  for (const Case& c : {Case{"first shape, two failures", true, 2}, Case{"first shape, three failures", true, 3},
                        Case{"a change, one failure", false, 1}, Case{"a change, three failures", false, 3}}) {
    SCOPED_TRACE(c.what);
    platform::FakeCursorWatch watch;
    RemoteCursor rc(watch, 2, {});
    watch.SetShape(Shape(32, 0xFF000000, 1));
    if (c.first_read_fails) watch.FailReads(c.failures);
    rc.Start(RemoteCursor::Thread::kWindows, [] { return 1; });
    if (!c.first_read_fails) {
      ASSERT_TRUE(WaitFor([&] { return rc.PeekPending().has_value(); }));
      ASSERT_TRUE(rc.TakePending());
      watch.FailReads(c.failures);
      watch.SetShape(Shape(32, 0xFF000000, 9));
    }
    const int want_hot = c.first_read_fails ? 1 : 9;
    ASSERT_TRUE(WaitFor([&] { auto r = rc.PeekPending(); return r && r->hotspot_x == want_hot; }));
    EXPECT_GE(watch.shape_reads(), c.failures + 1 + (c.first_read_fails ? 0 : 1));
    rc.Stop();
  }
}

TEST(RemoteCursor, AFailedShapeReadIsLoggedTheFirstTimeOnly) {
  zvtest::LogCapture log;
  platform::FakeCursorWatch watch;
  RemoteCursor rc(watch, 2, {});
  watch.SetShape(Shape(32, 0xFF000000, 1));
  watch.FailReads(2);
  rc.Start(RemoteCursor::Thread::kWindows, [] { return 1; });
  ASSERT_TRUE(WaitFor([&] { return rc.TakePending().has_value(); }));
  watch.FailReads(2);  // a second streak, after a shape was read
  watch.SetShape(Shape(32, 0xFF000000, 9));
  ASSERT_TRUE(WaitFor([&] { auto r = rc.PeekPending(); return r && r->hotspot_x == 9; }));
  rc.Stop();
  EXPECT_EQ(log.Count("Exception : RemoteCursor : GetHIconInfo : GetIconInfoEx creation failed"), 1u);
}

// Between changes the cursor thread sleeps until the hook's notice, not a frame pause at a time (the
// pause is asked for only to read again after a failure); each change is read once and goes out.
TEST(RemoteCursor, AStillCursorWaitsForTheHook) {
  platform::FakeCursorWatch watch;
  RemoteCursor rc(watch, 2, {});
  watch.SetShape(Shape(32, 0xFF000000, 1));
  std::atomic<int> pauses{0};
  rc.Start(RemoteCursor::Thread::kCrossPlatform, [&] { return ++pauses, 1; });
  ASSERT_TRUE(WaitFor([&] { return rc.PeekPending().has_value(); }));
  ASSERT_TRUE(rc.TakePending());
  for (int hot = 2; hot <= 4; ++hot) {
    const int reads = watch.shape_reads();
    watch.SetShape(Shape(32, 0xFF000000, hot));
    ASSERT_TRUE(WaitFor([&] { auto r = rc.PeekPending(); return r && r->hotspot_x == hot; }));
    EXPECT_EQ(watch.shape_reads(), reads + 1);
  }
  EXPECT_EQ(pauses.load(), 0);
  rc.Stop();
}

TEST(FrameCursor, CursorIsBlendedAtThePointerLessItsHotspot) {
  platform::BgraFrame frame;
  frame.Resize(20, 20);
  std::fill(frame.pixels.begin(), frame.pixels.end(), 0xFF);  // white
  platform::CursorImage c;
  c.width = c.height = 2;
  c.hot_x = c.hot_y = 1;
  c.x = 11;  // screen position; the frame starts at (5, 0)
  c.y = 4;
  c.argb = {0xFF000000, 0x80000000, 0x00000000, 0xFF0000FF};  // premultiplied
  ASSERT_TRUE(DrawCursorOnFrame(frame, c, true, 5, 0));
  auto px = [&](int x, int y) { return frame.pixels.data() + (y * 20 + x) * 4; };
  EXPECT_EQ(px(5, 3)[0], 0);         // opaque black
  EXPECT_NEAR(px(6, 3)[0], 127, 1);  // half black over white
  EXPECT_EQ(px(5, 4)[0], 0xFF);      // transparent
  EXPECT_EQ(px(6, 4)[0], 0xFF);      // opaque blue
  EXPECT_EQ(px(6, 4)[2], 0);
  EXPECT_EQ(px(4, 3)[0], 0xFF);      // untouched
  // A showing cursor without a picture is not drawn; a hidden one is drawn as the arrow.
  platform::CursorImage empty;
  EXPECT_FALSE(DrawCursorOnFrame(frame, empty, true, 0, 0));
  platform::CursorImage hidden;
  hidden.x = 0;
  hidden.y = 0;
  EXPECT_TRUE(DrawCursorOnFrame(frame, hidden, false, 0, 0));
  EXPECT_EQ(px(0, 0)[0], 0);
  EXPECT_EQ(px(0, 1)[0], 0);  // the arrow's black edge
}

}  // namespace
}  // namespace host
