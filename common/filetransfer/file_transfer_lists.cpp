// The local and remote folder lists, the remote drive list and the reselection after a transfer.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>

#include "base/logger.h"
#include "common/filetransfer/listing_records.h"
#include "common/filetransfer/transfer_names.h"
#include "common/filetransfer/file_transfer.h"
#include "platform/system/user_folders.h"

namespace filetransfer {


namespace {

int ImageFor(const std::string& name) {
  const auto dot = name.rfind('.');
  std::string ext = dot == std::string::npos ? name : name.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  if (ext == "txt") return 1;
  if (ext == "dll") return 4;
  if (ext == "exe") return 5;
  if (ext == "htm") return 6;
  for (const char* p : {"jpg", "bmp", "jpeg", "psd", "gif", "eps", "png", "tif", "tiff"})
    if (ext == p) return 7;
  if (ext == "ppt") return 8;
  if (ext == "doc") return 9;
  if (ext == "zip") return 10;
  return 3;
}

std::string DateColumn(std::time_t t) {
  std::tm lt{};
  localtime_r(&t, &lt);
  char b[64];
  std::snprintf(b, sizeof b, "%2.2d/%2.2d/%4.4d %2.2d:%2.2d", lt.tm_mon + 1, lt.tm_mday, lt.tm_year + 1900,
                lt.tm_hour, lt.tm_min);
  return b;
}

bool StartsWithNoCase(const std::string& s, const std::string& p) {
  if (s.size() < p.size()) return false;
  for (size_t i = 0; i < p.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != std::tolower(static_cast<unsigned char>(p[i]))) return false;
  return true;
}

// The local special folders: the user's documents and desktop, as the desktop names them.
std::string SpecialFolder(const std::string& text) {
  using platform::system::UserFolder;
  if (StartsWithNoCase(text, "[ My Documents ]") || StartsWithNoCase(text, "[ Documents ]"))
    return platform::system::GetUserFolder(UserFolder::kDocuments);
  if (StartsWithNoCase(text, "[ Desktop ]")) return platform::system::GetUserFolder(UserFolder::kDesktop);
  return {};
}

}  // namespace

std::string FileTransfer::CountText(const FileTransferList& list) const {
  int files = 0, folders = 0;
  // By what the row is, not by a "." in its name: ".config" is a folder and "Makefile" a file.
  for (const auto& r : list.rows) {
    if (r.text == "[ .. ]") continue;
    if (r.kind == "Folder" || IsFolderRow(r.text)) ++folders;
    else ++files;
  }
  char b[96];
  std::snprintf(b, sizeof b, "%d %s, %d %s", files, files < 2 ? "File" : "Files", folders,
                folders < 2 ? "Folder" : "Folders");
  return b;
}

std::string FileTransfer::ChooseFolder(bool local, const std::string& text) {
  std::string& path = local ? panes_.local_path : panes_.remote_path;
  FileTransferList& list = local ? panes_.local : panes_.remote;
  const char sep = local ? '/' : RemoteSeparator();
  std::string chosen;
  if (text.empty()) {
    if (!list.selected.empty() && *list.selected.begin() < list.rows.size())
      chosen = list.rows[*list.selected.begin()].text.substr(0, 260);
  } else if (local && !SpecialFolder(text).empty()) {
    path = SpecialFolder(text) + "/";
  } else if (local) {
    chosen = text.substr(0, 6);
  } else {
    chosen = mac_host() ? "/" + text : text;
  }
  const bool parent = chosen == "[ .. ]" || (mac_host() && chosen == "/..");
  // A drive or special folder replaces the path; a folder row of the list goes below it.
  if (!text.empty() && !chosen.empty() && !parent) path.clear();
  if (!chosen.empty()) {
    const bool folder_entry = chosen.starts_with("[ ") && chosen.size() >= 4;
    if (!mac_host() || local) {
      if (!folder_entry) return path;  // a file row chooses nothing
    }
    if (local && path.empty() && chosen.size() > 10 && !SpecialFolder(chosen).empty()) {
      path = SpecialFolder(chosen) + "/";
    } else if (parent) {
      if (!path.empty()) {
        std::string p = path.substr(0, path.size() - 1);
        const auto at = p.rfind(sep);
        if (at == std::string::npos) return path;
        path = p.substr(0, at + 1);
      }
    } else if (folder_entry) {
      path += chosen.substr(2, chosen.size() - 4);
      path += sep;
    } else {
      path += chosen;
      path += sep;
    }
  }
  FileTransferCombo& drives = local ? panes_.local_drives : panes_.remote_drives;
  if (drives.selected < 0 && !path.empty()) {
    const std::string drive = "[ " + path.substr(0, 2);
    for (size_t i = 0; i < drives.items.size(); ++i) {
      if (drives.items[i].starts_with(drive)) {
        drives.selected = static_cast<int>(i);
        break;
      }
    }
  }
  return path;
}

void FileTransfer::ShowLocalFolder(const std::string& text) {
  const std::string folder = ChooseFolder(true, text);
  if (folder.empty()) return;
  const uint64_t mine = ++local_listings_;
  panes_.local_count = "Fetching the contents...";
  panes_.local.Clear();
  std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(folder.c_str()), ::closedir);
  if (!d) {
    panes_.local_count = "No disc found.";
    return;
  }
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d.get())) names.emplace_back(e->d_name);
  SortListingNames(names);
  for (const auto& n : names) {
    if (n == ".") continue;
    struct stat st{};
    // A link shows what it leads to, as the upload and the host's lists take it; a broken one shows itself.
    if (::stat((folder + n).c_str(), &st) != 0 && ::lstat((folder + n).c_str(), &st) != 0) continue;
    FileTransferRow row;
    if (n == ".." || S_ISDIR(st.st_mode)) {
      row = {"[ " + n + " ]", "Folder", "", 0};
    } else {
      row = {n, FormatFileSize(static_cast<uint64_t>(st.st_size)), DateColumn(st.st_mtime), ImageFor(n)};
    }
    panes_.local.rows.push_back(row);
    if (!window_.PumpMessages() || local_listings_ != mine) return;
  }
  panes_.local_count = CountText(panes_.local);
  Reselect(panes_.remote, panes_.local, remote_queue_);
}

