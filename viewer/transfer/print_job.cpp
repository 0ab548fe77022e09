#include "viewer/transfer/print_job.h"

#include <fcntl.h>
#include <tiffio.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "base/byte_order.h"
#include "base/fd_write.h"
#include "base/logger.h"

namespace viewer {
namespace {

}  // namespace

std::string PageFileName(const std::string& job_path, int page) {
  std::string s = job_path;
  const std::string num = "_" + std::to_string(page) + ".bmp";
  const auto at = s.find(".tif");
  if (at == std::string::npos) return s + num;
  return s.replace(at, 4, num);
}

int ConvertTiffToBitmaps(const std::string& job_path, std::vector<std::string>& pages) {
  TIFFSetWarningHandler(nullptr);
  std::unique_ptr<TIFF, void (*)(TIFF*)> tif(TIFFOpen(job_path.c_str(), "r"), TIFFClose);
  if (!tif) return 2;
  const int count = TIFFNumberOfDirectories(tif.get());
  for (int i = 0; i < count; ++i) {
    const std::string page = PageFileName(job_path, i);
    const int fd = ::open(page.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return 3;
    uint32_t width = 0, height = 0;
    TIFFSetDirectory(tif.get(), static_cast<tdir_t>(i));
    TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height);
    const uint64_t pixels = uint64_t{width} * height;
    const uint64_t row_bytes = (uint64_t{width} * 24 + 31) / 32 * 4;
    const uint64_t image_bytes = row_bytes * height;
    uint8_t head[54] = {'B', 'M'};
    base::WriteLE32(&head[2], static_cast<uint32_t>(image_bytes + 54));
    base::WriteLE32(&head[10], 54);
    base::WriteLE32(&head[14], 40);
    base::WriteLE32(&head[18], width);
    base::WriteLE32(&head[22], height);
    base::WriteLE16(&head[26], 1);
    base::WriteLE16(&head[28], 24);
    bool ok = base::WriteAll(fd, head, sizeof head);
    // A page past the cap (or one whose size does not fit a bitmap) keeps its headers only, as a
    // failed allocation would leave it.
    std::vector<uint32_t> raster;
    if (ok && pixels > 0 && pixels <= kMaxPrintPagePixels && image_bytes + 54 <= 0xFFFFFFFFull) {
      raster.resize(static_cast<size_t>(pixels));
      TIFFReadRGBAImage(tif.get(), width, height, raster.data(), 0);
      std::vector<uint8_t> row(static_cast<size_t>(row_bytes), 0);
      for (uint32_t j = 0; j < height && ok; ++j) {
        const uint32_t* src = &raster[static_cast<size_t>(j) * width];
        for (uint32_t x = 0; x < width; ++x) {
          row[x * 3] = static_cast<uint8_t>((src[x] >> 16) & 0xFF);
          row[x * 3 + 1] = static_cast<uint8_t>((src[x] >> 8) & 0xFF);
          row[x * 3 + 2] = static_cast<uint8_t>(src[x] & 0xFF);
        }
        ok = base::WriteAll(fd, row.data(), row.size());
      }
    } else if (pixels > kMaxPrintPagePixels) {
      WriteLog(1, "PRINT : page %d of %ux%u pixels is past the cap", i, width, height);
    }
    ::close(fd);
    pages.push_back(page);
  }
  return 0;
}

int PrintBitmaps(platform::PrintSystem& printer, const std::vector<std::string>& pages) {
  const auto choice = printer.ShowPrintDialog();
  if (!choice) return 0;  // cancelled: the page files stay
  int printed = 0;
  for (const auto& page : pages) {
    if (printer.PrintPage(*choice, page)) ++printed;
    else WriteLog(1, "PRINT : page %s was not printed", page.c_str());
    ::unlink(page.c_str());
  }
  return printed;
}

void PrintJobThread(platform::PrintSystem& printer, const std::string& job_path) {
  std::vector<std::string> pages;
  const int r = ConvertTiffToBitmaps(job_path, pages);
  if (r != 0) WriteLog(1, "PRINT : conversion of %s ended with %d", job_path.c_str(), r);
  PrintBitmaps(printer, pages);
}

std::thread StartPrintJobThread(platform::PrintSystem& printer, std::string job_path) {
  return std::thread([&printer, job = std::move(job_path)] { PrintJobThread(printer, job); });
}

}  // namespace viewer
