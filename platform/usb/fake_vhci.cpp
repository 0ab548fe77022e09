#include "platform/usb/fake_vhci.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

#include "base/byte_order.h"

namespace platform::usb {
namespace {

constexpr size_t kVhciHeader = 48;
constexpr size_t kRecordFixed = 287;  // the record's bytes besides the configuration descriptor
constexpr size_t kDeviceDescriptorAt = 266, kConfigAt = 284;
constexpr uint32_t kVhciRetSubmit = 3, kDirIn = 1;
// The fake's cap on one reply; its scripts stay far below.
constexpr uint32_t kMaxReply = 16 * 1024 * 1024;

bool ReadExact(int fd, uint8_t* p, size_t n) {
  size_t got = 0;
  while (got < n) {
    const ssize_t r = ::recv(fd, p + got, n - got, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

bool SendAll(int fd, const std::vector<uint8_t>& b) {
  size_t sent = 0;
  while (sent < b.size()) {
    const ssize_t r = ::send(fd, b.data() + sent, b.size() - sent, MSG_NOSIGNAL);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    sent += static_cast<size_t>(r);
  }
  return true;
}

// A whole reply PDU in host order; empty when the side closed or the lengths are past the cap.
std::vector<uint8_t> ReadReply(int fd) {
  std::vector<uint8_t> r(kVhciHeader);
  if (!ReadExact(fd, r.data(), kVhciHeader)) return {};
  if (base::ReadLE32(&r[0]) != kVhciRetSubmit) return r;
  const uint32_t actual = base::ReadLE32(&r[24]), packets = base::ReadLE32(&r[32]);
  const uint32_t data = base::ReadLE32(&r[12]) == kDirIn ? actual : 0;
  if (data > kMaxReply || packets > 1024) return {};
  r.resize(kVhciHeader + data + 16 * packets);
  if (!ReadExact(fd, r.data() + kVhciHeader, r.size() - kVhciHeader)) return {};
  return r;
}

class FakeVhciDevice final : public VhciDevice {
 public:
  explicit FakeVhciDevice(FakeVhciController& c) : c_(c) {}
  ~FakeVhciDevice() override {
    if (fd_ >= 0) ::close(fd_);
  }
  int PlugIn(std::span<uint8_t> pluginfo, uint32_t) override {
    int fd = -1;
    const int r = c_.PlugIn(pluginfo, fd);
    if (r == kVhciOk) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = fd;
    }
    return r;
  }
  int fd() const override { return fd_; }
  bool network_order() const override { return false; }
  int Unplug(int port) override { return c_.Unplug(port); }

 private:
  FakeVhciController& c_;
  int fd_ = -1;
};

}  // namespace

FakeVhciController::~FakeVhciController() {
  std::map<int, Port> ports;
  {
    std::lock_guard<std::mutex> g(mu_);
    ports.swap(plugged_);
  }
  for (auto& [n, p] : ports) ClosePort(p);
}

void FakeVhciController::ClosePort(Port& p) {
  if (p.fd >= 0) ::shutdown(p.fd, SHUT_RDWR);
  if (p.player.joinable()) p.player.join();
  if (p.fd >= 0) ::close(p.fd);
  p.fd = -1;
}

void FakeVhciController::SetPresent(bool present) {
  std::lock_guard<std::mutex> g(mu_);
  present_ = present;
}

void FakeVhciController::SetScript(std::vector<Step> steps) {
  std::lock_guard<std::mutex> g(mu_);
  script_ = std::make_shared<const std::vector<Step>>(std::move(steps));
}

void FakeVhciController::SetScriptMaker(ScriptMaker maker) {
  std::lock_guard<std::mutex> g(mu_);
  maker_ = std::move(maker);
}

void FakeVhciController::SetScriptReport(ScriptReport report) {
  std::lock_guard<std::mutex> g(mu_);
  report_ = std::move(report);
}

void FakeVhciController::FillPorts() {
  std::lock_guard<std::mutex> g(mu_);
  for (int i = 0; i < ports_; ++i) plugged_.try_emplace(i);
}

std::unique_ptr<VhciDevice> FakeVhciController::Open(std::string& path) {
  std::lock_guard<std::mutex> g(mu_);
  if (!present_) return nullptr;
  ++opens_;
  path = "fake-vhci";
  return std::make_unique<FakeVhciDevice>(*this);
}

int FakeVhciController::PlugIn(std::span<uint8_t> record, int& device_fd) {
  std::unique_lock<std::mutex> lk(mu_);
  records_.emplace_back(record.begin(), record.end());
  if (record.size() < kRecordFixed + 9 || base::ReadLE32(record.data()) != record.size()) return kVhciFailed;
  const uint8_t* dev = record.data() + kDeviceDescriptorAt;
  const uint8_t* conf = record.data() + kConfigAt;
  if (dev[0] != 18 || dev[1] != 1 || conf[1] != 2 || base::ReadLE16(conf + 2) != record.size() - kRecordFixed)
    return kVhciFailed;
  int port = -1;
  for (int i = 0; i < ports_ && port < 0; ++i)
    if (!plugged_.count(i)) port = i;
  if (port < 0) return kVhciNoFreePort;
  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return kVhciFailed;
  record[8] = static_cast<uint8_t>(port);
  Port& p = plugged_[port];
  p.fd = sv[0];
  device_fd = sv[1];
  script_started_ = script_running_ = true;
  mismatches_.clear();
  auto script = maker_ ? std::make_shared<const std::vector<Step>>(maker_(record)) : script_;
  p.player = std::thread(&FakeVhciController::Play, this, port, sv[0], std::move(script),
                         std::vector<uint8_t>(record.begin(), record.end()));
  return kVhciOk;
}

void FakeVhciController::Play(int port, int fd, std::shared_ptr<const std::vector<Step>> script,
                              std::vector<uint8_t> record) {
  const std::vector<Step>& steps = *script;
  std::string found;
  for (size_t i = 0; i < steps.size(); ++i) {
    if (!SendAll(fd, steps[i].request)) {
      found += "step " + std::to_string(i) + ": the request could not be sent\n";
      break;
    }
    if (steps[i].expected_reply.empty()) continue;
    const std::vector<uint8_t> got = ReadReply(fd);
    if (got.empty()) {
      found += "step " + std::to_string(i) + ": no reply\n";
      break;
    }
    if (got != steps[i].expected_reply) {
      size_t at = 0;
      while (at < got.size() && at < steps[i].expected_reply.size() && got[at] == steps[i].expected_reply[at]) ++at;
      char line[160];
      std::snprintf(line, sizeof line, "step %zu: reply of %zu bytes differs from the expected %zu at byte %zu\n", i,
                    got.size(), steps[i].expected_reply.size(), at);
      found += line;
    }
  }
  ScriptReport report;
  {
    std::lock_guard<std::mutex> g(mu_);
    mismatches_ += found;
    script_running_ = false;
    report = report_;
  }
  if (report) report(port, record, steps.size(), found);
  cv_.notify_all();
}

int FakeVhciController::Unplug(int port) {
  std::vector<Port> gone;
  {
    std::lock_guard<std::mutex> g(mu_);
    if (port == -1) {
      for (auto& [n, p] : plugged_) gone.push_back(std::move(p));
      plugged_.clear();
    } else if (port < 0 || port >= ports_) {
      return kVhciInvalidPort;
    } else {
      auto it = plugged_.find(port);
      if (it == plugged_.end()) return kVhciNoSuchPort;
      gone.push_back(std::move(it->second));
      plugged_.erase(it);
    }
  }
  for (Port& p : gone) ClosePort(p);
  return kVhciOk;
}

std::vector<std::vector<uint8_t>> FakeVhciController::records() const {
  std::lock_guard<std::mutex> g(mu_);
  return records_;
}

std::vector<int> FakeVhciController::plugged_ports() const {
  std::lock_guard<std::mutex> g(mu_);
  std::vector<int> out;
  for (const auto& [n, p] : plugged_) out.push_back(n);
  return out;
}

int FakeVhciController::opens() const {
  std::lock_guard<std::mutex> g(mu_);
  return opens_;
}

bool FakeVhciController::WaitScriptEnd(int64_t timeout_ms) {
  std::unique_lock<std::mutex> lk(mu_);
  return cv_.wait_for(lk, std::chrono::milliseconds(timeout_ms), [&] { return script_started_ && !script_running_; });
}

std::string FakeVhciController::mismatches() const {
  std::lock_guard<std::mutex> g(mu_);
  return mismatches_;
}

DriverRow FakeDriverStore::Row() const {
  return {"vhci(ude)", "ZovizuvoUsbVhciUde.inf", "root\\vhci_ude", "ROOT\\ZOVIZUVOUSB\\00001", "USB"};
}

std::vector<std::string> FakeDriverStore::Files() const {
  return {"ZovizuvoUsbVhciUde.sys", "ZovizuvoUsbVhciUde.inf", "zovizuvousbvhciude.cat"};
}

bool FakeDriverStore::DeviceExists(const DriverRow&) { return exists_; }

int FakeDriverStore::CopyPackage(const DriverRow&, const std::string& inf_path) {
  ++copies_;
  copied_inf_ = inf_path;
  return copy_error_;
}

int FakeDriverStore::CreateDevice(const DriverRow&) {
  ++creates_;
  if (create_error_ == 0) exists_ = true;
  return create_error_;
}

}  // namespace platform::usb
