#pragma once
// The controls of the file-transfer window as the engine keeps them: lists, path boxes, counts, the
// status box and the progress bar. The engine fills this model; the file-transfer viewer's window (or
// a test) reads it.
#include <map>
#include <set>
#include <string>
#include <vector>

namespace filetransfer {

struct FileTransferRow {
  std::string text;  // column 0: name, "[ name ]" for folders
  std::string kind;  // column 1: size text or a kind word
  std::string date;  // column 2
  int image = 3;
  bool operator==(const FileTransferRow&) const = default;
};

// "[ name ]" is a folder row (drives, special folders and folders).
inline bool IsFolderRow(const std::string& text) {
  return text.size() >= 4 && text.compare(0, 2, "[ ") == 0 && text.compare(text.size() - 2, 2, " ]") == 0;
}

struct FileTransferList {
  std::vector<FileTransferRow> rows;
  std::set<size_t> selected;
  // A row the window is to bring into view (an entry selected again after a transfer); -1: none. The
  // window clears it once it has scrolled.
  int scroll_to = -1;
  void Clear() {
    rows.clear();
    selected.clear();
    scroll_to = -1;
  }
  int Find(const std::string& text) const {
    for (size_t i = 0; i < rows.size(); ++i)
      if (rows[i].text == text) return static_cast<int>(i);
    return -1;
  }
};

struct FileTransferCombo {
  std::vector<std::string> items;
  int selected = -1;
  bool enabled = true;
};

// Control numbers of the two-pane window.
enum FileTransferControl {
  kCtlLocalList = 1063, kCtlRemoteList = 1064, kCtlLocalDrives = 1065, kCtlRemoteDrives = 1066,
  kCtlLocalPath = 1048, kCtlRemotePath = 1049, kCtlLocalCount = 1072, kCtlRemoteCount = 1073,
  kCtlAbort = 1047, kCtlProgress = 1010,
};

struct FileTransferPanes {
  FileTransferList local, remote;
  FileTransferCombo local_drives, remote_drives;
  std::string local_path, remote_path;
  std::string local_count, remote_count;
  std::vector<std::string> status;        // lines of the status box, oldest first
  std::vector<std::string> status_texts;  // the same without their date and time
  int progress_range = 0, progress_pos = 0;
  std::map<int, bool> shown;    // control -> shown
  std::map<int, bool> enabled;  // control -> enabled
  bool system_menu_close_enabled = true;
};

}  // namespace filetransfer
