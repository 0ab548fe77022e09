#include "common/usbip/usbip_records.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <string_view>

#include "base/byte_order.h"
#include "common/usbip/usb_log.h"
#include "common/usbip/usbip_limits.h"

namespace usbip {
namespace {

void Swap32(uint8_t* p, bool from_network) {
  if (from_network) base::WriteLE32(p, base::ReadBE32(p));
  else base::WriteBE32(p, base::ReadLE32(p));
}

}  // namespace

std::array<uint8_t, kOpHeaderSize> EncodeOpHeader(uint16_t code, uint32_t status) {
  std::array<uint8_t, kOpHeaderSize> w{};
  base::WriteBE16(&w[0], kUsbipVersion);
  base::WriteBE16(&w[2], code);
  base::WriteBE32(&w[4], status);
  return w;
}

OpHeader DecodeOpHeader(std::span<const uint8_t, kOpHeaderSize> wire) {
  return OpHeader{base::ReadBE16(&wire[0]), base::ReadBE16(&wire[2]), base::ReadBE32(&wire[4])};
}

void usbip_order_u16(bool /*to_network*/, uint16_t& field) {
  // The swap is its own inverse, so both ways are the same operation.
  if constexpr (std::endian::native == std::endian::little) field = static_cast<uint16_t>(field << 8 | field >> 8);
}

void usbip_order_u32(bool /*to_network*/, uint32_t& field) {
  if constexpr (std::endian::native == std::endian::little) field = __builtin_bswap32(field);
}

void usbip_order_usb_device(bool to_network, UsbipDeviceRecord& r) {
  usbip_order_u32(to_network, r.busnum);
  usbip_order_u32(to_network, r.devnum);
  usbip_order_u32(to_network, r.speed);
  usbip_order_u16(to_network, r.vendor_id);
  usbip_order_u16(to_network, r.product_id);
  usbip_order_u16(to_network, r.bcd_device);
}

std::array<uint8_t, kDeviceRecordSize> EncodeDeviceRecord(const UsbipDeviceRecord& host_order) {
  UsbipDeviceRecord r = host_order;
  usbip_order_usb_device(true, r);
  std::array<uint8_t, kDeviceRecordSize> w{};
  std::memcpy(&w[0], r.path.data(), std::min(r.path.size(), kDevicePathSize - 1));
  std::memcpy(&w[256], r.busid.data(), std::min(r.busid.size(), kBusIdSize - 1));
  std::memcpy(&w[288], &r.busnum, 4);
  std::memcpy(&w[292], &r.devnum, 4);
  std::memcpy(&w[296], &r.speed, 4);
  std::memcpy(&w[300], &r.vendor_id, 2);
  std::memcpy(&w[302], &r.product_id, 2);
  std::memcpy(&w[304], &r.bcd_device, 2);
  w[306] = r.device_class;
  w[307] = r.device_subclass;
  w[308] = r.device_protocol;
  w[309] = r.configuration_value;
  w[310] = r.num_configurations;
  w[311] = r.num_interfaces;
  return w;
}

UsbipDeviceRecord DecodeDeviceRecord(std::span<const uint8_t, kDeviceRecordSize> w) {
  auto text = [&](size_t at, size_t n) {
    const char* s = reinterpret_cast<const char*>(&w[at]);
    return std::string(s, strnlen(s, n));
  };
  UsbipDeviceRecord r;
  r.path = text(0, kDevicePathSize);
  r.busid = text(256, kBusIdSize);
  std::memcpy(&r.busnum, &w[288], 4);
  std::memcpy(&r.devnum, &w[292], 4);
  std::memcpy(&r.speed, &w[296], 4);
  std::memcpy(&r.vendor_id, &w[300], 2);
  std::memcpy(&r.product_id, &w[302], 2);
  std::memcpy(&r.bcd_device, &w[304], 2);
  usbip_order_usb_device(false, r);
  r.device_class = w[306];
  r.device_subclass = w[307];
  r.device_protocol = w[308];
  r.configuration_value = w[309];
  r.num_configurations = w[310];
  r.num_interfaces = w[311];
  return r;
}

std::string MakeBusId(uint8_t devnum) { return "1-" + std::to_string(devnum); }

std::array<uint8_t, kBusIdSize> EncodeBusId(uint8_t devnum) {
  std::array<uint8_t, kBusIdSize> w{};
  const std::string s = MakeBusId(devnum);
  std::memcpy(w.data(), s.data(), s.size());
  return w;
}

namespace {

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }
bool IsSpace(uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// What a "%u-%hhu" scan of the text would say: 0 two numbers, bus 1; 1 fewer than two numbers; 2 a bus
// other than 1. Its logs are the host's to read; the device part is then checked more strictly.
int ScanBusId(std::string_view t) {
  size_t i = 0;
  while (i < t.size() && IsSpace(t[i])) ++i;
  const bool negative = i < t.size() && t[i] == '-';
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  const size_t start = i;
  while (i < t.size() && IsDigit(t[i])) ++i;
  if (i == start) return 1;
  std::string_view bus = t.substr(start, i - start);
  while (bus.size() > 1 && bus.front() == '0') bus.remove_prefix(1);
  if (i >= t.size() || t[i] != '-') return 1;
  ++i;
  while (i < t.size() && IsSpace(t[i])) ++i;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  if (i >= t.size() || !IsDigit(t[i])) return 1;
  return !negative && bus == "1" ? 0 : 2;
}

}  // namespace

uint8_t parse_busid(std::span<const uint8_t> field) {
  const size_t n = std::min(field.size(), kBusIdSize);
  size_t len = 0;
  while (len < n && field[len] != 0) ++len;
  const std::string text(reinterpret_cast<const char*>(field.data()), len);
  switch (ScanBusId(text)) {
    case 1:
      WriteUsbLog(1, "USB :invalid busid 1: %s", text.c_str());
      return 0;
    case 2:
      WriteUsbLog(1, "USB :invalid busid2: %s", text.c_str());
      return 0;
    default:
      break;
  }
  if (len < 3 || field[0] != '1' || field[1] != '-') return 0;
  unsigned value = 0;
  for (size_t i = 2; i < len; ++i) {
    if (field[i] < '0' || field[i] > '9' || i > 4) return 0;  // at most three digits
    value = value * 10 + (field[i] - '0');
  }
  if (field[2] == '0' || value < 1 || value > 255) return 0;
  return static_cast<uint8_t>(value);
}

uint8_t parse_busid(const std::string& text) {
  return parse_busid(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

bool usbip_order_header(std::span<uint8_t, kUrbHeaderSize> h, bool from_network) {
  uint32_t command = 0;
  if (!from_network) command = base::ReadLE32(&h[0]);
  for (size_t at = 0; at < 20; at += 4) Swap32(&h[at], from_network);
  if (from_network) command = base::ReadLE32(&h[0]);
  switch (command) {
    case USBIP_CMD_SUBMIT:
    case USBIP_RET_SUBMIT:
      for (size_t at = 20; at <= 36; at += 4) Swap32(&h[at], from_network);
      return true;
    case USBIP_CMD_UNLINK:
    case USBIP_RET_UNLINK:
      Swap32(&h[20], from_network);
      return true;
    default:
      return false;
  }
}

void usbip_order_iso_descriptors(std::span<uint8_t> d, size_t count, bool from_network) {
  const size_t n = std::min(count * 4, d.size() / 4);
  for (size_t i = 0; i < n; ++i) Swap32(&d[i * 4], from_network);
}

uint32_t UrbHeaderView::command() const { return base::ReadLE32(p); }
uint32_t UrbHeaderView::seqnum() const { return base::ReadLE32(p + 4); }
uint32_t UrbHeaderView::devid() const { return base::ReadLE32(p + 8); }
uint32_t UrbHeaderView::direction() const { return base::ReadLE32(p + 12); }
uint32_t UrbHeaderView::ep() const { return base::ReadLE32(p + 16); }
int32_t UrbHeaderView::field(size_t offset) const { return static_cast<int32_t>(base::ReadLE32(p + offset)); }

void SetHeaderDirection(uint8_t* h, uint32_t direction) { base::WriteLE32(h + 12, direction); }

void UrbDirectionTable::Record(uint32_t seqnum, uint32_t direction) {
  slots_[seqnum % kSlots] = Slot{seqnum, direction, true};
}

std::optional<uint32_t> UrbDirectionTable::Fetch(uint32_t seqnum) const {
  const Slot& s = slots_[seqnum % kSlots];
  if (!s.used || s.seqnum != seqnum) return std::nullopt;
  return s.direction;
}

namespace {

// Only a submit met on its own side carries anything: a reply seen on the request side, or a submit on
// the reply side, cannot be sized.
bool SizedSubmit(bool request_side, const uint8_t* h) {
  const uint32_t command = UrbHeaderView{h}.command();
  return request_side ? command == USBIP_CMD_SUBMIT : command == USBIP_RET_SUBMIT;
}

}  // namespace

void urb_record_seqnum(const uint8_t* h, UrbDirectionTable& table) {
  const UrbHeaderView v{h};
  table.Record(v.seqnum(), v.direction());
}

uint32_t urb_fetch_direction(uint8_t* h, const UrbDirectionTable& table) {
  const UrbHeaderView v{h};
  if (auto remembered = table.Fetch(v.seqnum())) {
    SetHeaderDirection(h, *remembered);
    return *remembered;
  }
  return v.direction();
}

long urb_payload_length(bool request_side, uint8_t* h, UrbDirectionTable& table) {
  if (!SizedSubmit(request_side, h)) return 0;
  const int32_t length = UrbHeaderView{h}.field(24);  // transfer buffer length, or actual length in a reply
  if (length < 0) return -1;
  uint32_t direction;
  if (request_side) {
    urb_record_seqnum(h, table);
    direction = UrbHeaderView{h}.direction();
  } else {
    direction = urb_fetch_direction(h, table);
  }
  const bool carries_data = request_side ? direction == USBIP_DIR_OUT : direction == USBIP_DIR_IN;
  return carries_data ? length : 0;
}

long urb_iso_length(bool request_side, const uint8_t* h) {
  if (!SizedSubmit(request_side, h)) return 0;
  const int32_t packets = UrbHeaderView{h}.field(32);
  if (packets < 0) return -1;
  return static_cast<long>(packets) * static_cast<long>(kIsoDescriptorSize);
}

std::optional<UrbBodyLengths> urb_body_lengths(bool request_side, uint8_t* h, UrbDirectionTable& table) {
  // Descriptors first: a header refused for its packet count leaves the table untouched.
  const long iso = urb_iso_length(request_side, h);
  if (iso < 0 || iso > static_cast<long>(kMaxIsoPackets) * static_cast<long>(kIsoDescriptorSize)) return std::nullopt;
  const long data = urb_payload_length(request_side, h, table);
  if (data < 0) return std::nullopt;
  UrbBodyLengths l{static_cast<size_t>(data), static_cast<size_t>(iso)};
  if (l.data + l.iso > kMaxUrbBody) return std::nullopt;
  return l;
}

}  // namespace usbip
