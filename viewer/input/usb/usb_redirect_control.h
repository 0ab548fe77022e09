#pragma once
// The session's side of USB redirection: binds a local device through the USB helper's pipe, chooses
// the route, starts the USB/IP server's listener on it and tells the host with messages 170 and 169;
// unbinds on the user's word, on a lost channel, on a rebind request and on disconnection; binds the
// host's remembered device once per connection. The session hands in what it owns (message writers,
// route facts, settings, the helper's events); the threads here are started and joined by this object.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/event.h"
#include "platform/ipc/ipc.h"
#include "viewer/input/usb/local_usb_devices.h"
#include "viewer/input/usb/usbip_server.h"

namespace viewer::usb {

inline constexpr uint8_t kMsgRedirectUsb = 169;   // zavRedirectUSB
inline constexpr uint8_t kMsgBusIdToAttach = 170;  // zavBusIdToAttach
inline constexpr const char* kUsbHelperPipe = "\\\\.\\pipe\\ZovizuvoUSBPipe";

// Message 170 after its type byte: the bus id's length (big-endian), the side-channel number
// (little-endian, as the host reads it) and the bus id.
std::vector<uint8_t> BusIdToAttachHeader(const std::string& bus_id, uint32_t side_channel_number);

// "busid_holder|busid_holder|...": each item split at its first "_"; an item without one is both.
std::vector<std::pair<std::string, std::string>> SplitSharedUsbDevices(const std::string& value);

// What the dialog shows; the session's dialog implements it (a headless one in tests).
class UsbRedirectView {
 public:
  virtual ~UsbRedirectView() = default;
  virtual void SetLocalDevices(const std::vector<RedirectDeviceRecord>& devices) = 0;
  // The automatic choice the dialog shows: a device's bus id, or empty for none.
  virtual void Init(const std::string& auto_redirect_bus_id) = 0;
  virtual void ShowLoader() = 0;
  virtual void HideLoader() = 0;
  virtual void ResetShareState() = 0;
  // The unbinding has ended: the window takes input again.
  virtual void EnableWindow() {}
  virtual void Close() = 0;
};

class UsbRedirectControl {
 public:
  enum Route : int { kRouteNone = -1, kRouteLan = 1, kRouteWebSocket = 2, kRouteP2P = 3 };

  struct Session {
    std::string settings_path;    // ZAVSettings.ini
    std::string host_desc_path;   // HostDesc.ini
    std::string host_section;     // the host identifier
    std::string host_description;
    std::string usb_folder;       // usb.ids and the driver folders
    uint32_t viewer_pid = 0;
    platform::usb::UsbBackend* backend = nullptr;
    base::Clock* clock = nullptr;
    // Writes one message through the handler's writers: type, then the pieces, as one message. The
    // wish says "on the peer-to-peer channel". Negative on failure; nothing without a handler.
    std::function<int(uint8_t type, const std::vector<std::vector<uint8_t>>& pieces, bool p2p)> write;
    std::function<bool()> lan_route;          // the connection type is LAN
    std::function<bool()> usb_p2p_connected;  // the USB peer-to-peer session exists and is connected
    std::function<bool()> main_p2p_connected;  // the main peer-to-peer session exists and is connected
    // Opens the USB websocket channel named by the side-channel number; true once the relay answered
    // with the 202 success code (then the links below carry it).
    std::function<bool(uint32_t side_channel_number)> open_usb_websocket;
    // The host joins a USB websocket channel (a Windows host of build 7680 or later); for any other
    // host none is made and the binding stays as it is. Unset: every host does.
    std::function<bool()> host_takes_usb_websocket;
    // Closes the USB websocket channel of an earlier binding; true when there was one.
    std::function<bool()> drop_usb_websocket;
    std::function<UsbipServer::HostLinks()> host_links;  // the handler's USB socket and channels
    std::function<uint32_t()> next_side_channel_number;  // adds 1 to the process's side-channel counter
    std::function<void(const char* name)> service_event;  // "LaunchUSB" / "KillUSB"
    std::function<void()> stop_usb_p2p;
    std::function<void()> tell_launcher;  // launcher status 3004 with the host description
    // Deletes the dialog shown as `view`, which is no longer called; its window may belong to another
    // thread, so the session may do it there later.
    std::function<void(UsbRedirectView* view)> delete_dialog;
  };

  explicit UsbRedirectControl(Session session);
  ~UsbRedirectControl();
  UsbRedirectControl(const UsbRedirectControl&) = delete;
  UsbRedirectControl& operator=(const UsbRedirectControl&) = delete;

  // The dialog the control reports to; calls to it are made under a lock of their own, never under
  // the control's state lock, so the dialog may call the control back. Replacing it waits for a call
  // under way.
  void SetView(UsbRedirectView* view);

  // The "Redirect USB" command (automatic: from the remembered device).
  void OnRedirectUSB(bool automatic);
  bool IsUSBRedirectRequested() const { return menu_requested_; }
  void SaveAutoRedirectDevice(const std::string& bus_id);
  std::vector<RedirectDeviceRecord> GetSharedDeviceList();
  void StartBinding(const std::string& bus_id);
  void StartUnbinding(const std::string& bus_id);
  void FetchSharedDevices();
  void OnDialogClosed();
  void OnVHCEInstallationDone();
  void SetRedirectUSBOption(bool available);
  void DoUnbindAndBindDevice();
  void OnUsbChannelClosed();
  // Disconnection: the automatic check is due again, and a bound device is released.
  void OnDisconnect();
  // The frame window closes: a bound device is released; with none the helper is ended.
  void OnFrameClosing();

  std::string bound_bus_id();
  bool bound() const { return bound_; }
  bool vhce_ready() const { return vhce_ready_; }
  int route() const { return route_; }
  // The automatic choice read for this connection (empty when none or dropped).
  std::string auto_redirect();
  bool redirect_option_enabled() const { return option_enabled_; }
  UsbipServer* server();
  // Waits for the threads started so far (tests).
  void JoinThreads();

 private:
  void Start(std::function<void()> body);
  void ConnectUsbHelperPipeThread();
  void BindUsbDeviceThread();
  void BeginUnbinding(const std::string& bus_id);
  void UnbindUsbDeviceThread();
  void AutoRedirectThread();
  void RequestUsbHelper(int mode);
  std::string ReadAutoRedirectDevice(bool keep);
  int SendRedirectUsb(uint8_t state);
  base::Clock& clock() { return session_.clock ? *session_.clock : base::GetClock(); }
  bool HasView();
  void WithView(const std::function<void(UsbRedirectView&)>& call);

  Session session_;
  std::mutex redirect_mu_;  // serialises OnRedirectUSB
  std::mutex mu_;           // the members below
  std::unique_ptr<UsbipServer> server_;
  std::unique_ptr<platform::ipc::PipeConnection> pipe_;
  std::shared_ptr<base::Event> pipe_ready_;  // a waiting bind thread keeps its own reference
  bool pipe_thread_running_ = false;
  uint32_t helper_pid_ = 0;
  std::string bound_bus_id_ = " ";
  std::string auto_redirect_;
  std::vector<RedirectDeviceRecord> shared_;
  std::atomic<bool> bound_{false}, vhce_ready_{false}, menu_requested_{false}, auto_check_pending_{true};
  std::atomic<bool> option_enabled_{true};
  std::atomic<int> route_{kRouteNone};

  std::mutex view_mu_;
  UsbRedirectView* view_ = nullptr;

  std::mutex threads_mu_;
  std::vector<std::thread> threads_;
};

}  // namespace viewer::usb
