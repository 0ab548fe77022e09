#pragma once
// The importing side of USB/IP, written from the protocol's published records: asks for the device list
// and an import, then sends submits and unlinks and reads their replies, all in network byte order. Tests
// play the host with it where the real importer (the kernel's vhci) is not available.
#include <sys/socket.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "base/byte_order.h"

namespace zvtest {

class UsbipTestClient {
 public:
  explicit UsbipTestClient(int fd) : fd_(fd) {}
  int fd() const { return fd_; }

  bool WriteAll(const std::vector<uint8_t>& b) {
    size_t at = 0;
    while (at < b.size()) {
      const ssize_t n = ::send(fd_, b.data() + at, b.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return false;
      at += static_cast<size_t>(n);
    }
    return true;
  }
  bool ReadAll(uint8_t* p, size_t n) {
    size_t at = 0;
    while (at < n) {
      const ssize_t r = ::recv(fd_, p + at, n - at, 0);
      if (r <= 0) return false;
      at += static_cast<size_t>(r);
    }
    return true;
  }

  static std::vector<uint8_t> OpHeader(uint16_t code, uint32_t status = 0, uint16_t version = 0x0111) {
    std::vector<uint8_t> h(8);
    base::WriteBE16(&h[0], version);
    base::WriteBE16(&h[2], code);
    base::WriteBE32(&h[4], status);
    return h;
  }
  static std::vector<uint8_t> BusId(const std::string& text) {
    std::vector<uint8_t> b(32, 0);
    std::memcpy(b.data(), text.data(), std::min<size_t>(text.size(), 32));
    return b;
  }

  struct Device {
    std::string path, busid;
    uint32_t busnum = 0, devnum = 0, speed = 0;
    uint16_t vendor = 0, product = 0;
    uint8_t device_class = 0, num_interfaces = 0;
  };
  static Device ParseDevice(const uint8_t* w) {
    Device d;
    d.path.assign(reinterpret_cast<const char*>(w), strnlen(reinterpret_cast<const char*>(w), 256));
    d.busid.assign(reinterpret_cast<const char*>(w + 256), strnlen(reinterpret_cast<const char*>(w + 256), 32));
    d.busnum = base::ReadBE32(w + 288);
    d.devnum = base::ReadBE32(w + 292);
    d.speed = base::ReadBE32(w + 296);
    d.vendor = base::ReadBE16(w + 300);
    d.product = base::ReadBE16(w + 302);
    d.device_class = w[306];
    d.num_interfaces = w[311];
    return d;
  }
  // Reads an operation reply header: code and status, or nothing.
  std::optional<std::pair<uint16_t, uint32_t>> ReadOpReply() {
    uint8_t h[8];
    if (!ReadAll(h, 8) || base::ReadBE16(h) != 0x0111) return std::nullopt;
    return std::make_pair(base::ReadBE16(h + 2), base::ReadBE32(h + 4));
  }
  // The device list; nothing when the reply is not a complete list.
  std::optional<std::vector<Device>> ListDevices() {
    if (!WriteAll(OpHeader(0x8005))) return std::nullopt;
    auto rep = ReadOpReply();
    uint8_t count[4];
    if (!rep || rep->first != 0x0005 || rep->second != 0 || !ReadAll(count, 4)) return std::nullopt;
    std::vector<Device> out;
    for (uint32_t i = 0; i < base::ReadBE32(count); ++i) {
      uint8_t w[312];
      if (!ReadAll(w, 312)) return std::nullopt;
      out.push_back(ParseDevice(w));
    }
    return out;
  }
  // The import reply's status, and the record on success.
  std::pair<uint32_t, std::optional<Device>> Import(const std::string& busid) {
    if (!WriteAll(OpHeader(0x8003)) || !WriteAll(BusId(busid))) return {~0u, std::nullopt};
    auto rep = ReadOpReply();
    if (!rep || rep->first != 0x0003) return {~0u, std::nullopt};
    if (rep->second != 0) return {rep->second, std::nullopt};
    uint8_t w[312];
    if (!ReadAll(w, 312)) return {~0u, std::nullopt};
    return {0, ParseDevice(w)};
  }

  static std::vector<uint8_t> Submit(uint32_t seq, uint32_t dir, uint32_t ep, const std::vector<uint8_t>& out,
                                     int32_t in_length, const std::vector<uint32_t>& packet_lengths = {}) {
    std::vector<uint8_t> b(48, 0);
    base::WriteBE32(&b[0], 1);
    base::WriteBE32(&b[4], seq);
    base::WriteBE32(&b[8], 0x00010005);
    base::WriteBE32(&b[12], dir);
    base::WriteBE32(&b[16], ep);
    const int32_t length = dir == 0 ? static_cast<int32_t>(out.size()) : in_length;
    base::WriteBE32(&b[24], static_cast<uint32_t>(length));
    base::WriteBE32(&b[32], static_cast<uint32_t>(packet_lengths.size()));
    if (ep == 0) {
      const uint8_t get_descriptor[8] = {0x80, 6, 0, 1, 0, 0, 18, 0};
      std::memcpy(&b[40], get_descriptor, 8);
    }
    b.resize(48 + out.size() + 16 * packet_lengths.size());
    if (!out.empty()) std::memcpy(&b[48], out.data(), out.size());
    uint8_t* d = b.data() + 48 + out.size();
    uint32_t offset = 0;
    for (uint32_t len : packet_lengths) {
      base::WriteBE32(d, offset);
      base::WriteBE32(d + 4, len);
      d += 16;
      offset += len;
    }
    return b;
  }
  static std::vector<uint8_t> Unlink(uint32_t seq, uint32_t victim) {
    std::vector<uint8_t> b(48, 0);
    base::WriteBE32(&b[0], 2);
    base::WriteBE32(&b[4], seq);
    base::WriteBE32(&b[8], 0x00010005);
    base::WriteBE32(&b[20], victim);
    return b;
  }

  struct Reply {
    bool ok = false;
    uint32_t command = 0, seq = 0, dir = 0;
    int32_t status = 0, actual = 0, packets = 0;
    std::vector<uint8_t> data;
    std::vector<uint32_t> iso_actual;
  };
  Reply ReadReply() {
    Reply r;
    uint8_t h[48];
    if (!ReadAll(h, 48)) return r;
    r.command = base::ReadBE32(h);
    r.seq = base::ReadBE32(h + 4);
    r.dir = base::ReadBE32(h + 12);
    r.status = static_cast<int32_t>(base::ReadBE32(h + 20));
    r.ok = true;
    if (r.command != 3) return r;
    r.actual = static_cast<int32_t>(base::ReadBE32(h + 24));
    r.packets = static_cast<int32_t>(base::ReadBE32(h + 32));
    if (r.dir == 1) {
      r.data.resize(static_cast<size_t>(r.actual));
      r.ok = ReadAll(r.data.data(), r.data.size());
    }
    for (int32_t i = 0; i < r.packets && r.ok; ++i) {
      uint8_t d[16];
      r.ok = ReadAll(d, 16);
      r.iso_actual.push_back(base::ReadBE32(d + 8));
    }
    return r;
  }

 private:
  int fd_;
};

}  // namespace zvtest
