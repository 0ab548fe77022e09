#pragma once
// The once-per-host-setup notice that the remote computer has several monitors: a small topmost popup
// on a thread of its own, with "Don't show this message again."; the choice reaches the settings
// ([General Settings] MonitorMsg = "0") when the session closes or disconnects.
#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "platform/ui/ui_types.h"

namespace viewer {

inline constexpr char kMultiMonitorPopupClass[] = "MultiMonitorPopupClass";
inline constexpr int kNoticeWidth = 635, kNoticeHeight = 295;
inline constexpr int kNoticeCheckBox = 101, kNoticeClose = 1062;

// The body text: the language text with the monitor count, or the English text when the language
// text is not one "%d" among plain characters.
std::string FormatMultiMonitorNotice(const std::string& language_text, int monitor_count);

class MultiMonitorNotice {
 public:
  MultiMonitorNotice() = default;
  ~MultiMonitorNotice() { Stop(); }
  MultiMonitorNotice(const MultiMonitorNotice&) = delete;
  MultiMonitorNotice& operator=(const MultiMonitorNotice&) = delete;

  // Whether a session with `monitor_count` host monitors shows the notice under these settings.
  static bool Wanted(int monitor_count, const std::string& settings_path);
  // Starts the popup (centred on `frame`, owned by `owner`) on its own thread; false when nothing is
  // shown (no owner, one already open).
  bool Show(ui::HWND owner, ui::HWND frame, const std::string& host_desc, const std::string& body);
  // The popup while it is open (tests and the session's clean-up).
  ui::HWND window() const { return window_.load(); }
  bool dont_show_again() const { return dont_show_again_.load(); }
  int shows() const { return shows_.load(); }
  // Closes the popup and joins its thread.
  void Stop();

 private:
  void Run(ui::HWND owner, ui::HWND frame, std::string title, std::string body);
  static ui::LRESULT Proc(ui::HWND h, ui::UINT msg, ui::WPARAM wp, ui::LPARAM lp);

  std::mutex mu_;
  std::thread thread_;
  std::atomic<ui::HWND> window_{nullptr};
  std::atomic<bool> dont_show_again_{false};
  std::atomic<int> shows_{0};
  std::string title_, body_;
};

}  // namespace viewer
