#pragma once
// The part of a file-transfer window that does not depend on its layout: the dialog handle and the
// engine it shows, ending it, its message box, the pump the engine calls between blocks, and the hand-
// over of work from the engine's other threads. The viewer's print dialog and the file-transfer
// viewer's two panes both build on it, so the two programs behave alike where the engine meets a window.
#include <atomic>
#include <functional>
#include <string>

#include "common/filetransfer/file_transfer.h"
#include "platform/ui/dialog.h"
#include "platform/ui/gdi.h"

namespace filetransfer {

class DialogTransferWindow : public FileTransferWindow {
 public:
  struct Behaviour {
    // Key messages become character messages before they run: a window with edit boxes needs them.
    bool translate_keys = false;
  };

  explicit DialogTransferWindow(Behaviour behaviour) : behaviour_(behaviour) {}

  void EndDialog() override;
  void ShowMessageBox(const std::string& text) override;
  void SetRestored(bool restored) override;
  bool PumpMessages() override;
  void RunOnWindowThread(const std::function<void()>& fn) override;

  void Attach(ui::HWND dialog, FileTransfer* engine);
  ui::HWND hwnd() const { return hwnd_; }
  FileTransfer* engine() const { return engine_; }

 private:
  const Behaviour behaviour_;
  std::atomic<ui::HWND> hwnd_{nullptr};
  FileTransfer* engine_ = nullptr;
};

// For a dialog procedure: true when `msg` carried work from RunOnWindowThread, which has then run.
bool RunHandedOverWork(ui::UINT msg, ui::LPARAM lp);

// A progress bar's filled share of `area`, `pos` out of `range`; nothing when the range is empty.
void FillProgressShare(ui::HDC dc, const ui::RECT& area, int pos, int range);

}  // namespace filetransfer
