#pragma once
// The viewer's USB/IP server for a bound device: waits on the chosen route for the host's operation
// request, answers the device list and the import, and exports the device by running the URB forwarding
// on a thread of its own. It stops and joins its listener and forwarding before it goes.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/clock.h"
#include "common/protocol/channel.h"
#include "common/usbip/urb_forwarder.h"
#include "common/usbip/usbip_channel.h"
#include "viewer/input/usb/local_usb_devices.h"

namespace viewer::usb {

class UsbipServer {
 public:
  // How the session reaches the host for USB; what the message handler and the USB peer-to-peer session
  // hold. Set before a listener starts; the pointed-to channels outlive the server's use of them.
  struct HostLinks {
    int lan_socket = -1;                              // the session's USB socket on the LAN route
    std::shared_ptr<const void> lan_socket_owner;     // keeps lan_socket open while the server may use it
    protocol::WebSocketChannel* websocket = nullptr;  // the handler's USB websocket channel
    protocol::P2PChannel* p2p = nullptr;              // the peer-to-peer channel of type 1
    std::shared_ptr<const void> p2p_owner;            // keeps p2p alive while the server may use it
    std::mutex* p2p_write_lock = nullptr;             // the channel's write lock
    std::function<void()> request_rebind;             // the handler's NotifyUnbindAndBindDevice
    std::function<void()> usb_channel_closed;         // a closed channel without a listener of its own
  };

  // `usb_folder` holds the name database "usb.ids" (the system's list is used when it is missing).
  UsbipServer(std::string settings_path, std::string usb_folder, platform::usb::UsbBackend& backend,
              base::Clock* clock = nullptr);
  ~UsbipServer();
  UsbipServer(const UsbipServer&) = delete;
  UsbipServer& operator=(const UsbipServer&) = delete;

  void SetMsgHandler(HostLinks links);
  void SetP2PSessionCallback(protocol::P2PChannel* p2p, std::mutex* write_lock, std::shared_ptr<const void> owner);
  // 0 also stops the forwarding and makes a waiting listener end.
  void SetBindStatus(uint8_t status);
  uint8_t bind_status() const { return bind_status_; }

  void StartLanListener();
  void StartUdpListener();
  void StartWebSocketListener();

  using ChannelPtr = std::shared_ptr<usbip::UsbipChannel>;
  int handle_import_request(const ChannelPtr& channel);
  int handle_devlist_request(const ChannelPtr& channel);
  // 0 when the forwarding started, -8 when the stub cannot be opened.
  int export_device(uint8_t devnum, const ChannelPtr& channel);

  void RequestRebind();
  bool forwarding() const { return forwarder_.running(); }
  // Waits until the listener has ended (tests; the product never waits for it).
  void JoinListener();
  LocalUsbDevices& devices() { return devices_; }
  usbip::UsbipForwarder& forwarder() { return forwarder_; }

 private:
  // Receives one operation header; 0 with `code` filled, or the failure values -3 to -6.
  int RecvUsbipOpHeader(usbip::UsbipChannel& channel, uint16_t& code, uint32_t& status);
  int SendUsbipOpHeader(usbip::UsbipChannel& channel, uint16_t code, uint32_t status);
  // The websocket route's header: one message, whose failure the caller tells in the route's words.
  int SendWebSocketOpHeader(usbip::UsbipChannel& channel, uint16_t code, uint32_t status);
  bool SendRecord(usbip::UsbipChannel& channel, const usbip::UsbipDeviceRecord& r);
  // Sleeps between request waits; false when the server is going.
  bool Pause(int64_t ms, uint64_t generation);
  // Waits until the LAN socket is readable; false when unbound or going.
  bool WaitReadable(int fd, uint64_t generation);
  bool HasHandler();
  bool Listening(uint64_t generation) const;
  void StartListener(void (UsbipServer::*body)(uint64_t));
  ChannelPtr MakeChannel(usbip::Route route);
  void ListenLan(uint64_t generation);
  void ListenUdp(uint64_t generation);
  void ListenWebSocket(uint64_t generation);
  void StopForwarding();

  const std::string settings_path_;
  base::Clock* const clock_;
  LocalUsbDevices devices_;
  usbip::UsbipForwarder forwarder_;

  std::atomic<uint8_t> bind_status_{0};
  std::atomic<bool> going_{false};
  // Each listener serves its own binding: a new listener or an unbinding ends the one before.
  std::atomic<uint64_t> listener_generation_{0};
  int wake_fd_ = -1;

  std::mutex mu_;  // guards the links and the channel objects
  std::condition_variable cv_;
  HostLinks links_;
  bool has_handler_ = false;
  ChannelPtr forward_channel_;  // the channel the running forwarding uses

  std::thread listener_;
  std::thread forward_thread_;
  std::mutex rebind_mu_;
  std::atomic<bool> rebind_running_{false};
  std::thread rebind_thread_;  // asks the session to unbind and bind again, apart from the forwarding
};

// The process's one direction table, shared by every forwarding.
usbip::UrbDirectionTable& ProcessDirectionTable();

}  // namespace viewer::usb
