#include <cups/cups.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "base/byte_order.h"
#include "base/logger.h"
#include "platform/library/lazy_library.h"
#include "platform/print/print.h"

namespace platform {
namespace {

constexpr double kPointsPerHundredthMm = 72.0 / 2540.0;

struct Bitmap {
  int32_t width = 0, height = 0;
  std::string pixels;  // rows bottom-up, BGR, padded to 4 bytes
  size_t row_bytes = 0;
};

std::optional<Bitmap> ReadBitmap(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string b((std::istreambuf_iterator<char>(in)), {});
  if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') return std::nullopt;
  Bitmap bm;
  const uint32_t offset = base::ReadLE32(&b[10]);
  bm.width = static_cast<int32_t>(base::ReadLE32(&b[18]));
  bm.height = static_cast<int32_t>(base::ReadLE32(&b[22]));
  if (base::ReadLE16(&b[28]) != 24 || bm.width <= 0 || bm.height <= 0 || bm.width > 100000 || bm.height > 100000)
    return std::nullopt;
  bm.row_bytes = ((static_cast<size_t>(bm.width) * 24 + 31) & ~size_t{31}) / 8;
  if (offset > b.size() || b.size() - offset < bm.row_bytes * static_cast<size_t>(bm.height)) return std::nullopt;
  bm.pixels = b.substr(offset, bm.row_bytes * static_cast<size_t>(bm.height));
  return bm;
}

// A one-page PostScript document: the bitmap stretched over the printable area of the media.
bool WritePage(const Bitmap& bm, double page_w, double page_h, double left, double bottom, double w, double h,
               const std::string& out_path) {
  FILE* f = std::fopen(out_path.c_str(), "wb");
  if (!f) return false;
  std::fprintf(f, "%%!PS-Adobe-3.0\n%%%%BoundingBox: 0 0 %d %d\n%%%%Pages: 1\n%%%%EndComments\n%%%%Page: 1 1\n",
               static_cast<int>(page_w), static_cast<int>(page_h));
  std::fprintf(f, "<< /PageSize [%.2f %.2f] >> setpagedevice\ngsave\n%.2f %.2f translate\n%.2f %.2f scale\n", page_w,
               page_h, left, bottom, w, h);
  std::fprintf(f, "%d %d 8 [%d 0 0 %d 0 %d]\ncurrentfile /ASCIIHexDecode filter false 3 colorimage\n", bm.width,
               bm.height, bm.width, -bm.height, bm.height);
  static const char* hex = "0123456789abcdef";
  std::string line;
  for (int32_t y = bm.height - 1; y >= 0; --y) {  // top row first
    const char* row = bm.pixels.data() + bm.row_bytes * static_cast<size_t>(y);
    for (int32_t x = 0; x < bm.width; ++x) {
      for (int c : {2, 1, 0}) {
        const auto v = static_cast<uint8_t>(row[x * 3 + c]);
        line.push_back(hex[v >> 4]);
        line.push_back(hex[v & 15]);
      }
      if (line.size() >= 120) {
        line.push_back('\n');
        std::fwrite(line.data(), 1, line.size(), f);
        line.clear();
      }
    }
  }
  line += ">\ngrestore\nshowpage\n%%EOF\n";
  std::fwrite(line.data(), 1, line.size(), f);
  return std::fclose(f) == 0;
}

// libcups's functions, named as CUPS names them. The library and what it pulls in (Avahi, GnuTLS,
// Kerberos) are opened when printing is first asked for, not at every viewer's start.
struct CupsFunctions {
  decltype(&::cupsGetDests2) cupsGetDests2 = nullptr;
  decltype(&::cupsFreeDests) cupsFreeDests = nullptr;
  decltype(&::cupsGetDest) cupsGetDest = nullptr;
  decltype(&::cupsCopyDestInfo) cupsCopyDestInfo = nullptr;
  decltype(&::cupsGetDestMediaDefault) cupsGetDestMediaDefault = nullptr;
  decltype(&::cupsFreeDestInfo) cupsFreeDestInfo = nullptr;
  decltype(&::cupsPrintFile2) cupsPrintFile2 = nullptr;
  decltype(&::cupsLastErrorString) cupsLastErrorString = nullptr;
};

// The bound functions, null (logged once) when the library or one of them is missing.
const CupsFunctions* Cups() {
  static const CupsFunctions* const bound = []() -> const CupsFunctions* {
    // The name libcups's interface has kept through CUPS 2.
    static LazyLibrary lib("libcups.so.2");
    static CupsFunctions f;
#define ZV_BIND(name) lib.Bind(#name, f.name)
    const bool ok = lib.Load() && ZV_BIND(cupsGetDests2) && ZV_BIND(cupsFreeDests) && ZV_BIND(cupsGetDest) &&
                    ZV_BIND(cupsCopyDestInfo) && ZV_BIND(cupsGetDestMediaDefault) && ZV_BIND(cupsFreeDestInfo) &&
                    ZV_BIND(cupsPrintFile2) && ZV_BIND(cupsLastErrorString);
#undef ZV_BIND
    if (!ok) WriteLog(1, "PRINT : %s", lib.error().c_str());
    return ok ? &f : nullptr;
  }();
  return bound;
}

class CupsPrintSystem final : public PrintSystem {
 public:
  explicit CupsPrintSystem(PrintDialogChooser chooser) : chooser_(std::move(chooser)) {}

