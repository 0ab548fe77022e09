#pragma once
// The once-per-host-setup notice that the remote computer has several monitors: a small topmost popup
// on a thread of its own, with "Don't show this message again."; the choice reaches the settings
// ([General Settings] MonitorMsg = "0") when the session closes or disconnects.
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "platform/ui/gdi.h"
#include "platform/ui/ui_types.h"

namespace viewer {

inline constexpr char kMultiMonitorPopupClass[] = "MultiMonitorPopupClass";
inline constexpr int kNoticeWidth = 635, kNoticeHeight = 295;
inline constexpr int kNoticeCheckBox = 101, kNoticeClose = 1062;
inline constexpr uint16_t kNoticeBodyText = 189, kNoticeCheckText = 190;
inline constexpr char kDontShowAgainText[] = "Don't show this message again.";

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
  // shown (no owner, one already open). An empty `check_text` shows the English one.
  bool Show(ui::HWND owner, ui::HWND frame, const std::string& host_desc, const std::string& body,
            const std::string& check_text = "");
  // The popup while it is open (tests and the session's clean-up).
  ui::HWND window() const { return window_.load(); }
  bool dont_show_again() const { return dont_show_again_.load(); }
  int shows() const { return shows_.load(); }
  // Closes the popup and joins its thread.
  void Stop();

 private:
  // The fonts of the title, the body and the small texts (check box and OK).
  struct Fonts {
    ui::Font title{"Segoe UI", -20, 700};
    ui::Font body{"Segoe UI", -18, 400};
    ui::Font small{"Segoe UI", -16, 400};
  };
  void Run(ui::HWND owner, ui::HWND frame);
  void Layout(ui::HWND popup);
  static ui::LRESULT Proc(ui::HWND h, ui::UINT msg, ui::WPARAM wp, ui::LPARAM lp);
  static void DrawCloseButton(const ui::DRAWITEMSTRUCT& item, const ui::Font& font);
  static void DrawOkButton(const ui::DRAWITEMSTRUCT& item, const ui::Font& font);

  std::mutex mu_;
  std::thread thread_;
  std::atomic<ui::HWND> window_{nullptr};
  // A stop that comes before the notice thread has stored its window finds nothing to close: the
  // thread sees this once it has, and closes the window itself.
  std::atomic<bool> stop_requested_{false};
  std::atomic<bool> dont_show_again_{false};
  std::atomic<int> shows_{0};
  // Set by Show before the popup's thread starts, read on that thread.
  std::string title_, body_, check_text_;
  const Fonts fonts_{};
  // The header band and the separators: statics painted with their own colour (popup thread only).
  std::map<ui::HWND, ui::COLORREF> bands_;
};

}  // namespace viewer
