#pragma once
// Dialog 122, "Print Progress": the window a print job is received in. The engine works inside it
// through PrintProgressWindow; the job is requested a second after the window opens.
#include <atomic>

#include "platform/ui/dialog.h"
#include "viewer/transfer/file_transfer.h"
#include "viewer/transfer/file_transfer_window.h"

namespace viewer {

inline constexpr int kPrintProgressDialog = 122;
inline constexpr ui::UINT_PTR kPrintRequestTimer = 3333;
inline constexpr ui::COLORREF kPrintProgressColour = 15128749;  // red 173, green 216, blue 230

class PrintProgressWindow final : public FileTransferWindow {
 public:
  void EndDialog() override;
  void ShowMessageBox(const std::string& text) override;
  void SetRestored(bool restored) override;
  bool PumpMessages() override;
  void Refresh() override;
  void RunOnWindowThread(const std::function<void()>& fn) override;

  void Attach(ui::HWND dialog, FileTransfer* engine);
  ui::HWND hwnd() const { return hwnd_; }

 private:
  std::atomic<ui::HWND> hwnd_{nullptr};
  FileTransfer* engine_ = nullptr;
};

ui::DialogTemplate PrintProgressTemplate();
// Runs dialog 122 modally, no owner, until the job's end or the user's close.
ui::INT_PTR ShowPrintProgressDialog(FileTransfer& engine, PrintProgressWindow& window, void* instance);

}  // namespace viewer
