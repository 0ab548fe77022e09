#pragma once
// The two models of a cursor picture and the ways between them. X gives a cursor as premultiplied
// ARGB; the cursor message carries the Windows model: a colour bitmap and a mask bitmap, both as
// 32-bit pixels (blue, green, red, fourth byte), rows top-down without padding. A mask pixel is set
// when it is pure white.
#include <cstdint>
#include <span>
#include <vector>

#include "common/cursor/icon_file.h"

namespace cursor {

struct WindowsCursorPicture {
  int width = 0;
  int height = 0;               // of the mask: twice the cursor's height when there is no colour
  bool has_colour = true;
  std::vector<uint8_t> mask;    // width x height x 4
  std::vector<uint8_t> colour;  // width x height x 4 when has_colour
};

// X's premultiplied ARGB as the Windows model: colour = the un-premultiplied pixels with their alpha,
// mask white where alpha is 0.
WindowsCursorPicture FromXCursor(int width, int height, std::span<const uint32_t> premultiplied_argb);

// The Windows model as un-premultiplied ARGB. A 32-bit colour bitmap with any alpha is used as it is;
// otherwise the mask and colour act as AND and XOR: a set mask over black is transparent, over another
// colour (an inverted pixel) opaque black, as X cursors cannot invert. `mask_only`: the mask holds
// the AND half over the XOR half and the cursor is half its height. `colour` and `mask` shorter than
// the picture read as zeros beyond their end.
ArgbPicture ToArgb(int width, int height, bool mask_only, std::span<const uint8_t> colour, std::span<const uint8_t> mask);

// The 32-bit colour bitmap and 1-bit AND mask of an icon file for a Windows-model picture with colour.
void ToIconBitmaps(const WindowsCursorPicture& picture, DibBitmap& colour, DibBitmap& mask);

inline bool IsWhite(const uint8_t* bgra) { return bgra[0] == 0xFF && bgra[1] == 0xFF && bgra[2] == 0xFF; }

// Scans 32-bit pixels (blue, green, red, fourth byte) for pure white and pure black. `ok` is false
// when both occur; otherwise `white_found` tells whether white does.
void CheckBitmapColours(std::span<const uint8_t> bgra, bool& white_found, bool& ok);

// Colours as red-green-blue values (red in the low byte, 0xFF0000 is blue).
inline constexpr uint32_t kRgbWhite = 0xFFFFFF, kRgbBlack = 0, kRgbBlue = 0xFF0000;
// A copy of 32-bit pixels in which every pixel of colour `from` becomes `to`; the fourth byte is kept.
std::vector<uint8_t> ReplaceBitmapColour(std::span<const uint8_t> bgra, uint32_t from_rgb, uint32_t to_rgb);

}  // namespace cursor
