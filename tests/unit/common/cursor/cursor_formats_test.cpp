#include <gtest/gtest.h>

#include "base/byte_order.h"
#include "common/cursor/cursor_message.h"
#include "common/cursor/cursor_pictures.h"
#include "common/cursor/cursor_scaler.h"
#include "common/cursor/icon_file.h"

namespace cursor {
namespace {

TEST(CursorScaling, HotspotsMoveBetweenCursorSizesAsEachSideComputes) {
  struct Case {
    int size, x, host, viewer;
  } cases[] = {
      {48, 24, 16, 32}, {48, 10, 7, 13},   {64, 10, 5, 15},  {80, 10, 4, 16}, {96, 12, 4, 20},
      {112, 14, 4, 14}, {128, 14, 4, 24}, {32, 10, 10, 10}, {40, 10, 10, 10},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ScaleHotspot(c.size, c.x), c.host) << c.size << " " << c.x;
    EXPECT_EQ(ScaleCursorHotspot(c.size, c.x), c.viewer) << c.size << " " << c.x;
  }
}

TEST(CursorScaling, OnlySquareCursorsOfTheListedSidesScaleAndOnlyOnLargeDisplaysOrCursors) {
  struct Case {
    bool wide, tall;
    int system, w, h;
    bool host, viewer;
  } cases[] = {
      {false, false, 32, 32, 32, false, false},  // nothing asks for it
      {false, false, 48, 48, 48, true, true},
      {false, false, 48, 32, 32, false, true},   // 32 scales on the viewer only
      {true, false, 32, 64, 64, true, true},
      {false, true, 32, 112, 112, true, true},
      {true, true, 32, 40, 40, false, false},    // not a listed side
      {true, true, 32, 48, 64, false, false},    // not square
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NeedsCursorScaling(c.wide, c.tall, c.system, c.system, c.w, c.h), c.host) << c.w << "x" << c.h;
    EXPECT_EQ(IsCursorScalingRequired(c.wide, c.tall, c.system, c.system, c.w, c.h), c.viewer) << c.w << "x" << c.h;
  }
}

TEST(CursorScaler, ScalesAFlatPictureToTheNewSizeKeepingItsColour) {
  CursorScaler s;
  ASSERT_TRUE(s.Prepare(48, 48, 32, 32));
  std::vector<uint8_t> src(48 * 48 * 4), dst;
  for (size_t i = 0; i < src.size(); i += 4) src[i] = 10, src[i + 1] = 20, src[i + 2] = 30, src[i + 3] = 255;
  ASSERT_TRUE(s.Scale(src, dst));
  ASSERT_EQ(dst.size(), 32u * 32 * 4);
  for (size_t i = 0; i < dst.size(); i += 4) {
    ASSERT_NEAR(dst[i], 10, 1);
    ASSERT_NEAR(dst[i + 2], 30, 1);
    ASSERT_NEAR(dst[i + 3], 255, 1);
  }
}

TEST(CursorMessage, TwentyByteRecordCarriesBigEndianLengthsAndTheColourBlockFirst) {
  CursorShapeMessage m;
  m.record.kind = kKindPixels;
  m.record.hotspot_x = 3;
  m.record.hotspot_y = 0x102;
  m.record.width = m.record.height = 32;
  m.first.assign(4096, 0xAA);   // mask
  m.second.assign(4096, 0x55);  // colour
  m.record.first_length = m.record.second_length = 4096;
  const auto body = EncodeCursorShapeBody(m, 2);
  ASSERT_EQ(body.size(), 20u + 8192);
  EXPECT_EQ(body[0], 3);
  EXPECT_EQ(base::ReadLE16(&body[2]), 3);
  EXPECT_EQ(base::ReadLE16(&body[4]), 0x102);
  EXPECT_EQ(base::ReadLE16(&body[6]), 32);
  EXPECT_EQ(base::ReadLE16(&body[8]), 32);
  EXPECT_EQ(base::ReadBE32(&body[12]), 4096u);
  EXPECT_EQ(base::ReadBE32(&body[16]), 4096u);
  EXPECT_EQ(body[20], 0x55);
  EXPECT_EQ(body[20 + 4096], 0xAA);

  const auto short_body = EncodeCursorShapeBody(m, 1);
  ASSERT_EQ(short_body.size(), 16u + 8192);
  EXPECT_EQ(base::ReadBE16(&short_body[12]), 4096);
  EXPECT_EQ(base::ReadBE16(&short_body[14]), 4096);
  EXPECT_EQ(short_body[16], 0x55);
}

