#pragma once
// Dialog 1042, the file-transfer viewer's two-pane window: local and remote drive boxes, path boxes,
// lists with name, size and date columns, count texts, the transfer and abort buttons, the status box
// and the progress bar, all drawn by our UI layer from the engine's model of its controls.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/filetransfer/dialog_transfer_window.h"
#include "common/filetransfer/file_transfer.h"
#include "platform/ui/dialog.h"

namespace ftviewer {

inline constexpr int kFileTransferDialog = 1042;
// Controls of dialog 1042 that the engine's model does not name.
enum : int {
  kCtlUpload = 1043, kCtlDownload = 1044, kCtlRefresh = 1238, kCtlStatus = 1258,
  // The folder commands on the host's side; numbered among the controls the engine greys while busy.
  kCtlNewFolder = 1067, kCtlDelete = 1068, kCtlRename = 1069,
  kCtlLocalLabel = 2001, kCtlRemoteLabel = 2002, kCtlStatusLabel = 2003,
};

class FTWindow final : public filetransfer::DialogTransferWindow {
 public:
  FTWindow() : DialogTransferWindow({.translate_keys = true}) {}
  void Refresh() override;
  // Refresh: both folders listed again, with the rows the user chose chosen again once they are back.
  void ListAgain();
  // The user chose rows in a list (a click or a key): what they chose before a refresh is theirs no more.
  void Chose(int list_id);

 private:
  struct ListShown {
    filetransfer::FileTransferList list;
    std::string folder;              // the folder whose rows these are
    std::vector<std::string> keep;   // names to choose again as the folder's rows come back
  };
  void SyncList(filetransfer::FileTransferList& now, const std::string& folder, const std::string& count,
                ListShown& was, int id);

  // What the window last showed: a download refreshes after every 8 KB block, and repainting
  // lists and status that did not change made the window the slowest link of the transfer.
  struct Shown {
    ListShown local, remote;
    std::optional<filetransfer::FileTransferCombo> local_drives, remote_drives;
    size_t status_lines = 0;
    std::string last_status;
    int progress_range = -1, progress_pos = -1;
  } shown_;
};

ui::DialogTemplate FileTransferTemplate(const std::string& title);
// Runs dialog 1042 until the user closes it or `window.EndDialog` ends it. `on_open` runs on the
// window thread once the window is up.
ui::INT_PTR ShowFileTransferDialog(filetransfer::FileTransfer& engine, FTWindow& window, const std::string& title,
                                   const std::function<void()>& on_open);

}  // namespace ftviewer
