// Reception of a print job: the job file in the per-user data folder, received like a download.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "base/logger.h"
#include "common/filetransfer/transfer_names.h"
#include "common/filetransfer/file_transfer.h"

namespace filetransfer {


namespace {
constexpr const char* kJobName = "Zovizuvo.tif";

std::string Fmt(const char* f, const std::string& a, const std::string& b, const std::string& c = {}) {
  char buf[1400];
  std::snprintf(buf, sizeof buf, f, a.c_str(), b.c_str(), c.c_str());
  return buf;
}
}  // namespace

void FileTransfer::RequestPrintJob() {
  busy_ = true;
  Restore(true);
  SendMessage(MakeTextMessage(kPrintRequest, 0, 1, "c:\\zovizuvo.tif"));
}

void FileTransfer::ReceivePrintHeader(const protocol::HostMessage& m) {
  const FileTransferHeader& h = *m.file_transfer;
  const std::string body(AsText(m.data));
  if (h.size == kFailed) {
    AppendStatus(Fmt(" %s < %s > %s", " ERROR: File", body, " is not accessible on Remote Computer"));
    return;
  }
  const uint32_t high = m.file_transfer_high.value_or(0);
  const PathAndDate pd = SplitPathAndDate(body);
  date_text_ = pd.date;
  std::string folder = config_.print_folder;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  target_folder_ = std::make_unique<ConfinedFolder>(folder);
  target_name_ = kJobName;
  // A job left from before is replaced; one that cannot be removed leaves its name to it, and the new
  // job takes a fresh name made atomically in the same folder.
  // The fresh name is made (empty) here already; it holds nothing to resume from.
  bool fresh_name = false;
  if (target_folder_->Exists(target_name_) && !target_folder_->Remove(target_name_)) {
    std::string templ = folder + "ZAVXXXXXX.tif";
    const int fd = ::mkstemps(templ.data(), 4);
    if (fd >= 0) {
      ::close(fd);
      target_name_ = templ.substr(folder.size());
      fresh_name = true;
      WriteLog(1, "New File name generated. File path: %s", templ.c_str());
    }
  }
  target_path_ = folder + target_name_;
  const auto sep = pd.path.rfind('\\');
  const std::string remote_name = sep == std::string::npos ? pd.path : pd.path.substr(sep + 1);
  // The whole size counts, as for a download: a job past 4 GiB must not pass on its low half.
  if (!FreeSpaceFor(folder, uint64_t{high} << 32 | h.size)) {
    AppendStatus(Fmt(" %s < %s >", "ERROR: Insufficient free space on Local Drive for", remote_name));
    SendMessage(MakeMessage(kPrintFileHeader, 0, kFailed));
    return;
  }
  announced_size_ = uint64_t{high} << 32 | h.size;
  file_size_ = announced_size_;
  last_percent_ = -1;
  AppendStatus(Fmt(" %s < %s > (%s) <<<", "Receiving File", target_path_, FormatFileSize(announced_size_)));
  panes_.progress_range = static_cast<int>(block_size_);
  panes_.progress_pos = 0;
  bool existed = false;
  receive_fd_ = target_folder_->ok() ? target_folder_->OpenForReceive(target_name_, &existed) : -1;
  if (receive_fd_ < 0) {
    AppendStatus(Fmt(" %s < %s > %s", " ERROR: File", target_path_, "cannot be created on Local Computer"));
    SendMessage(MakeMessage(kPrintFileHeader, 0, kFailed));
    return;
  }
  if (existed && !fresh_name) {
    struct stat st{};
    const uint64_t have = ::fstat(receive_fd_, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
    if (auto list = ComputeBlockChecksums(receive_fd_, block_size_))
      SendMessage(MakeMessage(kBlockChecksums, 0, ChecksumListCapacity(have, block_size_), *list));
  }
  SendMessage(MakeMessage(kPrintFileHeader, 0, h.size));
  receiving_ = true;
  reception_failed_ = false;
  abort_sent_ = false;
  packets_ = packets_since_ack_ = 0;
  bytes_received_ = bytes_skipped_ = 0;
}

void FileTransfer::ReceivePrintEnd() {
  if (!receiving_) return;
  receiving_ = false;
  const off_t end = ::lseek(receive_fd_, 0, SEEK_CUR);
  if (end >= 0 && ::ftruncate(receive_fd_, end) != 0) reception_failed_ = true;
  ::fsync(receive_fd_);
  if (reception_failed_)
    AppendStatus(Fmt(" %s < %s > %s", "ERROR: Transfer of File", target_path_, "failed on Remote Computer. Canceled."));
  else
    AppendStatus(Fmt(" %s < %s > %s", "File", target_path_, "successfully received."));
  if (auto t = ParseDateText(date_text_)) {
    const timespec times[2] = {{*t, 0}, {*t, 0}};
    ::futimens(receive_fd_, times);
  }
  CloseReceiveFile(reception_failed_ && old_protocol_);
  // Only a whole job is handed to the print thread: a failed one would print what the failure left.
  if (!reception_failed_) {
    std::lock_guard lock(job_mu_);
    job_path_ = target_path_;
  }
  window_.Refresh();
}

}  // namespace filetransfer
