#pragma once
// Where the session's picture stood when its window was closed: the local monitor it was on, its
// restored rectangle and show state, as one line of the log ("name|top|right|bottom|left|state").
#include <mutex>
#include <string>

#include "platform/ui/ui_types.h"

namespace viewer {

class WINDOWINFO {
 public:
  WINDOWINFO();
  ~WINDOWINFO();
  WINDOWINFO(const WINDOWINFO&) = delete;
  WINDOWINFO& operator=(const WINDOWINFO&) = delete;

  // At session start: the session's display window, its settings file and the host's section.
  void InitWindowInfo(ui::HWND window, const std::string& settings_path, const std::string& section);
  // Builds and logs the record; false (with the reason logged) when it cannot be built.
  bool CaptureWindowInfo();
  // The last record built ("" before any).
  std::string last_record() const;

 private:
  mutable std::mutex mu_;
  ui::HWND window_ = nullptr;
  std::string settings_path_, section_, last_;
};

// The process's one instance, made on first use.
WINDOWINFO& GetWindowInfoInstance();

}  // namespace viewer
