#include "viewer/input/usb/usb_redirect_control.h"

#include <algorithm>
#include <filesystem>

#include "base/byte_order.h"
#include "base/ini.h"
#include "base/logger.h"
#include "common/usbip/usb_log.h"

namespace viewer::usb {

using usbip::WriteUsbLog;

std::vector<uint8_t> BusIdToAttachHeader(const std::string& bus_id, uint32_t side_channel_number) {
  std::vector<uint8_t> h(8);
  base::WriteBE32(&h[0], static_cast<uint32_t>(bus_id.size()));
  base::WriteLE32(&h[4], side_channel_number);
  return h;
}

std::vector<std::pair<std::string, std::string>> SplitSharedUsbDevices(const std::string& value) {
  std::vector<std::pair<std::string, std::string>> out;
  size_t at = 0;
  while (at < value.size()) {
    size_t end = value.find('|', at);
    if (end == std::string::npos) end = value.size();
    const std::string item = value.substr(at, end - at);
    if (!item.empty()) {
      const size_t cut = item.find('_');
      if (cut == std::string::npos) out.emplace_back(item, item);
      else out.emplace_back(item.substr(0, cut), item.substr(cut + 1));
    }
    at = end + 1;
  }
  return out;
}

UsbRedirectControl::UsbRedirectControl(Session session) : session_(std::move(session)) {}

UsbRedirectControl::~UsbRedirectControl() {
  JoinThreads();
  std::unique_ptr<UsbipServer> server;
  {
    std::lock_guard<std::mutex> g(mu_);
    server = std::move(server_);
    if (pipe_) pipe_->Close();
  }
}

void UsbRedirectControl::Start(std::function<void()> body) {
  std::lock_guard<std::mutex> g(threads_mu_);
  threads_.emplace_back(std::move(body));
}

void UsbRedirectControl::JoinThreads() {
  for (;;) {
    std::vector<std::thread> batch;
    {
      std::lock_guard<std::mutex> g(threads_mu_);
      batch.swap(threads_);
    }
    if (batch.empty()) return;
    for (auto& t : batch) t.join();
  }
}

void UsbRedirectControl::SetView(UsbRedirectView* view) {
  std::lock_guard<std::mutex> g(view_mu_);
  view_ = view;
}

bool UsbRedirectControl::HasView() {
  std::lock_guard<std::mutex> g(view_mu_);
  return view_ != nullptr;
}

void UsbRedirectControl::WithView(const std::function<void(UsbRedirectView&)>& call) {
  std::lock_guard<std::mutex> g(view_mu_);
  if (view_) call(*view_);
}

std::string UsbRedirectControl::bound_bus_id() {
  std::lock_guard<std::mutex> g(mu_);
  return bound_bus_id_;
}

std::string UsbRedirectControl::auto_redirect() {
  std::lock_guard<std::mutex> g(mu_);
  return auto_redirect_;
}

UsbipServer* UsbRedirectControl::server() {
  std::lock_guard<std::mutex> g(mu_);
  return server_.get();
}

void UsbRedirectControl::RequestUsbHelper(int mode) {
  if (!session_.service_event) return;
  if (mode == 0) {
    session_.service_event("LaunchUSB");
    return;
  }
  uint32_t pid;
  {
    std::lock_guard<std::mutex> g(mu_);
    pid = helper_pid_;
  }
  if (pid == 0) return;
  base::WriteIniString(session_.settings_path, "General Settings", "UsbPid", std::to_string(pid));
  session_.service_event("KillUSB");
}

std::string UsbRedirectControl::ReadAutoRedirectDevice(bool keep) {
  const std::string value = base::ReadIniString(session_.host_desc_path, session_.host_section, "UsbAutoRedirect", "", 50);
  if (keep) {
    std::lock_guard<std::mutex> g(mu_);
    auto_redirect_ = value;
    base::WriteLog(1, "ZAV : Launch AutoRedirectUsb=%s", value.c_str());
  }
  return value;
}

void UsbRedirectControl::SaveAutoRedirectDevice(const std::string& bus_id) {
  base::WriteIniString(session_.host_desc_path, session_.host_section, "UsbAutoRedirect", bus_id);
}

std::vector<RedirectDeviceRecord> UsbRedirectControl::GetSharedDeviceList() {
  std::lock_guard<std::mutex> g(mu_);
  return shared_;
}

int UsbRedirectControl::SendRedirectUsb(uint8_t state) {
  if (!session_.write) return 0;
  const bool p2p = route_ == kRouteP2P && session_.usb_p2p_connected && session_.usb_p2p_connected();
  return session_.write(kMsgRedirectUsb, {{state}}, p2p);
}

void UsbRedirectControl::OnRedirectUSB(bool automatic) {
  if (!automatic) menu_requested_ = true;
  std::lock_guard<std::mutex> serial(redirect_mu_);
  WriteUsbLog(1, "ZAV : USB  clicked on Redirect USB option from action menu");
  base::WriteIniString(session_.settings_path, "General Settings", "UsbRedirect", "1");
  if (session_.tell_launcher) session_.tell_launcher();
  bool start_pipe = false;
  {
    std::lock_guard<std::mutex> g(mu_);
    start_pipe = !pipe_ && !pipe_thread_running_;
    // A device chosen in the dialog before the helper's pipe connects waits for the connection:
    // the event exists before the dialog can start a binding.
    if (start_pipe) pipe_ready_ = std::make_shared<base::Event>(base::ResetKind::kAuto, false, session_.clock);
  }
  if (start_pipe) RequestUsbHelper(0);
  std::unique_ptr<UsbipServer> old;
  const bool has_view = HasView();
  bool show_loader = false;
  {
    std::unique_lock<std::mutex> g(mu_);
    if (!automatic && bound_bus_id_ != " " && has_view) {
      WriteUsbLog(1, "ZAV : USB is already being shared with host==%s", bound_bus_id_.c_str());
    } else if (!automatic) {
      if (auto_redirect_.empty() || !server_) {
        old = std::move(server_);
        server_ = std::make_unique<UsbipServer>(session_.settings_path, session_.usb_folder, *session_.backend, session_.clock);
        if (session_.host_links) server_->SetMsgHandler(session_.host_links());
      }
      g.unlock();
      old.reset();
      FetchSharedDevices();
      g.lock();
      show_loader = !auto_redirect_.empty() && !bound_;
    } else {
      old = std::move(server_);
      g.unlock();
      old.reset();
      auto server = std::make_unique<UsbipServer>(session_.settings_path, session_.usb_folder, *session_.backend, session_.clock);
      if (session_.host_links) server->SetMsgHandler(session_.host_links());
      g.lock();
      server_ = std::move(server);
      g.unlock();
      FetchSharedDevices();
      g.lock();
      if (!shared_.empty() && shared_.front().bus_id == auto_redirect_) {
        base::WriteLog(1, "ZAV : Launch AutoRedirectUsb same busid[%s] is alread being shared with another host",
                       auto_redirect_.c_str());
        auto_redirect_.clear();
      } else {
        bound_bus_id_ = auto_redirect_;
      }
    }
    start_pipe = !pipe_ && !pipe_thread_running_;
    if (start_pipe) pipe_thread_running_ = true;
  }
  if (show_loader) WithView([](UsbRedirectView& v) { v.ShowLoader(); });
  if (start_pipe) Start([this] { ConnectUsbHelperPipeThread(); });
}

void UsbRedirectControl::ConnectUsbHelperPipeThread() {
  bool have_pipe;
  {
    std::lock_guard<std::mutex> g(mu_);
    have_pipe = pipe_ != nullptr;
  }
  if (!have_pipe) {
    WriteUsbLog(1, "USB:started making PIPE connection with ZovizuvoUSB exe");
    std::shared_ptr<base::Event> ready;
    {
      std::lock_guard<std::mutex> g(mu_);
      if (!pipe_ready_) pipe_ready_ = std::make_shared<base::Event>(base::ResetKind::kAuto, false, session_.clock);
      ready = pipe_ready_;
    }
    // The viewer service needs this long to start the helper.
    clock().SleepMs(5000);
    auto pipe = platform::ipc::GetIpc().ConnectPipe(kUsbHelperPipe);
    if (!pipe) {
      WriteUsbLog(1, "ZAV :USB Failed to connect to the pipe. Error: %d", errno);
      ready->Set();
      return;  // the pipe thread stays recorded: no further attempt in this process
    }
    WriteUsbLog(1, "ZAV :USB  connected to ZovizuvoUSB pipe successfully");
    const std::string hello = "3456|" + std::to_string(session_.viewer_pid) + "_" + session_.host_description;
    if (pipe->Write(hello) > 0) {
      WriteUsbLog(1, "ZAV :USB  viewer pid. ==%s", std::to_string(session_.viewer_pid).c_str());
      std::string reply;
      uint32_t pid = 0;
      if (pipe->Read(reply, 10'000) == 1 && reply.size() >= 4) pid = base::ReadLE32(reply.data());
      WriteUsbLog(1, "USB :  ZovizuvoUSB exe PID===%lu", static_cast<unsigned long>(pid));
      std::lock_guard<std::mutex> g(mu_);
      helper_pid_ = pid;
    } else {
      WriteUsbLog(1, "ZAV :USB Failed to write to viewer pid. ==%s", std::to_string(session_.viewer_pid).c_str());
    }
    {
      std::lock_guard<std::mutex> g(mu_);
      pipe_ = std::move(pipe);
    }
    ready->Set();
  }
  std::string auto_redirect;
  {
    std::lock_guard<std::mutex> g(mu_);
    auto_redirect = auto_redirect_;
  }
  WriteUsbLog(1, "USB :  m_usb_auto_redirect=%s", auto_redirect.c_str());
  if (!auto_redirect.empty()) StartBinding(auto_redirect);
  std::lock_guard<std::mutex> g(mu_);
  pipe_thread_running_ = false;
}

void UsbRedirectControl::FetchSharedDevices() {
  UsbipServer* server;
  {
    std::lock_guard<std::mutex> g(mu_);
    server = server_.get();
  }
  if (!server) return;
  WriteUsbLog(1, "ZAV : USB Fetching latest connected/shared USB devices");
  LocalUsbDevices& devices = server->devices();
  devices.RefreshLocalUsbDevices(false);
  std::vector<RedirectDeviceRecord> local = devices.ListRedirectableDevices(session_.usb_folder);
  const std::string shared_value = base::ReadIniString(session_.host_desc_path, "RedirectUSB", "SharedUsbDevice", "", 256);
  {
    std::lock_guard<std::mutex> g(mu_);
    shared_.clear();
    for (const auto& [bus_id, holder] : SplitSharedUsbDevices(shared_value)) {
      if (bus_id == bound_bus_id_) continue;  // the session's own device stays local
      for (auto it = local.begin(); it != local.end();) {
        if (it->bus_id != bus_id) {
          ++it;
          continue;
        }
        RedirectDeviceRecord r = *it;
        r.holder = holder;
        shared_.push_back(std::move(r));
        it = local.erase(it);
      }
    }
    if (!auto_redirect_.empty()) {
      bool free = false;
      for (const auto& r : local) free = free || r.bus_id == auto_redirect_;
      if (!free) {
        WriteUsbLog(1, "ZAV : USB device with busid[%s] is already being redirected with another host[%s]",
                    auto_redirect_.c_str(), shared_.empty() ? "" : shared_.front().holder.c_str());
        auto_redirect_.clear();
      }
    }
  }
  WithView([&local](UsbRedirectView& v) { v.SetLocalDevices(local); });
}

void UsbRedirectControl::StartBinding(const std::string& bus_id) {
  if (bus_id.empty()) {
    WithView([](UsbRedirectView& v) { v.ResetShareState(); });
    return;
  }
  WithView([&](UsbRedirectView& v) {
    // The toggle shows the saved choice only for the device it names, not a choice left from before.
    std::string saved = ReadAutoRedirectDevice(false);
    if (!saved.empty() && saved != bus_id) saved.clear();
    v.Init(saved);
    v.ShowLoader();
  });
  {
    std::lock_guard<std::mutex> g(mu_);
    bound_bus_id_ = bus_id;
  }
  WriteUsbLog(1, "USB : start USB binding");
  Start([this] { BindUsbDeviceThread(); });
}

void UsbRedirectControl::BindUsbDeviceThread() {
  UsbipServer* server;
  std::shared_ptr<base::Event> ready;
  {
    std::lock_guard<std::mutex> g(mu_);
    server = server_.get();
    ready = pipe_ready_;
  }
  // Handed over once the main channel is up: the USB one may still be connecting, and the server
  // uses it only on the peer-to-peer route, chosen later by the USB channel's own state.
  if (server && session_.main_p2p_connected && session_.main_p2p_connected() && session_.host_links) {
    const auto links = session_.host_links();
    server->SetP2PSessionCallback(links.p2p, links.p2p_write_lock, links.p2p_owner);
  }
  bool have_pipe;
  {
    std::lock_guard<std::mutex> g(mu_);
    have_pipe = pipe_ != nullptr;
  }
  if (!have_pipe) {
    WriteUsbLog(1, "ZAV :USB:BIND waiting for USB pipe connection");
    if (ready) ready->Wait(-1);
    std::lock_guard<std::mutex> g(mu_);
    if (!pipe_) {
      WriteUsbLog(1, "ZAV :USB:BIND Failed to connect to the pipe. Error: %d", ENOENT);
      if (ready) ready->Set();
      return;
    }
    ready->Set();
    WriteUsbLog(1, "ZAV :USB:BIND Pipe connection established");
  }
  std::string bus_id, reply;
  int read = -1;
  {
    // One request and its reply at a time on the helper's pipe.
    std::lock_guard<std::mutex> g(mu_);
    bus_id = bound_bus_id_;
    if (pipe_->Write("1234|" + bus_id) <= 0) {
      WriteUsbLog(1, "ZAV :USB Failed to write to pipe. Error: %d", errno);
      return;
    }
    read = pipe_->Read(reply, 30'000);
  }
  if (read != 1) reply.clear();
  // The reply is text: up to its first zero byte, at most 127 bytes.
  reply = reply.substr(0, std::min<size_t>(reply.find('\0'), 127));
  WriteUsbLog(1, "USB :  binding device receivedData = %s with bus id===%s", reply.c_str(), bus_id.c_str());
  if (reply.empty()) {
    WithView([](UsbRedirectView& v) { v.ResetShareState(); });
    return;
  }
  if (server) server->SetBindStatus(1);
  base::WriteIniString(session_.settings_path, "General Settings", "UsbRedirect", "1");
  const uint32_t number = session_.next_side_channel_number ? session_.next_side_channel_number() : 0;
  route_ = kRouteNone;
  auto hide_loader_if_ready = [this] {
    if (vhce_ready_) WithView([](UsbRedirectView& v) { v.HideLoader(); });
  };
  if (session_.lan_route && session_.lan_route()) {
    route_ = kRouteLan;
    if (server) server->StartLanListener();
    hide_loader_if_ready();
  } else if (session_.usb_p2p_connected && session_.usb_p2p_connected()) {
    route_ = kRouteP2P;
    if (server) server->StartUdpListener();
    clock().SleepMs(1000);
    hide_loader_if_ready();
  } else {
    route_ = kRouteWebSocket;
    // The relay sees the earlier channel go before the new one comes.
    if (session_.drop_usb_websocket && session_.drop_usb_websocket()) clock().SleepMs(1000);
    Start([this, number, server] {
      WriteUsbLog(1, "USB: TCP LaunchUSBRedirectChannel thread  Started..");
      WriteUsbLog(1, "USB TCP : LaunchUSBRedirectChannel before Started pairing");
      // Such a host carries no USB websocket: the device stays bound and message 170 still goes.
      if (session_.host_takes_usb_websocket && !session_.host_takes_usb_websocket()) return;
      if (session_.open_usb_websocket && session_.open_usb_websocket(number)) {
        WriteUsbLog(1, "USB =TCP===LaunchUSBRedirectChannel : Connected ");
        if (server) {
          if (session_.host_links) server->SetMsgHandler(session_.host_links());
          server->StartWebSocketListener();
        }
        if (vhce_ready_) WithView([](UsbRedirectView& v) { v.HideLoader(); });
      } else {
        WriteUsbLog(1, "USB WEBSOCKET CHANNEL IS NOT CONNECTED..");
        StartUnbinding(bound_bus_id());
        WithView([](UsbRedirectView& v) { v.Close(); });
      }
    });
  }
  bound_ = true;
  if (session_.write) {
    const auto header = BusIdToAttachHeader(bus_id, number);
    const bool p2p = route_ == kRouteP2P;
    if (session_.write(kMsgBusIdToAttach, {header, std::vector<uint8_t>(bus_id.begin(), bus_id.end())}, p2p) < 0)
      WriteUsbLog(1, "USB : sending zavBusIdToAttach failed");
  }
}

void UsbRedirectControl::BeginUnbinding(const std::string& bus_id) {
  {
    std::lock_guard<std::mutex> g(mu_);
    auto_redirect_.clear();
    bound_bus_id_ = bus_id;
  }
  vhce_ready_ = false;
  bound_ = false;
}

void UsbRedirectControl::StartUnbinding(const std::string& bus_id) {
  BeginUnbinding(bus_id);
  Start([this] { UnbindUsbDeviceThread(); });
}

void UsbRedirectControl::UnbindUsbDeviceThread() {
  const std::string bus_id = bound_bus_id();
  WriteUsbLog(1, "USB :  unbinding device with bus id===%s", bus_id.c_str());
  if (SendRedirectUsb(0) < 0) WriteUsbLog(1, "USB :  failed to send zavRedirectUSB to host");
  if (UsbipServer* s = server()) s->SetBindStatus(0);
  if (route_ == kRouteP2P && session_.stop_usb_p2p) session_.stop_usb_p2p();
  {
    std::lock_guard<std::mutex> g(mu_);
    if (!pipe_ || pipe_->Write("2345|" + bus_id) <= 0)
      WriteUsbLog(1, "ZAV :USB UNBIND Failed to write to pipe. Error: %d", errno);
  }
  base::WriteIniString(session_.settings_path, "General Settings", "UsbRedirect", "0");
  {
    std::lock_guard<std::mutex> g(mu_);
    bound_bus_id_ = " ";
  }
  WithView([this](UsbRedirectView& v) {
    v.EnableWindow();
    if (bound_) v.HideLoader();
  });
}

void UsbRedirectControl::OnDialogClosed() {
  menu_requested_ = false;
  if (bound_bus_id() == " ") base::WriteIniString(session_.settings_path, "General Settings", "UsbRedirect", "0");
}

void UsbRedirectControl::OnVHCEInstallationDone() {
  base::WriteLog(1, "USB : zavVHCEInstallationDone send protocol zavRedirectUSB to host");
  if (SendRedirectUsb(1) < 0) base::WriteLog(1, "USB : couldnot send protocol zavRedirectUSB to host");
  vhce_ready_ = true;
  if (bound_) WithView([](UsbRedirectView& v) { v.HideLoader(); });
}

void UsbRedirectControl::SetRedirectUSBOption(bool available) {
  if (!available) {
    base::WriteLog(1, "USB : disable redirectusb option");
    option_enabled_ = false;
    WithView([](UsbRedirectView& v) {
      base::WriteLog(1, "USB : closing USB dialog as other viewer started accessing USB from same host");
      v.Close();
    });
    return;
  }
  base::WriteLog(1, "USB : enable redirectusb option");
  option_enabled_ = true;
  if (!auto_check_pending_.exchange(false)) return;
  const std::string device = ReadAutoRedirectDevice(true);
  if (device.empty()) {
    base::WriteLog(1, "ZAV : Launch AutoRedirectUsb empty==%s", device.c_str());
    return;
  }
  base::WriteLog(1, "ZAV : Launch AutoRedirectUsb=%s", device.c_str());
  Start([this] { AutoRedirectThread(); });
}

void UsbRedirectControl::AutoRedirectThread() {
  UsbRedirectView* dialog;
  {
    std::lock_guard<std::mutex> g(view_mu_);
    dialog = view_;
    view_ = nullptr;
  }
  if (dialog && session_.delete_dialog) session_.delete_dialog(dialog);
  std::unique_ptr<UsbipServer> old;
  {
    std::lock_guard<std::mutex> g(mu_);
    if (server_) {
      if (pipe_) pipe_->Close();
      pipe_.reset();
    }
  }
  if (server()) {
    RequestUsbHelper(1);
    std::lock_guard<std::mutex> g(mu_);
    old = std::move(server_);
  }
  old.reset();
  OnRedirectUSB(true);
}

void UsbRedirectControl::DoUnbindAndBindDevice() {
  const std::string bus_id = bound_bus_id();
  WriteUsbLog(1, "DoUnbindAndBindDevice called ===%s", bus_id.c_str());
  // The unbinding runs to its end here, so that its closing steps cannot undo the binding that follows.
  BeginUnbinding(bus_id);
  UnbindUsbDeviceThread();
  clock().SleepMs(5000);
  StartBinding(bus_id);
}

void UsbRedirectControl::OnUsbChannelClosed() {
  const std::string bus_id = bound_bus_id();
  WriteUsbLog(1, "USB : TCP usb channel closed so going to Unbind the device with busid=%s", bus_id.c_str());
  if (bus_id == " ") return;
  StartUnbinding(bus_id);
  WithView([](UsbRedirectView& v) { v.Close(); });
}

void UsbRedirectControl::OnFrameClosing() {
  const std::string bus_id = bound_bus_id();
  if (server() && bus_id != " ") {
    base::WriteLog(1, "USB : unbinding bus_id [%s] on WM_CLOSE", bus_id.c_str());
    StartUnbinding(bus_id);
    return;
  }
  RequestUsbHelper(1);
}

void UsbRedirectControl::OnDisconnect() {
  auto_check_pending_ = true;
  const std::string bus_id = bound_bus_id();
  if (bus_id != " ") {
    StartUnbinding(bus_id);
    menu_requested_ = false;
  }
  WithView([](UsbRedirectView& v) { v.Close(); });
}

}  // namespace viewer::usb
