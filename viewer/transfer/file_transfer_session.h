#pragma once
// The session's side of file transfer: the host's announcement of a print job opens the file-transfer
// engine in the Print Progress window on the window thread, message 7 goes to the engine while it
// exists (and is dropped otherwise), and a received job is printed on a thread of its own.
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "common/protocol/host_message_reader.h"
#include "platform/net/icmp_probe.h"
#include "platform/print/print.h"
#include "platform/ui/resource_table.h"
#include "viewer/transfer/file_transfer_window.h"

namespace filetransfer {
class FileTransfer;
}  // namespace filetransfer

namespace viewer {

using filetransfer::FileTransfer;

// What the session's connection does for file transfer.
class FileTransferSessionLink : public FileTransferLink {
 public:
  // Message 14 with its one-byte body: "1" when the file-transfer window opens, "0" when it closes.
  virtual int SendFileTransferRunning(bool running) = 0;
  // The main connection's receive time-out: the host sends no video while its file transfer runs.
  virtual void SetReceiveTimeout(int milliseconds) = 0;
};

inline constexpr int kFileTransferReceiveTimeoutMs = 600000;
inline constexpr int kSessionReceiveTimeoutMs = 16000;

class FileTransferSession {
 public:
  struct Config {
    int host_platform = 1;
    std::string print_folder;   // the per-user data folder
    std::string probe_target;   // empty: no reachability monitor
    std::string settings_path, host_section;
  };

  FileTransferSession(FileTransferSessionLink& link, platform::PrintSystem& printer, base::Clock& clock,
                      Config config);
  ~FileTransferSession();  // joins the print threads

  // Window thread, on the print-job command: runs the Print Progress window until it ends.
  void OpenPrintJobWindow(const ui::ResourceTable* module);
  // Window thread: one whole message 7.
  void OnFileTransferMessage(const protocol::HostMessage& m);
  // Window thread: the next chunk of an upload the engine has under way (none without an engine).
  void SendFileChunk();
  // Window thread: a file-transfer engine runs (while its window is open).
  bool HasEngine() const { return engine_ != nullptr; }
  // The session's connection is gone.
  void OnSessionLost();
  bool running() const { return engine_ != nullptr; }

 private:
  FileTransferSessionLink& link_;
  platform::PrintSystem& printer_;
  base::Clock& clock_;
  Config config_;
  FileTransfer* engine_ = nullptr;  // owned by OpenPrintJobWindow while its window runs
  std::mutex threads_mu_;
  std::vector<std::thread> print_threads_;
};

}  // namespace viewer
