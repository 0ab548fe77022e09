#pragma once
// The file-transfer engine of the viewer and of the file-transfer viewer: one object per opening of a
// file-transfer window. It handles every incoming message 7 on the window thread, moves files and
// folders both ways (uploads sent by a 1 ms tick at the link's pace, downloads resumed by block
// checksums), lists remote folders and receives print jobs.
// The window's controls are a model (FileTransferPanes); the window itself and the connection are
// interfaces, so every step can be driven from a test.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "common/filetransfer/block_codec.h"
#include "common/filetransfer/confined_folder.h"
#include "common/filetransfer/czip_unzip32.h"
#include "common/filetransfer/file_transfer_message.h"
#include "common/protocol/host_message_reader.h"
#include "platform/net/icmp_probe.h"
#include "common/filetransfer/file_transfer_panes.h"
#include "common/filetransfer/file_transfer_window.h"

namespace filetransfer {

struct FileTransferConfig {
  bool prefix_archives = true;  // "!RAHDIR-" archives also get the receiving prefix
  std::string host_section;
  std::string settings_path;
  int platform = 1;             // host OS: 1 Windows, 2 Mac, others
  std::string temp_root;        // where private folders for upload archives are made ("" = $TMPDIR)
  std::string print_folder;     // where print jobs land (the per-user data folder)
  std::unique_ptr<platform::IcmpProbe> probe;  // none: no monitor
  bool pace_with_timer = true;  // tests that step uploads themselves turn the 1 ms tick off
};

class FileTransfer {
 public:
  FileTransfer(FileTransferLink& link, FileTransferWindow& window, base::Clock& clock, FileTransferConfig config);
  virtual ~FileTransfer();
  FileTransfer(const FileTransfer&) = delete;
  FileTransfer& operator=(const FileTransfer&) = delete;

  // ---- Window thread ----
  void HandleFileTransferMessage(const protocol::HostMessage& m);
  // The start request (content type 7 with a nonzero parameter).
  void SendStart();
  // Uploads the selected local entries one after the other.
  void StartUploadBatch();
  // Downloads the selected remote entries one after the other.
  void StartDownloadBatch();
  void RequestPrintJob();
  void RequestRemoteDrives();
  void RequestRemoteListing(const std::string& text);
  void ShowLocalFolder(const std::string& text);
  // Folder and file commands on the host's shown folder (content type 10). Each sets the remembered
  // name its result reports. False, sending nothing, for a name that is not one plain component or
  // that holds ':' (the rename text's separator), or when nothing is selected.
  bool CreateRemoteFolder(const std::string& name);
  bool DeleteRemoteSelection();
  bool RenameRemoteSelection(const std::string& new_name);
  // One upload packet (the pacing tick's work).
  void SendFileChunk();
  // The user pressed abort.
  void Interrupt() { user_interrupted_ = true; }
  // The session's connection is gone: end the window, keep a partial file for the resume.
  void OnSessionLost();

  // ---- Any thread ----
  // The print job received last, once its reception ended (empty before).
  std::string job_path() const;
  FileTransferPanes& panes() { return panes_; }
  const FileTransferPanes& panes() const { return panes_; }
  bool enabled() const { return enabled_; }
  bool old_protocol() const { return old_protocol_; }
  size_t block_size() const { return block_size_; }
  bool busy() const { return busy_; }
  bool upload_running() const { return upload_running_; }
  bool download_running() const { return download_running_; }
  bool sending() const { return sending_active_; }
  // Print jobs hand their file to this when their reception ends (the print thread).
  std::function<void(const std::string& job)> on_print_job;

  // The 260-character names that command results report, set by the window.
  struct RememberedNames {
    std::string created_folder, deleted_folder, deleted_file, file_old, file_new, folder_old, folder_new;
    int deletions_pending = 0;
  } names;

  void AppendStatus(const std::string& text);
  void UpdateProgress(uint64_t bytes_done);

 private:
  // Dispatch helpers.
  void DirectoryPacket(const protocol::HostMessage& m);
  void AbortOrStart(uint8_t content_type, uint32_t size);
  void SetRemoteEnabled(uint32_t status);
  void CloseRequest();
  void CommandResult(uint16_t param, uint32_t status);
  void CommandResultWithName(uint16_t param, uint32_t status, const std::string& body);
  void FileCounterLine(bool starting);
  void EnableControls(bool enable);
  void Restore(bool restored);
  void SendMessage(const Message& m);