void FileTransfer::RequestRemoteListing(const std::string& text) {
  const std::string folder = ChooseFolder(false, text);
  if (folder.empty() || !enabled_) return;
  panes_.remote.Clear();
  const std::string path = (platform_ == 1 || platform_ == 2) ? folder : std::string();
  SendMessage(MakeTextMessage(kDirectoryRequest, kListFolder, 0, path));
}

namespace {
bool CommandName(const std::string& name) {
  return IsPlainName(name) && name.find(':') == std::string::npos && name.size() < 260;
}
std::string RowName(const std::string& text) { return IsFolderRow(text) ? text.substr(2, text.size() - 4) : text; }
}  // namespace

bool FileTransfer::CreateRemoteFolder(const std::string& name) {
  if (!enabled_ || busy_ || !CommandName(name)) return false;
  names.created_folder = name;
  SendMessage(MakeTextMessage(kFileCommand, kCreateFolder, 0, panes_.remote_path + name));
  return true;
}

bool FileTransfer::DeleteRemoteSelection() {
  if (!enabled_ || busy_) return false;
  std::vector<std::pair<bool, std::string>> targets;
  for (size_t i : panes_.remote.selected) {
    if (i >= panes_.remote.rows.size()) continue;
    const std::string& text = panes_.remote.rows[i].text;
    if (text == "[ .. ]" || !CommandName(RowName(text))) continue;
    targets.emplace_back(IsFolderRow(text), RowName(text));
  }
  if (targets.empty()) return false;
  names.deletions_pending = static_cast<int>(targets.size());
  for (const auto& [folder, name] : targets) {
    (folder ? names.deleted_folder : names.deleted_file) = name;
    SendMessage(MakeTextMessage(kFileCommand, folder ? kDeleteFolder : kDeleteFile, 0, panes_.remote_path + name));
  }
  return true;
}

bool FileTransfer::RenameRemoteSelection(const std::string& new_name) {
  if (!enabled_ || busy_ || panes_.remote.selected.size() != 1 || !CommandName(new_name)) return false;
  const size_t i = *panes_.remote.selected.begin();
  if (i >= panes_.remote.rows.size() || panes_.remote.rows[i].text == "[ .. ]") return false;
  const std::string old_name = RowName(panes_.remote.rows[i].text);
  if (!CommandName(old_name)) return false;
  // The host takes a new name holding a dot for a file, and answers so.
  if (new_name.find('.') != std::string::npos) {
    names.file_old = old_name;
    names.file_new = new_name;
  } else {
    names.folder_old = old_name;
    names.folder_new = new_name;
  }
  SendMessage(MakeTextMessage(kFileCommand, kRename, 0, panes_.remote_path + old_name + ":" + new_name));
  return true;
}

