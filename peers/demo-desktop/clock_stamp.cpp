#include "peers/demo-desktop/clock_stamp.h"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace zvstamp {
namespace {

// Cells smaller than this do not survive scaling and 4:2:0 chroma; larger ones are not ours.
constexpr double kMinCellPx = 4.0;
constexpr double kMaxCellPx = 96.0;
// Rows looked at in a search; the guard bars are at least two cells (8 px) high.
constexpr int kRowStep = 3;
// A cell is read only when its level is clearly nearer one side than the other.
constexpr double kBlackBelow = 0.35;
constexpr double kWhiteAbove = 0.65;
constexpr int kMinContrast = 60;
constexpr int kThreshold = 128;

constexpr std::array<bool, kGuardCells> kStartGuard = {true, true, false, true, false};
constexpr std::array<bool, kGuardCells> kEndGuard = {false, true, false, true, true};

int Luma(const uint8_t* p) { return (p[0] * 29 + p[1] * 150 + p[2] * 77) >> 8; }  // B, G, R

struct Run {
  int start = 0;
  int length = 0;
  bool black = false;
  int end() const { return start + length; }
};

bool Near(double length, double expected, double cell) { return std::abs(length - expected) <= 0.4 * cell + 1.0; }

class Picture {
 public:
  Picture(const uint8_t* bgra, int width, int height, int stride)
      : bgra_(bgra), width_(width), height_(height), stride_(stride) {}

  int width() const { return width_; }
  int height() const { return height_; }
  int LumaAt(int x, int y) const { return Luma(bgra_ + static_cast<size_t>(y) * stride_ + static_cast<size_t>(x) * 4); }
  bool BlackAt(int x, int y) const { return LumaAt(x, y) < kThreshold; }

  // Mean level of a small box around (cx, cy), clipped to the picture.
  int MeanLuma(double cx, double cy, int radius) const {
    const int x0 = std::max(0, static_cast<int>(cx) - radius), x1 = std::min(width_ - 1, static_cast<int>(cx) + radius);
    const int y0 = std::max(0, static_cast<int>(cy) - radius), y1 = std::min(height_ - 1, static_cast<int>(cy) + radius);
    int sum = 0, n = 0;
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) sum += LumaAt(x, y), ++n;
    return n ? sum / n : 0;
  }

  void RowRuns(int y, std::vector<Run>& runs) const {
    runs.clear();
    const uint8_t* p = bgra_ + static_cast<size_t>(y) * stride_;
    for (int x = 0; x < width_; ++x, p += 4) {
      const bool black = Luma(p) < kThreshold;
      if (runs.empty() || runs.back().black != black)
        runs.push_back({x, 1, black});
      else
        ++runs.back().length;
    }
  }

 private:
  const uint8_t* bgra_;
  int width_, height_, stride_;
};

// Start guard at runs[i]: quiet white, then black 2, white 1, black 1 cells. The cell width, or 0.
double StartGuardCell(const std::vector<Run>& runs, size_t i) {
  if (i == 0 || i + 2 >= runs.size() || !runs[i].black) return 0;
  const double cell = (runs[i].length + runs[i + 1].length + runs[i + 2].length) / 4.0;
  if (cell < kMinCellPx || cell > kMaxCellPx) return 0;
  if (!Near(runs[i].length, 2 * cell, cell) || !Near(runs[i + 1].length, cell, cell) ||
      !Near(runs[i + 2].length, cell, cell) || runs[i - 1].length < 0.5 * cell)
    return 0;
  return cell;
}

// Right edge of the end guard (black 1, white 1, black 2 cells, then quiet white) near where the start
// guard says it should be, or -1.
int EndGuardRight(const std::vector<Run>& runs, size_t start, double cell) {
  const double expected = runs[start].start + kInnerCols * cell;
  for (size_t j = start + 5; j + 1 < runs.size(); ++j) {
    const Run& b2 = runs[j];
    if (b2.start > expected + 2 * cell) break;
    if (!b2.black || std::abs(b2.end() - expected) > 1.5 * cell + 2) continue;
    const Run& w1 = runs[j - 1];
    const Run& b1 = runs[j - 2];
    if (Near(b2.length, 2 * cell, cell) && Near(w1.length, cell, cell) && Near(b1.length, cell, cell) &&
        runs[j + 1].length >= 0.5 * cell)
      return b2.end();
  }
  return -1;
}

