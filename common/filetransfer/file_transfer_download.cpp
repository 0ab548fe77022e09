// The receiving half: requests, headers, packets, the end of a file, and received folder archives.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/byte_order.h"
#include "base/fd_write.h"
#include "base/logger.h"
#include "common/filetransfer/transfer_names.h"
#include "common/filetransfer/file_transfer.h"

namespace filetransfer {

void FileTransfer::StartDownloadBatch() {
  remote_queue_.assign(panes_.remote.selected.begin(), panes_.remote.selected.end());
  if (remote_queue_.empty()) return;
  busy_ = true;
  user_interrupted_ = false;
  batch_failed_ = false;
  reception_failed_ = false;
  file_counter_ = 0;
  EnableControls(false);
  // The cursor stands before the first entry; RequestNextSelected advances onto it.
  remote_cursor_ = static_cast<size_t>(-1);
  RequestNextSelected();
}

void FileTransfer::RequestNextSelected() {
  if (file_counter_ > 0) FileCounterLine(false);
  if (remote_cursor_ + 1 <= remote_queue_.size() && !user_interrupted_) ++remote_cursor_;
  if (remote_cursor_ < remote_queue_.size() && !user_interrupted_) {
    const size_t row = remote_queue_[remote_cursor_];
    if (row >= panes_.remote.rows.size()) return;
    const std::string entry = panes_.remote.rows[row].text.substr(0, 128);
    const std::string folder = panes_.remote_path.substr(0, 260);
    if (folder.empty()) return;
    RequestDownload(folder + entry);
    return;
  }
  if (aborted_from_initial_window_) {
    WriteLog(1, "ZAV : FT : Aborted from FT Initial Window");
    StopTimer();
    Restore(false);
    window_.EndDialog();
    return;
  }
  panes_.local.Clear();
  ShowLocalFolder("");
  if (user_interrupted_) AppendStatus("Transfer interrupted by user");
  else if (!batch_failed_ && !reception_failed_) AppendStatus("Transfer complete");
  clock_.SleepMs(1000);
  EnableControls(true);
  Restore(true);
  busy_ = false;
  download_running_ = false;
}

void FileTransfer::RequestDownload(const std::string& path) {
  download_running_ = true;
  if (!enabled_) return;
  SendMessage(MakeTextMessage(kDownloadRequest, 0, 1, path));
}

bool FileTransfer::FreeSpaceFor(const std::string& folder, uint64_t size) const {
  struct statvfs st{};
  if (::statvfs(folder.c_str(), &st) != 0) return false;  // unknown counts as not enough
  const uint64_t free_kib = static_cast<uint64_t>(st.f_bavail) * st.f_frsize / 1024;
  return free_kib >= size / 1000;
}

bool FileTransfer::ReceiveFileHeader(const protocol::HostMessage& m) {
  if (!enabled_) return false;
  const FileTransferHeader& h = *m.file_transfer;
  const std::string body(AsText(m.data));
  const uint32_t high = m.file_transfer_high.value_or(0);
  const PathAndDate pd = SplitPathAndDate(body);
  date_text_ = pd.date;
  const auto sep = pd.path.rfind(RemoteSeparator());
  const std::string name = sep == std::string::npos ? std::string() : pd.path.substr(sep + 1);
  const std::string folder = panes_.local_path.substr(0, 292);

  // A file the host could not open: nothing follows and nothing is answered; the line is the one a
  // print job the host cannot read gets, since the fault is on the remote side.
  if (h.size == kFailed) {
    AppendStatus(FormatStatus(" %s < %s > %s", " ERROR: File", pd.path, " is not accessible on Remote Computer"));
    return false;
  }
  // No name at all is refused as the free-space check refuses it.
  if (name.empty()) {
    AppendStatus(FormatStatus(" %s < %s >", "ERROR: Insufficient free space on Local Drive for", name));
    SendMessage(MakeMessage(kFileHeader, 0, kFailed));
    return false;
  }
  // A name from the host is one plain component created in the local folder, nothing else.
  if (!IsPlainName(name) || name.size() > kMaxPathText) {
    AppendStatus(FormatStatus(" %s < %s > %s", " ERROR: File", pd.path, "cannot be created on Local Computer"));
    SendMessage(MakeMessage(kFileHeader, 0, kFailed));
    return false;
  }
  // The whole size counts, high half included: a file past 4 GiB must not pass on its low half.
  const uint64_t whole = windows_host() ? (uint64_t{high} << 32 | h.size) : h.size;
  if (!FreeSpaceFor(folder, whole)) {
    char b[600];
    std::snprintf(b, sizeof b, " %s < %s >", "ERROR: Insufficient free space on Local Drive for", name.c_str());
    AppendStatus(b);
    SendMessage(MakeMessage(kFileHeader, 0, kFailed));
    return false;
  }
  target_name_ = MakeReceiveName(name, config_.prefix_archives);
  target_path_ = folder + target_name_;
  announced_size_ = windows_host() ? (uint64_t{high} << 32 | h.size) : h.size;
  file_size_ = announced_size_;
  last_percent_ = -1;
  AppendStatus(FormatStatus(" %s < %s > (%s) <<<", "Receiving File", target_path_, FormatFileSize(announced_size_)));
  panes_.progress_range = static_cast<int>(block_size_);
  panes_.progress_pos = 0;
  window_.Refresh();

  target_folder_ = std::make_unique<ConfinedFolder>(folder);
  bool existed = false;
  receive_fd_ = target_folder_->ok() ? target_folder_->OpenForReceive(target_name_, &existed) : -1;
  if (receive_fd_ < 0) {
    AppendStatus(FormatStatus(" %s < %s > %s", " ERROR: File", target_path_, "cannot be created on Local Computer"));
    SendMessage(MakeMessage(kFileHeader, 0, kFailed));
    return false;
  }
  if (windows_host() && existed && !old_protocol_) {
    struct stat st{};
    const uint64_t have = ::fstat(receive_fd_, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
    const uint32_t capacity = ChecksumListCapacity(have, block_size_);
    if (auto list = ComputeBlockChecksums(receive_fd_, block_size_)) {
      Message c = MakeMessage(kBlockChecksums, 0, capacity, *list);
      SendMessage(c);
    }
  }
  if (windows_host()) SendMessage(MakeMessage(kFileHeader, 0, h.size));
  packets_ = 0;
  bytes_received_ = bytes_skipped_ = 0;
  packets_since_ack_ = 0;
  receiving_ = true;
  reception_failed_ = false;
  abort_sent_ = false;
  panes_.shown[kCtlAbort] = true;
  window_.Refresh();
  return true;
}

void FileTransfer::ReceiveFilePacket(const protocol::HostMessage& m, bool print) {
  if (!receiving_) return;
  const FileTransferHeader& h = *m.file_transfer;
  // A failed file ends first; its packet still counts, so an old host still hears that it should stop.
  if (reception_failed_) {
    if (print) ReceivePrintEnd();
    else ReceiveEndOfFile();
  }
  bool ok = true;
  // The file's bytes this packet stands for: progress counts what the file holds, not the wire.
  uint64_t file_bytes = h.length;
  if (receive_fd_ < 0) {
    ok = false;  // ended just above: the write fails
  } else if (h.size == kUnchanged) {
    if (::lseek(receive_fd_, static_cast<off_t>(h.length), SEEK_CUR) < 0) ok = false;
  } else if (h.length > block_size_ + 1024 + 256 || m.data.size() != h.length) {
    ok = false;  // past the receive buffer: not written
  } else if (h.size == kRaw) {
    ok = base::WriteAll(receive_fd_, m.data.data(), m.data.size());
  } else {
    auto inflated = InflatePacket(m.data, block_size_ + 1024);
    ok = inflated && base::WriteAll(receive_fd_, inflated->data(), inflated->size());
    if (inflated) file_bytes = inflated->size();
  }
  if (!ok) reception_failed_ = true;
  bytes_received_ += file_bytes;
  if (h.size == kUnchanged) bytes_skipped_ += h.length;
  ++packets_;
  UpdateProgress(bytes_received_);
  window_.PumpMessages();
  if (old_protocol_) {
    if (++packets_since_ack_ > 10) {
      const uint32_t status = (user_interrupted_ || reception_failed_) ? kFailed : 0;
      // A whole message 7: a bare header would leave the host's reader a byte short.
      SendMessage(MakeMessage(print ? kPrintPacket : kFilePacket, 0, status));
      packets_since_ack_ = 0;
    }
  } else if (user_interrupted_ && !abort_sent_) {
    SendMessage(MakeMessage(print ? kPrintAbort : kAbort, 0, 0));
    abort_sent_ = true;
  }
}

void FileTransfer::CloseReceiveFile(bool remove) {
  if (receive_fd_ >= 0) ::close(receive_fd_);
  receive_fd_ = -1;
  if (remove && target_folder_) target_folder_->Remove(target_name_);
}

void FileTransfer::ReceiveEndOfFile() {
  if (!receiving_) return;
  receiving_ = false;
  const off_t end = ::lseek(receive_fd_, 0, SEEK_CUR);
  if (end >= 0 && ::ftruncate(receive_fd_, end) != 0) reception_failed_ = true;
  ::fsync(receive_fd_);
  const std::string final_name = StripReceivePrefix(target_name_);
  const std::string folder = panes_.local_path.substr(0, 292);
  // The lines name the file as it is written, under the receiving prefix: a failed one stays so.
  if (reception_failed_)
    AppendStatus(FormatStatus(" %s < %s > %s", "ERROR: Transfer of File", target_path_, "failed on Remote Computer. Canceled."));
  else
    AppendStatus(FormatStatus(" %s < %s > %s", "File", target_path_, "successfully received."));
  if (auto t = ParseDateText(date_text_)) {
    const timespec times[2] = {{*t, 0}, {*t, 0}};
    ::futimens(receive_fd_, times);
  }
  CloseReceiveFile(reception_failed_ && (old_protocol_ || host_asked_close_));
  if (reception_failed_) batch_failed_ = true;
  panes_.shown[kCtlAbort] = false;
  UnzipReceivedFolder(folder, target_name_);
  panes_.shown[kCtlAbort] = true;
  if (!reception_failed_ && target_folder_ && target_folder_->Exists(target_name_) && final_name != target_name_) {
    if (!target_folder_->Rename(target_name_, final_name))
      AppendStatus(FormatStatus(" %s < %s > %s", " ERROR: File", folder + final_name, "cannot be created on Local Computer"));
  }
  window_.Refresh();
  RequestNextSelected();
}

void FileTransfer::UnzipReceivedFolder(const std::string& folder, const std::string& name) {
  // An archive is received under the receiving prefix like any file: what it is shows in the name the
  // host sent, so a downloaded folder arrives as the folder, not as an archive left to unpack by hand.
  const std::string sent = StripReceivePrefix(name);
  if (!(sent.starts_with(kUnpackPrefix) || (sent.starts_with(kFolderArchivePrefix) && !reception_failed_))) return;
  const auto dash = sent.find('-');
  const auto dot = sent.rfind('.');
  if (dot == std::string::npos || dot <= dash) return;
  const std::string folder_name = sent.substr(dash + 1, dot - dash - 1);
  // The folder name comes from the host as well: one plain component inside the local folder.
  std::string destination = folder;
  if (windows_host()) {
    if (!IsPlainName(folder_name)) {
      AppendStatus(FormatStatus(" %s < %s >. %s", "ERROR during decompression of received Remote Folder (missing UnZip32.dll ?)",
                        folder_name, "Aborted."));
      if (target_folder_) target_folder_->Remove(name);
      return;
    }
    destination += folder_name;
  }
  AppendStatus(FormatStatus(" %s < %s > %s", "Decompressing Folder", folder_name, "after reception. Please Wait..."));
  if (zip_.UnzipArchive(destination, folder + name))
    AppendStatus(FormatStatus(" %s < %s > %s", "Remote Folder", folder_name, "successfully received."));
  else
    AppendStatus(FormatStatus(" %s < %s >. %s", "ERROR during decompression of received Remote Folder (missing UnZip32.dll ?)",
                      folder_name, "Aborted."));
  if (target_folder_) target_folder_->Remove(name);
}

}  // namespace filetransfer
