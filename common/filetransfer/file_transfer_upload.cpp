// The sending half: folder archives, offers, the paced packets and the end of each file.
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

std::string BaseName(const std::string& path) {
  const auto s = path.rfind('/');
  return s == std::string::npos ? path : path.substr(s + 1);
}

}  // namespace

void FileTransfer::StartUploadBatch() {
  local_queue_.assign(panes_.local.selected.begin(), panes_.local.selected.end());
  if (local_queue_.empty()) return;
  busy_ = true;
  user_interrupted_ = false;
  batch_failed_ = false;
  file_counter_ = 0;
  EnableControls(false);
  local_cursor_ = static_cast<size_t>(-1);
  SendNextSelected();
}

void FileTransfer::SendNextSelected() {
  if (file_counter_ > 0) FileCounterLine(false);
  if (local_cursor_ + 1 <= local_queue_.size() && !user_interrupted_) ++local_cursor_;
  if (local_cursor_ < local_queue_.size() && !user_interrupted_) {
    const size_t row = local_queue_[local_cursor_];
    if (row >= panes_.local.rows.size()) return;
    const std::string entry = panes_.local.rows[row].text.substr(0, 128);
    const std::string folder = panes_.local_path;
    if (folder.empty()) return;
    if (!enabled_) {
      // The remote side has file transfer off: the entry counts as refused, and a batch that sent
      // nothing is not reported complete.
      batch_failed_ = true;
      SendNextSelected();
      return;
    }
    ZipAndOffer(folder + entry);
    return;
  }
  panes_.remote.Clear();
  RequestRemoteListing("");
  if (user_interrupted_) AppendStatus("Transfer interrupted by user");
  else if (!batch_failed_ && !reception_failed_) AppendStatus("Transfer complete");
  clock_.SleepMs(1000);
  EnableControls(true);
  Restore(true);
  busy_ = false;
  upload_running_ = false;
  StopTimer();
}

void FileTransfer::ZipAndOffer(std::string path) {
  upload_running_ = true;
  current_path_ = path;
  if (zip_thread_.joinable()) zip_thread_.join();
  zip_thread_ = std::thread([this] {
    WriteLog(1, "ZAV : File Transfer : Zipping : Start");
    std::string p = current_path_;
    const int r = ZipFolderForUpload(p);
    WriteLog(1, "ZAV : File Transfer : Zipping : End");
    window_.RunOnWindowThread([this, r, p] {
      if (closing_) return;
      if (r == -1) {
        window_.ShowMessageBox("You cannot transfer empty folder between the remote and local machine.");
        EnableControls(true);
        Restore(true);
        clock_.SleepMs(1000);
        busy_ = false;
        return;
      }
      current_path_ = p;
      OfferLocalFile(r);
    });
  });
}

int FileTransfer::ZipFolderForUpload(std::string& path) {
  const auto slash = path.rfind('/');
  const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
  const auto blank = path.rfind(' ');
  if (!last.starts_with("[ ") || blank == std::string::npos || path.compare(blank + 1, 1, "]") != 0) return 0;
  if (last.size() < 4) return 0;
  const std::string name = last.substr(2, last.size() - 4);
  const std::string parent = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  if (parent.size() + name.size() + 12 > 259) return 0;
  const std::string folder = parent + name;
  if (folder.size() >= 257) return -1;
  // The archive goes in a folder only this user can enter, so nobody swaps it between zip and send.
  const char* tmp = config_.temp_root.empty() ? std::getenv("TMPDIR") : config_.temp_root.c_str();
  std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/zv-upload-XXXXXX";
  if (!::mkdtemp(templ.data())) return -1;
  const std::string archive = templ + "/" + std::string(kFolderArchivePrefix) + name + ".zip";
  // Each line shows when it is written: a large folder takes minutes to zip, and the window must say
  // so meanwhile, not once the archive is done.
  auto status = [&](const std::string& line) {
    window_.RunOnWindowThread([this, &line] {
      if (closing_) return;
      AppendStatus(line);
      window_.Refresh();
    });
  };
  status(FormatStatus(" %s < %s > %s", "Compressing Local Folder", folder, "for transfer. Please Wait..."));
  WriteLog(1, "ZAV : File Transfer : Zip : Start");
  const bool ok = zip_.ZipFolder(folder, folder + "/*.*", archive, true);
  WriteLog(1, "ZAV : File Transfer : Zip : End");
  if (!ok) {
    status(FormatStatus(" %s < %s >. %s", "ERROR during compression of Local Folder (missing Zip32.dll ?)", folder,
               "Transfer Aborted."));
    ::rmdir(templ.c_str());
    return -1;
  }
  status(FormatStatus(" %s < %s > %s", "Local Folder", folder, "successfully compressed."));
  {
    std::lock_guard lock(timer_mu_);
    archive_dir_ = templ;
  }
  path = archive;
  return 1;
}

