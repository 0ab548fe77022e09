#pragma once
// The print dialog of a received print job: the local printers in a list with the system's default
// chosen and the number of copies; OK prints on the chosen printer, Cancel (or closing the window)
// prints nothing.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/print/print.h"
#include "platform/ui/dialog.h"

namespace viewer {

inline constexpr int kPrintDialogPrinters = 1139;
inline constexpr int kPrintDialogCopies = 1154;
inline constexpr int kMaxPrintCopies = 9999;

ui::DialogTemplate PrintDialogTemplate();

// Runs the dialog modally, no owner, on the calling thread. The chosen printer and copies, or nothing
// when the user cancelled or there was none to choose.
std::optional<platform::PrintChoice> RunPrintDialog(const std::vector<std::string>& printers,
                                                    const std::string& preselected);

// The viewer's printers: CUPS, with the dialog above for the choice.
std::unique_ptr<platform::PrintSystem> CreateViewerPrintSystem();

}  // namespace viewer
