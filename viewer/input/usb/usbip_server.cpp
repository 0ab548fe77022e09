#include "viewer/input/usb/usbip_server.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>

#include "base/byte_order.h"
#include "base/ini.h"
#include "common/usbip/usb_log.h"

namespace viewer::usb {

using usbip::WriteUsbLog;

usbip::UrbDirectionTable& ProcessDirectionTable() {
  static usbip::UrbDirectionTable* table = new usbip::UrbDirectionTable;  // forwardings may run until exit
  return *table;
}

namespace {

int open_usb_ids_database(const std::string& usb_folder) {
  std::string path = usb_folder + "/usb.ids";
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) path = "/usr/share/misc/usb.ids";
  return UsbIdsDatabase::Instance().LoadUsbIds(path);
}

}  // namespace

UsbipServer::UsbipServer(std::string settings_path, std::string usb_folder, platform::usb::UsbBackend& backend,
                         base::Clock* clock)
    : settings_path_(std::move(settings_path)),
      clock_(clock ? clock : &base::GetClock()),
      devices_(backend, UsbIdsDatabase::Instance()),
      forwarder_(ProcessDirectionTable()) {
  wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  forwarder_.SetCallbacks({[this] {
                             // Asked from the forwarding thread: the rebind runs apart from it, since
                             // unbinding stops that very forwarding. One rebind at a time.
                             std::lock_guard<std::mutex> g(rebind_mu_);
                             if (rebind_running_) return;
                             if (rebind_thread_.joinable()) rebind_thread_.join();
                             rebind_running_ = true;
                             rebind_thread_ = std::thread([this] {
                               RequestRebind();
                               rebind_running_ = false;
                             });
                           },
                           [this] {
                             std::function<void()> closed;
                             {
                               std::lock_guard<std::mutex> g(mu_);
                               closed = links_.usb_channel_closed;
                             }
                             if (closed) closed();
                           }});
  if (open_usb_ids_database(usb_folder) != 0) WriteUsbLog(1, "USB : failed to open usb id database");
}

