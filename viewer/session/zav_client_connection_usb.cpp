// The session's USB redirection: the control wired to the session's message writers, routes, USB
// socket, USB websocket and USB peer-to-peer channel, and the session's USB slots handed to it.
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "base/ini.h"
#include "base/logger.h"
#include "common/p2p/p2p_session.h"
#include "viewer/app/language_library.h"
#include "viewer/app/viewer_events.h"
#include "viewer/commands/menu_ids.h"
#include "platform/ui/menu.h"
#include "platform/ui/ui.h"
#include "viewer/ports/connection_type.h"
#include "viewer/input/side_channel_counter.h"
#include "viewer/input/usb/usb_folder.h"
#include "viewer/input/usb/usb_redirect_window.h"
#include "viewer/commands/viewer_resources.h"
#include "viewer/session/zav_client_connection.h"
#include "viewer/session/zav_msg_handler.h"

namespace viewer {
namespace {

// What the dialog asks of the session, to its control.
class SessionUsbDialogCallback final : public usb::UsbDialogCallback {
 public:
  SessionUsbDialogCallback(usb::UsbRedirectControl& control, std::string host_description)
      : control_(control), host_description_(std::move(host_description)) {}
  void SaveAutoRedirectDevice(const std::string& bus_id) override { control_.SaveAutoRedirectDevice(bus_id); }
  std::vector<usb::RedirectDeviceRecord> GetSharedDeviceList() override { return control_.GetSharedDeviceList(); }
  void StartBinding(const std::string& bus_id) override { control_.StartBinding(bus_id); }
  void StartUnbinding(const std::string& bus_id) override { control_.StartUnbinding(bus_id); }
  void FetchSharedDevices() override { control_.FetchSharedDevices(); }
  std::string GetHostDescription() override { return host_description_; }
  void OnDialogClosed() override { control_.OnDialogClosed(); }