void FileTransfer::OfferLocalFile(int kind) {
  if (kind == -1) {
    upload_failed_ = true;
    return;
  }
  const int fd = ::open(current_path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    AppendStatus(FormatStatus("' %s ' %s", current_path_, ""));
    upload_failed_ = true;
    return;
  }
  struct stat st{};
  uint64_t size = 0;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !GetFileSize64(current_path_, size)) {
    AppendStatus(FormatStatus(" %s < %s >", "ERROR: Access problem with file", current_path_));
    upload_failed_ = true;
    ::close(fd);
    return;
  }
  file_size_ = size;
  AppendStatus(FormatStatus(" %s < %s > (%s) >>>", "Sending File", current_path_, FormatFileSize(file_size_)));
  // A file's start sets the bar's scale, as a download's does.
  panes_.progress_range = static_cast<int>(block_size_);
  panes_.progress_pos = 0;
  ::close(fd);
  const std::string remote_folder = panes_.remote_path.substr(0, 292);
  if (remote_folder.empty()) return;
  const std::string destination = remote_folder + BaseName(current_path_);
  const uint32_t low = static_cast<uint32_t>(file_size_);
  if (mac_host()) {
    SendMessage(MakeTextMessage(kUploadOffer, 0, low, destination));
  } else {
    checksums_.Clear();
    Message offer = MakeTextMessage(kUploadOffer, 0, 4, destination + "," + FormatDateText(st.st_mtime));
    offer.trailer = static_cast<uint32_t>(file_size_ >> 32);
    SendMessage(offer);
  }
  panes_.shown[kCtlAbort] = true;
}

