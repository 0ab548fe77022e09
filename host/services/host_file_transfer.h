#pragma once
// The host's end of file transfer over the main service socket: the dispatch of message 7, folder
// listings and commands, uploads received with resume, downloads and print jobs sent by a paced send
// thread. One transfer runs at a time.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "base/clock.h"
#include "common/filetransfer/block_codec.h"
#include "common/filetransfer/czip_unzip32.h"
#include "common/filetransfer/file_transfer_message.h"
#include "host/app/host_interfaces.h"
#include "host/app/service_sender.h"

namespace host {

struct HostFileTransferConfig {
  // Nothing tells the host how fast the far end takes the blocks, and a send faster than the route
  // carries them fills the service socket until a video frame's write passes the socket's send
  // time-out and ends the session (a fixed pause of 1 ms a block did so on the relay route). So a
  // block is written only while the socket holds fewer than this many bytes not yet taken by the
  // service: the route's own speed paces the send, and any other writer finds room at once.
  long max_unsent_bytes = 256 * 1024;
  // An extra pause after each sent block (none by default; a test slows a send with it).
  int64_t send_pause_ms = 0;
  std::string temp_root;  // where private folders for send archives are made ("" = $TMPDIR or /tmp)
  base::Clock* clock = nullptr;
};

class HostFileTransfer final : public IFileTransferRequests {
 public:
  using EventSink = std::function<void(const std::string& event, const std::string& text)>;

  HostFileTransfer(ServiceSender& sender, HostFileTransferConfig config);
  ~HostFileTransfer() override;
  HostFileTransfer(const HostFileTransfer&) = delete;
  HostFileTransfer& operator=(const HostFileTransfer&) = delete;

  void SetEventSink(EventSink sink) { events_ = std::move(sink); }

  // IFileTransferRequests (the receive loop's thread).
  bool HandleRequest(const protocol::FileTransferHeader& header, IServiceBodyReader& body) override;
  // A print job: ends a running send first, then holds the job's path for the viewer's request.
  void SetPrintFilePath(const std::string& path) override;

  // The command answers (content type 2 with parameter 4, 5, 7, 9 and 8); they need no engine.
  void SendFolderCreateStatus(uint32_t result);
  void SendFolderDeleteStatus(uint32_t result);
  void SendFileDeleteStatus(uint32_t result);
  void SendFolderRenameStatus(uint32_t result);
  void SendFileRenameStatus(uint32_t result);

  bool non_windows_client() const { return non_windows_; }
  bool receiving() const { return receiving_; }
  bool sending() const { return sending_.load(); }
  // Blocks the running send skipped (sent as unchanged), for tests and the benchmark.
  uint64_t skipped_blocks() const { return skipped_blocks_.load(); }

 private:
  enum class Read { kOk, kTooLong, kFailed };
  // Reads `length` bytes into `text` when they fit `cap`; longer bodies are read and dropped. The text
  // ends at its first NUL unless `whole`.
  Read ReadText(IServiceBodyReader& body, uint32_t length, size_t cap, std::string& text, bool whole = false);
  bool Drop(IServiceBodyReader& body, uint64_t length);
  void Event(const char* event, const std::string& text);
  void Send(const filetransfer::Message& m);

  bool HandleDirectory(const protocol::FileTransferHeader& h, IServiceBodyReader& body);
  bool HandleCommand(const protocol::FileTransferHeader& h, IServiceBodyReader& body);
  void HandleAbort(const protocol::FileTransferHeader& h);
  void HandleFileOffer(const std::string& text, uint32_t size_low, uint32_t size_high);
  bool WriteFilePacket(const protocol::FileTransferHeader& h, IServiceBodyReader& body);
  void HandleEndOfFile();
  void FailReceive();
  bool KeepUnchangedBlock(uint32_t length);
  void CloseReceiveFiles();
  void DropEmptyPartial();
  void UnzipReceivedFolder();
  void RefuseRequest(uint8_t answer);
  void HandleFileTransferRequest(const std::string& path, const protocol::FileTransferHeader& h);
  int ZipFolderForSend(std::string& local_path);
  // True when the send thread started.
  bool StartSendingFile(const protocol::FileTransferHeader& h);
  void SendThread();
  void EndSend();  // with send_mu_ held
  void StopSend();
  void CutPause();
  // Waits while the service socket is full (see max_unsent_bytes); false when the send was stopped.
  bool WaitForRoom();
  void ForgetArchive();

  ServiceSender& sender_;
  HostFileTransferConfig config_;
  base::Clock& clock_;
  EventSink events_;
  filetransfer::CZipUnZip32 zip_;
  std::mutex dispatch_mu_;  // the receive loop against a print announcement

  bool engine_ = false;       // created by the first start request or a print job
  bool non_windows_ = false;  // set by a non-Windows offer, for the rest of the session

  // Receive.
  bool receiving_ = false, aborted_ = false, receive_failed_ = false;
  int receive_fd_ = -1;       // the file under its marked name
  int base_fd_ = -1;          // an earlier copy under the final name, lending unchanged blocks
  std::string receive_path_;  // local, the final name
  std::string receive_temp_;  // local, the marked name written until the end
  std::string receive_date_;
  uint64_t bytes_received_ = 0;
  uint64_t blocks_kept_ = 0;  // unchanged blocks of a resumed receive

  // Send.
  std::mutex send_mu_;
  std::atomic<bool> sending_{false};
  bool send_error_ = false, end_of_file_ = false, print_job_ = false, print_packets_ = false, compress_ = false;
  bool quiet_end_ = false;  // the send ends without its end message (a new window's start stopped it)
  int send_fd_ = -1;
  std::string send_path_;    // local
  std::string archive_dir_;  // the private folder of a send archive
  std::string print_path_;
  filetransfer::ChecksumCursor checksums_;
  std::atomic<uint64_t> skipped_blocks_{0};
  std::thread send_thread_;
  std::mutex pause_mu_;
  std::condition_variable pause_cv_;
  bool cut_pause_ = false;
};

}  // namespace host
