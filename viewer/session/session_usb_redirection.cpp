// The session's USB redirection: the control wired to the session's message writers, routes, USB
// socket, USB websocket and USB peer-to-peer channel, and the dialog the command opens.
#include "viewer/session/session_usb_redirection.h"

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
#include "viewer/commands/viewer_resources.h"
#include "viewer/session/session_threads.h"
#include "viewer/session/zav_client_connection.h"
#include "viewer/session/zav_msg_handler.h"
#include "viewer/windows/frame_commands.h"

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

SessionUsbRedirection::SessionUsbRedirection(SessionContext& ctx, ZAVClientConnection& session, SessionThreads& threads)
    : ctx_(ctx), session_(session), threads_(threads) {}

usb::UsbRedirectControl& SessionUsbRedirection::control() {
  std::call_once(once_, [this] {
    usb::UsbRedirectControl::Session s;
    s.settings_path = ctx_.facts.settings_path;
    s.host_desc_path = ctx_.facts.data_folder + "HostDesc.ini";
    s.host_section = session_.HostSection();
    s.host_description = ctx_.facts.host_desc;
    s.usb_folder = usb::UsbFolder(ctx_.facts.exe_folder, usb::GetNativeArchitectureName());
    s.viewer_pid = static_cast<uint32_t>(::getpid());
    s.backend = ctx_.env.usb_backend;
    if (!s.backend) {
      own_backend_ = platform::usb::MakeSysfsUsbBackend();
      s.backend = own_backend_.get();
    }
    s.clock = ctx_.injected_clock;
    s.write = [this](uint8_t type, const std::vector<std::vector<uint8_t>>& pieces, bool p2p) {
      auto h = session_.GetHandler();
      if (!h) return -1;
      if (pieces.size() == 2) {
        return h->WriteExactWithTwoParts(protocol::ByteView(pieces[0].data(), pieces[0].size()), type,
                                         protocol::ByteView(pieces[1].data(), pieces[1].size()), p2p);
      }
      if (pieces.size() == 1) return h->WriteExactWithMsg(protocol::ByteView(pieces[0].data(), pieces[0].size()), type, p2p);
      return h->WriteOneByteMsg(type, p2p);
    };
    s.lan_route = [] { return CConnection::getInstance()->getConnectionType() == kConnectionLan; };
    s.usb_p2p_connected = [this] { return session_.parts().p2p.IsUsbP2PConnected(); };
    s.main_p2p_connected = [this] { return session_.parts().p2p.IsP2PConnected(); };
    s.host_takes_usb_websocket = [this] { return ctx_.facts.host_os == 1 && ctx_.facts.host_version_number >= 7680; };
    // The one before is closed but kept: a forwarding that ended with it may still hold it.
    auto retire = [this] {
      std::lock_guard<std::mutex> lock(mu_);
      if (!websocket_.control) return false;
      websocket_.control->StopReceivingData();
      websocket_.control->CloseWebSocket();
      retired_websockets_.push_back(std::move(websocket_));
      websocket_ = {};
      return true;
    };
    s.drop_usb_websocket = retire;
    s.open_usb_websocket = [this, retire](uint32_t number) {
      retire();
      UsbWebSocketLink link = ctx_.services.route->OpenUsbWebSocket(session_.route_port(), static_cast<int32_t>(number));
      if (!link.channel) return false;
      std::lock_guard<std::mutex> lock(mu_);
      websocket_ = std::move(link);
      return true;
    };
    s.host_links = [this] {
      usb::UsbipServer::HostLinks links;
      std::shared_ptr<protocol::SocketStream> usb_socket = session_.UsbSocketStream();
      links.lan_socket = usb_socket ? usb_socket->fd() : -1;
      links.lan_socket_owner = std::move(usb_socket);
      links.websocket = WebSocketChannel();
      session_.parts().p2p.UsbP2PChannel(links.p2p, links.p2p_owner);
      links.p2p_write_lock = &p2p_write_mu_;
      links.request_rebind = [this] { control().DoUnbindAndBindDevice(); };
      // The relay's channel tells its own listener of its loss (the forwarding asks it first); a
      // peer-to-peer or LAN route has no channel object to tell.
      links.usb_channel_closed = [this] { control().OnUsbChannelClosed(); };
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
    s.delete_dialog = [this](usb::UsbRedirectView* view) {
      given_up_ = view;
      // The window belongs to the frame's thread; without a frame there is no window to wait for.
      ui::HWND frame = ctx_.frame_window.load();
      if (frame && ui::GetWindowThreadProcessId(frame) != ui::GetCurrentThreadId() &&
          ui::PostMessage(frame, ui::WM_COMMAND, ui::MAKEWPARAM(kCmdDeleteUsbDialog, 0), 0))
        return;
      DeleteGivenUpDialog();
    };
    s.tell_launcher = [this] {
      if (ctx_.pipe) ctx_.pipe->SendMessageToPipe(3004, ctx_.facts.host_desc);
    };
    usb_ = std::make_unique<usb::UsbRedirectControl>(std::move(s));
    dialog_callback_ = std::make_unique<SessionUsbDialogCallback>(*usb_, ctx_.facts.host_desc);
  });
  return *usb_;
}

protocol::WebSocketChannel* SessionUsbRedirection::WebSocketChannel() {
  std::lock_guard<std::mutex> lock(mu_);
  return websocket_.channel.get();
}

void SessionUsbRedirection::StopWebSocket() {
  std::shared_ptr<ISessionWebSocket> control;
  {
    std::lock_guard<std::mutex> lock(mu_);
    control = websocket_.control;
  }
  if (control) control->StopReceivingData();
}

void SessionUsbRedirection::CloseWebSocket() {
  std::lock_guard<std::mutex> lock(mu_);
  if (!websocket_.control) return;
  websocket_.control->CloseWebSocket();
  // Kept, closed: a forwarding that ended with it may still hold it.
  retired_websockets_.push_back(std::move(websocket_));
  websocket_ = {};
}

void SessionUsbRedirection::Shutdown() {
  if (!usb_) return;
  usb_->SetView(nullptr);
  usb_->JoinThreads();
  window_.reset();
  dialog_.reset();
  // A forwarding on the peer-to-peer channel waits in the library's read until the channel stops.
  usb::UsbipServer* server = usb_->server();
  if (server && server->forwarding() && usb_->route() == usb::UsbRedirectControl::kRouteP2P) {
    common::P2PSession* c = ctx_.services.p2p->Channel(kP2PUsb);
    if (c && c->IsP2PConnected()) c->stop();
  }
  usb_.reset();
  std::lock_guard<std::mutex> lock(mu_);
  if (websocket_.control) websocket_.control->CloseWebSocket();
  websocket_ = {};
  retired_websockets_.clear();
}

// A test setting: the user's steps in the USB Redirection dialog, from a file the test appends to
// ("share ROW": the command, then the local row and the share arrow; "unshare": the shared row and the
// take-back arrow), played once the USB peer-to-peer channel is connected.
void SessionUsbRedirection::StartReplay() {
  const std::string path = base::ReadIniString(ctx_.facts.settings_path, "Test", "UsbReplay", "", 1024);
  if (path.empty() || replay_started_.exchange(true)) return;
  threads_.Start("UsbReplay", [this, path] { PlayReplay(path); });
}

void SessionUsbRedirection::PlayReplay(const std::string& path) {
  size_t done = 0;
  while (!session_.stop_event().Wait(100)) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    for (; done < lines.size(); ++done) {
      const std::string& step = lines[done];
      base::WriteLog(1, "USB : replaying \"%s\"", step.c_str());
      if (step.rfind("share ", 0) == 0) {
        OnRedirectUSB(0);
        std::string rows;
        for (const auto& r : dialog_->local_rows()) rows += " [" + r + "]";
        base::WriteLog(1, "USB : the dialog lists%s", rows.c_str());
        dialog_->SelectLocal(std::atoi(step.c_str() + 6));
        dialog_->ClickShareArrow();
      } else if (step == "unshare" && dialog_) {
        dialog_->SelectRemote(1);
        dialog_->ClickUnshareArrow();
      }
    }
  }
}