TEST(CursorMessage, AnIconRecordCarriesOnlyItsIconFile) {
  CursorShapeMessage m;
  m.record.kind = kKindIconOther;
  m.first = {1, 2, 3};
  m.second = {9, 9};
  m.record.first_length = 3;
  m.record.second_length = 2;
  const auto body = EncodeCursorShapeBody(m, 2);
  ASSERT_EQ(body.size(), 23u);
  EXPECT_EQ(base::ReadBE32(&body[16]), 0u);
  EXPECT_EQ(body[20], 1);
}

std::vector<uint8_t> Bgra(std::initializer_list<uint32_t> pixels) {
  std::vector<uint8_t> out;
  for (uint32_t p : pixels)
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(p >> (8 * i)));
  return out;
}

TEST(CursorPictures, WindowsModelBecomesArgbAsXCursorsCanShowIt) {
  struct Case {
    const char* name;
    int w, h;
    bool mask_only;
    std::vector<uint8_t> colour, mask;
    std::vector<uint32_t> argb;
  } cases[] = {
      {"colour with alpha is used as it is", 2, 1, false, Bgra({0x80112233, 0x00000000}), Bgra({0, 0xFFFFFF}),
       {0x80112233, 0x00000000}},
      {"AND/XOR: opaque, transparent, inverted drawn black", 3, 1, false, Bgra({0x00112233, 0, 0x00FFFFFF}),
       Bgra({0, 0xFFFFFF, 0xFFFFFF}), {0xFF112233, 0, 0xFF000000}},
      {"mask-only: AND half over XOR half, half the height", 2, 2, true, {}, Bgra({0, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF}),
       {0xFFFFFFFF, 0xFF000000}},
      {"bits short of the picture read as zeros", 2, 1, false, Bgra({0x00445566}), Bgra({0}), {0xFF445566, 0xFF000000}},
  };
  for (const Case& c : cases) {
    const ArgbPicture p = ToArgb(c.w, c.h, c.mask_only, c.colour, c.mask);
    EXPECT_EQ(p.argb, c.argb) << c.name;
    EXPECT_EQ(p.height, c.mask_only ? c.h / 2 : c.h) << c.name;
  }
}

TEST(CursorPictures, XCursorBecomesUnpremultipliedColourAndAWhiteMaskWhereTransparent) {
  const std::vector<uint32_t> argb = {0x80402010, 0x00000000, 0xFFFFFFFF};
  const WindowsCursorPicture p = FromXCursor(3, 1, argb);
  EXPECT_EQ(p.colour, Bgra({0x80804020, 0, 0xFFFFFFFF}));
  EXPECT_EQ(p.mask, Bgra({0, 0xFFFFFF, 0}));
  // And back: the same pixels, un-premultiplied.
  EXPECT_EQ(ToArgb(3, 1, false, p.colour, p.mask).argb, (std::vector<uint32_t>{0x80804020, 0, 0xFFFFFFFF}));
}

TEST(IconFile, BuiltFileReadsBackToItsPixelsAndHeaderFields) {
  WindowsCursorPicture p = FromXCursor(5, 3, std::vector<uint32_t>{0xFF0000FF, 0, 0x80800000, 0xFF00FF00, 0xFFFFFFFF,
                                                                    0, 0, 0, 0, 0, 0xFF123456, 0, 0, 0, 0xFF000000});
  DibBitmap colour, mask;
  ToIconBitmaps(p, colour, mask);
  const auto file = BuildIconFile(colour, mask);
  // Header, entry, bitmap header, 3 rows of 20 bytes, 3 mask rows of 4.
  ASSERT_EQ(file.size(), 6u + 16 + 40 + 60 + 12);
  EXPECT_EQ(file[6], 5);
  EXPECT_EQ(file[7], 3);
  EXPECT_EQ(base::ReadLE16(&file[12]), 32);
  EXPECT_EQ(base::ReadLE32(&file[14]), 72u + 40);
  EXPECT_EQ(base::ReadLE32(&file[18]), 22u);
  EXPECT_EQ(static_cast<int32_t>(base::ReadLE32(&file[22 + 8])), 6);
  const auto back = ParseIconFile(file, 32);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->width, 5);
  EXPECT_EQ(back->height, 3);
  EXPECT_EQ(back->argb, ToArgb(5, 3, false, p.colour, p.mask).argb);
}

