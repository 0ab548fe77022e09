// KVTFTViewer.exe: the file-transfer viewer a session starts for interactive file transfer. It reaches
// the session's host itself from the words it is given, shows the two-pane window over the viewer's own
// file-transfer engine, and tells the session on its pipe when it closes or loses the host; the session
// tells it when its connection closed, and it closes then. The session also starts this program for
// its other file hand-offs (copy-paste, drops, printing); for those it records its words and shows a
// window that names its process, as the helper stand-ins do.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <clocale>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/ini.h"
#include "base/logger.h"
#include "base/paths.h"
#include "base/process_exit.h"
#include "common/filetransfer/file_transfer.h"
#include "common/protocol/framing.h"
#include "common/protocol/host_message_reader.h"
#include "common/protocol/peer_identity.h"
#include "peers/ft-viewer/ft_viewer_args.h"
#include "peers/ft-viewer/ft_window.h"
#include "peers/ft-viewer/host_connection.h"
#include "peers/ft-viewer/relay_connection.h"
#include "peers/ft-viewer/session_pipes.h"
#include "peers/ft-viewer/stop_signals.h"
#include "peers/helpers/launch_record.h"
#include "platform/net/icmp_probe.h"
#include "platform/process/secret_channel.h"
#include "platform/process/stop_signal_watcher.h"
#include "platform/ui/message_box.h"
#include "platform/ui/popup_menu_window.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_backend.h"
#include "platform/ui/x11_backend.h"

