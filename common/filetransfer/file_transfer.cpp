#include "common/filetransfer/file_transfer.h"

#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "base/ini.h"
#include "base/logger.h"

namespace filetransfer {


namespace {
constexpr int kMonitorPeriodMs = 1000;
}

FileTransfer::FileTransfer(FileTransferLink& link, FileTransferWindow& window, base::Clock& clock,
                           FileTransferConfig config)
    : link_(link), window_(window), clock_(clock), config_(std::move(config)), platform_(config_.platform) {
  // Behind a local proxy an echo request says nothing about the host's reachability.
  const bool local_proxy = !config_.settings_path.empty() &&
                           base::ReadIniString(config_.settings_path, "LocalProxy", "enableProxy", "", 8) == "1";
  if (config_.probe && !local_proxy) {
    if (config_.probe->LoadApi()) {
      monitor_thread_ = std::thread([this] { FileTransferMonitor(); });
      clock_.SleepMs(100);
    } else {
      // Without an ICMP socket there is nothing to watch with; transfers go on unwatched rather than
      // all ending as if the network were gone.
      static std::atomic<bool> logged{false};
      if (!logged.exchange(true)) WriteLog(1, "ZAV : FT : no ICMP socket; reachability is not monitored");
    }
  }
}

FileTransfer::~FileTransfer() {
  closing_ = true;
  {
    std::lock_guard lock(monitor_mu_);
    monitor_run_ = false;
  }
  monitor_cv_.notify_all();
  if (monitor_thread_.joinable()) monitor_thread_.join();
  if (zip_thread_.joinable()) zip_thread_.join();
  StopTimer();
  {
    std::lock_guard lock(timer_mu_);
  }
  timer_cv_.notify_all();
  if (timer_thread_.joinable()) timer_thread_.join();
  if (send_fd_ >= 0) ::close(send_fd_);
  if (receive_fd_ >= 0) ::close(receive_fd_);
  if (!archive_dir_.empty()) ::rmdir(archive_dir_.c_str());
}

std::string FileTransfer::job_path() const {
  std::lock_guard lock(job_mu_);
  return job_path_;
}

void FileTransfer::SendMessage(const Message& m) {
  if (link_.Send(m) <= 0) WriteLog(1, "ZAV : FT : Connection Gone");
}

void FileTransfer::SendStart() { SendMessage(MakeMessage(kAbort, 1, 0)); }

void FileTransfer::HandleFileTransferMessage(const protocol::HostMessage& m) {
  if (!m.file_transfer) return;
  const FileTransferHeader& h = *m.file_transfer;
  try {
    switch (h.content_type) {
      case kDirectoryPacket:
        DirectoryPacket(m);
        break;
      case kFileHeader:
        ++file_counter_;
        FileCounterLine(true);
        if (!ReceiveFileHeader(m)) RequestNextSelected();
        break;
      case kFilePacket:
        ReceiveFilePacket(m, false);
        break;
      case kEndOfFile:
        ReceiveEndOfFile();
        break;
      case kAbort:
      case kPrintAbort:
        AbortOrStart(h.content_type, h.size);
        break;
      case kOfferAccepted:
        HandleAccept(h.size, std::string(AsText(m.data)));
        break;
      case kCommandResult:
        CommandResultWithName(h.content_param, h.size, std::string(AsText(m.data)));
        break;
      case kBlockChecksums:
        ReceiveChecksums(m.data);
        break;
      case kStartReplyNew:
        if (user_interrupted_) enabled_ = true;
        else SetRemoteEnabled(h.size);
        break;
      case kPrintFileHeader:
        ++file_counter_;
        FileCounterLine(true);
        ReceivePrintHeader(m);
        break;
      case kPrintPacket:
        ReceiveFilePacket(m, true);
        break;
      case kPrintEndOfFile:
        ReceivePrintEnd();
        window_.EndDialog();
        if (on_print_job) on_print_job(job_path());
        break;
      case kEmptyFolder:
        window_.ShowMessageBox("You cannot transfer empty folder between the remote and local machine.");
        EnableControls(true);
        Restore(true);
        clock_.SleepMs(1000);
        busy_ = false;
        break;
      default:
        break;  // read whole by the listener, nothing to do here
    }
  } catch (const std::exception& e) {
    WriteLog(1, " in side catch block of process file transfer ");
    WriteLog(1, "ZAV : FT : %s", e.what());
  }
}

void FileTransfer::AbortOrStart(uint8_t content_type, uint32_t size) {
  if (receiving_) {
    reception_failed_ = true;
    enabled_ = true;
    if (content_type == kPrintAbort) {
      ReceivePrintEnd();
      window_.EndDialog();
    } else {
      ReceiveEndOfFile();
    }
    return;
  }
  if (sending_active_) {
    // The host gave up the file it was receiving from us: that file fails, the batch goes on.
    upload_failed_ = true;
    EndUpload();
    return;
  }
  if (user_interrupted_) {
    enabled_ = true;
    return;
  }
  if (!old_protocol_) WriteLog(1, "ZAV : FT : old-protocol host");
  old_protocol_ = true;
  block_size_ = kOldBlockSize;
  link_.SetOldProtocol(true);
  SetRemoteEnabled(size);
}

void FileTransfer::SetRemoteEnabled(uint32_t status) {
  if (status == kFailed) {
    enabled_ = false;
    panes_.remote_drives.items.clear();
    panes_.remote_drives.selected = -1;
    panes_.remote.Clear();
    panes_.remote_path = "File Transfer is disabled on the remote computer";
    AppendStatus("File Transfer is disabled on remote computer disabled - version incompatibility or system may "
                 "be in logged off state");
    EnableControls(false);
    busy_ = false;
    return;
  }
  enabled_ = true;
  RequestRemoteDrives();
  AppendStatus("Ready");
}

void FileTransfer::DirectoryPacket(const protocol::HostMessage& m) {
  const FileTransferHeader& h = *m.file_transfer;
  switch (h.content_param) {
    case kListingFolderOrEntry:
    case kListingEntry:
      if (listing_) RemoteListingEntry(m);
      else {
        panes_.remote.Clear();
        RemoteListingBegin(m);
      }
      break;
    case kDriveList:
      ShowRemoteDrives(m);
      break;
    case kFolderCreateResult: case kFolderDeleteResult: case kFileDeleteResult:
    case kFileRenameResult: case kFolderRenameResult:
      CommandResult(h.content_param, h.size);
      break;
    case kCloseRequest:
      CloseRequest();
      break;
    default:
      if (listing_) RemoteListingEnd();
      break;
  }
}

void FileTransfer::CloseRequest() {
  if (upload_running_) {
    window_.ShowMessageBox("File Transfer will abort and close!!");
    aborted_from_initial_window_ = true;
  } else if (download_running_) {
    window_.ShowMessageBox("File Transfer will abort and close!!");
    aborted_from_initial_window_ = true;
    user_interrupted_ = true;
    host_asked_close_ = true;
  } else {
    window_.ShowMessageBox("File Transfer will close now!!");
    window_.EndDialog();
  }
}

void FileTransfer::CommandResult(uint16_t param, uint32_t status) {
  struct Row {
    uint16_t param;
    uint32_t status;
    const char* box;
  };
  static const Row kBoxes[] = {
      {4, 1, "Folder name already exists. Retry"}, {4, 0, "Invalid Folder name. Retry"},
      {5, 1, "Deletion of folder has failed"},     {7, 1, "Deletion of file has failed"},
      {8, 1, "File name already exists. Retry"},   {8, 0, "Invalid File name. Retry"},
      {8, 3, "Renaming of file has failed"},       {9, 1, "Folder name already exists. Retry"},
      {9, 0, "Invalid Folder name. Retry"},        {9, 3, "Renaming of folder has failed"},
  };
  for (const auto& r : kBoxes)
    if (r.param == param && r.status == status) window_.ShowMessageBox(r.box);
  char b[1200];
  b[0] = 0;
  auto& n = names;
  switch (param) {
    case 4:
      if (status == 2)
        std::snprintf(b, sizeof b, "%s < %s > %s", "Remote Folder", n.created_folder.c_str(), "has been created");
      else if (status <= 1)
        std::snprintf(b, sizeof b, "%s %s", "Unable to create the Folder", "on the Remote Computer");
      break;
    case 5:
      if (status == 2) std::snprintf(b, sizeof b, "%s <%s> %s", "Folder", n.deleted_folder.c_str(), "has been Deleted");
      else if (status == 1) std::snprintf(b, sizeof b, "%s", "Unable to delete the remote folder");
      break;
    case 7:
      if (status == 2) std::snprintf(b, sizeof b, "%s <%s> %s", "File", n.deleted_file.c_str(), "has been Deleted");
      else if (status == 1) std::snprintf(b, sizeof b, "%s", "Unable to delete the remote file");
      break;
    case 8:
    case 9: {
      const bool file = param == 8;
      if (status == 2)
        std::snprintf(b, sizeof b, " %s %s < %s > %s < %s >", "Renamed REMOTE", file ? "File" : "Folder",
                      (file ? n.file_old : n.folder_old).c_str(), "to", (file ? n.file_new : n.folder_new).c_str());
      else if (status <= 3)
        std::snprintf(b, sizeof b, "%s", "ERROR: Rename failed.");
      break;
    }
    default:
      break;
  }
  AppendStatus(b);
  window_.Refresh();
}

void FileTransfer::CommandResultWithName(uint16_t param, uint32_t status, const std::string& body) {
  char b[1200];
  const bool failed = status == kFailed;
  if (param == 4) {
    if (failed) {
      std::snprintf(b, sizeof b, "%s < %s > %s", "Unable to create the Folder", body.c_str(), "on the Remote Computer");
      AppendStatus(b);
    } else {
      std::snprintf(b, sizeof b, "%s < %s > %s", "Folder", body.c_str(), "has been created on the Remote Computer");
      AppendStatus(b);
      panes_.remote.Clear();
      RequestRemoteListing("");
    }
  } else if (param == 7) {
    std::string name = body;
    const bool folder = name.starts_with("[ ") && name.size() >= 4;
    if (folder) name = name.substr(2, name.size() - 4);
    if (failed) {
      std::snprintf(b, sizeof b, "%s < %s > %s", folder ? "Unable to delete the folder" : "Unable to delete the File",
                    name.c_str(), "on the Remote Computer");
      AppendStatus(b);
    } else {
      std::snprintf(b, sizeof b, "%s < %s > %s", folder ? "Folder" : "File", name.c_str(),
                    "has been deleted on the Remote Computer");
      AppendStatus(b);
      if (--names.deletions_pending <= 0) {
        names.deletions_pending = 0;
        panes_.remote.Clear();
        RequestRemoteListing("");
      }
    }
  } else if (param == 8) {
    if (body.empty() || body.size() > kMaxRenameResult) return;
    const auto star = body.rfind('*');
    if (star == std::string::npos) {
      std::snprintf(b, sizeof b, " %s < %s > %s", "ERROR: Rename failed.", "selected file", "on the Remote Computer");
      AppendStatus(b);
    } else {
      const std::string from = body.substr(0, star), to = body.substr(star + 1);
      if (failed) {
        std::snprintf(b, sizeof b, " %s < %s > %s", "ERROR: Rename failed.", from.c_str(), "on the Remote Computer");
        AppendStatus(b);
        window_.ShowMessageBox("ERROR: Rename failed.");
      } else {
        std::snprintf(b, sizeof b, " %s < %s > %s < %s >", "Rename success from", from.c_str(), "to", to.c_str());
        AppendStatus(b);
        panes_.remote.Clear();
        RequestRemoteListing("");
      }
    }
  } else {
    return;
  }
  busy_ = false;
}

void FileTransfer::AppendStatus(const std::string& text) {
  const std::string t = text.substr(0, 768);
  std::time_t now = std::time(nullptr);
  std::tm lt{};
  localtime_r(&now, &lt);
  char date[16], tod[16];
  std::strftime(date, sizeof date, "%m/%d/%y", &lt);
  std::strftime(tod, sizeof tod, "%H:%M:%S", &lt);
  panes_.status.push_back(std::string(date) + " " + tod + " - " + t);
  panes_.status_texts.push_back(t);
  // What the user reads in the status list is what support asks for first.
  WriteLog(1, "ZAV : FT : status :%s", t.c_str());
}

void FileTransfer::FileCounterLine(bool starting) {
  if (user_interrupted_ || upload_failed_ || reception_failed_) return;
  char b[128];
  std::snprintf(b, sizeof b, "%s file %d/%d", starting ? "Starting" : "Completed", file_counter_,
                static_cast<int>(upload_running_ ? local_queue_.size() : remote_queue_.size()));
  AppendStatus(b);
}

void FileTransfer::UpdateProgress(uint64_t bytes_done) {
  const uint64_t bs = block_size_;
  const uint64_t done = bytes_done / bs;
  uint64_t blocks = file_size_ / bs;
  if (blocks == 0) blocks = 1;
  const int pos = static_cast<int>(done * bs / blocks);
  if (pos != panes_.progress_pos) {
    panes_.progress_pos = pos;
    window_.Refresh();
  }
  const int percent = static_cast<int>(done * 100 / blocks);
  if (percent == last_percent_) return;
  std::string bar;
  const int n = percent == 1 ? 1 : percent / 2;
  for (int i = 0; i < n; ++i) bar += "\u2588";
  bar += " " + std::to_string(percent) + "%";
  if (!panes_.status.empty() && last_percent_ >= 0) {
    panes_.status.back() = bar;
    panes_.status_texts.back() = bar;
  } else {
    panes_.status.push_back(bar);
    panes_.status_texts.push_back(bar);
  }
  last_percent_ = percent;
}

void FileTransfer::EnableControls(bool enable) {
  static const int kHidden[] = {1043, 1044, 1233, 5001, 1232, 1237, 1234, 1236, 1235, 1238, 1255};
  static const int kToggled[] = {1063, 1065, 1067, 1071, 1068, 1064, 1066, 1069, 1074, 1070};
  if (!enable) {
    for (int c : kHidden) panes_.shown[c] = false;
  } else {
    panes_.shown[kCtlAbort] = false;
    for (int c : {1043, 1044, 1237, 1233, 5001, 1238, 1234, 1236}) panes_.shown[c] = true;
    if (!old_protocol_) panes_.shown[1232] = panes_.shown[1235] = true;
  }
  for (int c : kToggled) panes_.enabled[c] = enable;
  panes_.system_menu_close_enabled = enable;
  window_.Refresh();
}

void FileTransfer::Restore(bool restored) {
  restored_ = restored;
  window_.SetRestored(restored);
}

void FileTransfer::OnSessionLost() {
  WriteLog(1, "ZAV : FT : Connection Gone");
  StopTimer();
  sending_active_ = false;
  if (receiving_) {
    receiving_ = false;
    CloseReceiveFile(false);  // the partial stays under its receiving name for a resumed download
  }
  busy_ = false;
  Restore(false);
  window_.EndDialog();
}

void FileTransfer::FileTransferMonitor() {
  while (monitor_run_) {
    if (config_.probe->PingOnce()) {
      std::unique_lock lock(monitor_mu_);
      clock_.WaitFor(monitor_cv_, lock, kMonitorPeriodMs, [&] { return !monitor_run_; });
      continue;
    }
    if (!monitor_run_) break;
    window_.RunOnWindowThread([this] {
      WriteLog(1, "ZAV : FT : Connection Gone");
      upload_failed_ = true;
      busy_ = false;
      StopTimer();
      sending_active_ = false;
      if (receiving_) {
        receiving_ = false;
        CloseReceiveFile(true);
      }
      Restore(false);
      window_.EndDialog();
    });
    break;
  }
}

}  // namespace filetransfer
