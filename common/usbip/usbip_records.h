#pragma once
// The USB/IP exchange (protocol version 1.1.1): operation header, bus id, device record, URB header and
// isochronous descriptors. On the wire every integer is big-endian; in memory the forwarding keeps URB
// headers and descriptors little-endian, which is what the stub side speaks. Each record is converted
// exactly once on the way out and once on the way in.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace usbip {

inline constexpr uint16_t kUsbipVersion = 0x0111;
inline constexpr uint16_t OP_UNSPEC = 0x0000;
inline constexpr uint16_t OP_REQ_DEVLIST = 0x8005;
inline constexpr uint16_t OP_REP_DEVLIST = 0x0005;
inline constexpr uint16_t OP_REQ_IMPORT = 0x8003;
inline constexpr uint16_t OP_REP_IMPORT = 0x0003;

enum Status : uint32_t { ST_OK = 0, ST_NA = 1, ST_DEV_BUSY = 2, ST_DEV_ERR = 3, ST_NODEV = 4, ST_ERROR = 5 };

inline constexpr uint32_t USBIP_CMD_SUBMIT = 1;
inline constexpr uint32_t USBIP_CMD_UNLINK = 2;
inline constexpr uint32_t USBIP_RET_SUBMIT = 3;
inline constexpr uint32_t USBIP_RET_UNLINK = 4;
inline constexpr uint32_t USBIP_DIR_OUT = 0;
inline constexpr uint32_t USBIP_DIR_IN = 1;

inline constexpr size_t kOpHeaderSize = 8;
inline constexpr size_t kBusIdSize = 32;
inline constexpr size_t kDeviceRecordSize = 312;
inline constexpr size_t kDevicePathSize = 256;
inline constexpr size_t kUrbHeaderSize = 48;
inline constexpr size_t kIsoDescriptorSize = 16;

struct OpHeader {
  uint16_t version = kUsbipVersion;
  uint16_t code = OP_UNSPEC;
  uint32_t status = ST_OK;
};
std::array<uint8_t, kOpHeaderSize> EncodeOpHeader(uint16_t code, uint32_t status);
OpHeader DecodeOpHeader(std::span<const uint8_t, kOpHeaderSize> wire);

// Speed codes as the stub reports them.
enum Speed : uint32_t { kSpeedUnknown = 0, kSpeedLow = 1, kSpeedFull = 2, kSpeedHigh = 3, kSpeedWireless = 4, kSpeedSuper = 5 };

// `UsbipDeviceRecord` in host order. bcdDevice, configuration value, configuration count and interface
// count stay 0 on the wire: no interface records ever follow.
struct UsbipDeviceRecord {
  std::string path;   // at most 255 characters on the wire
  std::string busid;  // "1-<devnum>"
  uint32_t busnum = 1;
  uint32_t devnum = 0;
  uint32_t speed = kSpeedUnknown;
  uint16_t vendor_id = 0;
  uint16_t product_id = 0;
  uint16_t bcd_device = 0;
  uint8_t device_class = 0;
  uint8_t device_subclass = 0;
  uint8_t device_protocol = 0;
  uint8_t configuration_value = 0;
  uint8_t num_configurations = 0;
  uint8_t num_interfaces = 0;
};
// One field in place: to network (big-endian) order when `to_network`, else back to host order.
void usbip_order_u16(bool to_network, uint16_t& field);
void usbip_order_u32(bool to_network, uint32_t& field);
// busnum, devnum, speed, vendor id, product id and bcdDevice of `r`, in place.
void usbip_order_usb_device(bool to_network, UsbipDeviceRecord& r);
// The 312 wire bytes; each converts through `usbip_order_usb_device` once.
std::array<uint8_t, kDeviceRecordSize> EncodeDeviceRecord(const UsbipDeviceRecord& r);
UsbipDeviceRecord DecodeDeviceRecord(std::span<const uint8_t, kDeviceRecordSize> wire);

// "1-<n>" zero-padded to 32 bytes.
std::array<uint8_t, kBusIdSize> EncodeBusId(uint8_t devnum);
std::string MakeBusId(uint8_t devnum);
// The device number of a bus id: exactly "1-" and a decimal 1 to 255 with nothing after it, within the
// 32-byte field; 0 for anything else. (A "%u-%hhu" reading would wrap "1-257" to device 1.)
uint8_t parse_busid(std::span<const uint8_t> field);
uint8_t parse_busid(const std::string& text);

// In-place conversion of one 48-byte URB header. Host order here is little-endian. From network order
// the command is read after the basic fields are converted; to network order before. A command outside
// 1 to 4 leaves the command part unconverted and returns false, so the caller can ask for a rebind.
bool usbip_order_header(std::span<uint8_t, kUrbHeaderSize> header, bool from_network);
// In-place conversion of `count` descriptors (four 32-bit fields each).
void usbip_order_iso_descriptors(std::span<uint8_t> descriptors, size_t count, bool from_network);

// Readers of a host-order (little-endian) URB header.
struct UrbHeaderView {
  const uint8_t* p;
  uint32_t command() const;
  uint32_t seqnum() const;
  uint32_t devid() const;
  uint32_t direction() const;
  uint32_t ep() const;
  int32_t field(size_t offset) const;  // a 32-bit field of the command part (offset 20 to 36)
};
void SetHeaderDirection(uint8_t* host_order_header, uint32_t direction);

// One direction slot per sequence number modulo 1024, for a submit reply whose stub side does not
// repeat the submit's direction.
class UrbDirectionTable {
 public:
  static constexpr size_t kSlots = 1024;
  void Record(uint32_t seqnum, uint32_t direction);
  // The remembered direction when the slot still belongs to `seqnum`.
  std::optional<uint32_t> Fetch(uint32_t seqnum) const;

 private:
  struct Slot {
    uint32_t seqnum = 0;
    uint32_t direction = 0;
    bool used = false;
  };
  std::array<Slot, kSlots> slots_{};
};

// The direction table of a host-order header: a submit from the host writes its slot; a submit reply
// from the stub takes the remembered direction into its header when the slot is still its own, and
// returns the direction it goes by.
void urb_record_seqnum(const uint8_t* host_order_header, UrbDirectionTable& table);
uint32_t urb_fetch_direction(uint8_t* host_order_header, const UrbDirectionTable& table);
// Transfer-data bytes after a host-order header (recording or fetching its direction as above), and
// descriptor bytes after the data. `request_side` is set for headers from the host. -1 when the header
// announces a negative count.
long urb_payload_length(bool request_side, uint8_t* host_order_header, UrbDirectionTable& table);
long urb_iso_length(bool request_side, const uint8_t* host_order_header);

// Bytes of data and of descriptors after a host-order header; nothing when the header announces a
// negative count or more than the caps allow. On the request side a submit is recorded in `table`; on
// the reply side a submit reply takes its direction from the table (written into the header).
struct UrbBodyLengths {
  size_t data = 0;
  size_t iso = 0;
};
std::optional<UrbBodyLengths> urb_body_lengths(bool request_side, uint8_t* host_order_header, UrbDirectionTable& table);

}  // namespace usbip
