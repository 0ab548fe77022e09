#pragma once
// A machine-readable stamp of a monotonic time drawn into a picture, read back after the picture went
// through a video encoder and was scaled on the way, so one clock can time glass to glass.
//
// Layout, in cells (kCellPx pixels square when drawn): a white quiet zone of one cell around two rows
// of 34 cells. Columns 0-4 are the start guard (black black white black white), columns 29-33 the end
// guard (white black white black black); both span the two rows, so any pixel row through the stamp
// meets them. Columns 5-28 carry 48 bits, most significant first, row 0 then row 1: 40 bits of the
// time in microseconds (mod 2^40, about 12.7 days) and a CRC-8 of them. Black is a one.
//
// A reader finds the start guard by its run lengths (2:1:1 cells), takes the cell width from the
// distance to the end guard and the cell height from the guard bar, and samples cell centres. A stamp
// that is cut, covered or read ambiguously gives nothing; the CRC catches wrong cells that look clean.
#include <array>
#include <cstdint>
#include <optional>

namespace zvstamp {

constexpr int kCellPx = 16;
constexpr int kDataBits = 40;
constexpr int kCrcBits = 8;
constexpr int kInnerCols = 34;  // guards and data, without the quiet zone
constexpr int kInnerRows = 2;
constexpr int kGridCols = kInnerCols + 2;  // with the quiet zone
constexpr int kGridRows = kInnerRows + 2;
constexpr int kGuardCells = 5;
constexpr int kDataCols = kInnerCols - 2 * kGuardCells;  // 24 per row
constexpr uint64_t kStampModulus = uint64_t{1} << kDataBits;

// Drawn size of a stamp in pixels, quiet zone included.
constexpr int kStampWidthPx = kGridCols * kCellPx;
constexpr int kStampHeightPx = kGridRows * kCellPx;

// True where a cell is black; [row][col] over the whole grid, quiet zone included.
using StampCells = std::array<std::array<bool, kGridCols>, kGridRows>;

uint8_t StampCrc8(uint64_t value40);
StampCells EncodeStamp(uint64_t us);

// Draws the stamp of `us` with its top-left (quiet zone included) at (x, y) into a BGRA picture.
// False, drawing nothing, when the stamp does not fit inside width x height.
bool DrawStamp(uint8_t* bgra, int width, int height, int stride, int x, int y, uint64_t us);

// Where a stamp was found: the bounds of its guards and data (no quiet zone), in picture pixels.
struct StampHit {
  uint64_t value = 0;  // microseconds mod 2^40
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// Searches a BGRA picture for a stamp; the first one that reads cleanly wins.
std::optional<StampHit> FindStamp(const uint8_t* bgra, int width, int height, int stride);
std::optional<uint64_t> ReadStamp(const uint8_t* bgra, int width, int height, int stride);

// The full time a stamp value stands for, taking it as not later than `now_us` (so a stamp read up
// to 12.7 days after it was drawn unwraps correctly).
uint64_t UnwrapStamp(uint64_t stamp, uint64_t now_us);

// CLOCK_MONOTONIC in microseconds: the one clock the stamp's drawer and reader share on a machine.
uint64_t MonotonicMicros();

}  // namespace zvstamp
