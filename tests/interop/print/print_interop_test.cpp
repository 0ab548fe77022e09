// Print jobs against libtiff's own tools: pages made with ppm2tiff and tiffcp, pixels checked against
// tiff2rgba's; printed on the recording printer.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <filesystem>

#include "base/byte_order.h"
#include "platform/print/fake_print_system.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"
#include "viewer/transfer/print_job.h"

namespace viewer {
namespace {

namespace fs = std::filesystem;

struct Page {
  int w, h;
  uint32_t seed;
};

std::string MakePpm(const Page& p) {
  std::string s = "P6\n" + std::to_string(p.w) + " " + std::to_string(p.h) + "\n255\n";
  uint32_t x = p.seed;
  for (int i = 0; i < p.w * p.h * 3; ++i) s.push_back(static_cast<char>((x = x * 1664525 + 1013904223) >> 24));
  return s;
}

// tiff2rgba's output read back as rows top-down of RGBA bytes.
std::vector<uint8_t> ReadRgbaTiff(const std::string& path, uint32_t& w, uint32_t& h) {
  std::unique_ptr<TIFF, void (*)(TIFF*)> t(TIFFOpen(path.c_str(), "r"), TIFFClose);
  EXPECT_TRUE(t);
  if (!t) return {};
  TIFFGetField(t.get(), TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(t.get(), TIFFTAG_IMAGELENGTH, &h);
  std::vector<uint8_t> px(static_cast<size_t>(TIFFScanlineSize(t.get())) * h);
  for (uint32_t y = 0; y < h; ++y) TIFFReadScanline(t.get(), &px[y * static_cast<size_t>(TIFFScanlineSize(t.get()))], y, 0);
  return px;
}

class PrintJobInterop : public ::testing::Test {
 protected:
  void SetUp() override {
    const Page pages[] = {{40, 30, 1}, {33, 21, 2}, {64, 8, 3}};  // the second has an odd width
    std::vector<std::string> args = {"tiffcp"};
    for (size_t i = 0; i < 3; ++i) {
      dir.Write("p" + std::to_string(i) + ".ppm", MakePpm(pages[i]));
      ASSERT_EQ(zvtest::RunCommand({"ppm2tiff", dir.File("p" + std::to_string(i) + ".ppm"),
                                    dir.File("p" + std::to_string(i) + ".tif")}).exit_code, 0);
      args.push_back(dir.File("p" + std::to_string(i) + ".tif"));
    }
    fs::create_directories(dir.File("data"));
    job = dir.File("data/Zovizuvo.tif");
    args.push_back(job);
    ASSERT_EQ(zvtest::RunCommand(args).exit_code, 0);
  }
  zvtest::TempDir dir;
  std::string job;
};

TEST_F(PrintJobInterop, PagesEqualTiff2rgbaPixels) {
  std::vector<std::string> pages;
  ASSERT_EQ(ConvertTiffToBitmaps(job, pages), 0);
  ASSERT_EQ(pages.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(pages[i], dir.File("data/Zovizuvo_" + std::to_string(i) + ".bmp"));
    const std::string rgba = dir.File("rgba" + std::to_string(i) + ".tif");
    ASSERT_EQ(zvtest::RunCommand({"tiff2rgba", "-c", "none", dir.File("p" + std::to_string(i) + ".tif"), rgba}).exit_code, 0);
    uint32_t w = 0, h = 0;
    const auto want = ReadRgbaTiff(rgba, w, h);
    const std::string bmp = zvtest::ReadFileBytes(pages[i]);
    ASSERT_GE(bmp.size(), 54u);
    const size_t row = (w * 24 + 31) / 32 * 4;
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    EXPECT_EQ(base::ReadLE32(&bmp[2]), row * h + 54);
    EXPECT_EQ(base::ReadLE32(&bmp[10]), 54u);
    EXPECT_EQ(base::ReadLE32(&bmp[18]), w);
    EXPECT_EQ(base::ReadLE32(&bmp[22]), h);
    EXPECT_EQ(base::ReadLE16(&bmp[28]), 24);
    ASSERT_EQ(bmp.size(), 54 + row * h) << i;
    size_t diffs = 0, padding = 0;
    for (uint32_t y = 0; y < h; ++y) {
      const uint8_t* brow = reinterpret_cast<const uint8_t*>(bmp.data()) + 54 + row * (h - 1 - y);  // bottom-up
      for (uint32_t x = 0; x < w; ++x) {
        const uint8_t* t = &want[(static_cast<size_t>(y) * w + x) * 4];
        diffs += brow[x * 3] != t[2] || brow[x * 3 + 1] != t[1] || brow[x * 3 + 2] != t[0];
      }
      for (size_t k = w * 3; k < row; ++k) padding += brow[k] != 0;
    }
    EXPECT_EQ(diffs, 0u) << "page " << i;
    EXPECT_EQ(padding, 0u) << "page " << i;
  }
}

TEST_F(PrintJobInterop, EachPageIsOneJobAndPagesGoAfterwards) {
  std::vector<std::string> pages;
  ASSERT_EQ(ConvertTiffToBitmaps(job, pages), 0);
  std::vector<std::string> bytes;
  for (const auto& p : pages) bytes.push_back(zvtest::ReadFileBytes(p));
  platform::FakePrintSystem printer;
  EXPECT_EQ(PrintBitmaps(printer, pages), 3);
  const auto jobs = printer.jobs();
  ASSERT_EQ(jobs.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(jobs[i].bitmap, bytes[i]) << i;
  for (const auto& p : pages) EXPECT_FALSE(fs::exists(p));
}

TEST_F(PrintJobInterop, CancelledDialogPrintsNothingAndKeepsPages) {
  platform::FakePrintSystem printer(std::nullopt);
  std::vector<std::string> pages;
  ASSERT_EQ(ConvertTiffToBitmaps(job, pages), 0);
  EXPECT_EQ(PrintBitmaps(printer, pages), 0);
  EXPECT_TRUE(printer.jobs().empty());
  for (const auto& p : pages) EXPECT_TRUE(fs::exists(p));
}

TEST_F(PrintJobInterop, UnreadableJobAndUncreatablePages) {
  std::vector<std::string> pages;
  dir.Write("data/not.tif", "not a tiff");
  EXPECT_EQ(ConvertTiffToBitmaps(dir.File("data/not.tif"), pages), 2);
  fs::create_directories(dir.File("data/Zovizuvo_1.bmp"));  // a folder where page 1 would go
  EXPECT_EQ(ConvertTiffToBitmaps(job, pages), 3);
  EXPECT_EQ(pages, std::vector<std::string>{dir.File("data/Zovizuvo_0.bmp")});
}

// A page claiming more pixels than the cap is not decoded: its file keeps the headers only, and the
// pages after it are still converted.
TEST(PrintJobLimits, OversizedPageKeepsHeadersOnly) {
  zvtest::TempDir dir;
  const std::string job = dir.File("Zovizuvo.tif");
  TIFF* t = TIFFOpen(job.c_str(), "w");
  ASSERT_TRUE(t);
  const uint32_t sizes[][2] = {{70000, 1000}, {3, 2}};  // 70 million pixels, then a small page
  for (const auto& sz : sizes) {
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, sz[0]);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, sz[1]);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_PACKBITS);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, sz[1]);
    std::vector<uint8_t> row((sz[0] + 7) / 8, 0);
    for (uint32_t y = 0; y < sz[1]; ++y) TIFFWriteScanline(t, row.data(), y, 0);
    TIFFWriteDirectory(t);
  }
  TIFFClose(t);
  std::vector<std::string> pages;
  ASSERT_EQ(ConvertTiffToBitmaps(job, pages), 0);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(fs::file_size(pages[0]), 54u);
  EXPECT_EQ(fs::file_size(pages[1]), 54u + 12 * 2);
  const std::string small = zvtest::ReadFileBytes(pages[1]);
  EXPECT_EQ(static_cast<uint8_t>(small[54]), 255);  // white, as min-is-white 0 reads
}

}  // namespace
}  // namespace viewer
