#pragma once
// The USB helper for in-process tests: serves its pipe, answers the viewer's introduction with its
// process id and binds devices by handing them to the fake stub (an empty reply refuses).
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/byte_order.h"
#include "platform/ipc/ipc.h"
#include "platform/usb/fake_usb_backend.h"
#include "viewer/input/usb/local_usb_devices.h"
#include "viewer/input/usb/usb_redirect_control.h"

namespace viewer::usb {

class HelperStandIn {
 public:
  HelperStandIn(platform::ipc::IpcSystem& ipc, platform::usb::FakeUsbBackend& backend, LocalUsbDevices& devices)
      : backend_(backend), devices_(devices) {
    server_ = ipc.CreatePipeServer(kUsbHelperPipe);
    thread_ = std::thread([this] { Serve(); });
  }
  ~HelperStandIn() {
    server_->Close();
    {
      std::lock_guard<std::mutex> g(mu_);
      if (conn_) conn_->Close();
    }
    thread_.join();
  }
  std::vector<std::string> requests() {
    std::lock_guard<std::mutex> g(mu_);
    return requests_;
  }
  // Waits until the last request is `text` (the pipe delivers after the writer has moved on).
  bool WaitForLast(const std::string& text) {
    for (int i = 0; i < 3000; ++i) {
      {
        std::lock_guard<std::mutex> g(mu_);
        if (!requests_.empty() && requests_.back() == text) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  bool refuse = false;

 private:
  void Serve() {
    auto conn = server_->Accept(30'000);
    if (!conn) return;
    {
      std::lock_guard<std::mutex> g(mu_);
      conn_ = conn.get();
    }
    std::string m;
    while (conn->Read(m, 30'000) == 1) {
      {
        std::lock_guard<std::mutex> g(mu_);
        requests_.push_back(m);
      }
      const std::string code = m.substr(0, 5), arg = m.substr(5);
      if (code == "3456|") {
        std::string pid(4, '\0');
        base::WriteLE32(pid.data(), 4242);
        conn->Write(pid);
      } else if (code == "1234|" || code == "2345|") {
        for (const auto& d : devices_.EnumerateWithDevno())
          if ("1-" + std::to_string(d.devnum) == arg) backend_.SetStubBound(d.entry.instance_id, code == "1234|");
        if (code == "1234|") conn->Write(refuse ? std::string(1, '\0') : "bound " + arg);
      }
    }
    std::lock_guard<std::mutex> g(mu_);
    conn_ = nullptr;
  }
  platform::usb::FakeUsbBackend& backend_;
  LocalUsbDevices& devices_;
  std::unique_ptr<platform::ipc::PipeServer> server_;
  std::mutex mu_;
  platform::ipc::PipeConnection* conn_ = nullptr;
  std::vector<std::string> requests_;
  std::thread thread_;
};

}  // namespace viewer::usb