TEST(IconFile, OffsetsAndSizesBeyondTheReceivedBytesReadNothing) {
  WindowsCursorPicture p = FromXCursor(4, 4, std::vector<uint32_t>(16, 0xFF000000));
  DibBitmap colour, mask;
  ToIconBitmaps(p, colour, mask);
  const auto good = BuildIconFile(colour, mask);
  struct Case {
    const char* name;
    size_t at;
    uint32_t value;  // written little-endian at `at`; 0xFFFFFFFF leaves the file and cuts it instead
  } cases[] = {
      {"image offset past the end", 18, 5000},
      {"image size past the end", 14, 5000},
      {"offset plus size wraps", 18, 0xFFFFFFF0},
      {"image count past the directory", 4, 40},
      {"width beyond any cursor", 22 + 4, 100000},
      {"cut inside the mask", 0, 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    auto file = good;
    if (c.value == 0xFFFFFFFF) file.resize(file.size() - 1);
    else if (c.at == 4) base::WriteLE16(&file[c.at], static_cast<uint16_t>(c.value));
    else base::WriteLE32(&file[c.at], c.value);
    EXPECT_FALSE(ParseIconFile(file, 32)) << c.name;
  }
  EXPECT_TRUE(ParseIconFile(good, 32));
}

std::vector<uint8_t> Pixels(std::initializer_list<uint32_t> rgb) {
  std::vector<uint8_t> out;
  for (uint32_t v : rgb) {
    out.push_back(static_cast<uint8_t>(v >> 16));  // blue
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(0x7F);
  }
  return out;
}

TEST(CursorPictures, CheckBitmapColoursTellsWhiteAndTheMixture) {
  struct Case {
    const char* name;
    std::vector<uint8_t> pixels;
    bool white, ok;
  } cases[] = {
      {"white and black mixed", Pixels({0xFFFFFF, 0x000000}), true, false},
      {"white only", Pixels({0xFFFFFF, 0x102030}), true, true},
      {"black only", Pixels({0x000000, 0x102030}), false, true},
      {"neither", Pixels({0x102030, 0xFEFFFF}), false, true},
      {"no pixels", {}, false, true},
  };
  for (const Case& c : cases) {
    bool white = !c.white, ok = !c.ok;
    CheckBitmapColours(c.pixels, white, ok);
    EXPECT_EQ(white, c.white) << c.name;
    EXPECT_EQ(ok, c.ok) << c.name;
  }
}

TEST(CursorPictures, ReplaceBitmapColourSwapsThroughBlue) {
  // The swap of black and white goes through blue; the fourth byte is kept.
  const auto in = Pixels({0xFFFFFF, 0x000000, 0x00FF00});
  const auto swapped = ReplaceBitmapColour(
      ReplaceBitmapColour(ReplaceBitmapColour(in, kRgbWhite, kRgbBlue), kRgbBlack, kRgbWhite), kRgbBlue, kRgbBlack);
  EXPECT_EQ(swapped, Pixels({0x000000, 0xFFFFFF, 0x00FF00}));
  // Red-green-blue values: 0xFF0000 is blue, the first byte of a pixel.
  const auto blue = ReplaceBitmapColour(Pixels({0x0000FF}), 0x0000FF, kRgbBlue);
  EXPECT_EQ(blue[0], 0xFF);
  EXPECT_EQ(blue[2], 0x00);
}

}  // namespace
}  // namespace cursor