  // Download.
  void RequestNextSelected();
  void RequestDownload(const std::string& path);
  bool ReceiveFileHeader(const protocol::HostMessage& m);
  void ReceiveFilePacket(const protocol::HostMessage& m, bool print);
  void ReceiveEndOfFile();
  void UnzipReceivedFolder(const std::string& folder, const std::string& name);
  bool FreeSpaceFor(const std::string& folder, uint64_t size) const;
  void CloseReceiveFile(bool remove);

  // Upload.
  void SendNextSelected();
  void ZipAndOffer(std::string path);
  // Runs on the zip thread; its status lines go to the window thread as they are written.
  int ZipFolderForUpload(std::string& path);
  virtual void OfferLocalFile(int kind);
  void HandleAccept(uint32_t size, const std::string& body);
  void EndUpload();
  // The host's list for the file just offered.
  void ReceiveChecksums(ByteView list);
  void StartTimer();
  void StopTimer();
  void TimerLoop();
  // How long one tick of the timer sends packets back to back.
  static constexpr int64_t kTickSendMs = 10;

  // Print.
  void ReceivePrintHeader(const protocol::HostMessage& m);
  void ReceivePrintEnd();

  // Lists.
  void RemoteListingBegin(const protocol::HostMessage& m);
  void RemoteListingEntry(const protocol::HostMessage& m);
  void RemoteListingEnd();
  void ShowRemoteDrives(const protocol::HostMessage& m);
  void Reselect(FileTransferList& from, FileTransferList& into, std::vector<size_t>& queue);
  std::string CountText(const FileTransferList& list) const;
  std::string ChooseFolder(bool local, const std::string& text);

  // Monitor.
  void FileTransferMonitor();

  char RemoteSeparator() const { return platform_ == 2 ? '/' : '\\'; }
  bool windows_host() const { return platform_ == 1; }
  bool mac_host() const { return platform_ == 2; }

  FileTransferLink& link_;
  FileTransferWindow& window_;
  base::Clock& clock_;
  FileTransferConfig config_;
  const int platform_;
  FileTransferPanes panes_;
  CZipUnZip32 zip_;

  std::atomic<bool> enabled_{false}, busy_{false}, old_protocol_{false};
  bool listing_ = false;
  // Counts local listings: one started by a message pumped during another stops the older one.
  uint64_t local_listings_ = 0;
  std::atomic<bool> restored_{true};
  size_t block_size_ = kBlockSize;
  int file_counter_ = 0;
  int last_percent_ = -1;
  uint64_t file_size_ = 0;

  // Selection queues: positions in the local (upload) or remote (download) list and a cursor.
  std::vector<size_t> local_queue_, remote_queue_;
  size_t local_cursor_ = 0, remote_cursor_ = 0;
  bool user_interrupted_ = false;
  std::atomic<bool> aborted_from_initial_window_{false};

  // Reception.
  std::atomic<bool> download_running_{false};
  bool receiving_ = false, reception_failed_ = false, abort_sent_ = false, host_asked_close_ = false;
  int receive_fd_ = -1;
  std::unique_ptr<ConfinedFolder> target_folder_;
  std::string target_name_;   // the name being written ("!KVTPFT-" + name for a download)
  std::string target_path_;   // folder + name, for the texts
  std::string date_text_;
  uint64_t announced_size_ = 0, bytes_received_ = 0, bytes_skipped_ = 0;
  int packets_ = 0, packets_since_ack_ = 0;
  bool batch_failed_ = false;
  mutable std::mutex job_mu_;
  std::string job_path_;

  // Upload.
  std::atomic<bool> upload_running_{false}, sending_active_{false};
  bool end_reached_ = false, upload_failed_ = false;
  std::string current_path_;
  std::string archive_dir_;  // the private folder of the current archive
  int send_fd_ = -1;
  uint64_t bytes_sent_ = 0;
  ChecksumCursor checksums_;
  std::thread zip_thread_;
  std::thread timer_thread_;
  std::atomic<bool> timer_run_{false}, tick_busy_{false}, closing_{false};
  std::mutex timer_mu_;  // the archive folder
  std::condition_variable timer_cv_;

  // Monitor.
  std::atomic<bool> monitor_run_{true};
  std::thread monitor_thread_;
  std::mutex monitor_mu_;
  std::condition_variable monitor_cv_;
};

}  // namespace filetransfer
