#include "viewer/transfer/file_transfer_session.h"

#include "base/logger.h"
#include "viewer/transfer/file_transfer.h"
#include "viewer/transfer/print_job.h"
#include "viewer/transfer/print_progress_dialog.h"

namespace viewer {

FileTransferSession::FileTransferSession(FileTransferSessionLink& link, platform::PrintSystem& printer,
                                         base::Clock& clock, Config config)
    : link_(link), printer_(printer), clock_(clock), config_(std::move(config)) {}

FileTransferSession::~FileTransferSession() {
  std::lock_guard lock(threads_mu_);
  for (auto& t : print_threads_)
    if (t.joinable()) t.join();
}

void FileTransferSession::OpenPrintJobWindow(const ui::ResourceTable* module) {
  if (engine_) return;  // one engine at a time
  PrintProgressWindow window;
  FileTransferConfig c;
  c.platform = config_.host_platform;
  c.print_folder = config_.print_folder;
  c.settings_path = config_.settings_path;
  c.host_section = config_.host_section;
  if (!config_.probe_target.empty()) c.probe = platform::CreateIcmpProbe(config_.probe_target);
  auto engine = std::make_unique<FileTransfer>(link_, window, clock_, std::move(c));
  engine->on_print_job = [this](const std::string& job) {
    if (job.empty()) return;
    std::lock_guard lock(threads_mu_);
    print_threads_.push_back(StartPrintJobThread(printer_, job));
  };
  engine_ = engine.get();
  link_.SendFileTransferRunning(true);
  link_.SetReceiveTimeout(kFileTransferReceiveTimeoutMs);
  ShowPrintProgressDialog(*engine, window, module);
  engine_ = nullptr;
  engine.reset();
  link_.SendFileTransferRunning(false);
  clock_.SleepMs(100);
  link_.SetReceiveTimeout(kSessionReceiveTimeoutMs);
}

void FileTransferSession::OnFileTransferMessage(const protocol::HostMessage& m) {
  // Read whole by the listener already; without an engine there is nothing more to do.
  if (engine_) engine_->HandleFileTransferMessage(m);
}

void FileTransferSession::SendFileChunk() {
  if (engine_) engine_->SendFileChunk();
}

void FileTransferSession::OnSessionLost() {
  if (engine_) engine_->OnSessionLost();
}

}  // namespace viewer