namespace {

// The other hand-offs: a window that names this process until the program is ended.
int RunHandOffWindow() {
  platform::process::StopSignalWatcher::BlockStopSignals();
  if (Display* dpy = XOpenDisplay(nullptr)) {
    Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 40, 40, 320, 200, 0, 0, 0xFFFFFF);
    XStoreName(dpy, w, "KVTFTViewer.exe");
    const long pid = getpid();
    XChangeProperty(dpy, w, XInternAtom(dpy, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    XMapWindow(dpy, w);
    XFlush(dpy);
    platform::process::StopSignalWatcher::WaitForStopSignal();
    XCloseDisplay(dpy);
    return 0;
  }
  platform::process::StopSignalWatcher::WaitForStopSignal();
  return 0;
}

// The engine's writes: whole messages on the host connection, in order, from a writer thread of
// their own. The engine runs on the window thread, which the host reader waits on for each message it
// hands over; were that thread to block on a full socket while the host, the service or the relay
// waits for the reader to drain, the host's send time-out would end the session. The queue is bounded:
// an upload waits for room, an acknowledgement never does in practice.
class HostLink final : public filetransfer::FileTransferLink {
 public:
  static constexpr size_t kMaxQueuedBytes = 4 * 1024 * 1024;

  HostLink(protocol::ByteStream& s, protocol::HostMessageReader& reader) : stream_(s), reader_(reader) {
    writer_ = std::thread([this] { WriteLoop(); });
  }
  ~HostLink() override { Stop(); }
  int Send(const filetransfer::Message& m) override {
    auto bytes = m.Serialize();
    const int n = static_cast<int>(bytes.size());
    std::unique_lock<std::mutex> g(mu_);
    room_.wait(g, [&] { return stopped_ || failed_ || queued_bytes_ + bytes.size() <= kMaxQueuedBytes || queue_.empty(); });
    if (stopped_ || failed_) return -1;
    queued_bytes_ += bytes.size();
    queue_.push_back(std::move(bytes));
    ready_.notify_one();
    return n;
  }
  void SetOldProtocol(bool old) override { reader_.SetFileTransferOldProtocol(old); }
  // The session's viewer pauses between packets on its LAN socket, which it shares with the video;
  // this connection carries file transfer alone.
  bool LanMode() const override { return false; }
  // Ends the writer; what is still queued is dropped (the connection is closing).
  void Stop() {
    {
      std::lock_guard<std::mutex> g(mu_);
      stopped_ = true;
    }
    ready_.notify_all();
    room_.notify_all();
    if (writer_.joinable()) writer_.join();
  }

 private:
  void WriteLoop() {
    for (;;) {
      std::vector<uint8_t> next;
      {
        std::unique_lock<std::mutex> g(mu_);
        ready_.wait(g, [&] { return stopped_ || !queue_.empty(); });
        if (stopped_) return;
        next = std::move(queue_.front());
        queue_.pop_front();
        queued_bytes_ -= next.size();
      }
      room_.notify_all();
      if (protocol::WriteExact(stream_, next) != static_cast<long>(next.size())) {
        std::lock_guard<std::mutex> g(mu_);
        failed_ = true;
        room_.notify_all();
        return;
      }
    }
  }

  protocol::ByteStream& stream_;
  protocol::HostMessageReader& reader_;
  std::mutex mu_;
  std::condition_variable ready_, room_;
  std::deque<std::vector<uint8_t>> queue_;
  size_t queued_bytes_ = 0;
  bool stopped_ = false, failed_ = false;
  std::thread writer_;
};

}  // namespace

int main(int argc, char** argv) {
  // First, before any thread: the secrets leave this process's environment.
  const auto secrets = platform::process::ReceivedSecrets::TakeFromEnvironment();
  // Every thread inherits this mask: the end signals reach only the thread that waits for them.
  ftviewer::StopSignals::Block();
  std::setlocale(LC_CTYPE, "");
  const std::string exe_dir = base::GetExeDirectory();
  helpers::RecordSecretDigests(exe_dir, "KVTFTViewer.exe", argc, argv, secrets);
  helpers::RecordArguments(exe_dir, "KVTFTViewer.exe", argc, argv);
  base::LoggerConfig log_config;
  log_config.echo_stdout = false;
  base::CreateLogger("KVTFTViewer.log", log_config);

  const auto args = ftviewer::ParseFTViewerArgs(std::vector<std::string>(argv + 1, argv + argc), secrets);
  if (!args || !ftviewer::IsFileTransferOperation(*args)) return RunHandOffWindow();

  const char* display = std::getenv("DISPLAY");
  if (!display || !*display || !ui::X11Backend::Open(display)) {
    base::WriteLog(1, "FT : no display to show the window on");
    return 1;
  }
  ui::SetBackendFactory(ui::X11Backend::Factory(display));
  ui::SetPopupMenuChooser(&ui::PopupMenuWindows::Instance());

  // Ended by the session (it ends the program it started when it closes): close as the user would, so
  // the window goes in order and the log is written. Declared after the window, so it is joined first.
  ftviewer::FTWindow window;
  ftviewer::StopSignals stop_signals({
      .close_window = [&window] { if (ui::HWND h = window.hwnd()) ui::PostMessage(h, ui::WM_CLOSE, 0, 0); },
      .end_now = [] { base::ProcessExit::Exit(0); },
  });
  stop_signals.Start();

  const std::string settings = base::ReadDataFolder(exe_dir, "Path.ini") + "ZAVSettings.ini";
  const std::string prefix = base::ReadIniString(settings, "General Settings", "EventPrefix", "", 10);
  const std::string title = "File Transfer - " + (args->host_desc.empty() ? args->host_address : args->host_desc);

  std::atomic<bool> closing{false}, session_closed{false};
  // The session's "103|Connection Closed": close as the user would.
  ftviewer::SessionPipes pipes(prefix, [&] {
    session_closed = true;
    if (ui::HWND h = window.hwnd()) ui::PostMessage(h, ui::WM_CLOSE, 0, 0);
  });
  pipes.Start();

  std::string error;
  std::unique_ptr<protocol::ByteStream> host;
  std::function<void()> shutdown_host;
  if (args->kind == 1 || args->kind == 0) {
    ftviewer::HostConnectRequest request;
    request.address = args->host_address == "0" ? "127.0.0.1" : args->host_address;
    request.port = static_cast<uint16_t>(args->port);
    request.host_key = args->host_key;
    request.proxy_topic = args->proxy_topic;
    request.viewer_id = args->host_mac_id;
    request.host_desc = args->host_desc;
    if (auto lan = ftviewer::ConnectToHost(request, error)) {
      shutdown_host = [s = lan.get()] { s->Shutdown(); };
      host = std::move(lan);
    }
  } else {
    ftviewer::RelayConnectRequest request;
    // The relay the session's viewer is connected through, as it noted it; else the launch's best proxy.
    request.relay_host = base::ReadIniString(settings, ftviewer::IniSection(args->host_mac_id), "ConnectedProxy", "", 256);
    if (request.relay_host.empty()) request.relay_host = args->best_proxy;
    request.ca_file = base::ReadIniString(settings, "Network Settings", "RelayCAFile", "", 1024);
    request.user_name = args->proxy_topic;
    request.machine_id = args->host_desc;
    request.host_mac_id = args->host_mac_id;
    request.access_token = args->access_token;
    request.host_key = args->host_key;
    base::WriteLog(1, "FT : reaching the host through the relay %s", request.relay_host.c_str());
    if (auto relay = ftviewer::ConnectThroughRelay(request, error)) {
      shutdown_host = [s = relay.get()] { s->Shutdown(); };
      host = std::move(relay);
    }
  }
  if (!host) {
    base::WriteLog(1, "FT : %s", error.c_str());
    ui::MessageBox(nullptr, "File transfer cannot start: " + error + ".", "Ruvazi Reviva Vidari",
                   ui::MB_OK | ui::MB_ICONINFORMATION | ui::MB_TOPMOST);
    pipes.Tell(ftviewer::kFtClosed);
    return 1;
  }

  protocol::HostMessageReader reader(protocol::kProductHost);
  HostLink link(*host, reader);
  filetransfer::FileTransferConfig config;
  config.platform = args->operation == 0 ? 1 : 6;
  config.host_section = args->host_mac_id;
  config.settings_path = settings;
  // As the session's print window does: the host is watched only at an address the installation names.
  const std::string probe_target = base::ReadIniString(settings, "General Settings", "FTProbeTarget", "", 64);
  if (!probe_target.empty()) config.probe = platform::CreateIcmpProbe(probe_target);
  filetransfer::FileTransfer engine(link, window, base::GetClock(), std::move(config));
  const char* home = std::getenv("HOME");
  engine.panes().local_path = std::string(home && *home ? home : "/") + "/";
  engine.panes().local_drives.items = {"[ Home ]", "[ Desktop ]", "[ My Documents ]", "[ / ] - File System"};
  engine.panes().local_drives.selected = 0;

  // A whole-session test starts in folders of its own ([Test] of this program's settings, read only
  // here): the local one at once, the remote one once the host's first listing has ended.
  const std::string test_local = base::ReadIniString(settings, "Test", "StartLocalFolder", "", 1024);
  const std::string test_remote = base::ReadIniString(settings, "Test", "StartRemoteFolder", "", 1024);
  if (!test_local.empty()) engine.panes().local_path = test_local;
  bool remote_started = test_remote.empty();
  auto first_listing_done = [&] {
    const auto& p = engine.panes();
    return engine.enabled() && !p.remote_path.empty() && !p.remote_count.empty() &&
           p.remote_count != "Fetching the contents...";
  };

  std::atomic<bool> host_lost{false};
  std::atomic<bool> listener_done{false};
  const ui::DWORD window_thread = ui::GetCurrentThreadId();
  std::thread listener([&] {
    protocol::StreamPieceSource source(*host);
    protocol::HostMessage m;
    for (;;) {
      const auto status = reader.ReadMessage(source, m);
      if (status != protocol::ReadStatus::kOk) break;
      if (m.type != 7 || !m.file_transfer) continue;
      window.RunOnWindowThread([&] {
        engine.HandleFileTransferMessage(m);
        if (!remote_started && first_listing_done()) {
          remote_started = true;
          engine.panes().remote.selected.clear();
          engine.panes().remote_path = test_remote;
          engine.RequestRemoteListing("");
        }
        window.Refresh();
      });
    }
    if (!closing) {
      host_lost = true;
      base::WriteLog(1, "FT : the host connection ended");
      window.RunOnWindowThread([&] { engine.OnSessionLost(); });
      if (ui::HWND h = window.hwnd()) ui::PostMessage(h, ui::WM_CLOSE, 0, 0);
    }
    listener_done = true;
    ui::PostThreadMessage(window_thread, ui::WM_NULL, 0, 0);
  });

  ftviewer::ShowFileTransferDialog(engine, window, title, [&] {
    stop_signals.WindowShown();
    engine.ShowLocalFolder("");
    engine.SendStart();
  });
  stop_signals.Closing();
  closing = true;
  shutdown_host();
  link.Stop();
  // The listener may be handing a message to this thread just as the dialog ended (the reachability
  // monitor can end it at any time): serve it until the listener is done, or each waits for the other.
  while (!listener_done) {
    ui::MSG m;
    if (ui::GetMessage(&m) <= 0) break;
    ui::DispatchMessage(&m);
  }
  listener.join();
  // The one message the session reads: the host was lost, or this program closed.
  if (!session_closed) pipes.Tell(host_lost ? ftviewer::kNetworkBreakDown : ftviewer::kFtClosed);
  pipes.Stop();
  stop_signals.Stop();
  return 0;
}
