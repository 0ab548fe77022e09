#pragma once
// Dialog 122, "Print Progress": the window a print job is received in. The engine works inside it
// through PrintProgressWindow; the job is requested a second after the window opens.
#include "common/filetransfer/dialog_transfer_window.h"
#include "platform/ui/dialog.h"
#include "platform/ui/resource_table.h"
#include "viewer/transfer/file_transfer.h"
#include "viewer/transfer/file_transfer_window.h"

namespace viewer {

inline constexpr int kPrintProgressDialog = 122;
inline constexpr ui::UINT_PTR kPrintRequestTimer = 3333;
inline constexpr ui::COLORREF kPrintProgressColour = 15128749;  // red 173, green 216, blue 230

class PrintProgressWindow final : public filetransfer::DialogTransferWindow {
 public:
  PrintProgressWindow() : DialogTransferWindow({.translate_keys = false}) {}
  void Refresh() override;
};

ui::DialogTemplate PrintProgressTemplate();
inline constexpr uint32_t kPrintProgressIcon = 101;

// Runs dialog 122 modally, no owner, until the job's end or the user's close. `module`: the program's
// resources, whose icon 101 the window shows (none: no icon).
ui::INT_PTR ShowPrintProgressDialog(FileTransfer& engine, PrintProgressWindow& window, const ui::ResourceTable* module);

}  // namespace viewer
