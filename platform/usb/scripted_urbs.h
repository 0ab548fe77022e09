#pragma once
// URBs as a host controller hands them over (host order), the replies the scripted device gives, and
// one script of every kind: control, bulk both ways past 1024 bytes, isochronous with three packets
// each way, and the unlink of a waiting bulk IN. The fake controller plays it in tests and in scripted
// whole sessions.
#include <cerrno>
#include <vector>

#include "base/byte_order.h"
#include "platform/usb/fake_vhci.h"
#include "platform/usb/scripted_usb_device.h"

namespace platform::usb {

using Bytes = std::vector<uint8_t>;

inline Bytes Pattern(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 7);
  return b;
}

// A request as the controller hands it over, in host order.
inline Bytes Submit(uint32_t seq, uint32_t devid, uint32_t dir, uint32_t ep, const Bytes& out, uint32_t in_length,
             const std::vector<uint32_t>& packets = {}, const Bytes& setup = {}) {
  Bytes b(48, 0);
  base::WriteLE32(&b[0], 1);
  base::WriteLE32(&b[4], seq);
  base::WriteLE32(&b[8], devid);
  base::WriteLE32(&b[12], dir);
  base::WriteLE32(&b[16], ep);
  base::WriteLE32(&b[24], dir == 0 ? static_cast<uint32_t>(out.size()) : in_length);
  base::WriteLE32(&b[32], static_cast<uint32_t>(packets.size()));
  std::copy(setup.begin(), setup.end(), b.begin() + 40);
  b.insert(b.end(), out.begin(), out.end());
  uint32_t offset = 0;
  for (uint32_t len : packets) {
    uint8_t d[16] = {};
    base::WriteLE32(d, offset);
    base::WriteLE32(d + 4, len);
    b.insert(b.end(), d, d + 16);
    offset += len;
  }
  return b;
}

// The reply a device gives: the request's identity, the status, the length done, the data read and the
// packets' outcomes.
inline Bytes Reply(const Bytes& submit, uint32_t actual, const Bytes& data, const std::vector<uint32_t>& packets = {}) {
  Bytes r(48, 0);
  base::WriteLE32(&r[0], 3);
  std::copy(submit.begin() + 4, submit.begin() + 20, r.begin() + 4);
  base::WriteLE32(&r[24], actual);
  base::WriteLE32(&r[32], static_cast<uint32_t>(packets.size()));
  r.insert(r.end(), data.begin(), data.end());
  uint32_t offset = 0;
  for (uint32_t len : packets) {
    uint8_t d[16] = {};
    base::WriteLE32(d, offset);
    base::WriteLE32(d + 4, len);
    base::WriteLE32(d + 8, len);
    r.insert(r.end(), d, d + 16);
    offset += len;
  }
  return r;
}

// Every kind of URB against the scripted device of `vendor`:`product`, with the replies it gives.
inline std::vector<FakeVhciController::Step> EveryKindOfUrb(uint32_t devid, uint16_t vendor, uint16_t product) {
  const ScriptedUsbDevice reference(vendor, product);
  std::vector<FakeVhciController::Step> steps;
  const Bytes get_device = Submit(1, devid, 1, 0, {}, 18, {}, {0x80, 6, 0, 1, 0, 0, 18, 0});
  steps.push_back({get_device, Reply(get_device, 18, reference.device_descriptor())});
  const Bytes out = Pattern(3000, 3);
  const Bytes bulk_out = Submit(2, devid, 0, 1, out, 0);
  steps.push_back({bulk_out, Reply(bulk_out, 3000, {})});
  const Bytes bulk_in = Submit(3, devid, 1, 1, {}, 3000);
  steps.push_back({bulk_in, Reply(bulk_in, 3000, out)});
  const Bytes iso_out = Submit(4, devid, 0, 2, Pattern(300, 9), 0, {100, 100, 100});
  steps.push_back({iso_out, Reply(iso_out, 300, {}, {100, 100, 100})});
  Bytes counted;
  for (int p = 0; p < 3; ++p)
    for (int k = 0; k < 64; ++k) counted.push_back(static_cast<uint8_t>(p * 31 + k));
  const Bytes iso_in = Submit(5, devid, 1, 2, {}, 192, {64, 64, 64});
  steps.push_back({iso_in, Reply(iso_in, 192, counted, {64, 64, 64})});
  const Bytes waiting_in = Submit(6, devid, 1, 1, {}, 512);
  steps.push_back({waiting_in, {}});
  Bytes unlink(48, 0);
  base::WriteLE32(&unlink[0], 2);
  base::WriteLE32(&unlink[4], 7);
  base::WriteLE32(&unlink[8], devid);
  base::WriteLE32(&unlink[20], 6);
  Bytes unlinked(48, 0);
  base::WriteLE32(&unlinked[0], 4);
  std::copy(unlink.begin() + 4, unlink.begin() + 20, unlinked.begin() + 4);
  base::WriteLE32(&unlinked[20], static_cast<uint32_t>(-ECONNRESET));
  steps.push_back({unlink, unlinked});
  return steps;
}

}  // namespace platform::usb
