// The session's remote stylus: the channel object wired to the session's connection, toolbars,
// peer-to-peer channel and settings, and the test setting that replays a recorded pen.
#include "viewer/session/session_remote_stylus.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "base/ini.h"
#include "base/logger.h"
#include "common/p2p/p2p_session.h"
#include "viewer/commands/menu_edit.h"
#include "viewer/commands/menu_ids.h"
#include "viewer/session/session_threads.h"
#include "viewer/session/zav_client_connection.h"
#include "viewer/session/zav_msg_handler.h"
#include "platform/ui/ui.h"
#include "viewer/windows/session_window_host.h"

namespace viewer {

SessionRemoteStylus::SessionRemoteStylus(SessionContext& ctx, ZAVClientConnection& session, SessionThreads& threads)
    : ctx_(ctx), session_(session), threads_(threads) {}

RemoteStylusChannel& SessionRemoteStylus::channel() {
  std::call_once(once_, [this] {
    RemoteStylusDeps d;
    d.settings_path = ctx_.facts.settings_path;
    d.host_section = [this] { return session_.HostSection(); };
    d.relay_host = [this] { return ctx_.services.route->RelayHost(); };
    d.viewer_id = [this] { return session_.route_port().GetViewerID(); };
    d.monitor_window_count = [this] {
      int n = 0;
      session_.menus().ForEachMonitorToolBar([&n](ToolBar&) { ++n; });
      return n;
    };
    d.check_menu_item = [this](bool checked) {
      session_.menus().ForEachMonitorToolBar([checked](ToolBar& bar) { CheckItem(bar.actions_menu(), menu::kRemoteStylus, checked); });
      CheckItem(session_.menus().tool_bar().actions_menu(), menu::kRemoteStylus, checked);
    };
    d.send_request = [this](const std::array<uint8_t, protocol::kRemoteStylusRequestBytes>& body) {
      auto h = session_.GetHandler();
      if (!h) return -1;
      return h->WriteExactWithMsg(protocol::ByteView(body.data(), body.size()), static_cast<uint8_t>(protocol::ViewerMsg::kRemoteStylus), false);
    };
    d.start_p2p = [this] { session_.parts().p2p.StartP2PConnectionThread(kP2PStylus); };
    d.write_p2p = [this](protocol::ByteView record) { return session_.parts().p2p.WriteStylusP2P(record); };
    d.stop_p2p = [this] {
      common::P2PSession* s = ctx_.services.p2p->Channel(kP2PStylus);
      if (s && s->IsP2PConnected()) s->stop();
    };
    d.host_takes_websocket = [this] { return ctx_.facts.host_os == 1 && ctx_.facts.host_version_number >= 7680; };
    d.open_websocket = [this](int32_t counter) { return ctx_.services.route->OpenStylusWebSocket(session_.route_port(), counter); };
    d.channel_joined = [this] { session_.parts().connection_state.channel_count().fetch_add(1); };
    d.make_capture = [this] {
      std::shared_ptr<Xi2PenReader> reader = PenReader();
      if (!reader) return std::make_unique<PenCapture>(nullptr);
      return std::make_unique<PenCapture>([reader] { return reader->IsPenDevicePresent(); });
    };
    d.pen_sink = &session_;
    d.start_thread = [this](const char* name, std::function<void()> body) { threads_.Start(name, std::move(body)); };
    d.session_stop = &session_.stop_event();
    d.clock = ctx_.injected_clock;
    stylus_ = std::make_unique<RemoteStylusChannel>(std::move(d));
  });
  return *stylus_;
}

// The display window's pen reader, started at the first switch-on once the window is on the display.
std::shared_ptr<Xi2PenReader> SessionRemoteStylus::PenReader() {
  std::lock_guard<std::mutex> lock(pen_mu_);
  if (pen_reader_) return pen_reader_;
  const char* display = std::getenv("DISPLAY");
  const uint64_t window = ui::GetNativeWindow(ctx_.display_window.load());
  if (!display || !*display || !window) return nullptr;
  auto reader = std::make_shared<Xi2PenReader>(
      display, window,
      [this](const Xi2PenReader::PenMessage& m) {
        {
          std::lock_guard<std::mutex> lock(pen_mu_);
          pen_input_.push_back(m);
        }
        if (ui::HWND__* w = ctx_.display_window.load()) ui::PostMessage(w, kMsgPenInput, 0, 0);
      },
      [this] { channel().OnDeviceChange(); });
  if (!reader->Start()) {
    base::WriteLog(1, "REMOTE_STYLUS : no XInput 2 on the display: a pen stays a mouse");
    return nullptr;
  }
  pen_reader_ = reader;
  return pen_reader_;
}

void SessionRemoteStylus::StopPenReader() {
  std::shared_ptr<Xi2PenReader> reader;
  {
    std::lock_guard<std::mutex> lock(pen_mu_);
    reader.swap(pen_reader_);
  }
  reader.reset();  // its thread ends here unless a window message holds it a moment longer
}

bool SessionRemoteStylus::PenOwnsPointer() {
  if (!channel().ready()) return false;
  std::shared_ptr<Xi2PenReader> reader;
  {
    std::lock_guard<std::mutex> lock(pen_mu_);
    reader = pen_reader_;
  }
  return reader && reader->PenOwnsPointer();
}

void SessionRemoteStylus::OnPenInput(const std::function<bool(int x, int y, int* host_x, int* host_y)>& to_host) {
  std::vector<Xi2PenReader::PenMessage> input;
  {
    std::lock_guard<std::mutex> lock(pen_mu_);
    input.swap(pen_input_);
  }
  for (const auto& m : input) {
    int x = 0, y = 0;
    if (to_host(m.x, m.y, &x, &y))
      OnPenMessage(m.message, static_cast<uint32_t>(std::max(0, x)), static_cast<uint32_t>(std::max(0, y)), m.info);
  }
}

void SessionRemoteStylus::OnEnableRemoteStylus() {
  const bool switching_on = !channel().switched_on();
  channel().OnEnableRemoteStylus();
  if (switching_on) StartPenReplay();
}

// A test setting: a recorded pen in place of the display window's, once the channel is ready.
void SessionRemoteStylus::StartPenReplay() {
  const std::string replay = base::ReadIniString(ctx_.facts.settings_path, "Test", "PenReplay", "", 1024);
  if (!replay.empty()) threads_.Start("PenReplay", [this, replay] { PlayPenReplay(replay); });
}

void SessionRemoteStylus::RestartRemoteStylusChannel() {
  if (base::ReadIniString(ctx_.facts.settings_path, session_.HostSection(), "EnableStylus", "", 8) == "1") StartPenReplay();
  channel().RestartRemoteStylusChannel();
}

bool SessionRemoteStylus::OnPenMessage(uint32_t message, uint32_t host_x, uint32_t host_y, const PenInfo& info) {
  return channel().OnPenMessage(message, host_x, host_y, info);
}

// Lines "hover|down|move|up X Y PRESSURE [FLAGS]" (host pixels; flags 1 barrel, 2 eraser, 4 inverted),
// played once the channel is ready, one every 20 ms.
void SessionRemoteStylus::PlayPenReplay(const std::string& path) {
  for (int waited = 0; !channel().ready(); waited += 50) {
    if (waited >= 60'000 || session_.stop_event().Wait(50)) return;
  }
  // The peer-to-peer road is tested by waiting for its stylus channel before the stroke.
  if (base::ReadIniString(ctx_.facts.settings_path, "Test", "PenReplayWaitsForP2P", "", 8) == "1") {
    auto connected = [this] { return session_.parts().p2p.IsStylusP2PConnected(); };
    for (int waited = 0; !connected(); waited += 50) {
      if (waited >= 60'000 || session_.stop_event().Wait(50)) return;
    }
  }
  std::ifstream in(path);
  base::WriteLog(1, "REMOTE_STYLUS : replaying the pen of %s", path.c_str());
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string action;
    uint32_t x = 0, y = 0, pressure = 0, flags = 0;
    if (!(words >> action >> x >> y >> pressure)) continue;
    words >> flags;
    PenInfo info;
    info.pressure = pressure;
    info.barrel = flags & 1;
    info.eraser = flags & 2;
    info.inverted = flags & 4;
    info.in_contact = action == "down" || action == "move";
    const uint32_t message = action == "down" ? WM_POINTERDOWN : action == "up" ? WM_POINTERUP : WM_POINTERUPDATE;
    OnPenMessage(message, x, y, info);
    if (session_.stop_event().Wait(20)) return;
  }
  base::WriteLog(1, "REMOTE_STYLUS : pen replay done");
}

}  // namespace viewer
