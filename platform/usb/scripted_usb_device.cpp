#include "platform/usb/scripted_usb_device.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "base/byte_order.h"

namespace platform::usb {
namespace {

constexpr size_t kHeader = 48;
constexpr uint32_t kSubmit = 1, kUnlink = 2, kRetSubmit = 3, kRetUnlink = 4;
// Caps of this test device; a real stub has its own.
constexpr int32_t kMaxLength = 16 * 1024 * 1024;
constexpr int32_t kMaxPackets = 1024;

int32_t Field(const uint8_t* h, size_t at) { return static_cast<int32_t>(base::ReadLE32(h + at)); }

}  // namespace

ScriptedUsbDevice::ScriptedUsbDevice(uint16_t vendor_id, uint16_t product_id, std::string trace_path)
    : trace_path_(std::move(trace_path)) {
  descriptor_ = {18, 1, 0x00, 0x02, 0, 0, 0, 64, 0, 0, 0, 0, 0x00, 0x01, 1, 2, 3, 1};
  base::WriteLE16(&descriptor_[8], vendor_id);
  base::WriteLE16(&descriptor_[10], product_id);
  configuration_ = {9, 2, 39, 0, 1, 1, 0, 0x80, 50,    // configuration, total length 39
                    9, 4, 0, 0, 3, 0xff, 0, 0, 0,      // interface 0, three endpoints
                    7, 5, 0x81, 2, 0x00, 0x02, 0,      // bulk IN 1
                    7, 5, 0x01, 2, 0x00, 0x02, 0,      // bulk OUT 1
                    7, 5, 0x82, 1, 0x00, 0x04, 1};     // isochronous IN 2
  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) == 0) {
    export_fd_ = sv[0];
    device_fd_ = sv[1];
    thread_ = std::thread(&ScriptedUsbDevice::Run, this);
  }
}

ScriptedUsbDevice::~ScriptedUsbDevice() {
  Unplug();
  if (thread_.joinable()) thread_.join();
  if (export_fd_ >= 0) ::close(export_fd_);
  if (device_fd_ >= 0) ::close(device_fd_);
}

void ScriptedUsbDevice::Unplug() {
  if (device_fd_ >= 0) ::shutdown(device_fd_, SHUT_RDWR);
}