 private:
  usb::UsbRedirectControl& control_;
  const std::string host_description_;
};

}  // namespace

usb::UsbRedirectControl& ZAVClientConnection::usb() {
  std::call_once(usb_once_, [this] {
    usb::UsbRedirectControl::Session s;
    s.settings_path = ctx_.facts.settings_path;
    s.host_desc_path = ctx_.facts.data_folder + "HostDesc.ini";
    s.host_section = HostSection();
    s.host_description = ctx_.facts.host_desc;
    s.usb_folder = usb::UsbFolder(ctx_.facts.exe_folder, usb::GetNativeArchitectureName());
    s.viewer_pid = static_cast<uint32_t>(::getpid());
    s.backend = ctx_.env.usb_backend;
    if (!s.backend) {
      own_usb_backend_ = platform::usb::MakeSysfsUsbBackend();
      s.backend = own_usb_backend_.get();
    }
    s.clock = ctx_.injected_clock;
    s.write = [this](uint8_t type, const std::vector<std::vector<uint8_t>>& pieces, bool p2p) {
      auto h = GetHandler();
      if (!h) return -1;
      if (pieces.size() == 2) {
        return h->WriteExactWithTwoParts(protocol::ByteView(pieces[0].data(), pieces[0].size()), type,
                                         protocol::ByteView(pieces[1].data(), pieces[1].size()), p2p);
      }
      if (pieces.size() == 1) return h->WriteExactWithMsg(protocol::ByteView(pieces[0].data(), pieces[0].size()), type, p2p);
      return h->WriteOneByteMsg(type, p2p);
    };
    s.lan_route = [] { return CConnection::getInstance()->getConnectionType() == kConnectionLan; };
    s.usb_p2p_connected = [this] {
      std::lock_guard<std::mutex> lock(p2p_mu_);
      return usb_p2p_ != nullptr && usb_p2p_->IsConnected();
    };
    s.open_usb_websocket = [this](uint32_t number) {
      {
        // The one before is closed but kept: a forwarding that ended with it may still hold it.
        std::lock_guard<std::mutex> lock(usb_mu_);
        if (usb_websocket_.control) {
          usb_websocket_.control->StopReceivingData();
          usb_websocket_.control->CloseWebSocket();
          retired_usb_websockets_.push_back(std::move(usb_websocket_));
          usb_websocket_ = {};
        }
      }
      UsbWebSocketLink link = ctx_.services.route->OpenUsbWebSocket(*this, static_cast<int32_t>(number));
      if (!link.channel) return false;
      std::lock_guard<std::mutex> lock(usb_mu_);
      usb_websocket_ = std::move(link);
      return true;
    };
    s.host_links = [this] {
      usb::UsbipServer::HostLinks links;
      std::shared_ptr<protocol::SocketStream> usb_socket = UsbSocketStream();
      links.lan_socket = usb_socket ? usb_socket->fd() : -1;
      links.lan_socket_owner = std::move(usb_socket);
      links.websocket = UsbWebSocketChannel();
      {
        // Under the lock the channel is still the session's: a replacement forgets it here first.
        std::lock_guard<std::mutex> lock(p2p_mu_);
        links.p2p = usb_p2p_;
        if (links.p2p) {
          std::shared_ptr<common::P2PSession> owner = ctx_.services.p2p->SharedChannel(kP2PUsb);
          if (owner.get() == links.p2p) links.p2p_owner = std::move(owner);
        }
      }
      links.p2p_write_lock = &usb_p2p_write_mu_;
      links.request_rebind = [this] { DoUnbindAndBindDevice(); };
      links.usb_channel_closed = [this] { OnUSBChannelClosed(); };
      return links;
    };
    s.next_side_channel_number = [] { return static_cast<uint32_t>(SideChannelCounter::Next()); };
    s.service_event = [this](const char* name) {
      static EventSlot launch, kill;
      SetUsbServiceEvent(ctx_.facts.settings_path, name, std::string(name) == "LaunchUSB" ? launch : kill);
    };
    s.stop_usb_p2p = [this] {
      common::P2PSession* c = ctx_.services.p2p->Channel(kP2PUsb);
      if (c && c->IsP2PConnected()) c->stop();
    };
    usb_ = std::make_unique<usb::UsbRedirectControl>(std::move(s));
    usb_dialog_callback_ = std::make_unique<SessionUsbDialogCallback>(*usb_, ctx_.facts.host_desc);
  });
  return *usb_;
}

std::string ZAVClientConnection::ReconnectionText() {
  std::lock_guard<std::mutex> lock(ctx_.text_mu);
  return ctx_.reconnection_count_text;
}

protocol::WebSocketChannel* ZAVClientConnection::UsbWebSocketChannel() {
  std::lock_guard<std::mutex> lock(usb_mu_);
  return usb_websocket_.channel.get();
}

void ZAVClientConnection::StopUsbWebSocket() {
  std::shared_ptr<ISessionWebSocket> control;
  {
    std::lock_guard<std::mutex> lock(usb_mu_);
    control = usb_websocket_.control;
  }
  if (control) control->StopReceivingData();
}

// The control's threads end and its server stops before the connections they use are freed.
void ZAVClientConnection::ShutdownUsb() {
  if (!usb_) return;
  usb_->SetView(nullptr);
  usb_->JoinThreads();
  usb_window_.reset();
  usb_dialog_.reset();
  // A forwarding on the peer-to-peer channel waits in the library's read until the channel stops.
  usb::UsbipServer* server = usb_->server();
  if (server && server->forwarding() && usb_->route() == usb::UsbRedirectControl::kRouteP2P) {
    common::P2PSession* c = ctx_.services.p2p->Channel(kP2PUsb);
    if (c && c->IsP2PConnected()) c->stop();
  }
  usb_.reset();
  std::lock_guard<std::mutex> lock(usb_mu_);
  if (usb_websocket_.control) usb_websocket_.control->CloseWebSocket();
  usb_websocket_ = {};
  retired_usb_websockets_.clear();
}

// A test setting: the user's steps in the USB Redirection dialog, from a file the test appends to
// ("share ROW": the command, then the local row and the share arrow; "unshare": the shared row and the
// take-back arrow), played once the USB peer-to-peer channel is connected.
void ZAVClientConnection::StartUsbReplay() {
  const std::string path = base::ReadIniString(ctx_.facts.settings_path, "Test", "UsbReplay", "", 1024);
  if (path.empty() || usb_replay_started_.exchange(true)) return;
  StartThread("UsbReplay", [this, path] { PlayUsbReplay(path); });
}

void ZAVClientConnection::PlayUsbReplay(const std::string& path) {
  size_t done = 0;
  while (!stop_.Wait(100)) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    for (; done < lines.size(); ++done) {
      const std::string& step = lines[done];
      base::WriteLog(1, "USB : replaying \"%s\"", step.c_str());
      if (step.rfind("share ", 0) == 0) {
        OnRedirectUSB(0);
        std::string rows;
        for (const auto& r : usb_dialog_->local_rows()) rows += " [" + r + "]";
        base::WriteLog(1, "USB : the dialog lists%s", rows.c_str());
        usb_dialog_->SelectLocal(std::atoi(step.c_str() + 6));
        usb_dialog_->ClickShareArrow();
      } else if (step == "unshare" && usb_dialog_) {
        usb_dialog_->SelectRemote(1);
        usb_dialog_->ClickUnshareArrow();
      }
    }
  }
}