void FileTransfer::HandleAccept(uint32_t size, const std::string& body) {
  StartTimer();
  ++file_counter_;
  FileCounterLine(true);
  if (!enabled_ || body.empty()) {
    SendNextSelected();
    return;
  }
  const std::string path = body.substr(0, 260);
  if (size == kFailed) {
    AppendStatus(FormatStatus(" %s < %s > %s", " ERROR: File", path, "cannot be created on Remote Computer"));
    AppendStatus(FormatStatus(" %s < %s >%s", "ERROR: -> This file", path, "may be locked or the remote disk space insufficient"));
    upload_failed_ = true;
    batch_failed_ = true;
    SendNextSelected();
    return;
  }
  send_fd_ = ::open(current_path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (send_fd_ < 0) {
    AppendStatus(FormatStatus("' %s ' %s", current_path_, ""));
    upload_failed_ = true;
    SendNextSelected();
    return;
  }
  upload_failed_ = end_reached_ = false;
  bytes_sent_ = 0;
  last_percent_ = -1;
  sending_active_ = true;
}

void FileTransfer::SendFileChunk() {
  if (!sending_active_) return;
  if (end_reached_ || upload_failed_) {
    EndUpload();
    return;
  }
  std::vector<uint8_t> block(block_size_);
  size_t got = 0;
  while (got < block.size()) {
    const ssize_t n = ::read(send_fd_, block.data() + got, block.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      upload_failed_ = true;
      break;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  if (got == 0) {
    end_reached_ = !upload_failed_;
    return;
  }
  block.resize(got);
  const bool compress = !old_protocol_;
  auto packet = EncodeBlock(block, checksums_.empty() ? nullptr : &checksums_, compress);
  if (!packet) {
    upload_failed_ = true;
    return;
  }
  // No pause after the compression: the link's own queue paces the packets.
  Message m;
  m.header.content_type = kFilePacket;
  m.header.size = packet->mode;
  m.header.length = packet->length;
  m.body = std::move(packet->data);
  if (link_.LanMode()) clock_.SleepMs(100);
  if (link_.Send(m) < 1) {
    WriteLog(1, "ZAV : FT : Connection Gone");
    StopTimer();
    Restore(false);
    window_.EndDialog();
    sending_active_ = false;
    return;
  }
  bytes_sent_ += got;
  UpdateProgress(bytes_sent_);
  window_.PumpMessages();
  if (aborted_from_initial_window_) {
    WriteLog(1, "ZAV : FT : Aborted from FT Initial Window");
    StopTimer();
    Restore(false);
    window_.EndDialog();
    return;
  }
  if (user_interrupted_) {
    upload_failed_ = true;
    EndUpload();
  }
}

void FileTransfer::EndUpload() {
  if (!sending_active_) return;
  sending_active_ = false;
  if (send_fd_ >= 0) ::close(send_fd_);
  send_fd_ = -1;
  std::string line;
  const bool good = !upload_failed_ || end_reached_;
  if (good) {
    SendMessage(MakeMessage(kEndOfFile, 0, 0));
    line = FormatStatus(" %s < %s > %s", "File", current_path_, "successfully sent.");
  } else {
    SendMessage(MakeMessage(kAbort, 0, 0));
    line = FormatStatus(" %s < %s > %s", "ERROR: Transfer of File", current_path_, "failed on Local Computer. Canceled");
    batch_failed_ = true;
  }
  const std::string name = BaseName(current_path_);
  if (name.starts_with(kFolderArchivePrefix)) {
    ::unlink(current_path_.c_str());
    std::lock_guard lock(timer_mu_);
    if (!archive_dir_.empty()) ::rmdir(archive_dir_.c_str());
    archive_dir_.clear();
    if (good) {
      const auto dash = name.find('-');
      const std::string folder = name.substr(dash + 1, name.size() - dash - 1 - 4);
      line = FormatStatus(" %s < %s > %s", "Local Folder", folder, "successfully SENT.");
    }
  }
  AppendStatus(line);
  window_.Refresh();
  panes_.shown[kCtlAbort] = false;
  SendNextSelected();
}

void FileTransfer::ReceiveChecksums(ByteView list) { checksums_ = ChecksumCursor(Bytes(list.begin(), list.end())); }

void FileTransfer::StartTimer() {
  if (!config_.pace_with_timer) return;
  {
    std::lock_guard lock(timer_mu_);
    timer_run_ = true;
    if (!timer_thread_.joinable()) timer_thread_ = std::thread([this] { TimerLoop(); });
  }
  timer_cv_.notify_all();
}

void FileTransfer::StopTimer() { timer_run_ = false; }

void FileTransfer::TimerLoop() {
  while (!closing_) {
    if (!timer_run_) {
      // Idle between files and batches: no ticks until the next acceptance starts the timer again.
      std::unique_lock lock(timer_mu_);
      timer_cv_.wait(lock, [&] { return timer_run_ || closing_; });
      continue;
    }
    clock_.SleepMs(1);
    if (!sending_active_ || tick_busy_.exchange(true)) continue;
    const int64_t start = clock_.NowMs();
    // Packets go back to back for a few milliseconds a tick: the link's queue (the socket, or the
    // bounded queue of a writer thread) holds the sender to the route's speed, and the window thread
    // gets its turn between ticks. One packet a tick, with a pause after each compression, carried
    // 8 KB every 6 ms at best.
    window_.RunOnWindowThread([this] {
      const int64_t until = clock_.NowMs() + kTickSendMs;
      do {
        if (closing_) return;
        SendFileChunk();
      } while (sending_active_ && !link_.LanMode() && clock_.NowMs() < until);
    });
    if (clock_.NowMs() - start > 200) clock_.SleepMs(150);
    else if (!restored_ && !old_protocol_) clock_.SleepMs(50);
    tick_busy_ = false;
  }
}

}  // namespace filetransfer