void SessionUsbRedirection::DeleteGivenUpDialog() {
  usb::UsbRedirectView* view = given_up_.exchange(nullptr);
  // A command since may have replaced it; the new one stays.
  if (!view || view != dialog_.get()) return;
  window_.reset();
  dialog_.reset();
}

void SessionUsbRedirection::OnRedirectUSB(int32_t automatic) {
  usb::UsbRedirectControl& control = this->control();
  if (automatic != 0) {
    control.OnRedirectUSB(true);
    return;
  }
  // A device already shared shows the same dialog again; otherwise a fresh one replaces it.
  std::unique_ptr<usb::UsbRedirectDialog> old;
  const bool fresh = !(dialog_ && control.bound_bus_id() != " ");
  if (fresh) {
    auto dialog = std::make_unique<usb::UsbRedirectDialog>();
    control.SetView(dialog.get());
    window_.reset();  // it draws the dialog being replaced
    old = std::move(dialog_);
    dialog_ = std::move(dialog);
  }
  dialog_->Init(control.auto_redirect());
  control.OnRedirectUSB(false);
  if (fresh) dialog_->SetCallback(*dialog_callback_);
  else dialog_->Open();
  // The window belongs to the thread that serves the frame; steps replayed by a test thread have none.
  ui::HWND frame = ctx_.frame_window.load();
  if (!frame || ui::GetWindowThreadProcessId(frame) != ui::GetCurrentThreadId()) return;
  // Opened by the user, the dialog hangs below the toolbar's bar (below the frame it would lie off a
  // screen the frame fills).
  ui::HWND owner = ctx_.tool_bar.main_bar();
  if (!owner || ui::GetWindowThreadProcessId(owner) != ui::GetCurrentThreadId()) owner = frame;
  if (!window_)
    window_ = std::make_unique<usb::UsbRedirectWindow>(*dialog_, &ViewerResources(), owner,
                                                           [](int n) { return GetUiTextTable().TextUtf8(n); });
  else ui::ShowWindow(window_->window(), ui::SW_SHOW);
}

}  // namespace viewer