void FileTransfer::RequestRemoteDrives() {
  if (!enabled_) return;
  SendMessage(MakeMessage(kDirectoryRequest, kListDrives, 0));
}

void FileTransfer::RemoteListingBegin(const protocol::HostMessage& m) {
  const FileTransferHeader& h = *m.file_transfer;
  if (h.length == 0) {
    panes_.remote_count = "No disc found.";
    return;
  }
  if (h.length >= 2 && !old_protocol_) {
    if (m.data.size() > kMaxListedFolder) return;  // read whole and dropped; no listing starts
    panes_.remote_path = std::string(AsText(m.data));
  }
  panes_.remote_count = "Fetching the contents...";
  listing_ = true;
  clock_.SleepMs(1000);
  panes_.system_menu_close_enabled = true;
}

void FileTransfer::RemoteListingEntry(const protocol::HostMessage& m) {
  FileTransferRow row;
  if (mac_host()) {
    auto e = RecordEntry::Parse(m.data);
    if (!e || e->name == ".") return;
    if (e->kind == RecordEntry::kFolder) row = {e->name, "Folder", "", 0};
    else row = {e->name, e->size_text, e->second_date, ImageFor(e->name)};
  } else {
    auto e = FindDataEntry::Parse(m.data);
    if (!e || e->name == ".") return;
    if (e->directory()) {
      row = {"[ " + e->name + " ]", "Folder", "", 0};
    } else {
      row = {e->name, FormatFileSize(e->size), DateColumn(FromFileTime(e->write_time)), ImageFor(e->name)};
    }
  }
  panes_.remote.rows.push_back(row);
  window_.PumpMessages();
}

void FileTransfer::RemoteListingEnd() {
  panes_.remote_count = CountText(panes_.remote);
  Reselect(panes_.local, panes_.remote, local_queue_);
  listing_ = false;
  EnableControls(true);
  busy_ = false;
}

void FileTransfer::ShowRemoteDrives(const protocol::HostMessage& m) {
  if (m.data.size() > kMaxDriveList) return;
  if (!user_interrupted_) panes_.remote_drives.items.clear();
  panes_.remote_drives.selected = -1;
  panes_.remote.Clear();
  panes_.remote_path.clear();
  int def = -1;
  if (mac_host()) {
    for (const auto& v : ParseVolumeNames(m.data)) {
      if (!user_interrupted_) panes_.remote_drives.items.push_back(v);
      if (def < 0 && v == "Users") def = static_cast<int>(panes_.remote_drives.items.size()) - 1;
    }
  } else {
    if (!old_protocol_) {
      for (const char* s : {"Desktop", "My Documents"}) {
        const std::string t = std::string("[ ") + s + " ]";
        panes_.remote.rows.push_back({t, "", "", 0});
        if (!user_interrupted_) panes_.remote_drives.items.push_back(t);
      }
    }
    for (const auto& d : ParseWindowsDrives(m.data)) {
      const std::string kind = DriveKindText(d.kind);
      panes_.remote.rows.push_back({"[ " + d.drive + " ]", kind, "", 2});
      if (!user_interrupted_) panes_.remote_drives.items.push_back("[ " + d.drive + " ]" + " - " + kind);
      if (def < 0 && kind == "Local Disk") def = static_cast<int>(panes_.remote_drives.items.size()) - 1;
    }
  }
  panes_.remote_drives.selected = def;
  if (def >= 0) {
    const std::string item = panes_.remote_drives.items[static_cast<size_t>(def)];
    // The drive row's text: "[ C: ]" from "[ C: ] - Local Disk".
    RequestRemoteListing(mac_host() ? item : item.substr(0, 6));
  }
  panes_.remote_drives.enabled = true;
}

void FileTransfer::Reselect(FileTransferList& from, FileTransferList& into, std::vector<size_t>& queue) {
  for (size_t pos : queue) {
    if (pos >= from.rows.size()) continue;
    const int at = into.Find(from.rows[pos].text);
    if (at < 0) continue;
    into.selected.insert(static_cast<size_t>(at));
    into.scroll_to = at;
  }
  queue.clear();
}

}  // namespace filetransfer