  std::vector<std::string> Destinations() override {
    std::vector<std::string> names;
    const CupsFunctions* cups = Cups();
    if (!cups) return names;
    cups_dest_t* dests = nullptr;
    const int n = cups->cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    for (int i = 0; i < n; ++i) names.emplace_back(dests[i].name);
    cups->cupsFreeDests(n, dests);
    return names;
  }

  std::optional<PrintChoice> ShowPrintDialog() override {
    const auto names = Destinations();
    std::optional<std::string> preselected;
    if (const CupsFunctions* cups = Cups()) {
      cups_dest_t* dests = nullptr;
      const int n = cups->cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
      if (cups_dest_t* d = cups->cupsGetDest(nullptr, nullptr, n, dests)) preselected = d->name;
      cups->cupsFreeDests(n, dests);
    }
    if (!preselected && !names.empty()) preselected = names.front();
    if (chooser_) return chooser_(names, preselected.value_or(""));
    if (!preselected) return std::nullopt;
    return PrintChoice{*preselected, 1};
  }

  bool PrintPage(const PrintChoice& choice, const std::string& bitmap_path) override {
    const std::string& destination = choice.destination;
    auto bm = ReadBitmap(bitmap_path);
    const CupsFunctions* cups = Cups();
    if (!bm || !cups) return false;
    cups_dest_t* dests = nullptr;
    const int n = cups->cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    cups_dest_t* dest = cups->cupsGetDest(destination.c_str(), nullptr, n, dests);
    // A4 with 6 mm margins when the destination does not say.
    double page_w = 595.28, page_h = 841.89, left = 17, bottom = 17, right = 17, top = 17;
    if (dest) {
      if (cups_dinfo_t* info = cups->cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest)) {
        cups_size_t size;
        if (cups->cupsGetDestMediaDefault(CUPS_HTTP_DEFAULT, dest, info, 0, &size)) {
          page_w = size.width * kPointsPerHundredthMm;
          page_h = size.length * kPointsPerHundredthMm;
          left = size.left * kPointsPerHundredthMm;
          right = size.right * kPointsPerHundredthMm;
          bottom = size.bottom * kPointsPerHundredthMm;
          top = size.top * kPointsPerHundredthMm;
        }
        cups->cupsFreeDestInfo(info);
      }
    }
    cups->cupsFreeDests(n, dests);
    char tmpl[] = "/tmp/zv-page-XXXXXX";
    const int fd = ::mkstemp(tmpl);
    if (fd < 0) return false;
    ::close(fd);
    bool ok = WritePage(*bm, page_w, page_h, left, bottom, page_w - left - right, page_h - top - bottom, tmpl);
    if (ok) {
      std::string copies = std::to_string(std::max(1, choice.copies));
      cups_option_t option{const_cast<char*>("copies"), copies.data()};
      const int job = cups->cupsPrintFile2(CUPS_HTTP_DEFAULT, destination.c_str(), tmpl, "", 1, &option);
      if (job <= 0) WriteLog(1, "PRINT : %s refused the page: %s", destination.c_str(), cups->cupsLastErrorString());
      ok = job > 0;
    }
    ::unlink(tmpl);
    return ok;
  }

 private:
  PrintDialogChooser chooser_;
};

}  // namespace

std::unique_ptr<PrintSystem> CreateCupsPrintSystem(PrintDialogChooser chooser) {
  return std::make_unique<CupsPrintSystem>(std::move(chooser));
}

}  // namespace platform
