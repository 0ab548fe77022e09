#pragma once
// A received print job: every TIFF page becomes a 24-bit bitmap file beside the job, and each page is
// printed as a document of its own on the printer the user chooses.
#include <string>
#include <thread>
#include <vector>

#include "platform/print/print.h"

namespace viewer {

// Pages larger than this are not decoded (the file keeps its headers only).
inline constexpr uint64_t kMaxPrintPagePixels = uint64_t{1} << 26;

// The page file of page `page`: the job path with its first ".tif" replaced by "_<page>.bmp".
std::string PageFileName(const std::string& job_path, int page);

// 0 on success, 2 when the job cannot be opened, 3 when a page file cannot be created; the pages
// made so far are listed either way.
int ConvertTiffToBitmaps(const std::string& job_path, std::vector<std::string>& pages);

// The print dialog, then one document per page; pages are deleted once printed. A cancelled dialog
// prints nothing and keeps the page files. Returns the number of pages printed.
int PrintBitmaps(platform::PrintSystem& printer, const std::vector<std::string>& pages);

// The print thread's work: converts the job's pages and prints them.
void PrintJobThread(platform::PrintSystem& printer, const std::string& job_path);
// Runs PrintJobThread on a thread of its own, with its own copy of the path; the caller joins it.
std::thread StartPrintJobThread(platform::PrintSystem& printer, std::string job_path);

}  // namespace viewer
