#include "host/usb/usbip_host_channel.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "host/p2p/p2p_viewer_link.h"

namespace host {

UsbipHostChannel::UsbipHostChannel() : pump_(&UsbipHostChannel::Pump, this) {}

UsbipHostChannel::~UsbipHostChannel() {
  {
    std::lock_guard<std::mutex> g(mu_);
    quit_ = true;
  }
  cv_.notify_all();
  pump_.join();
}

void UsbipHostChannel::SetReaderWriter(IP2PUsbReaderWriter* reader_writer) {
  rw_ = reader_writer;
  Reopen();
}

void UsbipHostChannel::Reopen() {
  std::lock_guard<std::mutex> g(mu_);
  closed_ = false;
  interrupted_ = false;
  failed_in_row_ = 0;
  cv_.notify_all();
}

bool UsbipHostChannel::IsClosed() const {
  std::lock_guard<std::mutex> g(mu_);
  return closed_;
}

void UsbipHostChannel::Interrupt() {
  std::lock_guard<std::mutex> g(mu_);
  interrupted_ = true;
  cv_.notify_all();
}

void UsbipHostChannel::Pump() {
  std::vector<uint8_t> block;
  std::unique_lock<std::mutex> lk(mu_);
  for (;;) {
    cv_.wait(lk, [&] { return quit_ || (demand_ > queued_.size() && !closed_ && rw_.load()); });
    if (quit_) return;
    const size_t want = std::min(demand_ - queued_.size(), kMaxReadBlock);
    IP2PUsbReaderWriter* rw = rw_.load();
    lk.unlock();
    ++reads_issued_;
    block.clear();
    if (rw->ReadFromChannel(static_cast<int64_t>(want), kUsbChannel)) {
      const uint8_t* data = rw->GetLastReadData(kUsbChannel);
      const int64_t n = rw->GetLastReadLength(kUsbChannel);
      if (data && n > 0) block.assign(data, data + std::min<int64_t>(n, static_cast<int64_t>(want)));
    }
    lk.lock();
    if (block.empty()) {
      ++failures_;
      if (++failed_in_row_ >= kMaxFailedReads) closed_ = true;
    } else {
      failed_in_row_ = 0;
      queued_.insert(queued_.end(), block.begin(), block.end());
    }
    cv_.notify_all();
  }
}

size_t UsbipHostChannel::Take(uint8_t* out, size_t want, bool exact, int64_t timeout_ms) {
  std::lock_guard<std::mutex> one_reader(reader_mu_);
  std::unique_lock<std::mutex> lk(mu_);
  const uint64_t failures_before = failures_;
  demand_ = want;
  cv_.notify_all();
  auto ready = [&] {
    return (exact ? queued_.size() >= want : !queued_.empty()) || closed_ || interrupted_ ||
           failures_ != failures_before;
  };
  if (timeout_ms < 0) cv_.wait(lk, ready);
  else cv_.wait_for(lk, std::chrono::milliseconds(timeout_ms), ready);
  const bool whole = queued_.size() >= want;
  size_t n = 0;
  if (whole || !exact) {
    n = std::min(want, queued_.size());
    std::copy_n(queued_.begin(), n, out);
    queued_.erase(queued_.begin(), queued_.begin() + static_cast<long>(n));
  }
  demand_ = 0;
  return n;
}

long UsbipHostChannel::usbip_net_send(const uint8_t* data, size_t length) {
  IP2PUsbReaderWriter* rw = rw_.load();
  if (!rw || length == 0) return -1;
  const int32_t n = rw->WriteRawToChannel(data, static_cast<int64_t>(length), kUsbChannel);
  return n > 0 ? static_cast<long>(length) : -1;
}

long UsbipHostChannel::usbip_net_recv(uint8_t* buffer, size_t length, int64_t timeout_ms) {
  if (length == 0) return -1;
  const size_t n = Take(buffer, length, true, timeout_ms);
  return n == length ? static_cast<long>(n) : -1;
}

std::optional<std::vector<uint8_t>> UsbipHostChannel::ReadPiece(size_t count) {
  std::vector<uint8_t> out(count);
  if (usbip_net_recv(out.data(), count) != static_cast<long>(count)) return std::nullopt;
  return out;
}

long UsbipHostChannel::ReadStream(uint8_t* out, size_t count) {
  return static_cast<long>(Take(out, count, false, -1));
}

bool UsbipHostChannel::Write(std::span<const uint8_t> data) {
  return data.empty() || usbip_net_send(data.data(), data.size()) == static_cast<long>(data.size());
}

}  // namespace host
