#pragma once
// Connection details (dialog 128): route, frame rate, remote resolution, session duration counting
// up every second, and codec. The session and each monitor window own one; the frame-rate and route
// notices keep it current from listener threads, and reach an open dialog through its own thread.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/resource_table.h"
#include "platform/ui/ui_types.h"

namespace viewer {

struct ConnectionInfoRecord {
  char connection_type[20] = {};
  int32_t width = 0, height = 0;
  int32_t reserved1 = 0, reserved2 = 0;  // carried, not shown
  double duration = 0;
  char codec[24] = {};
};

// The record with its texts cut to their fields, each kept terminated.
ConnectionInfoRecord MakeConnectionInfoRecord(const std::string& connection_type, int32_t width, int32_t height,
                                              int32_t reserved1, int32_t reserved2, double duration,
                                              const std::string& codec);

class ZAVConnectionTypeDlg {
 public:
  static constexpr int kDialogId = 128, kRoute = 1051, kFps = 1066, kResolution = 1056, kDuration = 1057, kCodec = 1071;
  static constexpr ui::UINT_PTR kTimerId = 1111;
  static constexpr uint32_t kIconId = 101;
  static constexpr ui::COLORREF kBackground = ui::RGB(233, 242, 249);
  static constexpr size_t kTitleUnits = 149;  // a 150-unit buffer with its terminator

  // Runs the dialog modally over `parent` until OK, its close box or CloseConnectionInfoDialog.
  // `instance` is the ui::ResourceTable holding icon 101; null means the viewer's own.
  void ShowConnectionInfoDialog(void* instance, ui::HWND parent, const ConnectionInfoRecord& record,
                                const std::string& host_description, bool hostdesc_unicode = false);
  // From any thread.
  void CloseConnectionInfoDialog();
  void UpdateConnectionTypeToDlg(const std::string& type);
  void UpdateFPSToDlg(int fps);
  ui::HWND dialog() const { return dialog_.load(); }

  // The language library's dialog 128 when it reads as a template, else the English one built in.
  static ui::DialogTemplate Template(const std::optional<std::vector<uint8_t>>& library_template = std::nullopt);
  // hh:mm:ss with at least two digits each, from whole seconds of `seconds`.
  static std::string FormatDuration(double seconds);
  // Language text 124 with the title text in place of its one %s; the English text when the
  // library's text has not exactly one %s. Cut to kTitleUnits UTF-16 units, never inside a character.
  static std::string Title(const std::string& text124, const std::string& title_text);
  // The language text of a route ("UDP CONNECTION" ...); empty for an unknown route.
  static std::string RouteText(const std::string& type);

 private:
  static ui::INT_PTR ConnectionInfoDialogProc(ui::HWND, ui::UINT, ui::WPARAM, ui::LPARAM);
  static void CenterConnectionInfoDialog(ui::HWND h);
  void Refresh(ui::HWND h);
  const ui::ResourceTable* module_ = nullptr;  // holds icon 101
  std::atomic<int> fps_{0};
  mutable std::mutex mu_;  // connection_type_
  std::string connection_type_;
  int width_ = 0, height_ = 0;
  double duration_ = 0, elapsed_ = 0;
  std::string codec_;
  std::string title_ = "0";
  std::atomic<ui::HWND> dialog_{nullptr};
};

}  // namespace viewer
