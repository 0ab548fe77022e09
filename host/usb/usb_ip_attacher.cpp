#include "host/usb/usb_ip_attacher.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include "base/byte_order.h"
#include "common/usbip/usb_log.h"
#include "host/usb/usbip_names.h"

namespace host {

using platform::usb::VhciDevice;
using usbip::WriteUsbLog;

UsbIpAttacher::UsbIpAttacher(UsbipHostChannel& channel, platform::usb::VhciController& vhci)
    : channel_(channel), vhci_(vhci) {}

UsbIpAttacher::~UsbIpAttacher() {
  DetachDriver();
  JoinForwarding();
}

void UsbIpAttacher::JoinForwarding() {
  if (forward_thread_.joinable()) forward_thread_.join();
}

int UsbIpAttacher::SendUsbipOpHeader(uint16_t code, uint32_t status) {
  const auto h = usbip::EncodeOpHeader(code, status);
  const long n = channel_.usbip_net_send(h.data(), h.size());
  if (n < 0) {
    WriteUsbLog(1, "USB :usbip_net_send failed: %d", static_cast<int>(n));
    return -1;
  }
  return 0;
}

int UsbIpAttacher::RecvUsbipOpHeader(uint16_t& code, uint32_t& status, int64_t timeout_ms) {
  uint8_t wire[usbip::kOpHeaderSize];
  const long n = channel_.usbip_net_recv(wire, sizeof wire, timeout_ms);
  if (n < 0) {
    WriteUsbLog(1, "USB :usbip_net_recv failed: %d", static_cast<int>(n));
    return ERR_NETWORK;
  }
  const usbip::OpHeader h = usbip::DecodeOpHeader(std::span<const uint8_t, usbip::kOpHeaderSize>(wire, sizeof wire));
  if (h.version != usbip::kUsbipVersion) {
    WriteUsbLog(1, "USB :version mismatch: %d != %d", h.version, usbip::kUsbipVersion);
    return ERR_VERSION;
  }
  if (code != 0 && h.code != code) {
    WriteUsbLog(1, "USB :unexpected pdu %#0x for %#0x", h.code, code);
    return ERR_PROTOCOL;
  }
  status = h.status;
  if (h.status != usbip::ST_OK) {
    WriteUsbLog(1, "USB :request failed: status: %s", usbip_status_name(h.status).c_str());
    return ERR_STATUS;
  }
  code = h.code;
  return 0;
}

int UsbIpAttacher::Attach(const std::string& bus_id) {
  WriteUsbLog(1, "USB : ATTACHER found, going to attach driver via connection type==UDP");
  if (plugged_port_ >= 0) {
    WriteUsbLog(1, "USB : a device is already attached at port %d: detach it first", plugged_port_.load());
    return 3;
  }
  JoinForwarding();  // a forwarding that ended on its own
  channel_.Reopen();
  std::unique_ptr<VhciDevice> handle;
  const int port = request_import(bus_id, handle);
  if (port < 0) {
    switch (port) {
      case ERR_PORTFULL: WriteUsbLog(1, "USB : no available port"); break;
      case ERR_DRIVER: WriteUsbLog(1, "USB : vhci driver is not loaded"); break;
      case ERR_NOTEXIST: WriteUsbLog(1, "USB : non-existent bus id: %s", bus_id.c_str()); break;
      case ERR_EXIST: WriteUsbLog(1, "USB : already used bus id: %s", bus_id.c_str()); break;
      default: WriteUsbLog(1, "USB : failed to attach"); break;
    }
    return 3;
  }
  detaching_ = false;
  forwarder_.Rearm();
  plugged_port_ = port;
  try {
    forward_thread_ = std::thread(&UsbIpAttacher::forwarding_work, this, std::move(handle), port);
  } catch (const std::system_error& e) {
    WriteUsbLog(1, "USB :failed to create thread pool work: error: %lx", static_cast<unsigned long>(e.code().value()));
    plugged_port_ = -1;
    return -1;
  }
  WriteUsbLog(1, "USB : succesfully attached to port %d\n", port);
  return 0;
}

int UsbIpAttacher::request_import(const std::string& bus_id, std::unique_ptr<VhciDevice>& handle) {
  int r = SendUsbipOpHeader(usbip::OP_REQ_IMPORT, 0);
  if (r < 0) {
    WriteUsbLog(1, "USB : failed to send common header: %s", usbip_error_name(r).c_str());
    return ERR_NETWORK;
  }
  uint8_t field[usbip::kBusIdSize] = {};
  std::memcpy(field, bus_id.data(), std::min(bus_id.size(), usbip::kBusIdSize - 1));
  if (channel_.usbip_net_send(field, sizeof field) < 0) {
    WriteUsbLog(1, "USB : failed to send import request: %s", usbip_error_name(ERR_GENERAL).c_str());
    return ERR_NETWORK;
  }
  for (int reads = 0;; ++reads) {
    if (reads == kImportReplyReads) {
      WriteUsbLog(1, "USB : no import reply after %d reads", reads);
      return ERR_NETWORK;
    }
    uint16_t code = usbip::OP_REP_IMPORT;
    uint32_t status = 0;
    r = RecvUsbipOpHeader(code, status, kImportReplyWaitMs);
    if (r == ERR_STATUS) {
      if (status == usbip::ST_DEV_BUSY) {
        WriteUsbLog(1, "USB : received  device ST_DEV_BUSY");
        return ERR_EXIST;
      }
      if (status == usbip::ST_NODEV) {
        WriteUsbLog(1, "USB : received no device ST_NODEV");
        return ERR_NOTEXIST;
      }
      return ERR_STATUS;
    }
    if (r == 0) break;
    if (channel_.IsClosed()) {
      WriteUsbLog(1, "USB : the channel closed while waiting for the import reply");
      return ERR_NETWORK;
    }
  }
  WriteUsbLog(1, "USB : received  device status  ST_OK");
  WriteUsbLog(1, "USB : received  import reply  OP_REP_IMPORT");
  uint8_t wire[usbip::kDeviceRecordSize] = {};
  if (channel_.usbip_net_recv(wire, sizeof wire) < 0) {
    WriteUsbLog(1, "USB :failed to recv import reply: %s", usbip_error_name(ERR_GENERAL).c_str());
    return ERR_NETWORK;
  }
  const usbip::UsbipDeviceRecord device =
      usbip::DecodeDeviceRecord(std::span<const uint8_t, usbip::kDeviceRecordSize>(wire, sizeof wire));
  if (std::strncmp(device.busid.c_str(), bus_id.c_str(), usbip::kBusIdSize) != 0) {
    WriteUsbLog(1, "USB :recv different busid: %s", device.busid.c_str());
    return ERR_PROTOCOL;
  }
  const uint32_t devid = device.busnum << 16 | device.devnum;
  std::optional<std::vector<uint8_t>> record = build_pluginfo(devid);
  if (!record) return ERR_GENERAL;
  r = import_device(*record, device.speed, handle);
  WriteUsbLog(1, "USB : breaking listner while loop  port==%d", r);
  return r;
}

std::optional<std::vector<uint8_t>> UsbIpAttacher::build_pluginfo(uint32_t devid) {
  WriteUsbLog(1, "USB : build_pluginfo    started");
  uint16_t length = 0;
  if (fetch_conf_descriptor(devid, nullptr, length) < 0) {
    WriteUsbLog(1, "USB : failed to get configuration descriptor size");
    return std::nullopt;
  }
  const size_t size = kPluginFixedSize + length;
  std::vector<uint8_t> record(size, 0);
  WriteUsbLog(1, "USB : build_pluginfo size==%d    completed====1==conf_dscr_len==%hu", static_cast<int>(size), length);
  if (fetch_device_descriptor(devid, record.data() + kDeviceDescriptorAt) < 0) {
    WriteUsbLog(1, "USB : failed to fetch device descriptor");
    return std::nullopt;
  }
  WriteUsbLog(1, "USB : build_pluginfo========2 started");
  if (fetch_conf_descriptor(devid, record.data() + kConfigAt, length) < 0) {
    WriteUsbLog(1, "USB : failed to fetch configuration descriptor");
    return std::nullopt;
  }
  base::WriteLE32(record.data(), static_cast<uint32_t>(size));
  base::WriteLE32(record.data() + 4, devid);
  WriteUsbLog(1, "USB : build_pluginfo    completed======plugin size=%d,  devid==%d", static_cast<int>(size),
              static_cast<int>(devid));
  return record;
}

int UsbIpAttacher::fetch_descriptor(uint8_t type, uint32_t devid, uint8_t* buffer, uint16_t wanted) {
  uint8_t h[usbip::kUrbHeaderSize] = {};
  base::WriteBE32(h, usbip::USBIP_CMD_SUBMIT);
  base::WriteLE32(h + 4, next_seqnum_++);  // the peer echoes it; its order does not matter to anyone
  base::WriteBE32(h + 8, devid);
  base::WriteBE32(h + 12, usbip::USBIP_DIR_IN);
  base::WriteBE32(h + 24, wanted);
  h[40] = 0x80;
  h[41] = 6;  // GET_DESCRIPTOR
  h[43] = type;
  base::WriteLE16(h + 46, wanted);
  if (channel_.usbip_net_send(h, sizeof h) < 0) {
    WriteUsbLog(1, "USB :fetch_descriptor: failed to send usbip header\n");
    return -1;
  }
  if (channel_.usbip_net_recv(h, sizeof h) < 0) {
    WriteUsbLog(1, "USB :fetch_descriptor: failed to recv usbip header\n");
    return -1;
  }
  const int32_t status = static_cast<int32_t>(base::ReadBE32(h + 20));
  if (status != 0) {
    WriteUsbLog(1, "USB :fetch_descriptor: command submit error: %d\n", status);
    return -1;
  }
  const int32_t actual = static_cast<int32_t>(base::ReadBE32(h + 24));
  if (actual < wanted) {
    WriteUsbLog(1, "USB :fetch_descriptor: too short response: actual length: %d\n", actual);
    return -1;
  }
  // More than was asked would run past the descriptor's field.
  if (actual > wanted) {
    WriteUsbLog(1, "USB :fetch_descriptor: too long response: actual length: %d\n", actual);
    return -1;
  }
  if (channel_.usbip_net_recv(buffer, wanted) < 0) {
    WriteUsbLog(1, "USB :fetch_descriptor: failed to recv usbip payload\n");
    return -1;
  }
  return 0;
}

int UsbIpAttacher::fetch_conf_descriptor(uint32_t devid, uint8_t* buffer, uint16_t& length) {
  uint8_t head[9];
  if (fetch_descriptor(2, devid, head, sizeof head) < 0) {
    WriteUsbLog(1, "USB :fetch_conf_descriptor: fetch_descriptor failed");
    return -1;
  }
  const uint16_t total = base::ReadLE16(head + 2);
  // The controller writes a whole record's worth back, which needs at least the 9-byte header.
  if (total < sizeof head) {
    WriteUsbLog(1, "USB :fetch_conf_descriptor: configuration descriptor of %u bytes is shorter than its header",
                total);
    return -1;
  }
  if (!buffer) {
    length = total;
    return 0;
  }
  if (length < total) {
    WriteUsbLog(1, "USB :fetch_conf_descriptor: too small descriptor buffer\n");
    return -1;
  }
  length = total;
  return fetch_descriptor(2, devid, buffer, total);
}

std::unique_ptr<VhciDevice> UsbIpAttacher::open_vhci_device() {
  std::string path;
  std::unique_ptr<VhciDevice> handle = vhci_.Open(path);
  if (handle) WriteUsbLog(1, "USB : device path: %s", path.c_str());
  return handle;
}

int UsbIpAttacher::usbip_vhci_attach_device(VhciDevice& handle, std::vector<uint8_t>& record, uint32_t speed) {
  errno = 0;
  const int r = handle.PlugIn(record, speed);
  if (r == platform::usb::kVhciOk) {
    WriteUsbLog(1, "USB : usbip_vhci_attach_device: SUCCESSFUL");
    return 0;
  }
  if (r == platform::usb::kVhciNoFreePort) {
    WriteUsbLog(1, "USB : usbip_vhci_attach_device:ERROR_HANDLE_EOF");
    return ERR_PORTFULL;
  }
  WriteUsbLog(1, "USB : usbip_vhci_attach_device: DeviceIoControl failed: err: 0x%lx", static_cast<unsigned long>(errno));
  return ERR_GENERAL;
}

int UsbIpAttacher::import_device(std::vector<uint8_t>& record, uint32_t speed, std::unique_ptr<VhciDevice>& handle) {
  std::unique_ptr<VhciDevice> h = open_vhci_device();
  if (!h) {
    WriteUsbLog(1, "USB : failed to open vhci driver");
    return ERR_DRIVER;
  }
  const int r = usbip_vhci_attach_device(*h, record, speed);
  if (r < 0) {
    if (r == ERR_PORTFULL) WriteUsbLog(1, "USB : no free port");
    else WriteUsbLog(1, "USB : failed to attach device: %d", r);
    return r;
  }
  WriteUsbLog(1, "USB : import_device successful");
  handle = std::move(h);
  return static_cast<int8_t>(record[kPortAt]);
}

int UsbIpAttacher::unplug_vhci_port(VhciDevice& handle, int port) {
  errno = 0;
  const int r = handle.Unplug(port);
  if (r == platform::usb::kVhciOk) return 0;
  WriteUsbLog(1, "USB : DETACH unplug error: 0x%lx", static_cast<unsigned long>(-r));
  if (r == platform::usb::kVhciNoSuchPort) return ERR_NOTEXIST;
  if (r == platform::usb::kVhciInvalidPort) return ERR_INVARG;
  return ERR_GENERAL;
}

void UsbIpAttacher::forwarding_work(std::unique_ptr<VhciDevice> handle, int port) {
  WriteUsbLog(1, "USB :stub forwarding started device handle = %d  socket handle = %d", handle->fd(), -1);
  forwarder_.usbip_forward_driver(channel_, handle->fd(), handle->network_order());
  // Ended by the channel or by the device, not by a detach: the port is freed here, as nobody else will.
  if (!detaching_) {
    const int r = unplug_vhci_port(*handle, port);
    WriteUsbLog(1, "USB :forwarding ended without a detach: unplugging port %d: %d", port, r);
    int expected = port;
    plugged_port_.compare_exchange_strong(expected, -1);
  }
  handle.reset();
  WriteUsbLog(1, "USB :stub forwarding stopped");
}

void UsbIpAttacher::DetachDriver() {
  WriteUsbLog(1, "USB :usbip_forward DetachDriver started");
  detaching_ = true;
  forwarder_.Stop();
}

int UsbIpAttacher::Detach(const std::string& port_text) {
  DetachDriver();
  int port = 0;
  if (port_text == "*") {
    port = -1;
  } else if (port_text == kAttachedPortText && plugged_port_ >= 0) {
    port = plugged_port_;
  } else {
    char* end = nullptr;
    errno = 0;
    const long v = port_text.empty() ? 0 : std::strtol(port_text.c_str(), &end, 10);
    if (port_text.empty() || *end != '\0' || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) {
      WriteUsbLog(1, "USB :DETACH invalid port: %s", port_text.c_str());
      return 1;
    }
    port = static_cast<int>(v);
  }
  std::unique_ptr<VhciDevice> handle = open_vhci_device();
  if (!handle) {
    WriteUsbLog(1, "USB :DETACH vhci driver is not loaded");
    return 2;
  }
  const int r = unplug_vhci_port(*handle, port);
  handle.reset();
  if (r == 0 && (port == -1 || port == plugged_port_)) {
    JoinForwarding();
    plugged_port_ = -1;
  }
  if (r == 0) {
    if (port == -1) WriteUsbLog(1, "USB :DETACH all ports are detached\n");
    else WriteUsbLog(1, "USB :DETACH port %d is succesfully detached\n", port);
    return 0;
  }
  if (r == ERR_NOTEXIST) WriteUsbLog(1, "USB :DETACHnon-existent port: %d", port);
  else if (r == ERR_INVARG) WriteUsbLog(1, "USB :DETACH invalid port: %d", port);
  else WriteUsbLog(1, "USB :DETACHfailed to detach");
  return 3;
}

}  // namespace host