// Reads the grid once its position is known; nothing unless every cell is clear, the guards are where
// they belong and the CRC holds.
std::optional<uint64_t> ReadGrid(const Picture& pic, double x0, double y0, double cell_w, double cell_h) {
  const int radius = std::max(0, static_cast<int>(std::min(cell_w, cell_h) / 4));
  auto centre_x = [&](int col) { return x0 + (col + 0.5) * cell_w; };
  auto centre_y = [&](int row) { return y0 + (row + 0.5) * cell_h; };
  const int black_level = pic.MeanLuma(centre_x(0), centre_y(0), radius);
  const int white_level = pic.MeanLuma(centre_x(2), centre_y(0), radius);
  if (white_level - black_level < kMinContrast) return std::nullopt;
  uint64_t bits = 0;
  for (int row = 0; row < kInnerRows; ++row) {
    for (int col = 0; col < kInnerCols; ++col) {
      const double t = double(pic.MeanLuma(centre_x(col), centre_y(row), radius) - black_level) /
                       double(white_level - black_level);
      if (t > kBlackBelow && t < kWhiteAbove) return std::nullopt;
      const bool black = t <= kBlackBelow;
      if (col < kGuardCells) {
        if (black != kStartGuard[col]) return std::nullopt;
      } else if (col >= kGuardCells + kDataCols) {
        if (black != kEndGuard[col - kGuardCells - kDataCols]) return std::nullopt;
      } else {
        bits = (bits << 1) | (black ? 1 : 0);
      }
    }
  }
  const uint64_t value = bits >> kCrcBits;
  if (StampCrc8(value) != (bits & 0xFF)) return std::nullopt;
  return value;
}

}  // namespace

uint8_t StampCrc8(uint64_t value40) {
  // CRC-8 with polynomial x^8 + x^2 + x + 1, over the 40 bits most significant first.
  uint8_t crc = 0;
  for (int i = kDataBits - 1; i >= 0; --i) {
    const bool bit = (value40 >> i) & 1;
    const bool top = crc & 0x80;
    crc = static_cast<uint8_t>(crc << 1);
    if (bit != top) crc ^= 0x07;
  }
  return crc;
}

StampCells EncodeStamp(uint64_t us) {
  StampCells cells{};
  const uint64_t value = us % kStampModulus;
  const uint64_t bits = (value << kCrcBits) | StampCrc8(value);
  for (int row = 0; row < kInnerRows; ++row) {
    for (int g = 0; g < kGuardCells; ++g) {
      cells[row + 1][1 + g] = kStartGuard[g];
      cells[row + 1][1 + kGuardCells + kDataCols + g] = kEndGuard[g];
    }
    for (int c = 0; c < kDataCols; ++c) {
      const int index = row * kDataCols + c;  // 0 is the most significant bit
      cells[row + 1][1 + kGuardCells + c] = (bits >> (kDataBits + kCrcBits - 1 - index)) & 1;
    }
  }
  return cells;
}

bool DrawStamp(uint8_t* bgra, int width, int height, int stride, int x, int y, uint64_t us) {
  if (!bgra || x < 0 || y < 0 || x > width - kStampWidthPx || y > height - kStampHeightPx) return false;
  const StampCells cells = EncodeStamp(us);
  for (int py = 0; py < kStampHeightPx; ++py) {
    uint8_t* p = bgra + static_cast<size_t>(y + py) * stride + static_cast<size_t>(x) * 4;
    const auto& row = cells[py / kCellPx];
    for (int px = 0; px < kStampWidthPx; ++px, p += 4) {
      const uint8_t v = row[px / kCellPx] ? 0 : 255;
      p[0] = p[1] = p[2] = v;
      p[3] = 255;
    }
  }
  return true;
}

std::optional<StampHit> FindStamp(const uint8_t* bgra, int width, int height, int stride) {
  if (!bgra || width <= 0 || height <= 0 || stride < width * 4) return std::nullopt;
  const Picture pic(bgra, width, height, stride);
  std::vector<Run> runs;
  for (int y = 0; y < height; y += kRowStep) {
    pic.RowRuns(y, runs);
    for (size_t i = 1; i + 2 < runs.size(); ++i) {
      const double cell = StartGuardCell(runs, i);
      if (cell == 0) continue;
      const int left = runs[i].start;
      const int right = EndGuardRight(runs, i, cell);
      if (right < 0) continue;
      const double cell_w = double(right - left) / kInnerCols;
      // The guard bar's height gives the rows, which a viewer may have scaled differently.
      const int bar_x = static_cast<int>(left + cell_w);
      int top = y, bottom = y;
      while (top > 0 && pic.BlackAt(bar_x, top - 1)) --top;
      while (bottom + 1 < height && pic.BlackAt(bar_x, bottom + 1)) ++bottom;
      if (top == 0 || bottom + 1 >= height) continue;  // no quiet zone: cut
      const double cell_h = double(bottom + 1 - top) / kInnerRows;
      if (cell_h < 0.5 * cell_w || cell_h > 2 * cell_w) continue;
      if (auto value = ReadGrid(pic, left, top, cell_w, cell_h))
        return StampHit{*value, left, top, right - left, bottom + 1 - top};
    }
  }
  return std::nullopt;
}

std::optional<uint64_t> ReadStamp(const uint8_t* bgra, int width, int height, int stride) {
  if (auto hit = FindStamp(bgra, width, height, stride)) return hit->value;
  return std::nullopt;
}

uint64_t UnwrapStamp(uint64_t stamp, uint64_t now_us) {
  const uint64_t behind = (now_us % kStampModulus + kStampModulus - stamp % kStampModulus) % kStampModulus;
  return now_us >= behind ? now_us - behind : stamp;
}

uint64_t MonotonicMicros() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1'000'000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

}  // namespace zvstamp
