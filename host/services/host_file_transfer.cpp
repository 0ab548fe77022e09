#include "host/services/host_file_transfer.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "base/byte_order.h"
#include "base/logger.h"
#include "common/filetransfer/transfer_names.h"
#include "common/protocol/protocol_limits.h"
#include "host/services/host_file_listing.h"

namespace host {
namespace {

using namespace filetransfer;

// Text buffers of the requests: what fits them is read, a longer text is refused.
constexpr size_t kFolderTextCap = 259;   // listings and commands
constexpr size_t kOfferTextCap = 323;    // path, comma and date of an offer
constexpr size_t kRequestTextCap = 324;  // a download request
constexpr int64_t kSendStartHoldMs = 200;

std::string UpToNul(std::string s) {
  s.resize(strnlen(s.c_str(), s.size()));
  return s;
}

// The parent folder of a wire path: up to and including its last '\'.
std::string ParentOf(const std::string& wire) {
  const size_t slash = wire.rfind('\\');
  return slash == std::string::npos ? std::string() : wire.substr(0, slash + 1);
}

std::string LocalParent(const std::string& local) {
  const size_t slash = local.rfind('/');
  return slash == std::string::npos || slash == 0 ? std::string("/") : local.substr(0, slash);
}

std::string BaseName(const std::string& local) {
  const size_t slash = local.rfind('/');
  return slash == std::string::npos ? local : local.substr(slash + 1);
}

// Empties a folder depth first without following links: a link is removed, never what it points to.
void DeleteFolderContents(int dir_fd) {
  DIR* dir = ::fdopendir(dir_fd);
  if (!dir) {
    ::close(dir_fd);
    return;
  }
  std::vector<std::string> names;
  while (const dirent* d = ::readdir(dir)) {
    const std::string name = d->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  for (const std::string& name : names) {
    struct stat st{};
    if (::fstatat(dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      const int sub = ::openat(dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0) DeleteFolderContents(sub);
      ::unlinkat(dirfd(dir), name.c_str(), AT_REMOVEDIR);
    } else {
      ::unlinkat(dirfd(dir), name.c_str(), 0);
    }
  }
  ::closedir(dir);
}

// Reads exactly `n` bytes; false on a closed link or an error.
bool ReadAll(IServiceBodyReader& body, void* data, size_t n) {
  if (n == 0) return true;
  if (body.ReadExact(data, n) == IoStatus::kOk) return true;
  WriteLog(0, "Read : Failed : %d", errno);
  return false;
}

}  // namespace

HostFileTransfer::HostFileTransfer(ServiceSender& sender, HostFileTransferConfig config)
    : sender_(sender), config_(std::move(config)), clock_(config_.clock ? *config_.clock : base::GetClock()) {}

HostFileTransfer::~HostFileTransfer() {
  StopSend();
  // A receive cut off by the session's end keeps its partial file for the next offer to resume.
  if (receiving_) DropEmptyPartial();
  CloseReceiveFiles();
}

void HostFileTransfer::DropEmptyPartial() {
  // Nothing arrived: there is nothing to resume, and an empty marked file is only litter.
  struct stat st{};
  if (receive_fd_ < 0 || ::fstat(receive_fd_, &st) != 0 || st.st_size != 0) return;
  if (::unlink(receive_temp_.c_str()) == 0) WriteLog(0, "ZAV : FT : %s got no data; removed", receive_temp_.c_str());
}

void HostFileTransfer::Event(const char* event, const std::string& text) {
  if (events_) events_(event, text);
}

void HostFileTransfer::Send(const Message& m) { sender_.WriteWhole(m.Serialize()); }

bool HostFileTransfer::Drop(IServiceBodyReader& body, uint64_t length) {
  uint8_t scrap[8192];
  while (length > 0) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(length, sizeof scrap));
    if (!ReadAll(body, scrap, n)) return false;
    length -= n;
  }
  return true;
}

HostFileTransfer::Read HostFileTransfer::ReadText(IServiceBodyReader& body, uint32_t length, size_t cap,
                                                  std::string& text, bool whole) {
  text.clear();
  if (length > protocol::kMaxFileTransferBody) return Read::kFailed;  // past the cap: the link ends
  if (length > cap) return Drop(body, length) ? Read::kTooLong : Read::kFailed;
  text.resize(length);
  if (!ReadAll(body, text.data(), length)) return Read::kFailed;
  if (!whole) text = UpToNul(std::move(text));
  return Read::kOk;
}

bool HostFileTransfer::HandleRequest(const protocol::FileTransferHeader& h, IServiceBodyReader& body) {
  std::lock_guard<std::mutex> dispatch(dispatch_mu_);
  switch (h.content_type) {
    case kDirectoryRequest:
      return HandleDirectory(h, body);
    case kDownloadRequest:
    case kPrintRequest: {
      std::string path;
      const Read r = ReadText(body, h.length, kRequestTextCap, path);
      if (r == Read::kFailed) return false;
      const uint8_t answer = h.content_type == kPrintRequest ? kPrintFileHeader : kFileHeader;
      if (r == Read::kTooLong) {
        RefuseRequest(answer);
        return true;
      }
      if (!engine_) return true;
      Event("FT_SEND", path);
      if (sending_ || receiving_) {
        RefuseRequest(answer);  // one transfer at a time
        return true;
      }
      HandleFileTransferRequest(path, h);
      return true;
    }
    case kFileHeader:
    case kPrintFileHeader:
      // The receive loop waits a moment after the send starts, so the first packets go out before
      // the viewer's next request is read.
      if (engine_ && StartSendingFile(h)) clock_.SleepMs(kSendStartHoldMs);
      return true;
    case kFilePacket:
      return WriteFilePacket(h, body);
    case kEndOfFile:
      if (engine_) HandleEndOfFile();
      return true;
    case kAbort:
    case kPrintAbort:
      engine_ = true;
      WriteLog(0, "ZAV : Desktop : FT Started");
      HandleAbort(h);
      return true;
    case kUploadOffer: {
      std::string text;
      const Read r = ReadText(body, h.length, kOfferTextCap, text, true);
      if (r == Read::kFailed) return false;
      while (!text.empty() && text.back() == '\0') text.pop_back();  // a terminating NUL is no part of it
      const bool inner_nul = text.find('\0') != std::string::npos;
      uint8_t kind = 0;
      if (!ReadAll(body, &kind, 1)) return false;
      uint32_t high = 0;
      if (kind == '0') {
        WriteLog(0, "ZAV : Desktop : FT Client is Windows");
        uint8_t b[4];
        if (!ReadAll(body, b, 4)) return false;
        high = base::ReadLE32(b);
      } else {
        WriteLog(0, "ZAV : Desktop : FT Client is Non Windows");
        non_windows_ = true;
      }
      Event("FT_RECEIVE", UpToNul(text));
      if (!engine_) return true;
      // Each refusal says its own cause: the viewer's user learns only that the file was refused.
      if (r == Read::kTooLong) {
        WriteLog(0, "ZAV : FT : offer refused: its path of %u bytes is longer than %zu", h.length, kOfferTextCap);
      } else if (receiving_ && bytes_received_ == 0 && !sending_) {
        // The viewer offers its next file only after the last one ended: it gave up the last one
        // (its own file could not be read) before sending a byte of it.
        WriteLog(0, "ZAV : FT : %s was left unsent by the viewer; its receive ends", receive_path_.c_str());
        aborted_ = true;
        HandleEndOfFile();
        HandleFileOffer(text, h.size, high);
        return true;
      } else if (sending_ || receiving_) {
        WriteLog(0, "ZAV : FT : offer refused: another transfer is running");
      } else if (inner_nul) {
        WriteLog(0, "ZAV : FT : offer refused: its path holds a NUL byte");
      } else {
        HandleFileOffer(text, h.size, high);
        return true;
      }
      Send(MakeMessage(kOfferAccepted, 0, kFailed));
      return true;
    }
    case kFileCommand:
      return HandleCommand(h, body);
    case kBlockChecksums: {
      if (h.length > protocol::kMaxFileTransferBody) return false;
      Bytes list(h.length);
      if (!ReadAll(body, list.data(), list.size())) return false;
      if (!engine_ || sending_) return true;
      std::lock_guard<std::mutex> g(send_mu_);
      checksums_ = ChecksumCursor(std::move(list));
      return true;
    }
    default:
      WriteLog(0, "ZAV : Desktop : Unknown content type (%o)", h.content_type);
      return true;
  }
}

void HostFileTransfer::RefuseRequest(uint8_t answer) {
  Message m = MakeMessage(answer, 0, kFailed);
  if (!non_windows_) m.trailer = 0;  // a Windows client reads the high half after every file header
  Send(m);
}

bool HostFileTransfer::HandleDirectory(const protocol::FileTransferHeader& h, IServiceBodyReader& body) {
  if (h.content_param == kListDrives) {
    // Browsing answers before any transfer has started.
    Event("FT_DRIVES_LIST", "");
    FetchAndSendDrivesList(non_windows_, sender_);
    return Drop(body, 0);
  }
  if (h.content_param != kListFolder) return h.length <= protocol::kMaxFileTransferBody && Drop(body, h.length);
  std::string path;
  const Read r = ReadText(body, h.length, kFolderTextCap, path);
  if (r == Read::kFailed) return false;
  if (r == Read::kTooLong) {
    Send(MakeMessage(kDirectoryPacket, kListingFolderOrEntry, 0));
    return true;
  }
  if (path.empty()) return true;
  Event("FT_DIR_CONTENT", path);
  FetchAndSendDirContent(non_windows_, sender_, path);
  return true;
}

bool HostFileTransfer::HandleCommand(const protocol::FileTransferHeader& h, IServiceBodyReader& body) {
  const uint16_t p = h.content_param;
  if (p != kCreateFolder && p != kDeleteFolder && p != kDeleteFile && p != kRename) {
    return h.length <= protocol::kMaxFileTransferBody && Drop(body, h.length);
  }
  std::string text;
  const Read r = ReadText(body, h.length, kFolderTextCap, text);
  if (r == Read::kFailed) return false;
  if (r == Read::kTooLong) {
    switch (p) {
      case kCreateFolder: SendFolderCreateStatus(0); break;
      case kDeleteFolder: SendFolderDeleteStatus(1); break;
      case kDeleteFile: SendFileDeleteStatus(1); break;
      default: SendFileRenameStatus(0); break;
    }
    return true;
  }
  if (text.empty()) return true;
  auto listing = [this](const std::string& folder) {
    if (engine_) FetchAndSendDirContent(non_windows_, sender_, folder);
  };
  const std::optional<std::string> local = LocalPathOf(text);
  switch (p) {
    case kCreateFolder:
      if (!local || ::mkdir(local->c_str(), 0777) != 0) {
        SendFolderCreateStatus(local && errno == EEXIST ? 1 : 0);
        return true;
      }
      Event("FT_FOLDER_CREATE", text);
      SendFolderCreateStatus(2);
      listing(ParentOf(text));
      return true;
    case kDeleteFolder: {
      bool ok = false;
      if (local && *local != "/") {
        const int fd = ::open(local->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
          DeleteFolderContents(fd);
          ok = ::rmdir(local->c_str()) == 0;
        }
      }
      if (ok) Event("FT_FOLDER_DELETED", text);
      SendFolderDeleteStatus(ok ? 2 : 1);
      listing(ParentOf(text));
      return true;
    }
    case kDeleteFile: {
      struct stat st{};
      const bool ok = local && ::lstat(local->c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && ::unlink(local->c_str()) == 0;
      if (ok) Event("FT_FILE_DELETED", text);
      SendFileDeleteStatus(ok ? 2 : 1);
      listing(ParentOf(text));
      return true;
    }
    default: {
      const size_t colon = text.rfind(':');
      const std::string old_wire = colon == std::string::npos ? text : text.substr(0, colon);
      const std::string new_name = colon == std::string::npos ? std::string() : text.substr(colon + 1);
      const bool file = new_name.find('.') != std::string::npos;
      auto result = [this, file](uint32_t status) {
        file ? SendFileRenameStatus(status) : SendFolderRenameStatus(status);
      };
      const std::optional<std::string> old_local = LocalPathOf(old_wire);
      const std::string folder = ParentOf(old_wire);
      // The new name is a plain name in the same folder, and never replaces an entry.
      if (!old_local || folder.empty() || !IsPlainName(new_name) || new_name.find(':') != std::string::npos) {
        result(0);
        return true;
      }
      const std::string new_local = *LocalPathOf(folder) + "/" + new_name;
      if (::renameat2(AT_FDCWD, old_local->c_str(), AT_FDCWD, new_local.c_str(), RENAME_NOREPLACE) != 0) {
        result(errno == EEXIST ? 1 : errno == EINVAL ? 0 : 3);
        return true;
      }
      Event(file ? "FT_FILE_RENAME" : "FT_FOLDER_RENAME", text);
      result(2);
      listing(folder);
      return true;
    }
  }
}

// The result travels in `size`, where the viewer reads it; nothing follows, so `length` is 0.
void HostFileTransfer::SendFolderCreateStatus(uint32_t result) { Send(MakeMessage(kDirectoryPacket, kFolderCreateResult, result)); }
void HostFileTransfer::SendFolderDeleteStatus(uint32_t result) { Send(MakeMessage(kDirectoryPacket, kFolderDeleteResult, result)); }
void HostFileTransfer::SendFileDeleteStatus(uint32_t result) { Send(MakeMessage(kDirectoryPacket, kFileDeleteResult, result)); }
void HostFileTransfer::SendFolderRenameStatus(uint32_t result) { Send(MakeMessage(kDirectoryPacket, kFolderRenameResult, result)); }
void HostFileTransfer::SendFileRenameStatus(uint32_t result) { Send(MakeMessage(kDirectoryPacket, kFileRenameResult, result)); }

void HostFileTransfer::HandleAbort(const protocol::FileTransferHeader& h) {
  WriteLog(0, "HandleAbortFTMessage start");
  // A start (nonzero parameter) comes from a window just opened: a transfer still running belonged to
  // one that is gone (a file-transfer viewer that died mid-file), and the new one waits for its reply.
  const bool start = h.content_param != 0;
  const bool was_running = receiving_ || sending_;
  if (receiving_) {
    aborted_ = true;
    HandleEndOfFile();
  } else if (sending_ && start) {
    // Ended without its end message: the new window would read a 7 as an old host's start reply.
    {
      std::lock_guard<std::mutex> g(send_mu_);
      quiet_end_ = true;
    }
    StopSend();
  } else if (sending_) {
    {
      std::lock_guard<std::mutex> g(send_mu_);
      send_error_ = true;
    }
    CutPause();
  }
  if (was_running && start) WriteLog(0, "ZAV : FT : a new start ended the running transfer");
  if (!was_running || start) {
    if (h.content_param != 0) {
      WriteLog(0, "FT New Protocol");
    } else {
      WriteLog(0, "FT Old Protocol");
    }
    Send(MakeMessage(h.content_param != 0 ? kStartReplyNew : kAbort, 0, 1));
  }
  WriteLog(0, "HandleAbortFTMessage end");
}

void HostFileTransfer::HandleFileOffer(const std::string& text, uint32_t size_low, uint32_t size_high) {
  const PathAndDate pd = SplitPathAndDate(text);
  receive_date_ = pd.date.substr(0, 17);
  const std::optional<std::string> local = LocalPathOf(pd.path);
  bool status_ok = false, existed = false;
  int fd = -1;
  // The folder is the viewer user's choice; the name is one plain component (no overlong name), and a
  // link planted under it is not followed. The name is judged before the space, so that a refusal
  // names its real cause.
  const std::string name = local ? BaseName(*local) : std::string();
  const std::string parent = local ? LocalParent(*local) : std::string();
  bool fits = false;
  if (!local) {
    WriteLog(0, "ZAV : FT : offer refused: %s is not a path on drive C:", pd.path.c_str());
  } else if (!IsPlainName(name)) {
    WriteLog(0, "ZAV : FT : offer refused: %s does not end in a file name", pd.path.c_str());
  } else if (name.size() > kMaxPathText) {
    WriteLog(0, "ZAV : FT : offer refused: its file name of %zu bytes is too long", name.size());
  } else {
    // The free space is checked before anything is created: a refused file leaves nothing behind.
    struct statvfs vfs{};
    const uint64_t size = (static_cast<uint64_t>(size_high) << 32) | size_low;
    if (::statvfs(parent.c_str(), &vfs) != 0) {
      WriteLog(0, "ZAV : FT : offer refused: the folder %s cannot be used (%s)", parent.c_str(), std::strerror(errno));
    } else if (static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize / 1024 < size / 1000) {
      WriteLog(0, "ZAV : FT : not enough free space for the offered file");
    } else {
      fits = true;
    }
  }
  // The file is written under a marked name beside its final one and takes the final name only when
  // whole, so a cut upload never leaves a partial file under the name the user asked for. A partial
  // under the marked name is resumed; an earlier copy under the final name lends its unchanged blocks.
  std::string temp;
  int base_fd = -1;
  if (fits) {
    temp = parent + (parent == "/" ? "" : "/") + std::string(kReceivingPrefix) + name;
    struct stat st{}, temp_st{};
    const bool final_exists = ::lstat(local->c_str(), &st) == 0;
    const bool temp_exists = ::lstat(temp.c_str(), &temp_st) == 0;
    if ((final_exists && !S_ISREG(st.st_mode)) || (temp_exists && !S_ISREG(temp_st.st_mode))) {
      WriteLog(0, "ZAV : FT : offer refused: %s or its marked name is not a plain file", local->c_str());
    } else {
      fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd < 0) {
        WriteLog(0, "ZAV : FT : offer refused: %s cannot be created (%s)", temp.c_str(), std::strerror(errno));
      } else if (temp_exists) {
        existed = true;
      } else if (final_exists) {
        base_fd = ::open(local->c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        existed = base_fd >= 0;
      }
    }
    status_ok = fd >= 0;
  }
  if (status_ok) {
    // The viewer's user may write where they can, ".." and all: the log says where it went.
    char resolved[PATH_MAX];
    const std::string where = ::realpath(parent.c_str(), resolved) ? std::string(resolved) : parent;
    WriteLog(0, "ZAV : FT : receiving into %s%s%s", where.c_str(), where == "/" ? "" : "/", BaseName(temp).c_str());
  }
  if (status_ok && existed) {
    const int sums_fd = base_fd >= 0 ? base_fd : fd;
    struct stat st{};
    ::fstat(sums_fd, &st);
    if (std::optional<Bytes> list = ComputeBlockChecksums(sums_fd, kBlockSize)) {
      Message m = MakeMessage(kBlockChecksums, 0, ChecksumListCapacity(static_cast<uint64_t>(st.st_size), kBlockSize),
                              *list);
      Send(m);
    }
  }
  // A non-Windows client gets no path after the answer, so its `length` is 0.
  Send(non_windows_ ? MakeMessage(kOfferAccepted, 0, status_ok ? 0 : kFailed)
                    : MakeTextMessage(kOfferAccepted, 0, status_ok ? 0 : kFailed, pd.path));
  if (!status_ok) {
    if (fd >= 0) ::close(fd);
    if (base_fd >= 0) ::close(base_fd);
    return;
  }
  // ComputeBlockChecksums read the file through: packets are written from its start.
  ::lseek(fd, 0, SEEK_SET);
  receive_fd_ = fd;
  base_fd_ = base_fd;
  receive_path_ = *local;
  receive_temp_ = temp;
  bytes_received_ = 0;
  blocks_kept_ = 0;
  aborted_ = false;
  receive_failed_ = false;
  receiving_ = true;
}

bool HostFileTransfer::WriteFilePacket(const protocol::FileTransferHeader& h, IServiceBodyReader& body) {
  const bool has_body = h.size != kUnchanged;
  if (has_body && h.length > protocol::kMaxFileTransferBody) return false;
  if (!engine_ || !receiving_ || aborted_ || h.length > kMaxPacketLength) {
    // Packets of a file that failed, or that arrive with nothing to write to, keep the stream in step.
    return !has_body || Drop(body, h.length);
  }
  if (!has_body) {
    if (!KeepUnchangedBlock(h.length)) {
      FailReceive();
      return true;
    }
    bytes_received_ += h.length;
    ++blocks_kept_;
    return true;
  }
  Bytes data(h.length);
  if (!ReadAll(body, data.data(), data.size())) {
    // The link is gone: the partial stays for the next offer to resume.
    aborted_ = true;
    HandleEndOfFile();
    return false;
  }
  const uint8_t* out = data.data();
  size_t n = data.size();
  std::optional<Bytes> inflated;
  if (h.size != kRaw) {
    inflated = InflatePacket(data, kMaxPacketLength);
    if (!inflated) {
      FailReceive();
      return true;
    }
    out = inflated->data();
    n = inflated->size();
  }
  for (size_t done = 0; done < n;) {
    const ssize_t w = ::write(receive_fd_, out + done, n - done);
    if (w <= 0) {
      FailReceive();
      return true;
    }
    done += static_cast<size_t>(w);
  }
  bytes_received_ += n;
  return true;
}

bool HostFileTransfer::KeepUnchangedBlock(uint32_t length) {
  const off_t at = ::lseek(receive_fd_, 0, SEEK_CUR);
  if (at < 0) return false;
  // Resuming the marked file itself: the block is already there.
  if (base_fd_ < 0) return ::lseek(receive_fd_, length, SEEK_CUR) >= 0;
  uint8_t block[8192];
  for (uint32_t done = 0; done < length;) {
    const size_t want = std::min<size_t>(sizeof block, length - done);
    const ssize_t r = ::pread(base_fd_, block, want, at + static_cast<off_t>(done));
    if (r <= 0) return false;
    for (ssize_t put = 0; put < r;) {
      const ssize_t w = ::write(receive_fd_, block + put, static_cast<size_t>(r - put));
      if (w <= 0) return false;
      put += w;
    }
    done += static_cast<uint32_t>(r);
  }
  return true;
}

void HostFileTransfer::CloseReceiveFiles() {
  if (receive_fd_ >= 0) ::close(receive_fd_);
  receive_fd_ = -1;
  if (base_fd_ >= 0) ::close(base_fd_);
  base_fd_ = -1;
}

void HostFileTransfer::FailReceive() {
  // A file written wrong must not pass as received: it goes, and the viewer fails that upload.
  WriteLog(0, "ZAV : FT : receive of %s failed (%d), the partial file is removed", receive_path_.c_str(), errno);
  CloseReceiveFiles();
  ::unlink(receive_temp_.c_str());
  receiving_ = false;
  aborted_ = true;
  Send(MakeMessage(kAbort, 0, 0));
}

void HostFileTransfer::HandleEndOfFile() {
  WriteLog(0, "ZAV : FT : EOF : Start");
  if (!receiving_) return;
  receiving_ = false;
  // Cut where the packets ended; a receive ended before its first packet leaves a resumed partial
  // as it was.
  const off_t end = ::lseek(receive_fd_, 0, SEEK_CUR);
  const bool untouched = aborted_ && bytes_received_ == 0;
  if (end >= 0 && !untouched && ::ftruncate(receive_fd_, end) != 0) WriteLog(0, "ZAV : FT : truncate failed %d", errno);
  ::fsync(receive_fd_);
  if (!receive_date_.empty()) {
    if (std::optional<std::time_t> t = ParseDateText(receive_date_)) {
      const struct timespec times[2] = {{*t, 0}, {*t, 0}};
      ::futimens(receive_fd_, times);
    }
  }
  if (aborted_) DropEmptyPartial();
  CloseReceiveFiles();
  // A cut receive stays under the marked name for the next offer to resume.
  if (!aborted_ && ::rename(receive_temp_.c_str(), receive_path_.c_str()) != 0) {
    WriteLog(0, "ZAV : FT : %s cannot take its final name (%d); it stays as %s", receive_path_.c_str(), errno,
             receive_temp_.c_str());
    aborted_ = true;
  } else if (!aborted_) {
    char resolved[PATH_MAX];
    WriteLog(0, "ZAV : FT : received into %s",
             ::realpath(receive_path_.c_str(), resolved) ? resolved : receive_path_.c_str());
  }
  WriteLog(0, "ZAV : FT : received %llu bytes, %llu blocks kept from an earlier copy",
           static_cast<unsigned long long>(bytes_received_), static_cast<unsigned long long>(blocks_kept_));
  UnzipReceivedFolder();
  WriteLog(0, "ZAV : FT : EOF : End");
}

void HostFileTransfer::UnzipReceivedFolder() {
  if (aborted_) return;
  const std::string name = BaseName(receive_path_);
  if (name.rfind(kFolderArchivePrefix, 0) != 0) return;
  std::string folder = name.substr(name.find('-') + 1);
  const size_t dot = folder.rfind('.');
  if (dot != std::string::npos) folder.resize(dot);
  // Resolved, so that the log names where each unpacked file went.
  char resolved[PATH_MAX];
  const std::string parent = ::realpath(LocalParent(receive_path_).c_str(), resolved) ? std::string(resolved)
                                                                                       : LocalParent(receive_path_);
  const std::string target = parent + (parent == "/" ? "" : "/") + folder;
  WriteLog(0, "ZAV : FT : unpacking %s into %s", receive_path_.c_str(), target.c_str());
  if (!IsPlainName(folder) || !zip_.UnzipArchive(target, receive_path_)) {
    WriteLog(0, "ZAV : FT : unpacking %s failed", receive_path_.c_str());
  }
  ::unlink(receive_path_.c_str());
}

int HostFileTransfer::ZipFolderForSend(std::string& local_path) {
  const std::string name = BaseName(local_path);
  // The viewer names a folder "[ name ]".
  if (name.size() < 5 || name.compare(0, 2, "[ ") != 0 || name.compare(name.size() - 2, 2, " ]") != 0) return 0;
  const std::string folder_name = name.substr(2, name.size() - 4);
  const std::string parent = LocalParent(local_path);
  const std::string folder = parent + (parent == "/" ? "" : "/") + folder_name;
  if (!IsPlainName(folder_name)) return -1;
  std::string base = config_.temp_root;
  if (base.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    base = tmp && *tmp == '/' ? tmp : "/tmp";
  }
  std::string dir = base + "/zv-send-XXXXXX";
  if (!::mkdtemp(dir.data())) return -1;  // 0700
  const std::string archive = dir + "/" + std::string(kFolderArchivePrefix) + folder_name + ".zip";
  if (!zip_.ZipFolder(folder, folder + "/*.*", archive, compress_)) {
    ::rmdir(dir.c_str());
    return -1;
  }
  archive_dir_ = dir;
  local_path = archive;
  return 1;
}

void HostFileTransfer::HandleFileTransferRequest(const std::string& wire_path, const protocol::FileTransferHeader& h) {
  WriteLog(0, "HandleFileTransferRequest Start");
  compress_ = h.size == 1;
  const bool print = h.content_type == kPrintRequest;
  const uint8_t answer = print ? kPrintFileHeader : kFileHeader;
  std::string local;
  if (print) {
    local = print_path_;
  } else if (std::optional<std::string> l = LocalPathOf(wire_path)) {
    local = *l;
    if (ZipFolderForSend(local) < 0) {
      struct stat st{};
      const uint32_t size = ::stat(local.c_str(), &st) == 0 ? static_cast<uint32_t>(st.st_size) : kFailed;
      Send(MakeMessage(kFolderNotAvailable, 0, size));
      return;
    }
  }
  uint64_t size = kFailed;
  bool ok = false;
  std::string send_text = local.empty() ? wire_path : WirePathOf(local);
  const int fd = local.empty() ? -1 : ::open(local.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st{};
  if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    ok = true;
    size = static_cast<uint64_t>(st.st_size);
    send_text += "," + FormatDateText(st.st_mtime);
  } else if (fd >= 0) {
    ::close(fd);
  }
  {
    std::lock_guard<std::mutex> g(send_mu_);
    checksums_.Clear();
    send_fd_ = ok ? fd : -1;
    send_path_ = local;
    print_job_ = print;
  }
  if (!ok) ForgetArchive();
  Message m = MakeMessage(answer, 0, ok ? static_cast<uint32_t>(size) : kFailed);
  if (non_windows_) {
    m.header.length = static_cast<uint32_t>(send_text.size());
  } else {
    m.body = ToBytes(send_text);
    m.header.length = static_cast<uint32_t>(m.body.size());
    m.trailer = ok ? static_cast<uint32_t>(size >> 32) : 0;
  }
  Send(m);
  if (ok) WriteLog(0, "HandleFileTransferRequest End");
}

bool HostFileTransfer::StartSendingFile(const protocol::FileTransferHeader& h) {
  std::lock_guard<std::mutex> g(send_mu_);
  if (sending_ || send_fd_ < 0) return false;
  if (h.size == kFailed) {
    WriteLog(0, "ZAV : FT : File not created on client side. Abort");
    ::close(send_fd_);
    send_fd_ = -1;
    ForgetArchive();
    return false;
  }
  end_of_file_ = false;
  send_error_ = false;
  quiet_end_ = false;
  print_packets_ = h.content_type == kPrintFileHeader;
  skipped_blocks_ = 0;
  if (send_thread_.joinable()) send_thread_.join();
  {
    std::lock_guard<std::mutex> l(pause_mu_);
    cut_pause_ = false;
  }
  sending_ = true;
  send_thread_ = std::thread(&HostFileTransfer::SendThread, this);
  return true;
}

bool HostFileTransfer::WaitForRoom() {
  std::unique_lock<std::mutex> l(pause_mu_);
  for (;;) {
    if (cut_pause_) return false;
    const long unsent = sender_.UnsentBytes();
    if (unsent < 0 || unsent <= config_.max_unsent_bytes) return true;
    // The kernel does not wake a writer for a queue's fall below a chosen level: look again shortly.
    clock_.WaitUntil(pause_cv_, l, clock_.NowMs() + 1);
  }
}

void HostFileTransfer::SendThread() {
  std::vector<uint8_t> block(kBlockSize);
  for (;;) {
    bool pause = false;
    WaitForRoom();  // a stop found here ends the send below
    {
      std::lock_guard<std::mutex> g(send_mu_);
      if (!sending_) return;
      if (end_of_file_ || send_error_) {
        EndSend();
        return;
      }
      ssize_t n = ::read(send_fd_, block.data(), block.size());
      if (n == 0) {
        end_of_file_ = true;
      } else if (n < 0) {
        send_error_ = true;
      } else {
        std::optional<EncodedPacket> p =
            EncodeBlock(ByteView(block.data(), static_cast<size_t>(n)), &checksums_, compress_);
        if (!p) {
          WriteLog(0, "ZAV : FT : Compress error in Send :%d", -1);
          send_error_ = true;
          EndSend();
          return;
        }
        if (p->mode == kUnchanged) ++skipped_blocks_;
        Message m;
        m.header.content_type = print_packets_ ? kPrintPacket : kFilePacket;
        m.header.size = p->mode;
        m.header.length = p->length;
        m.body = std::move(p->data);
        if (!sender_.WriteWhole(m.Serialize())) send_error_ = true;
        // A short block was the file's last: its end follows without a pause.
        pause = static_cast<size_t>(n) == block.size();
      }
    }
    if (pause && config_.send_pause_ms > 0) {
      // An abort or a print job cuts the pause short.
      std::unique_lock<std::mutex> l(pause_mu_);
      const int64_t deadline = clock_.NowMs() + config_.send_pause_ms;
      while (!cut_pause_ && clock_.NowMs() < deadline) clock_.WaitUntil(pause_cv_, l, deadline);
      cut_pause_ = false;
    }
  }
}

void HostFileTransfer::EndSend() {
  if (!sending_) return;
  sending_ = false;
  print_packets_ = false;
  const uint8_t end = send_error_ ? (print_job_ ? kPrintAbort : kAbort) : (print_job_ ? kPrintEndOfFile : kEndOfFile);
  print_job_ = false;
  WriteLog(0, "ZAV : FT : send ended (%s), %llu blocks unchanged at the viewer", send_error_ ? "error" : "complete",
           static_cast<unsigned long long>(skipped_blocks_.load()));
  if (send_fd_ >= 0) ::close(send_fd_);
  send_fd_ = -1;
  checksums_.Clear();
  ForgetArchive();
  if (!std::exchange(quiet_end_, false)) Send(MakeMessage(end, 0, 0));
}

void HostFileTransfer::ForgetArchive() {
  if (archive_dir_.empty()) return;
  ::unlink(send_path_.c_str());
  ::rmdir(archive_dir_.c_str());
  archive_dir_.clear();
}

void HostFileTransfer::CutPause() {
  std::lock_guard<std::mutex> l(pause_mu_);
  cut_pause_ = true;
  pause_cv_.notify_all();
}

void HostFileTransfer::StopSend() {
  {
    std::lock_guard<std::mutex> g(send_mu_);
    if (sending_) send_error_ = true;
  }
  CutPause();
  if (send_thread_.joinable()) send_thread_.join();
  std::lock_guard<std::mutex> g(send_mu_);
  if (send_fd_ >= 0) ::close(send_fd_);
  send_fd_ = -1;
  ForgetArchive();
}

void HostFileTransfer::SetPrintFilePath(const std::string& path) {
  std::lock_guard<std::mutex> dispatch(dispatch_mu_);
  // A print job takes the engine over: a send still running ends first, with its error message.
  StopSend();
  if (receiving_) {
    aborted_ = true;
    HandleEndOfFile();
  }
  print_path_ = path;
  engine_ = true;
}

}  // namespace host