UsbipServer::~UsbipServer() {
  going_ = true;
  bind_status_ = 0;
  cv_.notify_all();
  if (wake_fd_ >= 0) {
    const uint64_t one = 1;
    (void)!::write(wake_fd_, &one, sizeof one);
  }
  StopForwarding();
  if (listener_.joinable()) listener_.join();
  if (forward_thread_.joinable()) forward_thread_.join();
  {
    std::lock_guard<std::mutex> g(rebind_mu_);
    if (rebind_thread_.joinable()) rebind_thread_.join();
  }
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

void UsbipServer::SetMsgHandler(HostLinks links) {
  std::lock_guard<std::mutex> g(mu_);
  links_ = std::move(links);
  has_handler_ = true;
}

void UsbipServer::SetP2PSessionCallback(protocol::P2PChannel* p2p, std::mutex* write_lock,
                                        std::shared_ptr<const void> owner) {
  std::lock_guard<std::mutex> g(mu_);
  links_.p2p = p2p;
  links_.p2p_write_lock = write_lock;
  links_.p2p_owner = std::move(owner);
  WriteUsbLog(1, "USB : SetP2PSessionCallback set");
}

void UsbipServer::SetBindStatus(uint8_t status) {
  bind_status_ = status;
  if (status == 0) {
    ++listener_generation_;
    cv_.notify_all();
    const uint64_t one = 1;
    if (wake_fd_ >= 0) (void)!::write(wake_fd_, &one, sizeof one);
    forwarder_.StopDataForwarding();
  }
}

void UsbipServer::StopForwarding() {
  forwarder_.StopDataForwarding();
  std::shared_ptr<usbip::UsbipChannel> ch;
  {
    std::lock_guard<std::mutex> g(mu_);
    ch = forward_channel_;
  }
  if (ch) ch->Interrupt();
}

void UsbipServer::RequestRebind() {
  std::function<void()> rebind;
  {
    std::lock_guard<std::mutex> g(mu_);
    rebind = links_.request_rebind;
  }
  if (rebind) rebind();
}

bool UsbipServer::HasHandler() {
  std::lock_guard<std::mutex> g(mu_);
  return has_handler_;
}

bool UsbipServer::Listening(uint64_t generation) const {
  return !going_ && bind_status_ != 0 && listener_generation_ == generation;
}

bool UsbipServer::Pause(int64_t ms, uint64_t generation) {
  std::unique_lock<std::mutex> lk(mu_);
  clock_->WaitFor(cv_, lk, ms, [&] { return !Listening(generation); });
  return Listening(generation);
}

bool UsbipServer::WaitReadable(int fd, uint64_t generation) {
  for (;;) {
    if (!Listening(generation)) return false;
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    const int r = ::poll(fds, 2, -1);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    if (fds[1].revents & POLLIN) {
      uint64_t v;
      (void)!::read(wake_fd_, &v, sizeof v);
      continue;
    }
    if (fds[0].revents) return true;
  }
}

UsbipServer::ChannelPtr UsbipServer::MakeChannel(usbip::Route route) {
  std::lock_guard<std::mutex> g(mu_);
  switch (route) {
    case usbip::Route::kLan:
      return links_.lan_socket >= 0
                 ? std::make_shared<usbip::LanUsbipChannel>(links_.lan_socket, links_.lan_socket_owner)
                 : nullptr;
    case usbip::Route::kWebSocket:
      return links_.websocket ? std::make_shared<usbip::WebSocketUsbipChannel>(*links_.websocket) : nullptr;
    case usbip::Route::kP2P:
      return links_.p2p && links_.p2p_write_lock
                 ? std::make_shared<usbip::P2PUsbipChannel>(*links_.p2p, *links_.p2p_write_lock, links_.p2p_owner)
                 : nullptr;
  }
  return nullptr;
}

void UsbipServer::JoinListener() {
  if (listener_.joinable()) listener_.join();
}

void UsbipServer::StartListener(void (UsbipServer::*body)(uint64_t)) {
  // A listener answers one request and ends; one that still waits belongs to an earlier binding and is
  // ended here.
  const uint64_t generation = ++listener_generation_;
  cv_.notify_all();
  const uint64_t one = 1;
  if (wake_fd_ >= 0) (void)!::write(wake_fd_, &one, sizeof one);
  if (listener_.joinable()) listener_.join();
  uint64_t v;
  if (wake_fd_ >= 0) (void)!::read(wake_fd_, &v, sizeof v);
  listener_ = std::thread(body, this, generation);
}

void UsbipServer::StartLanListener() { StartListener(&UsbipServer::ListenLan); }
void UsbipServer::StartUdpListener() { StartListener(&UsbipServer::ListenUdp); }
void UsbipServer::StartWebSocketListener() { StartListener(&UsbipServer::ListenWebSocket); }

int UsbipServer::RecvUsbipOpHeader(usbip::UsbipChannel& channel, uint16_t& code, uint32_t& status) {
  const uint16_t expected = code;
  uint8_t wire[usbip::kOpHeaderSize];
  if (const int n = usbip::usbip_net_recv(channel, wire, sizeof wire); n < 0) {
    WriteUsbLog(1, "USB :usbip_net_recv failed: %d", n);
    return -3;
  }
  const usbip::OpHeader h = usbip::DecodeOpHeader(wire);
  if (h.version != usbip::kUsbipVersion) {
    WriteUsbLog(1, "USB :version mismatch: %d != %d", h.version, usbip::kUsbipVersion);
    return -4;
  }
  if (expected != 0 && h.code != expected) {
    WriteUsbLog(1, "USB :unexpected pdu %#0x for %#0x", h.code, expected);
    return -5;
  }
  status = h.status;
  if (h.status != 0) {
    WriteUsbLog(1, "USB :request failed: status:");
    return -6;
  }
  code = h.code;
  return 0;
}

int UsbipServer::SendUsbipOpHeader(usbip::UsbipChannel& channel, uint16_t code, uint32_t status) {
  const auto h = usbip::EncodeOpHeader(code, status);
  const int n = usbip::usbip_net_send(channel, h.data(), h.size());
  if (n >= 0) return 0;
  WriteUsbLog(1, "USB :usbip_net_send failed: %d", n);
  return -1;
}

int UsbipServer::SendWebSocketOpHeader(usbip::UsbipChannel& channel, uint16_t code, uint32_t status) {
  const auto h = usbip::EncodeOpHeader(code, status);
  return usbip::usbip_net_send(channel, h.data(), h.size()) >= 0 ? 0 : -1;
}

bool UsbipServer::SendRecord(usbip::UsbipChannel& channel, const usbip::UsbipDeviceRecord& r) {
  const auto wire = usbip::EncodeDeviceRecord(r);
  return usbip::usbip_net_send(channel, wire.data(), wire.size()) >= 0;
}

void UsbipServer::ListenLan(uint64_t generation) {
  WriteUsbLog(1, "USB : StartUSBListnerThreadLAN started, USB_BIND_STATUS = %d", bind_status_.load());
  uint16_t code = 0;
  int result = 0;
  while (Listening(generation) && HasHandler()) {
    ChannelPtr ch = MakeChannel(usbip::Route::kLan);
    if (!ch || !WaitReadable(ch->PollFd(), generation)) {
      if (!ch && Pause(1000, generation)) continue;
      break;
    }
    uint32_t status = 0;
    code = 0;
    result = RecvUsbipOpHeader(*ch, code, status);
    WriteUsbLog(1, "StartUSBListnerThreadLAN readBytes %d ", result);
    if (result < 0) {
      if (!Pause(1000, generation)) break;
      continue;
    }
    switch (code) {
      case usbip::OP_UNSPEC:
        WriteUsbLog(1, "USB :LAN OP_UNSPEC  unspecified op code");
        break;
      case usbip::OP_REQ_IMPORT:
        WriteUsbLog(1, "USB : LAN OP_REQ_IMPORT received request: %#0x - attach device", code);
        result = handle_import_request(ch);
        break;
      case usbip::OP_REQ_DEVLIST:
        WriteUsbLog(1, "USB : LAN OP_REQ_DEVLIST received request: %#0x - list devices", code);
        handle_devlist_request(ch);
        break;
      default:
        break;
    }
    break;
  }
  WriteUsbLog(1, "USB : StartUSBListnerThreadLAN exited request %#0x: done: err: %d", code, result);
}

void UsbipServer::ListenUdp(uint64_t generation) {
  WriteUsbLog(1, "USB :UDP StartUSBListnerThreadUDP started, USB_BIND_STATUS = %d", bind_status_.load());
  uint16_t code = 0;
  int result = 0;
  while (Listening(generation) && HasHandler()) {
    ChannelPtr ch = MakeChannel(usbip::Route::kP2P);
    if (!ch) {
      if (Pause(100, generation)) continue;
      break;
    }
    uint32_t status = 0;
    code = 0;
    result = RecvUsbipOpHeader(*ch, code, status);
    WriteUsbLog(1, "USB UDP: StartUSBListnerThreadUDP readBytes %d  status=%d", result == -3 ? 0 : 8, status);
    if (result == -3) {
      if (Pause(100, generation)) continue;
      break;
    }
    // A header read but refused leaves the code at 0 and ends the listener.
    switch (code) {
      case usbip::OP_REQ_IMPORT:
        WriteUsbLog(1, "USB : UDP OP_REQ_IMPORT received request: %#0x - attach device", code);
        result = handle_import_request(ch);
        break;
      case usbip::OP_REQ_DEVLIST:
        WriteUsbLog(1, "USB : UDP OP_REQ_DEVLIST received request: %#0x - list devices", code);
        handle_devlist_request(ch);
        break;
      case usbip::OP_UNSPEC:
        WriteUsbLog(1, "USB :UDP OP_UNSPEC  unspecified op code");
        break;
      default:
        break;
    }
    break;
  }
  WriteUsbLog(1, "USB : UDP listner thread exited request %#0x: done: err: %d", code, result);
}

void UsbipServer::ListenWebSocket(uint64_t generation) {
  WriteUsbLog(1, "USB : TCP StartUSBListnerThreadWebSocket started, USB_BIND_STATUS = %d", bind_status_.load());
  while (Listening(generation) && HasHandler()) {
    ChannelPtr ch = MakeChannel(usbip::Route::kWebSocket);
    if (!ch) break;
    auto wire = ch->ReadPiece(usbip::kOpHeaderSize);
    if (!wire) {
      if (ch->IsClosed()) break;
      if (Pause(200, generation)) continue;
      break;
    }
    // The websocket route takes the host's header as it comes: version and status are not checked.
    const usbip::OpHeader h = usbip::DecodeOpHeader(std::span<const uint8_t, usbip::kOpHeaderSize>(wire->data(), 8));
    switch (h.code) {
      case usbip::OP_UNSPEC:
        WriteUsbLog(1, "USB :TCP OP_UNSPEC  unspecified op code");
        break;
      case usbip::OP_REQ_IMPORT:
        WriteUsbLog(1, "USB : TCP OP_REQ_IMPORT received request: %#0x - attach device", h.code);
        if (handle_import_request(ch) == 0) WriteUsbLog(1, "USB : TCP OP_REQ_IMPORT break from switch ");
        break;
      case usbip::OP_REQ_DEVLIST:
        WriteUsbLog(1, "USB : TCP OP_REQ_DEVLIST received request: %#0x - list devices", h.code);
        handle_devlist_request(ch);
        break;
      default:
        break;
    }
    break;
  }
  WriteUsbLog(1, "USB : TCP listner thread exited request ===============================exited");
}

int UsbipServer::handle_import_request(const ChannelPtr& ch) {
  if (!HasHandler()) return 0;
  const bool udp = ch->route() == usbip::Route::kP2P;
  if (ch->route() != usbip::Route::kWebSocket) {
    uint8_t busid[usbip::kBusIdSize];
    if (usbip::usbip_net_recv(*ch, busid, sizeof busid) < 0) {
      WriteUsbLog(1, "USB :usbip_net_recv failed: import request");
      return -1;
    }
    const std::string text(reinterpret_cast<const char*>(busid), strnlen(reinterpret_cast<const char*>(busid), sizeof busid));
    const uint8_t devnum = usbip::parse_busid(busid);
    WriteUsbLog(1, "USB :Received busid = %s from host  is_udp==%d", text.c_str(), udp);
    if (devnum == 0) {
      WriteUsbLog(1, "USB :invalid bus id: %s", text.c_str());
      SendUsbipOpHeader(*ch, usbip::OP_REP_IMPORT, usbip::ST_NODEV);
      return -1;
    }
    const int exported = export_device(devnum, ch);
    if (exported < 0) {
      WriteUsbLog(1, "USB :failed to export device: %s, err:%d", text.c_str(), exported);
      SendUsbipOpHeader(*ch, usbip::OP_REP_IMPORT, usbip::ST_NA);
      return -1;
    }
    if (SendUsbipOpHeader(*ch, usbip::OP_REP_IMPORT, usbip::ST_OK) < 0) {
      WriteUsbLog(1, "USB :usbip_net_send_op_common failed: %#0x", 3);
      return -1;
    }
    // The device opened a moment ago; a record without its path still names it for the host.
    usbip::UsbipDeviceRecord record;
    if (auto built = devices_.build_usbip_device(devnum)) record = *built;
    else record.busid = usbip::MakeBusId(devnum), record.devnum = devnum;
    if (!SendRecord(*ch, record)) {
      WriteUsbLog(1, "USB :usbip_net_send failed: devinfo");
      return -1;
    }
    WriteUsbLog(1, "USB :import request busid %s: complete is_udp==%d", text.c_str(), udp);
    return 0;
  }

  // Websocket: the host expects the reply before the export starts, and a further status-1 header when
  // the export then fails.
  uint8_t devnum = 0;
  std::string text;
  if (auto busid = ch->ReadPiece(usbip::kBusIdSize)) {
    text.assign(reinterpret_cast<const char*>(busid->data()), strnlen(reinterpret_cast<const char*>(busid->data()), busid->size()));
    devnum = usbip::parse_busid(*busid);
    WriteUsbLog(1, "USB :=========TCP Received busid = %s from host", text.c_str());
  }
  if (devnum == 0) {
    WriteUsbLog(1, "USB :TCP invalid bus id: %s", text.c_str());
    SendWebSocketOpHeader(*ch, usbip::OP_REP_IMPORT, usbip::ST_NODEV);
    return -1;
  }
  if (SendWebSocketOpHeader(*ch, usbip::OP_REP_IMPORT, usbip::ST_OK) < 0) {
    WriteUsbLog(1, "USB :TCP usbip_net_send_op_common failed: %#0x", 3);
    return -1;
  }
  WriteUsbLog(1, "USB :export_device TCP completed==555555==%d", 1);
  usbip::UsbipDeviceRecord record;
  if (auto built = devices_.build_usbip_device(devnum)) record = *built;
  else record.busid = usbip::MakeBusId(devnum), record.devnum = devnum;
  if (!SendRecord(*ch, record)) {
    WriteUsbLog(1, "USB :TCP usbip_net_send_op_common failed: %#0x", 3);
    return -1;
  }
  WriteUsbLog(1, "USB :export_device TCP completed==66666666666==%d", 1);
  WriteUsbLog(1, "USB :export_device TCP started");
  const int exported = export_device(devnum, ch);
  if (exported < 0) {
    WriteUsbLog(1, "USB :TCP failed to export device: %s, err:%d", text.c_str(), exported);
    SendWebSocketOpHeader(*ch, usbip::OP_REP_IMPORT, usbip::ST_NA);
    return -1;
  }
  WriteUsbLog(1, "USB :export_device TCP completed====%d", exported);
  return 0;
}

int UsbipServer::handle_devlist_request(const ChannelPtr& ch) {
  const auto list = devices_.build_exportable_list();
  WriteUsbLog(1, "USB : total exportable devices: %d", static_cast<int>(list.size()));
  if (!HasHandler()) return 0;
  const bool ws = ch->route() == usbip::Route::kWebSocket;
  if (!ws) WriteUsbLog(1, "USB : LAN reading entered");
  const int header = ws ? SendWebSocketOpHeader(*ch, usbip::OP_REP_DEVLIST, usbip::ST_OK)
                       : SendUsbipOpHeader(*ch, usbip::OP_REP_DEVLIST, usbip::ST_OK);
  if (header < 0) {
    WriteUsbLog(1, ws ? "USB : sending OP_REP_DEVLIST failed" : "USB :usbip_net_send_op_common failed: %#0x", 5);
    return -1;
  }
  uint8_t count[4];
  base::WriteBE32(count, static_cast<uint32_t>(list.size()));
  if (usbip::usbip_net_send(*ch, count, sizeof count) < 0) {
    WriteUsbLog(1, ws ? "USB : sending number of usb device failed OP_REP_DEVLIST" : "USB :usbip_net_send failed: %#0x", 5);
    return -1;
  }
  for (const auto& r : list) {
    if (!SendRecord(*ch, r)) {
      WriteUsbLog(1, ws ? "USB : sending name of usb device failed OP_REP_DEVLIST" : "USB : usbip_net_send failed: udev");
      return -1;
    }
  }
  return 0;
}

int UsbipServer::export_device(uint8_t devnum, const ChannelPtr& ch) {
  WriteUsbLog(1, "USB :export_device   =============started connection_type==%d", static_cast<int>(ch->route()));
  std::shared_ptr<platform::usb::StubDevice> stub = devices_.open_stub_device(devnum);
  if (!stub) {
    WriteUsbLog(1, "USB :cannot open devno: %hhu", devnum);
    return -8;
  }
  // One forwarding at a time: an earlier one has been stopped by the unbinding that came before.
  if (forward_thread_.joinable()) forward_thread_.join();
  if (bind_status_ == 0) return -1;
  std::string debug = base::ReadIniString(settings_path_, "General Settings", "debug_usb", "", 9);
  if (debug == "1") forwarder_.SetVerbose();
  forwarder_.Rearm();
  {
    std::lock_guard<std::mutex> g(mu_);
    forward_channel_ = ch;
  }
  try {
    forward_thread_ = std::thread([this, ch, stub] {
      WriteUsbLog(1, "USB :stub forwarding started");
      forwarder_.usbip_forward(*ch, stub->fd(), stub->network_order());
      {
        std::lock_guard<std::mutex> g(mu_);
        if (forward_channel_ == ch) forward_channel_.reset();
      }
      WriteUsbLog(1, "USB :stub forwarding stopped");
    });
  } catch (const std::system_error& e) {
    // The system would not start the forwarding's thread; the stub goes with the unstarted work.
    WriteUsbLog(1, "USB :failed to create thread pool work: error: %lx", static_cast<unsigned long>(e.code().value()));
    std::lock_guard<std::mutex> g(mu_);
    forward_channel_.reset();
    return -1;
  } catch (const std::bad_alloc&) {
    WriteUsbLog(1, "USB :out of memory----");
    std::lock_guard<std::mutex> g(mu_);
    forward_channel_.reset();
    return -1;
  }
  // A stop between the bind-status check and the forwarding's start is not lost: the forwarder keeps it.
  if (bind_status_ == 0) forwarder_.StopDataForwarding();
  return 0;
}

}  // namespace viewer::usb
