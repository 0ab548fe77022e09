#pragma once
// A recording printer: every document is kept as the page bitmap's bytes; the dialog answers as told,
// or through a chooser given the destinations (the first preselected).
#include <fstream>
#include <iterator>
#include <mutex>

#include "platform/print/print.h"

namespace platform {

class FakePrintSystem final : public PrintSystem {
 public:
  struct Job {
    std::string destination;
    std::string bitmap;  // the page file's bytes at print time
    int copies = 1;
  };
  explicit FakePrintSystem(std::optional<std::string> choice = std::string("Fake Printer"))
      : choice_(std::move(choice)) {}
  FakePrintSystem(std::vector<std::string> destinations, PrintDialogChooser chooser)
      : destinations_(std::move(destinations)), chooser_(std::move(chooser)) {}

  std::vector<std::string> Destinations() override { return destinations_; }
  std::optional<PrintChoice> ShowPrintDialog() override {
    {
      std::lock_guard lock(mu_);
      ++dialogs_;
    }
    if (chooser_) return chooser_(destinations_, destinations_.empty() ? std::string() : destinations_.front());
    if (!choice_) return std::nullopt;
    return PrintChoice{*choice_, 1};
  }
  bool PrintPage(const PrintChoice& choice, const std::string& bitmap_path) override {
    std::ifstream in(bitmap_path, std::ios::binary);
    if (!in) return false;
    std::lock_guard lock(mu_);
    jobs_.push_back({choice.destination, std::string(std::istreambuf_iterator<char>(in), {}), choice.copies});
    return true;
  }
  std::vector<Job> jobs() const { std::lock_guard lock(mu_); return jobs_; }
  int dialogs() const { std::lock_guard lock(mu_); return dialogs_; }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> destinations_{"Fake Printer"};
  PrintDialogChooser chooser_;
  std::optional<std::string> choice_;
  std::vector<Job> jobs_;
  int dialogs_ = 0;
};

}  // namespace platform
