#pragma once
// Sees the PrintScreen key pressed anywhere on the viewer computer's display, whichever program has
// the focus or holds the keyboard: XInput 2 raw key events on the root window, read on a connection and
// thread of their own. A picture the key puts on the clipboard is then known for a screenshot.
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace viewer {

class PrintScreenWatch {
 public:
  // `on_press` runs on the watch's thread. Null when the display cannot be opened or has no XI 2.1.
  static std::unique_ptr<PrintScreenWatch> Start(const std::string& display, std::function<void()> on_press);
  ~PrintScreenWatch();
  PrintScreenWatch(const PrintScreenWatch&) = delete;
  PrintScreenWatch& operator=(const PrintScreenWatch&) = delete;

 private:
  struct Impl;
  explicit PrintScreenWatch(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
  std::thread thread_;
};

using PrintScreenWatchFactory = std::function<std::unique_ptr<PrintScreenWatch>(std::function<void()> on_press)>;
// Chosen once in the program's main; without one the key is not watched.
void SetPrintScreenWatchFactory(PrintScreenWatchFactory factory);
std::unique_ptr<PrintScreenWatch> StartPrintScreenWatch(std::function<void()> on_press);

}  // namespace viewer