bool ScriptedUsbDevice::ReadExact(uint8_t* p, size_t n) {
  size_t got = 0;
  while (got < n) {
    const ssize_t r = ::recv(device_fd_, p + got, n - got, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

bool ScriptedUsbDevice::Send(const std::vector<uint8_t>& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t r = ::send(device_fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    sent += static_cast<size_t>(r);
  }
  ++answered_;
  return true;
}

std::vector<uint8_t> ScriptedUsbDevice::Reply(const uint8_t* submit, int32_t status, const std::vector<uint8_t>& data,
                                              const std::vector<uint8_t>& iso, int32_t packets) {
  std::vector<uint8_t> r(kHeader);
  base::WriteLE32(&r[0], kRetSubmit);
  std::memcpy(&r[4], submit + 4, 16);  // seqnum, devid, direction, ep
  base::WriteLE32(&r[20], static_cast<uint32_t>(status));
  int32_t actual = static_cast<int32_t>(data.size());
  if (base::ReadLE32(submit + 12) == 0) actual = Field(submit, 24);  // OUT: the whole buffer was taken
  base::WriteLE32(&r[24], static_cast<uint32_t>(actual));
  base::WriteLE32(&r[28], static_cast<uint32_t>(Field(submit, 28)));
  base::WriteLE32(&r[32], static_cast<uint32_t>(packets));
  base::WriteLE32(&r[36], 0);
  r.insert(r.end(), data.begin(), data.end());
  r.insert(r.end(), iso.begin(), iso.end());
  return r;
}

void ScriptedUsbDevice::ServeWaitingBulkIn() {
  while (!waiting_in_.empty() && !bulk_.empty()) {
    Pending p = std::move(waiting_in_.front());
    waiting_in_.pop_front();
    const size_t n = std::min(bulk_.size(), static_cast<size_t>(p.length));
    std::vector<uint8_t> data(bulk_.begin(), bulk_.begin() + static_cast<long>(n));
    bulk_.erase(bulk_.begin(), bulk_.begin() + static_cast<long>(n));
    Send(Reply(p.header.data(), 0, data, {}, 0));
  }
}

void ScriptedUsbDevice::Trace(const uint8_t* header) {
  if (trace_path_.empty()) return;
  // Ten 32-bit fields back in network order, then the setup packet as it came.
  uint8_t wire[kHeader];
  for (size_t at = 0; at < 40; at += 4) base::WriteBE32(wire + at, base::ReadLE32(header + at));
  std::memcpy(wire + 40, header + 40, 8);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string line;
  for (uint8_t b : wire) {
    line += kDigits[b >> 4];
    line += kDigits[b & 15];
  }
  std::ofstream(trace_path_, std::ios::app) << line << '\n';
}

void ScriptedUsbDevice::Run() {
  uint8_t h[kHeader];
  while (ReadExact(h, kHeader)) {
    Trace(h);
    const uint32_t command = base::ReadLE32(h);
    if (command == kUnlink) {
      const uint32_t victim = base::ReadLE32(h + 20);
      auto it = std::find_if(waiting_in_.begin(), waiting_in_.end(),
                             [&](const Pending& p) { return base::ReadLE32(&p.header[4]) == victim; });
      int32_t status = 0;
      if (it != waiting_in_.end()) {
        waiting_in_.erase(it);
        status = -ECONNRESET;
      }
      std::vector<uint8_t> r(kHeader);
      base::WriteLE32(&r[0], kRetUnlink);
      std::memcpy(&r[4], h + 4, 16);
      base::WriteLE32(&r[20], static_cast<uint32_t>(status));
      if (!Send(r)) return;
      continue;
    }
    if (command != kSubmit) return;
    const bool in = base::ReadLE32(h + 12) == 1;
    const uint32_t ep = base::ReadLE32(h + 16);
    const int32_t length = Field(h, 24), packets = Field(h, 32);
    if (length < 0 || length > kMaxLength || packets < 0 || packets > kMaxPackets) return;
    std::vector<uint8_t> out(in ? 0 : static_cast<size_t>(length));
    std::vector<uint8_t> iso(static_cast<size_t>(packets) * 16);
    if (!ReadExact(out.data(), out.size()) || !ReadExact(iso.data(), iso.size())) return;
    std::vector<uint8_t> reply;
    if (packets > 0) {
      // Each packet is taken or filled whole; IN data travels packed, packet after packet.
      std::vector<uint8_t> data;
      for (int32_t i = 0; i < packets; ++i) {
        uint8_t* d = &iso[static_cast<size_t>(i) * 16];
        const uint32_t plen = base::ReadLE32(d + 4);
        base::WriteLE32(d + 8, plen);
        base::WriteLE32(d + 12, 0);
        if (in)
          for (uint32_t k = 0; k < plen; ++k) data.push_back(static_cast<uint8_t>(i * 31 + k));
      }
      reply = Reply(h, 0, data, iso, packets);
    } else if (ep == kControlEp) {
      std::vector<uint8_t> data;
      const bool configuration = h[40] == 0x80 && h[41] == 6 && h[43] == 2;
      const std::vector<uint8_t>& d = configuration ? configuration_ : descriptor_;
      if (in) data.assign(d.begin(), d.begin() + std::min<long>(length, static_cast<long>(d.size())));
      reply = Reply(h, 0, data, {}, 0);
    } else if (!in) {
      bulk_.insert(bulk_.end(), out.begin(), out.end());
      reply = Reply(h, 0, {}, {}, 0);
    } else {
      waiting_in_.push_back(Pending{std::vector<uint8_t>(h, h + kHeader), length});
    }
    if (!reply.empty() && !Send(reply)) return;
    ServeWaitingBulkIn();
  }
}

}  // namespace platform::usb
