#pragma once
// Local printing: the destinations the user may choose, the print dialog's choice and one-page
// documents made from page bitmaps, each stretched over the printable area.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// What the print dialog answers: the printer, and how many copies of each document it prints. Every
// document is one page, so collated and uncollated copies come out the same.
struct PrintChoice {
  std::string destination;
  int copies = 1;
};

class PrintSystem {
 public:
  virtual ~PrintSystem() = default;
  virtual std::vector<std::string> Destinations() = 0;
  // The print dialog: what the user chose, or nothing when they cancelled.
  virtual std::optional<PrintChoice> ShowPrintDialog() = 0;
  // Prints one document of one page, in the chosen number of copies: the 24-bit bitmap file stretched
  // over the printable area (its aspect ratio is not kept). False when the page could not be printed.
  virtual bool PrintPage(const PrintChoice& choice, const std::string& bitmap_path) = 0;
};

// The print dialog's answer, given the destinations and the system's default one (or the first);
// nothing cancels.
using PrintDialogChooser =
    std::function<std::optional<PrintChoice>(const std::vector<std::string>&, const std::string& preselected)>;

// CUPS (the scheduler named by the usual CUPS_SERVER setting, or the system's). Without a chooser the
// dialog answers with the default destination at once (programs that print unattended).
std::unique_ptr<PrintSystem> CreateCupsPrintSystem(PrintDialogChooser chooser = nullptr);

}  // namespace platform
