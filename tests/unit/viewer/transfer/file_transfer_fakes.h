#pragma once
// A fake connection and window for the file-transfer engine, and a host side that speaks message 7
// through the viewer's real reader (so framing is exercised exactly as a listener would).
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <utility>

#include "common/filetransfer/file_transfer_message.h"
#include "common/protocol/fake_channels.h"
#include "common/protocol/host_message_reader.h"
#include "viewer/transfer/file_transfer.h"

namespace viewer::testing {

using filetransfer::Bytes;
using filetransfer::Message;

class FakeLink final : public FileTransferLink {
 public:
  int Send(const Message& m) override {
    std::lock_guard lock(mu_);
    if (fail_) return -1;
    sent_.push_back(m.Serialize());
    return static_cast<int>(sent_.back().size());
  }
  void SetOldProtocol(bool old) override { old_ = old; }
  bool LanMode() const override { return lan; }
  bool lan = false;
  std::vector<Bytes> Take() {
    std::lock_guard lock(mu_);
    auto s = std::move(sent_);
    sent_.clear();
    return s;
  }
  std::vector<Bytes> Peek() {
    std::lock_guard lock(mu_);
    return sent_;
  }
  void Fail() { fail_ = true; }
  std::atomic<bool> old_{false};

 private:
  std::mutex mu_;
  std::vector<Bytes> sent_;
  std::atomic<bool> fail_{false};
};

class FakeWindow final : public FileTransferWindow {
 public:
  void EndDialog() override { ++ended; }
  void ShowMessageBox(const std::string& text) override {
    std::lock_guard lock(mu);
    boxes.push_back(text);
  }
  // What the boxes said, for a test thread while the engine's threads may still add to them.
  std::vector<std::string> Boxes() {
    std::lock_guard lock(mu);
    return boxes;
  }
  void SetRestored(bool r) override { restored = r; }
  // `during_pump` runs once, as a message the user sent while the engine let messages run.
  bool PumpMessages() override {
    if (auto f = std::exchange(during_pump, nullptr)) f();
    return true;
  }
  void Refresh() override {
    if (on_refresh) on_refresh();
  }
  void RunOnWindowThread(const std::function<void()>& fn) override {
    std::lock_guard lock(mu);
    fn();
  }
  std::recursive_mutex mu;
  std::function<void()> during_pump;
  std::function<void()> on_refresh;  // what a window would show now
  std::atomic<int> ended{0};
  std::vector<std::string> boxes;
  std::atomic<bool> restored{true};
};

// Parses host bytes with the viewer's reader and hands each message to the engine.
inline void Feed(FileTransfer& ft, FakeWindow& w, const Bytes& wire, protocol::HostOs os = protocol::HostOs::kWindows) {
  protocol::FakeByteStream lan;
  lan.AddInput(wire);
  protocol::StreamPieceSource source(lan);
  protocol::HostIdentity host = protocol::kProductHost;
  host.os = os;
  protocol::HostMessageReader reader(host);
  reader.SetFileTransferOldProtocol(ft.old_protocol());
  while (lan.Consumed() < wire.size()) {
    protocol::HostMessage m;
    ASSERT_EQ(reader.ReadMessage(source, m), protocol::ReadStatus::kOk);
    w.RunOnWindowThread([&] { ft.HandleFileTransferMessage(m); });
    reader.SetFileTransferOldProtocol(ft.old_protocol());
  }
}

inline Bytes Wire(Message m, std::optional<uint32_t> trailer = std::nullopt) {
  m.trailer = trailer;
  return m.Serialize();
}

inline std::string Hex(const Bytes& b) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (uint8_t c : b) {
    s.push_back(d[c >> 4]);
    s.push_back(d[c & 15]);
  }
  return s;
}

}  // namespace viewer::testing
