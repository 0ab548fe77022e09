#pragma once
// The launcher's end of the status pipe for session tests: serves "ZAV<suffix>" and keeps every
// message of its one client.
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/ipc/ipc.h"

namespace zvtest {

class LauncherPipe {
 public:
  LauncherPipe(platform::ipc::IpcSystem& ipc, const std::string& suffix)
      : server_(ipc.CreatePipeServer("\\\\.\\pipe\\ZAV" + suffix)) {
    thread_ = std::thread([this] {
      auto client = server_ ? server_->Accept(20000) : nullptr;
      if (!client) return;
      std::string message;
      while (client->Read(message, 20000) == 1) {
        std::lock_guard<std::mutex> lock(mu_);
        messages_.push_back(message);
      }
    });
  }
  ~LauncherPipe() {
    if (server_) server_->Close();
    thread_.join();
  }
  bool serving() const { return server_ != nullptr; }
  // Waits until `count` messages arrived.
  std::vector<std::string> Messages(size_t count) {
    for (int i = 0; i < 4000; ++i) {
      {
        std::lock_guard<std::mutex> lock(mu_);
        if (messages_.size() >= count) return messages_;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::lock_guard<std::mutex> lock(mu_);
    return messages_;
  }

 private:
  std::unique_ptr<platform::ipc::PipeServer> server_;
  std::thread thread_;
  std::mutex mu_;
  std::vector<std::string> messages_;
};

}  // namespace zvtest
