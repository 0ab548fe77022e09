#pragma once
// An in-process host for the service's tests: scripted output, recorded input.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "peers/session-service/host_link.h"

namespace session_service::testing {

class FakeHostLink final : public HostLink {
 public:
  void Push(HostOutput out) {
    std::lock_guard<std::mutex> lock(mu_);
    outputs_.push_back(std::move(out));
    cv_.notify_all();
  }
  void PushText(uint8_t type, HostOutput::Kind kind, std::string text) {
    HostOutput out;
    out.type = type;
    out.kind = kind;
    out.text = std::move(text);
    Push(std::move(out));
  }
  void PushForViewer(protocol::Bytes wire) {
    HostOutput out;
    out.type = wire.empty() ? 0 : wire[0];
    out.wire = std::move(wire);
    Push(std::move(out));
  }

  protocol::ReadStatus ReadHostOutput(HostOutput& out) override {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [&] { return closed_ || !outputs_.empty(); });
    if (outputs_.empty()) return protocol::ReadStatus::kClosed;
    out = std::move(outputs_.front());
    outputs_.pop_front();
    return protocol::ReadStatus::kOk;
  }
  bool WriteToHost(protocol::ByteView message) override {
    std::lock_guard<std::mutex> lock(mu_);
    if (closed_) return false;
    written_.emplace_back(message.begin(), message.end());
    cv_.notify_all();
    return true;
  }
  long ReadHostSound(std::span<uint8_t>) override { return 0; }
  bool HasMicrophone() const override { return microphone; }
  std::string DragPaths() override {
    std::lock_guard<std::mutex> lock(mu_);
    return drag_paths;
  }
  void Close() override {
    std::lock_guard<std::mutex> lock(mu_);
    if (!closed_) written_before_close_ = written_.size();
    closed_ = true;
    cv_.notify_all();
  }

  bool microphone = false;  // set before the relay starts
  std::string drag_paths;   // guarded by mu_ once the relay runs: set it through SetDragPaths
  void SetDragPaths(std::string paths) {
    std::lock_guard<std::mutex> lock(mu_);
    drag_paths = std::move(paths);
  }

  std::vector<protocol::Bytes> Written() {
    std::lock_guard<std::mutex> lock(mu_);
    return written_;
  }
  // Waits (real time) until `n` messages were written to the host.
  bool WaitWritten(size_t n, int ms = 3000) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return written_.size() >= n; });
  }
  bool WaitClosed(int ms = 3000) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return closed_; });
  }
  bool closed() {
    std::lock_guard<std::mutex> lock(mu_);
    return closed_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<HostOutput> outputs_;
  std::vector<protocol::Bytes> written_;
  size_t written_before_close_ = 0;
  bool closed_ = false;
};

}  // namespace session_service::testing