void ZAVClientConnection::OnRedirectUSB(int32_t automatic) {
  if (ctx_.pipe) ctx_.pipe->SendMessageToPipe(3004, ctx_.facts.host_desc);
  usb::UsbRedirectControl& control = usb();
  if (automatic != 0) {
    control.OnRedirectUSB(true);
    return;
  }
  // A device already shared shows the same dialog again; otherwise a fresh one replaces it.
  std::unique_ptr<usb::UsbRedirectDialog> old;
  if (!(usb_dialog_ && control.bound_bus_id() != " ")) {
    auto dialog = std::make_unique<usb::UsbRedirectDialog>(*usb_dialog_callback_);
    control.SetView(dialog.get());
    usb_window_.reset();  // it draws the dialog being replaced
    old = std::move(usb_dialog_);
    usb_dialog_ = std::move(dialog);
  }
  usb_dialog_->Init(control.auto_redirect());
  control.OnRedirectUSB(false);
  usb_dialog_->Open();
  // The window belongs to the thread that serves the frame; steps replayed by a test thread have none.
  ui::HWND frame = ctx_.frame_window.load();
  if (!frame || ui::GetWindowThreadProcessId(frame) != ui::GetCurrentThreadId()) return;
  // Opened by the user, the dialog hangs below the toolbar's bar (below the frame it would lie off a
  // screen the frame fills).
  ui::HWND owner = tool_bar_.main_bar();
  if (!owner || ui::GetWindowThreadProcessId(owner) != ui::GetCurrentThreadId()) owner = frame;
  if (!usb_window_)
    usb_window_ = std::make_unique<usb::UsbRedirectWindow>(*usb_dialog_, &ViewerResources(), owner,
                                                           [](int n) { return GetUiTextTable().TextUtf8(n); });
  else ui::ShowWindow(usb_window_->window(), ui::SW_SHOW);
}
bool ZAVClientConnection::IsUSBRedirectRequested() { return usb().IsUSBRedirectRequested(); }
std::string ZAVClientConnection::GetUSBRedirectString() { return usb().bound_bus_id(); }
void ZAVClientConnection::OnVHCEInstallationDone() { usb().OnVHCEInstallationDone(); }
void ZAVClientConnection::SetRedirectUSBOption(bool enabled) {
  // "Redirect USB" in every toolbar's Actions menu follows the host's word (disabled, not greyed).
  const ui::UINT state = ui::MF_BYCOMMAND | (enabled ? ui::MF_ENABLED : ui::MF_DISABLED);
  ForEachToolBar([state](ToolBar& bar) {
    if (bar.actions_menu()) ui::EnableMenuItem(bar.actions_menu(), static_cast<ui::UINT>(menu::kRedirectUsb), state);
  });
  usb().SetRedirectUSBOption(enabled);
}
void ZAVClientConnection::DoUnbindAndBindDevice() { usb().DoUnbindAndBindDevice(); }
void ZAVClientConnection::OnUSBChannelClosed() { usb().OnUsbChannelClosed(); }
std::vector<std::string> ZAVClientConnection::GetSharedDeviceList() {
  std::vector<std::string> out;
  for (const auto& r : usb().GetSharedDeviceList()) out.push_back(r.bus_id + "_" + r.holder);
  return out;
}
void ZAVClientConnection::StartBinding(const std::string& bus_id) { usb().StartBinding(bus_id); }
void ZAVClientConnection::StartUnbinding(const std::string& bus_id) { usb().StartUnbinding(bus_id); }
void ZAVClientConnection::FetchSharedDevices() { usb().FetchSharedDevices(); }
void ZAVClientConnection::OnDialogClosed() { usb().OnDialogClosed(); }

}  // namespace viewer
