#include "viewer/session/remote_cursor_builder.h"

#include <gtest/gtest.h>

#include "base/logger.h"
#include "common/cursor/cursor_pictures.h"
#include "tests/support/temp_dir.h"
#include "viewer/session/recording_screen_update_sink.h"

namespace viewer {
namespace {

using protocol::CursorShapeHeader;

CursorShapeHeader Header(uint8_t kind, int side, int hot, bool mask_only = false) {
  CursorShapeHeader h;
  h.kind = kind;
  h.mask_only = mask_only;
  h.width = h.height = static_cast<uint16_t>(side);
  h.hotspot_x = h.hotspot_y = static_cast<uint16_t>(hot);
  return h;
}

std::vector<uint8_t> Solid(int w, int h, uint32_t bgra) {
  std::vector<uint8_t> out;
  for (int i = 0; i < w * h; ++i)
    for (int b = 0; b < 4; ++b) out.push_back(static_cast<uint8_t>(bgra >> (8 * b)));
  return out;
}

TEST(RemoteCursorBuilder, ScalesToTheLocalCursorSizeWhereTheDisplayNeedsIt) {
  struct Case {
    const char* name;
    ui::CursorMetrics metrics;
    int side, hot;
    int want_side, want_hot;
  } cases[] = {
      {"32 at cursor size 48", {48, false, false}, 32, 10, 48, 13},
      {"32 at cursor size 64", {64, false, false}, 32, 10, 64, 15},
      {"32 at size 32 on a small display stays", {32, false, false}, 32, 10, 32, 10},
      {"40 never scales", {48, true, true}, 40, 10, 40, 10},
  };
  for (const Case& c : cases) {
    RemoteCursorBuilder b;
    b.InitRemoteCursorMetrics(c.metrics);
    const auto colour = Solid(c.side, c.side, 0xFF204080), mask = Solid(c.side, c.side, 0);
    const auto built = b.BuildCursor(Header(3, c.side, c.hot), colour, mask);
    ASSERT_TRUE(built) << c.name;
    EXPECT_EQ(built->picture.width, c.want_side) << c.name;
    EXPECT_EQ(built->picture.height, c.want_side) << c.name;
    EXPECT_EQ(built->hot_x, c.want_hot) << c.name;
    EXPECT_EQ(built->hot_y, c.want_hot) << c.name;
    EXPECT_EQ(built->picture.argb[0], 0xFF204080u) << c.name;
  }
}

TEST(RemoteCursorBuilder, ShapesThatCannotBeBuiltGiveNoCursor) {
  RemoteCursorBuilder b;
  const auto full = Solid(32, 32, 0xFF000000);
  const std::vector<uint8_t> short_bits(32 * 32 * 4 - 1, 0);
  struct Case {
    const char* name;
    CursorShapeHeader header;
    std::vector<uint8_t> colour, mask;
    bool built;
  } cases[] = {
      {"kind 6", Header(6, 32, 0), full, full, false},
      // What a block leaves out reads as 0 (see below); only a picture larger than the 70,000-byte
      // blocks is no cursor.
      {"colour shorter than the picture", Header(3, 32, 0), short_bits, full, true},
      {"mask shorter than the picture", Header(3, 32, 0), full, short_bits, true},
      {"picture larger than the blocks", Header(3, 140, 0), Solid(140, 140, 0xFF000000), Solid(140, 140, 0), false},
      {"zero size", Header(3, 0, 0), full, full, false},
      {"icon file that is no icon file", Header(5, 32, 0), {}, full, false},
      {"mask-only needs no colour", Header(3, 32, 0, true), {}, Solid(32, 32, 0xFFFFFFFF), true},
  };
  for (Case& c : cases) EXPECT_EQ(b.BuildCursor(c.header, c.colour, c.mask).has_value(), c.built) << c.name;
  const auto mono = b.BuildCursor(Header(3, 32, 0, true), {}, Solid(32, 32, 0xFFFFFFFF));
  EXPECT_EQ(mono->picture.height, 16);
  // A colour block of half the picture: its rows are the host's, the rest transparent.
  auto half = Solid(32, 32, 0xFF112233);
  half.resize(half.size() / 2);
  const auto cut = b.BuildCursor(Header(3, 32, 0), half, Solid(32, 32, 0));
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->picture.argb.front(), 0xFF112233u);
  EXPECT_EQ(cut->picture.argb[32 * 16 - 1], 0xFF112233u);
  EXPECT_EQ(cut->picture.argb[32 * 16], 0u);
  EXPECT_EQ(cut->picture.argb.back(), 0u);
}

TEST(RemoteCursorBuilder, IconFilesBuildTheirImageAndSetDragMetricsWhileFilesAreDraggedOver) {
  cursor::WindowsCursorPicture p = cursor::FromXCursor(32, 32, std::vector<uint32_t>(32 * 32, 0xFF00FF00));
  cursor::DibBitmap colour, mask;
  cursor::ToIconBitmaps(p, colour, mask);
  const auto ico = cursor::BuildIconFile(colour, mask);
  RemoteCursorBuilder b;
  b.SetDragOver(true);
  const auto built = b.BuildCursor(Header(4, 32, 0), {}, ico);
  ASSERT_TRUE(built);
  EXPECT_EQ(built->picture.argb[5], 0xFF00FF00u);
  EXPECT_EQ(b.drag_metrics().width, 32);
  EXPECT_EQ(b.drag_metrics().hot_x, 0);
  // The next colour cursor clears them.
  b.BuildCursor(Header(3, 32, 0), Solid(32, 32, 0xFF000000), Solid(32, 32, 0));
  EXPECT_EQ(b.drag_metrics().width, 0);
}

protocol::HostMessage Message(uint8_t kind) {
  protocol::HostMessage m;
  m.type = 59;
  m.cursor = Header(kind, 32, 1);
  m.colour_bits = Solid(32, 32, 0xFF112233);
  m.data = Solid(32, 32, 0);
  return m;
}

TEST(RemoteCursorBuilder, SessionGetsTheCursorOrIsToldItIsNotValidAndNothingInViewOnlyMode) {
  struct Case {
    const char* name;
    uint8_t kind;
    bool view_only;
    std::vector<std::string> trace;
  } cases[] = {
      {"colour cursor", 3, false, {"SetRemoteCursorShape(1,cursor)"}},
      {"kind 6 falls back to the default cursor", 6, false, {"SetRemoteCursorShape(0,null)"}},
      {"view-only: no shape", 3, true, {}},
  };
  for (const Case& c : cases) {
    RecordingScreenUpdateSink sink;
    sink.answers.view_only = c.view_only;
    {
      RemoteCursorBuilder b;
      b.OnCursorMessage(Message(c.kind), &sink);
      b.JoinBuilders();
    }
    EXPECT_EQ(sink.TraceOf("SetRemoteCursorShape"), c.trace) << c.name;
  }
}

TEST(RemoteCursorBuilder, ACursorThatCannotBeBuiltIsLoggedOnceHoweverOftenItComes) {
  zvtest::TempDir dir;
  base::DestroyLoggerForTesting();
  base::CreateLoggerAt(dir.File("viewer.txt"));
  RecordingScreenUpdateSink sink;
  {
    RemoteCursorBuilder b;
    for (int i = 0; i < 3; ++i) b.OnCursorMessage(Message(6), &sink);
    b.JoinBuilders();
  }
  base::DestroyLoggerForTesting();
  const std::string log = zvtest::ReadFileBytes(dir.File("viewer.txt"));
  const std::string line = "RemoteCursor : HCURSOR creation failed";
  const size_t first = log.find(line);
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find(line, first + 1), std::string::npos) << log;
  EXPECT_EQ(sink.TraceOf("SetRemoteCursorShape").size(), 3u);
}

}  // namespace
}  // namespace viewer
