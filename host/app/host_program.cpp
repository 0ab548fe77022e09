#include "host/app/host_program.h"

#include <sys/socket.h>

#include <thread>

#include "host/app/desktop_appearance.h"
#include "host/app/drag_listener.h"
#include "host/app/host_helper_launches.h"
#include "host/app/host_resources.h"
#include "host/app/linux_host_system.h"
#include "host/app/sender_hang_close.h"
#include "host/app/session_watchers.h"
#include "platform/system/system.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>

#include "base/ini.h"
#include "base/logger.h"
#include "base/paths.h"
#include "base/text.h"
#include "host/app/edition_policy.h"
#include "host/app/host_command_line.h"
#include "host/app/host_loggers.h"
#include "host/app/ipc_client.h"
#include "host/app/host_p2p_route.h"
#include "common/p2p/p2p_library.h"
#include "host/p2p/p2p_frame_sink.h"
#include "host/p2p/p2p_listener.h"
#include "host/p2p/p2p_viewer_link.h"
#include "platform/ui/clipboard.h"
#include "host/app/message_engine.h"
#include "host/app/os_facts.h"
#include "host/app/older_display_updates.h"
#include "host/app/older_monitor_inventory.h"
#include "host/app/host_displays.h"
#include "host/services/clipboard_watcher.h"
#include "host/app/host_input_injector.h"
#include "host/app/resolution_info.h"
#include "host/app/service_frame_sink.h"
#include "host/older/older_cursor_walks.h"
#include "host/older/older_encoder_choice.h"
#include "host/older/older_monitor_power.h"
#include "host/app/shutdown_control_socket.h"
#include "host/app/video_encoding_control.h"
#include "host/usb/usb_ip_client.h"
#include "host/usb/vhci_installer.h"
#include "common/usbip/usb_log.h"
#include "common/monitors/adapter_store.h"
#include "host/encoding/zav_video_encoding.h"
#include "host/input/input_targets.h"
#include "host/services/microphone/mic_to_mic_audio_decoder_and_player.h"
#include "host/services/microphone/redirect_mic_receiver.h"
#include "host/services/sound/audio_render_module.h"
#include "host/app/stylus_encoding_link.h"
#include "host/input/drawing_tool_switcher.h"
#include "host/input/stylus_websock.h"
#include "host/services/ft_event_log_dialog.h"
#include "host/services/zav_chat.h"
#include "platform/ui/x11_window_owner.h"
#include "host/services/host_file_transfer.h"
#include "host/services/print_listener.h"
#include "platform/display/display.h"
#include "platform/ipc/runtime_dir.h"

namespace host {

namespace {

// The sound socket as the sound module writes it: every send is whole or a failure.
class SoundSocketStream final : public protocol::ByteStream {
 public:
  explicit SoundSocketStream(ServiceSocket& socket) : socket_(socket) {}
  long Send(protocol::ByteView data) override {
    return socket_.WriteExact(data.data(), data.size()) ? static_cast<long>(data.size()) : -1;
  }
  long Receive(std::span<uint8_t>) override { return -1; }

 private:
  ServiceSocket& socket_;
};

// The microphone redirect socket as its receiver reads it; blocking, released by Shutdown.
class RedirectSocketStream final : public protocol::ByteStream {
 public:
  explicit RedirectSocketStream(ServiceSocket& socket) : socket_(socket) {}
  long Send(protocol::ByteView) override { return -1; }
  long Receive(std::span<uint8_t> buffer) override {
    return static_cast<long>(::recv(socket_.fd(), buffer.data(), buffer.size(), 0));
  }

 private:
  ServiceSocket& socket_;
};

std::string Line(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Line(const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

}  // namespace

void ApplySessionKindSettings(const std::string& settings_path, ZAVVideoEncoding& video) {
  const bool instant = base::ReadIniString(settings_path, "General Settings", "InstantInSession", "", 32) == "1";
  video.SetAttended(instant);
  WriteLog(0, instant ? "ZAV : Desktop : Instant enabled" : "ZAV : Desktop : Un-Attended enabled");
  video.SetAutoQuality(base::ReadIniString(settings_path, "Advanced Settings", "EnableAutoQuality", "", 8) == "1");
}

std::vector<std::string> SessionStatisticsLines(const SessionStatistics& s, int lan_connection,
                                                const std::string& host_version) {
  std::vector<std::string> lines;
  lines.push_back(s.codec_type > 0 ? "SESSION_INFO : ENCODER PROFILE===H265_MAIN" : "SESSION_INFO : ENCODER PROFILE===H264");
  lines.push_back(Line("SESSION_INFO : VIEWER OS\t\t :  %d", s.viewer_type));
  lines.push_back(Line("SESSION_INFO : VIEWER VERSION :  %d", s.viewer_version));
  lines.push_back(Line("SESSION_INFO : HOST_VERSION   :  %s", host_version.c_str()));
  lines.push_back(s.p2p_route ? "SESSION_INFO : CONNECTION TYPE :  UDP"
                  : lan_connection != 0 ? "SESSION_INFO : CONNECTION TYPE :  LAN" : "SESSION_INFO : CONNECTION TYPE :  TCP");
  lines.push_back(Line("SESSION_INFO : ENCODE type\t: %d", s.encode_type));
  lines.push_back(Line("SESSION_INFO : CAPTURE + SCALE FRAMES\t:  %llu", (unsigned long long)s.capture_scale_frames));
  lines.push_back(Line("SESSION_INFO : ENCODED FRAMES :  %llu", (unsigned long long)s.encoded_frames));
  lines.push_back(Line("SESSION_INFO : TOTAL SENT FRAMES :  %llu", (unsigned long long)s.sent_frames));
  lines.push_back(Line("SESSION_INFO : TOTAL SENT FRAMES SIZE :  %llu", (unsigned long long)s.sent_bytes));
  if (s.encoded_frames > 0) {
    lines.push_back(Line("SESSION_INFO : ENCODE avg TIME (msec)\t: %llu", (unsigned long long)(s.total_encode_ms / s.encoded_frames)));
    lines.push_back(Line("SESSION_INFO : CAPTURE + SCALE + ENCODE avg per FRAME : %llu",
                         (unsigned long long)(s.total_frame_ms / s.encoded_frames)));
  }
  lines.push_back(s.rtt_count > 0 ? Line("SESSION_INFO : RTT avg :  %lf", s.average_rtt)
                                  : "Average RTT(round trip time) count for viewer is not supported");
  if (s.capture_scale_frames > 0) {
    lines.push_back(Line("SESSION_INFO : CAPTURE avg TIME (msec)\t: %llu",
                         (unsigned long long)(s.total_capture_ms / s.capture_scale_frames)));
    lines.push_back(Line("SESSION_INFO : SCALE avg TIME   (msec)\t: %llu",
                         (unsigned long long)(s.total_scale_ms / s.capture_scale_frames)));
  }
  return lines;
}

std::vector<std::string> OlderSessionStatisticsLines(const SessionStatistics& s, int lan_connection) {
  std::vector<std::string> lines;
  lines.push_back(Line("Last session connected viewer version was : %d", s.viewer_version));
  lines.push_back(s.codec_type > 0 ? "Last session encoder profile was===H265_MAIN" : "Last session encoder profile was===H264");
  lines.push_back(lan_connection != 0 ? "Last session connection type was : LAN" : "Last session connection type was : TCP");
  lines.push_back(Line("Total no of capture and scaled frame==>      :  %llu", (unsigned long long)s.capture_scale_frames));
  lines.push_back(Line("Total no of encoded frames============>      :  %llu", (unsigned long long)s.encoded_frames));
  lines.push_back(Line("Total no of frames sent to viewer=====>      :  %llu", (unsigned long long)s.sent_frames));
  lines.push_back(Line("Total size of data sent===============>      :  %llu", (unsigned long long)s.sent_bytes));
  if (s.encoded_frames > 0) {
    lines.push_back(Line("Avg encode time (msec)================>      : %llu",
                         (unsigned long long)(s.total_encode_ms / s.encoded_frames)));
    lines.push_back(Line("Avg cap+scale+enc time for 1 frame====>      : %llu",
                         (unsigned long long)(s.total_frame_ms / s.encoded_frames)));
  }
  lines.push_back(s.rtt_count > 0 ? Line("Average RTT(round trip time) for viewer is=>:  %lf", s.average_rtt)
                                  : "Average RTT(round trip time) count for viewer is not supported");
  if (s.capture_scale_frames > 0) {
    lines.push_back(Line("Avg capture and scaled time(msec)==>    : %llu",
                         (unsigned long long)(s.total_capture_ms / s.capture_scale_frames)));
  }
  return lines;
}

bool LockOnSessionEndDecision(bool flag, const std::string& ini) {
  if (!flag) {
    if (base::ReadIniString(ini, "General Settings", "LockOnSessionEndMSI", "", 32) == "1") flag = true;
    const std::string user = base::ReadIniString(ini, "RegSettings", "Username", "", 256);
    const std::string deploy = base::ReadIniString(ini, user, "lock_on_session_end", "0", 256);
    if (deploy == "3") flag = true;
    WriteLog(0, "auto_lock_deploy: %s", deploy.c_str());
  }
  WriteLog(0, "m_AutoLock: %d", flag ? 1 : 0);
  if (flag) {
    if (base::ReadIniString(ini, "ConnectedMachine", "EndedByHost", "", 32) == "1") {
      WriteLog(0, "ZAV : Desktop : System is not locked as closed via toast popup ");
    } else {
      WriteLog(0, "ZAV : Desktop : Locking system");
    }
  }
  return flag;
}

int DeletePrintFolderPdfs(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) {
    WriteLog(0, "PRINTER : An error occurred while remove files : Error : %s.", strerror(errno));
    return 0;
  }
  int count = 0;
  while (dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".pdf") != 0) continue;
    const std::string path = folder + (folder.empty() || folder.back() == '/' ? "" : "/") + name;
    struct stat st;
    // Only regular files of the folder itself; a link is never followed.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (::unlink(path.c_str()) != 0) {
      WriteLog(0, "PRINTER : An error occurred while remove files : Error : %s.", strerror(errno));
      break;
    }
    ++count;
  }
  ::closedir(dir);
  if (count > 0) WriteLog(0, "PRINTER : Deleted %d Unwanted files from Printer Path", count);
  return count;
}

bool IsScreenSaverActive(platform::system::DesktopShell& shell) {
  const std::optional<bool> on = shell.ScreenSaverOn();
  if (!on) {
    WriteLog(0, "SCREENSAVER : SystemParametersInfo failed with error : %d", errno);
    return false;
  }
  return *on;
}

void SetScreenSaverActive(platform::system::DesktopShell& shell, bool on) {
  const char* word = on ? "Enable" : "Disable";
  if (shell.SetScreenSaverOn(on)) {
    WriteLog(0, "SCREENSAVER : %s successfully.", word);
  } else {
    WriteLog(0, "SCREENSAVER : SystemParametersInfo failed with %s, Error : %d.", word, errno);
  }
}

void SwitchOffScreenSaverForSession(platform::system::DesktopShell& shell, const std::string& settings_path) {
  if (IsScreenSaverActive(shell)) {
    base::WriteIniString(settings_path, "General Settings", "ScreenSaver", "1");
    WriteLog(0, "SCREENSAVER : User enabled ScreenSaver.");
    SetScreenSaverActive(shell, false);
  } else {
    WriteLog(0, "SCREENSAVER : User disabled Screensaver.");
  }
}

bool RestoreMouseButtonsForSession(platform::system::DesktopShell& shell, const std::string& settings_path) {
  if (shell.MouseButtonsSwapped().value_or(false) == false) return false;
  if (base::ReadIniString(settings_path, "RegSettings", "MouseSwap", "1", 10) != "1") {
    WriteLog(0, "MOUSE_SWAP : User settings Mouse swap disabled");
    return false;
  }
  const bool ok = shell.SetMouseButtonsSwapped(false);
  WriteLog(0,
           "MOUSE_SWAP : The left button generates right-button messages and the right button generates left-button "
           "messages : result : %d",
           ok ? 1 : 0);
  return true;
}

void TurnOffLockKeysForSession(platform::input::InputInjector& input) {
  constexpr uint8_t kCapital = 0x14, kScroll = 0x91;
  constexpr uint16_t kScan = 0x45;  // both keys with the same scan code, as the desktop always sent them
  auto toggle = [&input](uint8_t vk) {
    input.SendKeyboardInput({vk, kScan, platform::input::KEYEVENTF_EXTENDEDKEY});
    input.SendKeyboardInput({vk, kScan, platform::input::KEYEVENTF_EXTENDEDKEY | platform::input::KEYEVENTF_KEYUP});
  };
  if (input.IsCapsLockOn() && !input.IsKeyDown(kCapital)) toggle(kCapital);
  if (input.IsScrollLockOn()) toggle(kScroll);
}

void SwapMouseButtonsBack(platform::system::DesktopShell& shell) {
  const bool ok = shell.SetMouseButtonsSwapped(true);
  WriteLog(0, "MOUSE_SWAP: The buttons are restored to their original meanings : Result : %d", ok ? 1 : 0);
}

void CloseActions(const std::string& host_desc_path, const std::string& settings_path, const std::string& print_folder,
                  platform::system::DesktopShell& shell) {
  const std::string count = base::WideToUtf8(
      base::ReadIniStringWide(host_desc_path, CurrentEdition().connection_count_section, "count", u"", 32));
  WriteLog(0, std::string(CurrentEdition().close_actions_log).c_str(), count.c_str());
  if (count != "0") return;
  if (base::ReadIniString(settings_path, "General Settings", "ScreenSaver", "", 10) == "1") {
    SetScreenSaverActive(shell, true);
    base::WriteIniString(settings_path, "General Settings", "ScreenSaver", "0");
  }
  DeletePrintFolderPdfs(print_folder);
}

namespace {
// Windows keys the viewer left down go up; the lock decision and the end marks are written.
void ReleaseKeysAndMarkSessionEnd(ShutdownContext& c) {
  if (c.receiver && c.injector) {
    if (c.receiver->super_left_down()) c.injector->SendKeysymEvent(0xFFEB, false);
    if (c.receiver->super_right_down()) c.injector->SendKeysymEvent(0xFFEC, false);
  }
  LockOnSessionEndDecision(c.receiver && c.receiver->lock_on_session_end(), c.settings_path);
  base::WriteIniString(c.settings_path, "ConnectedMachine", "EndedByHost", "0");
  base::WriteIniString(c.settings_path, "General Settings", "LockOnSessionEndMSI", "2");
}

// Input blocked only for the session is given back, the resolution restored and the viewer's text
// taken off the clipboard; then a moment for the last writes.
void RestoreDesktopAfterSession(ShutdownContext& c) {
  const std::string user = base::ReadIniString(c.settings_path, "RegSettings", "Username", "", 256);
  if (c.receiver && base::ReadIniString(c.settings_path, user, "block_remote_input", "0", 256) == "3") {
    c.receiver->BlockRemoteInput(false);
  }
  if (c.reset_resolution) c.reset_resolution();
  // Only a system above 6.0 takes the viewer's text off again; the log says so only once it is off.
  const OsFacts& os = GetOsFacts();
  const bool above_6_0 = os.CachedMajorVersion() > 6 || (os.CachedMajorVersion() == 6 && os.CachedMinorVersion() > 0);
  if (above_6_0 && c.receiver && c.receiver->viewer_text_on_clipboard() && c.receiver->parts().system) {
    if (c.receiver->parts().system->SetClipboardText("")) WriteLog(0, "ZAV : EmptyClipboard 1");
  }
  base::GetClock().SleepMs(100);
}
}  // namespace

void RunSessionShutdown(ShutdownContext& c) {
  WriteLog(0, "ZAV : Desktop:: Message Engine closing");
  WriteLog(0, "ZAV : Desktop:: Shutdown started");
  if (c.buttons_restored && c.shell) SwapMouseButtonsBack(*c.shell);
  if (c.encoding) c.encoding->StopSession();
  if (c.encoding) {
    CloseActions(c.host_desc_path, c.settings_path, c.print_folder,
                 c.shell ? *c.shell : platform::system::GetDesktopShell());
    for (const auto& line : SessionStatisticsLines(c.encoding->GetSessionStatistics(), c.lan_connection, c.host_version)) {
      WriteLog(0, "%s", line.c_str());
    }
  } else {
    WriteLog(0, "zavVideoEncoding is NULL - COULDN'T PRINT TIME VALUES.");
  }
  if (c.close_sockets) c.close_sockets();
  if (!c.encoding) {
    WriteLog(0, "ZAV : Desktop : zavVideoEncoding : clear");
    if (c.delete_objects) c.delete_objects();
    return;
  }
  c.encoding->CleanupMonitorThread();
  ReleaseKeysAndMarkSessionEnd(c);
  RestoreDesktopAfterSession(c);
  c.encoding->Shutdown();
  if (c.delete_objects) c.delete_objects();
  WriteLog(0, "ZAV : Desktop : zavVideoEncoding : clear");
}

void RunOlderSessionShutdown(ShutdownContext& c) {
  WriteLog(0, "ZAV : Desktop:: Message Engine closing");
  WriteLog(0, "ZAV : Desktop:: Shutdown started");
  if (c.buttons_restored && c.shell) SwapMouseButtonsBack(*c.shell);
  if (c.encoding) {
    c.encoding->StopSession();
    for (const auto& line : OlderSessionStatisticsLines(c.encoding->GetSessionStatistics(), c.lan_connection)) {
      WriteLog(0, "%s", line.c_str());
    }
  } else {
    WriteLog(0, "zavVideoEncoding is NULL - COULDN'T PRINT TIME VALUES.");
  }
  WriteLog(0, "ZAV : Desktop : zavVideoEncoding : SetBlankMonitor : restore");
  if (c.encoding) c.encoding->CleanupMonitorThread();
  ReleaseKeysAndMarkSessionEnd(c);
  const std::string count = base::ReadIniString(c.settings_path, "multiple_conn", "count", "", 32);
  WriteLog(0, "WALLPAPER : ZOVIZUVO : no of connections : %s", count.c_str());
  if (count == "0") {
    DeletePrintFolderPdfs(c.print_folder);
    if (c.reset_appearance) c.reset_appearance();
    WriteLog(0, "WALLPAPER : Desktop : Resetwallpaper");
  }
  RestoreDesktopAfterSession(c);
  if (c.encoding) c.encoding->Shutdown();
  if (c.delete_objects) c.delete_objects();
  WriteLog(0, "ZAV : Desktop : zavVideoEncoding : clear");
  // Both objects may write until they are gone: the service sockets close last.
  WriteLog(0, "ZAV : Desktop:: Shutdown after resetting settings");
  if (c.close_sockets) c.close_sockets();
  WriteLog(0, "ZAV : Desktop : desktop2ServiceSock : clear");
}

namespace {

// Message 174 as the receiver hands it on. The stylus side is made on the first "on" and kept;
// the screen size and the peer-to-peer callback given before then are handed to it when it is made.
class StylusChannelPart final : public IStylusChannel {
 public:
  explicit StylusChannelPart(StylusWebsockDeps deps) : deps_(std::move(deps)) {}
  void SetScreenSize(int width, int height) override {
    StylusWebsock* s = nullptr;
    {
      std::lock_guard<std::mutex> g(mu_);
      width_ = width;
      height_ = height;
      s = stylus_.get();
    }
    if (s) s->SetScreenSize(width, height);
  }
  void Connect(const std::array<uint8_t, 357>& record) override { Get().Connect(record); }
  // An "off" before any "on" has nothing to stop.
  void Disconnect() override { Stop(); }
  void SetVideoEncCallback(IstylusVideoEncCallbk* callback) {
    StylusWebsock* s = nullptr;
    {
      std::lock_guard<std::mutex> g(mu_);
      callback_ = callback;
      s = stylus_.get();
    }
    if (s) s->SetVideoEncCallback(callback);
  }
  // Ends a running listener without making the stylus side for it.
  void Stop() {
    StylusWebsock* s = nullptr;
    {
      std::lock_guard<std::mutex> g(mu_);
      s = stylus_.get();
    }
    if (s) s->Disconnect();
  }

 private:
  StylusWebsock& Get() {
    std::lock_guard<std::mutex> g(mu_);
    if (!stylus_) {
      stylus_ = std::make_unique<StylusWebsock>(deps_);
      stylus_->SetVideoEncCallback(callback_);
      stylus_->SetScreenSize(width_, height_);
    }
    return *stylus_;
  }

  StylusWebsockDeps deps_;
  std::mutex mu_;
  std::unique_ptr<StylusWebsock> stylus_;  // made once, kept until the part goes
  IstylusVideoEncCallbk* callback_ = nullptr;
  int width_ = 0, height_ = 0;
};

// The probe of the application in front and the drawing-tool switching live as long as the channel
// that uses them (declared first, they go last).
class HostStylusParts final : public HostStylus {
 public:
  HostStylusParts(const HostPlatform& backends, platform::input::InputInjector* input, const std::string& settings_path)
      : foreground_(backends.open_foreground ? backends.open_foreground() : nullptr) {
    // The drawing application in front follows the pen's eraser and barrel button; the switcher's
    // tool caches live for the whole run.
    if (foreground_ && backends.make_automation) {
      tool_switcher_ = std::make_unique<DrawingToolSwitcher>(
          DrawingToolSwitcherDeps{backends.make_automation(foreground_.get()), input, foreground_.get(), nullptr});
    }
    StylusWebsockDeps deps;
    deps.settings_path = settings_path;
    deps.make_injector = [make_pen = backends.make_pen, foreground = foreground_.get(), tools = tool_switcher_.get()] {
      PenInjectorDeps d;
      d.make_pen = make_pen;
      d.foreground = foreground;
      d.tools = tools ? &tools->seam() : nullptr;
      return d;
    };
    channel_ = std::make_unique<StylusChannelPart>(std::move(deps));
  }
  IStylusChannel* channel() override { return channel_.get(); }
  void SetVideoEncCallback(IstylusVideoEncCallbk* callback) override { channel_->SetVideoEncCallback(callback); }
  void Stop() override { channel_->Stop(); }

 private:
  std::unique_ptr<platform::input::ForegroundProbe> foreground_;
  std::unique_ptr<DrawingToolSwitcher> tool_switcher_;
  std::unique_ptr<StylusChannelPart> channel_;
};

// "width*height" of the viewer's client area; zeros when it does not read.
void ParseViewerSize(const std::string& text, int& width, int& height) {
  width = height = 0;
  const size_t star = text.find('*');
  if (star == std::string::npos) return;
  width = std::max(0, ParseDecimal(std::string_view(text).substr(0, star)));
  height = std::max(0, ParseDecimal(std::string_view(text).substr(star + 1)));
}

// The drag listener's callback: a drag that starts on the host goes to the viewer as its path.
// The older release's cursor walks move the pointer through the input backend.
class InputCursor final : public older::ICursorAccess {
 public:
  explicit InputCursor(platform::input::InputInjector& input) : input_(input) {}
  bool GetCursorPos(older::Point& p) override { return input_.GetCursorPos(&p.x, &p.y); }
  void SetCursorPos(older::Point p) override { input_.SetCursorPos(p.x, p.y); }

 private:
  platform::input::InputInjector& input_;
};

class HostDragCallback final : public IDragListnerH2V {
 public:
  HostDragCallback(IViewerP2PRoute& route, int viewer_type, std::string host_desc_ini)
      : route_(route), viewer_type_(viewer_type), host_desc_ini_(std::move(host_desc_ini)) {}
  void SendDragPath() override { host::SendDragPathToViewer(host_desc_ini_, viewer_type_, route_); }
  bool IsP2PConnected() override { return route_.IsMainChannelActive(); }

 private:
  IViewerP2PRoute& route_;
  int viewer_type_;
  std::string host_desc_ini_;
};

}  // namespace

bool SendMachineNameToViewer(ServiceSender& sender, protocol::ByteView head) {
  if (!sender.has_socket()) return false;
  const std::string name = OlderComputerName(ChatComputerName());
  WriteLog(0, "MONITOR : Sending Machine Name [ %s ] to Viewer.", name.c_str());
  const std::vector<uint8_t> tail = OlderMachineNameTail(name);
  return sender.WriteWhole({head, protocol::ByteView(tail.data(), tail.size())});
}

namespace {

// The older release's start-up messages: 76 and 92 for viewer types from 11, 75 and 91 below; then
// the encoder choice (`choose`) and the encoder type.
void InitDesktopDimensions(OlderMonitorInventory& monitors, IVideoEncodingControl& control, ServiceSender& sender,
                           int viewer_type, int current_monitor, const std::function<void()>& choose) {
  WriteLog(0, "MONITOR : Desktop : Non Driver Mode Enabled");
  int w = 0, h = 0;
  control.GetCaptureSize(w, h);
  if (w % 8 != 0) {
    WriteLog(0, "MONITOR : Desktop : Non 32 bit aligned resolution, non driver mode");
    WriteLog(0, "MONITOR : Desktop : Fitted Width : %d", (w + 31) / 32 * 32);
  }
  WriteLog(0, "MONITOR : Little-Endian System");
  WriteLog(0, "MONITOR : Sent Resolution : Width : %d, Height : %d", w, h);
  std::array<int32_t, 6> dimensions{w, h, OlderWidthPadding(w), 0, 0, 0};
  if (monitors.monitor_count() >= 2) {
    const OlderMonitorEntry second = monitors.entry(2);
    dimensions[3] = second.width;
    dimensions[4] = second.height;
    dimensions[5] = OlderWidthPadding(second.width);
    WriteLog(0, "MONITOR : Desktop : Host Dimensions(2) %d:%d", second.width, second.height);
  }
  auto write = [&sender](const std::vector<uint8_t>& message) {
    sender.WriteWhole(protocol::ByteView(message.data(), message.size()));
  };
  if (viewer_type >= 11) {
    WriteLog(0, "MONITOR : ViewerType is greater than 10");
    const std::string text = monitors.StartupText(current_monitor, w);
    const uint8_t type = 76;
    SendMachineNameToViewer(sender, protocol::ByteView(&type, 1));
    if (!text.empty()) {
      WriteLog(0, "MONITOR : Send resolution list to viewer");
      WriteLog(0, "MONITOR : Resolution list : %s", text.c_str());
      write(OlderTextMessage(92, text));
    }
  } else {
    WriteLog(0, "ViewerType is less than 11");
    monitors.ListAllForStartUp();
    WriteLog(0, "MONITOR : Sending Resolution : W - %d, H - %d", w, h);
    const std::string text = OlderListText(monitors.all_items());
    const std::vector<uint8_t> head = OlderDimensionBlock(dimensions);
    SendMachineNameToViewer(sender, protocol::ByteView(head.data(), head.size()));
    WriteLog(0, "MONITOR : Desktop : size of array: %d", static_cast<int>(text.size()));
    WriteLog(0, "MONITOR : Desktop : Resolution Data to Send : %s", text.c_str());
    write(OlderMessage91(text));
    WriteLog(0, "MONITOR : Desktop : Host Dimensions(1) %d:%d:%d", w, h, w % 8 != 0 ? (w + 31) / 32 * 32 : 0);
  }
  if (choose) choose();
  control.SendEncoderTypeToViewer();
}

// Switches and display changes told in the older release's messages, from its own tables.
std::unique_ptr<OlderDisplayUpdates> MakeOlderDisplayUpdates(OlderMonitorInventory& monitors,
                                                             const std::string& settings_path, int viewer_type,
                                                             ServiceSender& sender, HostDisplays& displays,
                                                             std::unique_ptr<ZAVVideoEncoding>& video) {
  OlderDisplayUpdatesDeps update_deps;
  update_deps.monitors = &monitors;
  update_deps.settings_path = settings_path;
  update_deps.viewer_type = viewer_type;
  update_deps.write = [&sender](const std::vector<uint8_t>& m) {
    sender.WriteWhole(protocol::ByteView(m.data(), m.size()));
  };
  update_deps.current_monitor = [&displays] { return displays.GetCurrentMonitor(); };
  update_deps.set_current_monitor = [&displays](int monitor) { displays.SetCurrentMonitor(monitor); };
  update_deps.capture_size = [&displays](int& width, int& height) {
    MonitorEntry area;
    displays.GetCapturedArea(area);
    width = area.width;
    height = area.height;
  };
  update_deps.set_relaunch_mark = [&displays] { displays.SetRelaunchPending(); };
  update_deps.encode_type = [&video] { return video ? video->GetEncodeType() : 0; };
  update_deps.reinitialise = [&displays] { displays.MoveCaptureTo(displays.GetCurrentMonitor()); };
  update_deps.pause_capture = [&video] {
    if (video) video->PauseScreenCapture();
  };
  update_deps.resume_capture = [&video] {
    if (video) video->ResumeScreenCapture();
  };
  update_deps.lock_capture = [&video] {
    return video ? std::unique_lock<std::mutex>(video->capture_mutex()) : std::unique_lock<std::mutex>();
  };
  return std::make_unique<OlderDisplayUpdates>(std::move(update_deps));
}

EncodingInitArgs InitArgsFrom(const HostCommandLine& cmd, int desktop_state, int sound, int monitor) {
  EncodingInitArgs a;
  a.connection_type_is_1 = cmd.connection_type_flag;
  a.desktop_state = desktop_state;
  a.sound_stats = sound;
  a.audio_video_support = cmd.audio_video_support;
  a.host_pref = cmd.host_pref;
  a.sync_remote_cursor = cmd.sync_remote_cursor;
  a.relaunch_host = cmd.relaunch_host;
  a.sound_continue = cmd.sound_continue_running;
  a.show_remote_cursor = cmd.show_remote_cursor;
  a.selected_monitor = monitor;
  a.connection_type = cmd.lan_connection;
  a.is_relaunch = cmd.is_relaunch;
  a.client_resolution = cmd.resolution();
  a.copy_paste_enabled = cmd.content_copy_paste;
  a.session_state = cmd.session_state;
  a.recording_enabled = cmd.recording_enabled;
  a.viewer_version = cmd.viewer_version;
  a.decode_type = cmd.decode_type;
  a.block_input = cmd.block_input_status;
  a.signout_state = cmd.session_signout_state;
  a.proxy_topic = cmd.viewer_proxy_topic();
  a.viewer_resolution = cmd.viewer_resolution();
  return a;
}

}  // namespace

std::unique_ptr<HostStylus> MakeHostStylus(bool older_release, const HostPlatform& backends,
                                           platform::input::InputInjector* input, const std::string& settings_path) {
  if (older_release) return nullptr;
  return std::make_unique<HostStylusParts>(backends, input, settings_path);
}

std::string DesktopOwnerName() {
  char buffer[1024];
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) != 0 || !found || !found->pw_name) return "";
  return found->pw_name;
}

std::string ChatComputerName() {
  // The name as a 16-byte buffer holds it: a longer one (or none) reads as empty.
  char name[256] = {};
  if (::gethostname(name, sizeof(name) - 1) != 0) return "";
  const std::string text(name);
  return text.size() < 16 ? text : "";
}

int RunHostProgram(const std::string& line, const HostPlatform& backends) {
  const EditionPolicy& edition = CurrentEdition();
  const bool older = edition.older_release;
  CreateLoggers();
  const std::string exe_dir = base::GetExeDirectory();
  // The older release has the two main loggers only.
  if (!older) {
    usbip::CreateUsbLogger(base::ReadDataFolder(exe_dir, std::string(edition.path_file)) + "ZovizuvoUSBHostUDP.txt");
    CreateStylusLogger(u"ZovizuvoStylus.txt");
  }
  const HostCommandLine cmd = older ? ParseOlderHostCommandLine(line) : ParseHostCommandLine(line);
  std::string settings_path, print_folder;
  base::GetIniAndPrintPaths(exe_dir, edition.path_file, settings_path, print_folder);

  const std::string row(79, '#');
  WriteLog(0, "%s", row.c_str());
  WriteLog(0, "<-----------------MAIN : Zovizuvo Desktop Application Started.---------------->");
  WriteLog(0, "%s", row.c_str());
  // The resolutions a previous session of the older release set, one entry per ';'.
  std::vector<std::string> remote_resolutions;
  if (older) {
    for (const std::string& l : OlderCommandLineLogLines(cmd)) WriteLog(0, "%s", l.c_str());
    const std::string text = base::ReadIniString(settings_path, "General Settings", "RemoteResolution", "", 256);
    WriteLog(0, "RemoteResolution %s", text.c_str());
    for (size_t at = 0; at <= text.size();) {
      const size_t semi = std::min(text.find(';', at), text.size());
      if (semi > at) remote_resolutions.push_back(text.substr(at, semi - at));
      at = semi + 1;
    }
  } else {
    LogCommandLine(cmd);
  }
  GetOsFacts().CacheOsVersion();
  // X has no separate secure desktop at start: the session starts on the default desktop.
  const int desktop_state = 2;
  if (older) {
    WriteLog(0, "ZAV : Desktop : Default %d", cmd.ports.main);
    WriteLog(0, "ZAV : Desktop : WinMain  UDP Initialization completed successfully");
  } else {
    WriteLog(0, "ZAV : Desktop : Default.");
    // The peer-to-peer library beside the program; unloaded at the end, after every channel has closed.
    InitializeP2P(exe_dir);
    WriteLog(0, "IPC : Received IPC Port no, MainPort : %d, SoundPort : %d, RedirectPort : %d", cmd.ports.main,
             cmd.ports.sound, cmd.ports.redirect);
  }

  CIPCClient ipc;
  ipc.SetPorts(cmd.ports.main, cmd.ports.sound);
  auto tail = [&](int code) {
    if (!older) WriteLog(0, "ZAV : Desktop:: Shutdown after resetting settings");
    // No separate sound server runs beside the host on X to be told to stop: the system sound is taken
    // by this process's own sound module, which ends with the session.
    WriteLog(0, "ZAV : Desktop:: Shutdown end");
    WriteLog(0, "ZAV : Desktop:: Exiting");
    // The library goes last, after every channel and every line that could still name it.
    if (!older) ShutdownP2P();
    return code;
  };
  if (!(older ? ipc.ConnectServiceSockets() : ipc.Connect())) {
    WriteLog(0, "ZAV : Desktop:: Service integration failed %d", ipc.last_error());
    if (older) {
      WriteLog(0, "ZAV : Desktop:: Shutdown after resetting settings");
      ipc.CloseAll();
      WriteLog(0, "ZAV : Desktop : desktop2ServiceSock : clear");
    }
    // Without the service there is no session: the service learns it from the exit code.
    return tail(1);
  }
  WriteLog(0, "ZAV : Desktop:: Service integration success");
  WriteLog(0, "ZAV : Desktop:: Second client created...");

  int sound = cmd.sound_stats;
  if (sound != 0 && base::ReadIniString(settings_path, "General Settings", "AudioDevice", "", 32) != "1") {
    sound = 0;
    WriteLog(0, "ZAV : Desktop:: Sound is Disabled as NO AudioDriver Available");
  }
  // One sound module per process while sound is wanted; it stops before the sound socket closes.
  SoundSocketStream sound_stream(ipc.sound_socket());
  std::unique_ptr<platform::audio::AudioSystem> audio_system;
  std::unique_ptr<AudioRenderModule> sound_module;
  if (sound != 0) {
    audio_system = backends.open_audio ? backends.open_audio() : nullptr;
    if (!audio_system) WriteLog(0, "SOUND : no sound server; the system sound cannot be captured");
    sound_module = std::make_unique<AudioRenderModule>(ipc.sound_socket().valid() ? &sound_stream : nullptr,
                                                       audio_system.get(),
                                                       older ? kOlderSoundPasses : SoundPassPolicy{});
    sound_module->SetUnsentProbe([&socket = ipc.sound_socket()] { return socket.UnsentBytes(); });
  }

  // The remote user's microphone: packets from the redirect port play into the virtual microphone.
  RedirectSocketStream redirect_stream(ipc.redirect_socket());
  std::unique_ptr<platform::audio::AudioSystem> mic_audio;
  std::unique_ptr<MicToMicAudioDecoderAndPlayer> mic_player;
  std::unique_ptr<RedirectMicReceiver> mic_receiver;
  if (cmd.ports.redirect != 0) {
    mic_audio = backends.open_audio ? backends.open_audio() : nullptr;
    mic_player = std::make_unique<MicToMicAudioDecoderAndPlayer>(mic_audio.get());
    // Connected by the receiver's own thread when the engine starts it; a failed connect still leaves it
    // the socket, whose reads then fail.
    auto open_socket = [&ipc, older, port = cmd.ports.redirect] {
      ServiceSocket& socket = ipc.redirect_socket();
      if (!socket.Create()) {
        WriteLog(0, "ZAV : [CIPCClient::ConnectSoundSock()]: Connection to server failed.[Error] [%d]",
                 socket.last_error());
        return false;
      }
      if (socket.ConnectLoopback(port)) {
        WriteLog(0, older ? "ZAV : Launch : D2S: StartRedirectMicSoundMsgReceiverThread connection created.."
                          : "IPC : REDIRECTMIC : Connected to server port sucessfully.");
      } else if (!older) {
        WriteLog(0, "IPC : REDIRECTMIC : Failed to connect server port : socket Error : %d", socket.last_error());
      }
      return true;
    };
    mic_receiver = std::make_unique<RedirectMicReceiver>(&redirect_stream, mic_player.get(),
                                                         [&ipc] { ipc.redirect_socket().Shutdown(); },
                                                         std::move(open_socket));
  }

  // Every writer of the main socket goes through the one sender and its lock.
  ServiceSender sender(&ipc.main_socket());
  ServiceFrameSink frame_sink(sender, edition.older_release);
  ServiceLink service_link(sender);
  // Frames and cursor shapes take the main peer-to-peer channel while it carries the session.
  P2PFrameSink routed_output(frame_sink, service_link);
  routed_output.SetCursorSyncMode(cmd.sync_remote_cursor);

  AdapterStore& store = AdapterStore::GetInstance();
  store.SetViewerTypeAndVersion(cmd.viewer_type, cmd.viewer_version);
  display::DisplaySystem* display_system = display::GetDisplaySystem();
  HostDisplays displays(store, display_system, settings_path, &sender);
  displays.SetStandardMonitorRules(edition.reinitialises_on_display_change);
  int viewer_w = 0, viewer_h = 0;
  ParseViewerSize(cmd.viewer_resolution(), viewer_w, viewer_h);
  displays.SetViewerSize(viewer_w, viewer_h);

  // A whole-session test gives the host the graphics vendor it should see through a folder laid out
  // as /sys/class/drm ([Test] DrmRoot); otherwise the machine's own is read.
  std::unique_ptr<gpu::DXGIHardwareInfo> test_hardware;
  const std::string drm_root = base::ReadIniString(settings_path, "Test", "DrmRoot", "", 1024);
  if (!drm_root.empty()) test_hardware = std::make_unique<gpu::DXGIHardwareInfo>(drm_root);
  // The older release's monitor power, which the encoding object's threads reach: it outlives them.
  std::unique_ptr<older::OlderMonitorPower> older_power;
  if (older) older_power = std::make_unique<older::OlderMonitorPower>(older::OlderMonitorPowerDeps{});
  // The viewer's text goes on the host display's clipboard (older copy-paste modes), helpers start here.
  // The grabber asks it for the input desktop, so it outlives the encoding object.
  LinuxHostSystem host_system([] { return ui::CreateX11Clipboard(""); });
  std::unique_ptr<ZAVVideoEncoding> video;
  std::unique_ptr<VideoEncodingControl> control;
  // The sender's hang close stops the receive loop once the receiver exists; the ordered shutdown follows.
  std::atomic<ZAVMsgReceiver*> stop_target{nullptr};
  SenderHangClose hang_close(settings_path, [&video] { return video ? video->GetCurrentMonitor() : 0; },
                             [&stop_target] {
                               if (ZAVMsgReceiver* r = stop_target.load()) r->RequestStop();
                             });
  std::unique_ptr<OlderMonitorInventory> older_monitors;
  if (older) {
    older_monitors = std::make_unique<OlderMonitorInventory>(display_system, settings_path);
    older_monitors->SetResolutionChangingSink([&video](bool changing) {
      if (video) video->SetResolutionChanging(changing);
    });
  }
  std::unique_ptr<OlderDisplayUpdates> older_updates;
  int selected_monitor = cmd.selected_monitor;
  if (auto capture = backends.open_capture ? backends.open_capture() : nullptr) {
    EncodingDeps deps;
    deps.capture = std::move(capture);
    if (backends.open_duplication) deps.duplication = backends.open_duplication();
    if (backends.open_cursor_watch) deps.cursor_watch = backends.open_cursor_watch();
    deps.make_capture_device = backends.make_capture_device;
    deps.mirror_devices = backends.mirror_devices.get();
    // The sound module outlives the encoding object (declared before it).
    if (sound_module) deps.sound_streaming = [m = sound_module.get()] { return m->streaming(); };
    deps.encoders = backends.encoders.get();
    deps.hardware = test_hardware ? test_hardware.get() : backends.hardware;
    deps.frame_sink = &routed_output;
    deps.service = &routed_output;
    deps.monitors = &displays;
    deps.settings_path = base::GetIniFilePath(exe_dir, edition.path_file);
    // The control object exists before init starts the sender thread, and outlives it.
    deps.send_queued_chat = [&control] { control->SendQueuedChatMessage(); };
    deps.restart_recording = [&control] { control->ProcessRecording(0, 0, 0); };
    if (edition.closes_on_sender_hang) deps.close_on_sender_hang = [&hang_close] { hang_close.CloseOnSenderHang(); };
    deps.close_service_socket = [&sender] { sender.CloseSocket(); };
    deps.open_regular_lock = [] { return platform::ipc::GetIpc().CreateMutex("ZAVRegularLock"); };
    deps.monitor_size_list = edition.encoder_size_rechecks;
    deps.older_release = older;
    deps.os_major = GetOsFacts().GetRtlVersionInfo().major;
    deps.os_minor = GetOsFacts().GetRtlVersionInfo().minor;
    deps.os_platform_id = GetOsFacts().GetRtlVersionInfo().platform_id;
    deps.os_product_type = GetOsFacts().IsWindowsServer() ? 3 : 1;
    if (older) {
      gpu::DXGIHardwareInfo* older_hw = deps.hardware;
      older::OlderMonitorPower* power = older_power.get();
      deps.older_choice = [older_hw, power](const EncoderChoiceInputs& base_in, IntelEnoderInterface* intel,
                                            AmdEncoder* amd) {
        older::OlderChoiceInputs in;
        in.base = base_in;
        in.screen_width = base_in.scaled_width;
        in.screen_height = base_in.scaled_height;
        if (older_hw) in.adapters = older::GetDisplayAdapters(*older_hw);
        older::OlderEncoderChooser chooser(base::GetClock());
        const older::OlderChoice chosen = chooser.SelectCaptureAndEncoder(in, intel, amd, 0);
        // Kept for the desktop switch, which turns the monitors off on such a machine.
        power->SetAmdMarker(chosen.amd_marker);
        return chosen.choice;
      };
      deps.desktop_switch = [power] { power->SwitchToInputDesktop(); };
      // Init's own older steps; the control object and the update tables exist by the time init runs.
      deps.older_select_monitor = [&older_monitors, &displays, &remote_resolutions, &cmd, &video] {
        const int monitor = older_monitors->StartUp(remote_resolutions, cmd.relaunch_host == 1, cmd.is_relaunch);
        // A relaunch after a sign-out keeps the modes it found: the capture rebuilds for them.
        if (older_monitors->resolution_changing() && video) video->SetResolutionChanging(true);
        displays.UpdateAllMonitorsInfo();
        displays.SetCurrentMonitor(monitor);
        return displays.GetCurrentMonitor();
      };
      deps.older_init_desktop_dimensions = [&older_monitors, &control, &sender, &cmd,
                                            &displays](const std::function<void()>& choose) {
        InitDesktopDimensions(*older_monitors, *control, sender, cmd.viewer_type, displays.GetCurrentMonitor(), choose);
      };
      deps.older_sign_out = [&older_updates, &cmd](int selected_monitor) {
        OlderSignOutStartUp(*older_updates, cmd.relaunch_host == 1, cmd.is_relaunch, selected_monitor);
      };
    } else {
      deps.input_desktop = [&host_system] { return host_system.InputDesktopName(); };
      deps.sign_out_switch = [&displays](int monitor) { displays.ProcessSwitchMonitorSignOut(monitor); };
      deps.mark_relaunch = [&control] { control->MarkRelaunch(); };
    }
    video = std::make_unique<ZAVVideoEncoding>(std::move(deps), cmd.viewer_type, cmd.ack_reqd);
    frame_sink.SetDroppedFrameHandler([v = video.get()] { v->OnKeyFrameRequest(); });
    control = std::make_unique<VideoEncodingControl>(*video, displays, &sender, settings_path, cmd.viewer_type,
                                                     cmd.viewer_version);
    control->SetAudioVideoSupport(cmd.audio_video_support);
    control->SetLaunchType(cmd.is_relaunch);
    control->SetLogonScreen(cmd.session_signout_state != 0);
    if (backends.driver_store)
      control->SetVhciInstaller([store = backends.driver_store, exe_dir](int type) {
        return VhciInstaller(*store, exe_dir, GetNativeArchitectureName()).InstallVhci(type);
      });
    ApplySessionKindSettings(settings_path, *video);
    WriteLog(0, "ZAV : Desktop:: before SaveIniPath");
    if (older) {
      older_updates = MakeOlderDisplayUpdates(*older_monitors, settings_path, cmd.viewer_type, sender, displays, video);
    } else if (cmd.relaunch_host == 0) {
      SaveDefaultResolutionInfo(store, settings_path);
    }
    // The older release chooses its monitor inside init, from its own inventory.
    const bool start_paused =
        !older && displays.SetInitialResolution(cmd.resolution(), cmd.is_relaunch, selected_monitor);
    // The viewer's monitor table goes before any picture: a split view cannot place a picture without it.
    video->init(InitArgsFrom(cmd, desktop_state, sound, displays.GetCurrentMonitor()), [&] {
      if (!older) {
        control->InitDesktopDimensions();
        control->SendRelaunchMonitorTexts();
      }
    });
    if (start_paused) video->PauseScreenCapture();
    if (older) {
      displays.SetOlderHooks({[&older_updates](int monitor) { older_updates->ProcessSwitchMonitor(monitor); },
                              [&older_updates] { older_updates->OnDisplayChange(); }});
    }
    if (display_system) control->SetDisplayWatch(display_system->WatchChanges([&displays] { displays.OnDisplayChange(); }));
    if (older_power) older_power->SetBlankMonitor(false);
    WriteLog(0, "ZAV : Desktop:: Bridge established");
  } else {
    WriteLog(0, "ZAV : Desktop : the screen cannot be captured, the session runs without video");
    displays.UpdateAllMonitorsInfo();
    displays.SetCurrentMonitor(cmd.selected_monitor);
  }

  // The account the desktop belongs to: the host runs in that user's session, as that user.
  std::string explorer_user;
  if (!older) {
    explorer_user = DesktopOwnerName();
    platform::system::DesktopShell& shell = platform::system::GetDesktopShell();
    SwitchOffScreenSaverForSession(shell, settings_path);
  }

  // Key and pointer input: injected on the desktop, or handed to the input mailslot while blocked.
  IpcInputMailslot mailslot{std::string(edition.input_mailslot)};
  std::unique_ptr<platform::input::InputInjector> input_backend =
      backends.open_input ? backends.open_input() : nullptr;
  std::unique_ptr<HostInputInjector> injector;
  if (input_backend) {
    injector = std::make_unique<HostInputInjector>(
        *input_backend, &mailslot, [&displays, &control, &video](input::PointerEnvironment& env) {
          env.attached_monitor_count = displays.GetAttachedMonitorCount();
          MonitorEntry area;
          displays.GetCapturedArea(area);
          env.selected_monitor = {area.left, area.top, area.width, area.height};
          env.has_to_shift_desktop = control && control->HasToShiftDesktop();
          env.desktop_state = static_cast<uint32_t>(control && control->PendingDesktop() != 0 ? control->PendingDesktop()
                                                                                           : desktop_state);
          // As the video pipeline read it at its start: a pointer event reads no file.
          env.cursor_new = video && video->IsCursorNewImplementation();
        });
    injector->SetViewer(cmd.viewer_type, cmd.viewer_version);
    input::SetProcessInputInjector(input_backend.get());
    input::BuildKeysymVkTables(*input_backend);
  } else {
    WriteLog(0, "ZAV : Desktop : no input injection available, viewer input is dropped");
  }

  HostFileTransferConfig ft_config;
  // An extra pause after each sent block (none unless set); tests slow a send with it.
  ft_config.send_pause_ms = std::strtoll(
      base::ReadIniString(settings_path, "Advanced Settings", "FileTransferBlockPauseMs", "0", 32).c_str(), nullptr, 10);
  HostFileTransfer file_transfer(sender, ft_config);

  // The file-transfer log window; its stop button sends content type 2, parameter 12, with no body.
  FTEventLogDialog ft_log([&sender] { sender.WriteWhole(FileTransferStopMessage().Serialize()); });
  ft_log.SetSmallIcon(edition.ft_log_small_icon, &HostResources());

  // The chat window, on the display the host captures; its lines and codes go out through the sender's
  // chat queue.
  ZAVChatDeps chat_deps;
  chat_deps.queue = [&control](const std::string& entry) {
    if (control) control->QueueChatMessage(entry);
  };
  chat_deps.settings_path = settings_path;
  chat_deps.primary_language = GetOsFacts().primary_language();
  chat_deps.sub_language = GetOsFacts().sub_language();
  if (const char* display = std::getenv("DISPLAY"); display && *display)
    chat_deps.program_at = [name = std::string(display)](int x, int y) { return ui::X11ProgramOfWindowAt(name, x, y); };
  if (edition.chat_self_is_computer_name) chat_deps.self_label = ChatComputerName();
  chat_deps.icon_module = &HostResources();
  {
    const LanguageTexts texts = LoadLanguageResources(exe_dir, GetOsFacts().LanguageLibraryName(),
                                                      GetOsFacts().primary_language(), GetOsFacts().sub_language());
    chat_deps.typing_texts = texts.typing;
    chat_deps.title_format = texts.chat_title_format;
  }
  ZAVChat chat_window(std::move(chat_deps));

  // The remote stylus: the host's relay websocket and the pen injector, made on the first "on".
  std::unique_ptr<HostStylus> stylus = MakeHostStylus(older, backends, input_backend.get(), settings_path);

  HostParts parts;
  parts.system = &host_system;
  parts.injector = injector.get();
  parts.stylus = stylus ? stylus->channel() : nullptr;
  parts.file_transfer = &file_transfer;
  parts.file_transfer_log = &ft_log;
  parts.chat = &chat_window;
  parts.mailslot = &mailslot;
  parts.older_monitors = older_monitors.get();
  parts.older_updates = older_updates.get();
  parts.older_power = older_power.get();
  std::unique_ptr<InputCursor> walk_cursor;
  std::unique_ptr<older::OlderCursorWalks> older_walks;
  if (older && input_backend && control) {
    walk_cursor = std::make_unique<InputCursor>(*input_backend);
    older::OlderCursorWalksDeps walk_deps;
    walk_deps.cursor = walk_cursor.get();
    walk_deps.clock = &base::GetClock();
    walk_deps.request_key_frame = [c = control.get()] { c->OnKeyFrameRequest(); };
    walk_deps.request_repeat_frame = [v = video.get()] { v->RequestRepeatFrame(); };
    walk_deps.switch_in_progress = [v = video.get()](bool on) { v->SetSwitchInProgress(on); };
    // Only the software path's capture keeps a continuous-frame flag here.
    walk_deps.continuous_frames = [v = video.get()](bool on) {
      if (v->GetEncodeType() == gpu::kEncodeFfmpeg) v->SetContinuousFrames(on);
    };
    walk_deps.encode_type = [c = control.get()] { return c->GetEncodeType(); };
    walk_deps.monitor = [&displays] {
      MonitorEntry area;
      displays.GetCapturedArea(area);
      return older::MonitorRect{area.left, area.top, area.width, area.height};
    };
    older_walks = std::make_unique<older::OlderCursorWalks>(std::move(walk_deps));
    parts.older_walks = older_walks.get();
  }
  parts.sound = sound_module.get();
  parts.microphone = mic_receiver.get();
  ReceiverConfig config;
  config.sound_continue_running = cmd.sound_continue_running;
  config.viewer_mac_id = cmd.viewer_mac_id();
  config.viewer_proxy_topic = cmd.viewer_proxy_topic();
  config.settings_path = settings_path;
  config.program_dir = exe_dir;
  config.viewer_type = cmd.viewer_type;
  config.viewer_build = cmd.viewer_version;
  config.content_copy_paste = cmd.content_copy_paste;
  config.explorer_user = explorer_user;
  auto receiver = std::make_unique<ZAVMsgReceiver>(config, control.get(), &ipc.main_socket(), &sender, parts);
  receiver->SetRedirectPort(cmd.ports.redirect);
  stop_target = receiver.get();
  // Text copied on the host goes to the viewer, except on VPN sessions.
  std::unique_ptr<ClipboardWatcher> clipboard_watcher;
  if (base::ReadIniString(settings_path, "General Settings", "VPN", "", 32) != "1") {
    ClipboardWatcherDeps w;
    w.take_set_by_viewer = [r = receiver.get()] { return r->TakeClipboardSetByViewer(); };
    w.clear_viewer_text_on_clipboard = [r = receiver.get()] { r->ClearViewerTextOnClipboard(); };
    w.store_outgoing_text = [v = video.get()](std::string text) {
      if (v) v->SetOutgoingClipboardText(std::move(text));
    };
    clipboard_watcher = ClipboardWatcher::Start(ui::CreateX11Clipboard("", "ZAVClipboardWindow"),
                                                cmd.content_copy_paste, std::move(w));
  }
  // The main thread, which the receive loop runs on, goes to the session's desktop before the helpers start.
  if (control) receiver->ChangeDesktopState(desktop_state == 1 ? kWinlogonDesktop : kDefaultDesktop);
  file_transfer.SetEventSink([r = receiver.get()](const std::string& event, const std::string& text) {
    r->OnFileTransferEvent(event, text);
  });
  // Print jobs are files the print component leaves in the print folder; only those are sent.
  const std::string print_jobs =
      base::ReadIniString(settings_path, "Advanced Settings", "PrintFolder", print_folder.c_str(), 1024);
  ::mkdir(print_jobs.c_str(), 0700);
  PrintListener print_listener(*receiver, print_jobs);
  sender.SetOnLinkFailed([r = receiver.get()] { r->RequestStop(); });
  if (control) {
    control->SetClipboardSink([&host_system](const std::string& text) { return host_system.SetClipboardText(text); });
    control->SetFrameCountListener([r = receiver.get()](int udp, int tcp) {
      r->SetUdpFrameCount(udp);
      r->SetTcpFrameCount(tcp);
    });
  }
  displays.SetCaptureSizeListener([r = receiver.get()](int w, int h) { r->SetStylusScreenSize(w, h); });

  // The peer-to-peer link with the viewer and the reader of the viewer's messages on its main channel.
  std::atomic<bool> p2p_running{true};
  std::unique_ptr<P2PViewerLink> p2p_link;
  std::unique_ptr<P2PListener> p2p_listener;
  std::unique_ptr<StylusEncodingLink> stylus_link;
  // The older release has no peer-to-peer route: everything goes over the service socket.
  if (control && !older) {
    ZAVVideoEncoding* v = video.get();
    ZAVMsgReceiver* r = receiver.get();
    P2PLinkDeps d;
    d.service = &sender;
    d.viewer_type = cmd.viewer_type;
    d.viewer_build = cmd.viewer_version;
    d.settings_path = settings_path;
    d.request_key_frame = [v] { v->RequestKeyFrame(false); };
    d.reset_tcp_ack_counter = [v] { v->pacing().tcp_ack_counter = 1; };
    d.has_receiver = [] { return true; };
    d.receiver_udp_frames = [r] { return r->GetUdpFrameCount(); };
    d.set_pacing = [v](bool tcp, int udp) { v->SetResetFrameAckRequired(tcp, udp); };
    d.is_running = [&p2p_running] { return p2p_running.load(); };
    d.add_rtt_sample = [v](uint64_t ms) { v->AddRttSample(ms); };
    d.send_session_statistics = [v] { v->SendSessionStatistics(); };
    d.debug_log = [v] { return v->IsDebugLogEnabled(); };
    d.initial_lock_state = cmd.session_state >= 1 ? 1 : 0;
    d.stun_host = base::ReadIniString(settings_path, "General Settings", "stun_server", "stun.zovizuvo.com", 256);
    p2p_link = std::make_unique<P2PViewerLink>(std::move(d));
    stylus_link = std::make_unique<StylusEncodingLink>(p2p_link.get(), displays);
    // The channels report to the encoding object, which hands every report back to the link.
    video->SetViewerLinkParts({p2p_link.get(), p2p_link.get(), stylus_link.get()});
    p2p_link->SetSessionOwner(v);

    P2PListenerDeps l;
    l.link = p2p_link.get();
    l.usb_channel = v;
    l.receiver = r;
    l.encoding = control.get();
    l.service = &sender;
    l.viewer_type = cmd.viewer_type;
    l.viewer_build = cmd.viewer_version;
    l.content_copy_paste = cmd.content_copy_paste;
    l.short_clipboard_record_type16 = edition.short_clipboard_record_type16;
    l.settings_path = settings_path;
    l.is_running = [&p2p_running, r] { return p2p_running.load() && r->IsRunning(); };
    l.logon_screen = [c = control.get()] { return c->IsLockedOrLogonScreen(); };
    l.set_clipboard_text = [c = control.get()](const std::string& text) { c->SetClipboardText(text); };
    l.lock_workstation = [r] { r->LockNow(); };
    l.on_frame_ack = [v] { v->OnP2PFrameAcknowledged(); };
    l.block_input = [&injector](bool block) { return injector && injector->BlockInput(block); };
    if (backends.vhci)
      l.make_usb_client = [vhci = backends.vhci]() -> std::unique_ptr<IUsbIpClient> {
        return std::make_unique<UsbIpClient>(*vhci);
      };
    p2p_listener = std::make_unique<P2PListener>(std::move(l));

    routed_output.SetLockStateSource(settings_path, [c = control.get()] { return c->LoggedOnUserName(); });
    routed_output.SetLink(p2p_link.get());
    sender.SetP2PRoute(p2p_link.get());
    control->SetP2PLink(p2p_link.get());
    video->SetP2PRouteSource([l = p2p_link.get()] { return l->IsP2PActive(); });
    if (stylus) stylus->SetVideoEncCallback(v);
    p2p_listener->StartP2PListenerThread();
    // Without the library there is no channel to keep the service's side alive for.
    if (common::IsP2PLibraryLoaded()) p2p_link->StartSessionAliveForCurrentViewer();
  }
  // Ends the link's threads and channels before the objects they use go.
  auto end_p2p = [&] {
    p2p_running = false;
    if (control) control->SetP2PLink(nullptr);
    if (video) video->SetP2PRouteSource({});
    sender.SetP2PRoute(nullptr);
    routed_output.SetLink(nullptr);
    if (p2p_listener) p2p_listener->Join();
    if (p2p_link) p2p_link->Shutdown();
    // The stylus listener reads the link's channel: it ends before the link goes.
    if (stylus) {
      stylus->Stop();
      stylus->SetVideoEncCallback(nullptr);
    }
    if (video) video->SetViewerLinkParts({});
    p2p_listener.reset();
    p2p_link.reset();
  };

  // Other programs of this user ask the host to close through this socket; it runs the normal shutdown.
  ShutdownControlSocket close_socket;
  const std::string runtime = platform::ipc::EnsureRuntimeDirectory();
  if (!runtime.empty()) {
    close_socket.Start(runtime, ShutdownSocketName(getpid()), [r = receiver.get()] { r->RequestStop(); });
  }

  // Beside the session: the desktop's appearance, the drag-and-drop launcher with the drag listener,
  // the idle time-out and the elevation-prompt watchers.
  const std::string data_folder = settings_path.substr(0, settings_path.find_last_of('/') + 1);
  HostP2PRoute p2p_route(control.get());
  HostDragCallback drag_callback(p2p_route, cmd.viewer_type, data_folder + "HostDesc.ini");
  std::unique_ptr<DragListener> drag_listener;
  DesktopHelperThreads helper_threads;
  // Kept to the end: the older release's reset puts back what this session's run switched off.
  std::unique_ptr<DesktopAppearance> appearance;
  if (control) {
    appearance = std::make_unique<DesktopAppearance>(platform::system::GetDesktopShell());
    drag_listener = std::make_unique<DragListener>(ipc.main_socket().fd(), cmd.viewer_type);
    drag_listener->SetServiceSendLock(&sender.send_lock());
    video->SetDragPart(&drag_callback);
    drag_listener->SetCallback(video.get());
    drag_listener->Start();
    helper_threads = StartDesktopHelperThreads(
        [a = appearance.get(), settings_path, data_folder] { RunDesktopAppearance(*a, settings_path, data_folder); },
        [exe_dir, &edition] { LaunchDnDConsoleExe(exe_dir, edition); }, base::GetClock());
  }
  InactivityWatcher idle(settings_path, [&sender, &p2p_route](uint8_t notice) {
    if (p2p_route.IsMainChannelActive()) {
      p2p_route.WriteMessage(notice, {});
    } else {
      sender.SendByteToService(notice);
    }
  });
  if (control) control->SetOnInput([&idle] { idle.OnInput(); });
  // The encoding object read the user's time-out at its start.
  if (video) {
    idle.StartWithMinutes(video->IdleTimeoutMinutes());
  } else {
    idle.StartIfEnabled();
  }
  UacWatchers uac(settings_path, {[&p2p_route] { return p2p_route.IsMainChannelActive(); },
                                  [&p2p_route](uint8_t notice) { p2p_route.WriteMessage(notice, {}); },
                                  [&control] {
                                    if (!control) return;
                                    control->SetDesktopAccessible(true);
                                    control->ResumeScreenCapture();
                                  }});
  if (edition.waits_for_uac_prompt) uac.Start();

  if (input_backend) TurnOffLockKeysForSession(*input_backend);
  const bool buttons_restored = RestoreMouseButtonsForSession(platform::system::GetDesktopShell(), settings_path);
  WriteLog(0, "ZAV : Desktop:: before Message Engine Started");
  const std::string user = base::ReadIniString(settings_path, "RegSettings", "Username", "", 256);
  const std::string block = base::ReadIniString(settings_path, user, "block_remote_input", "0", 256);
  // The host version goes only into the current host's statistics; the older release never reads it.
  std::string version;
  if (!older) version = base::ReadIniString(settings_path, "ZAVEnterPrise", "ProductVersion", "", 256);
  if (!older && version.empty())
    version = base::ReadIniString(settings_path, "General Settings", "ProductVersion", "", 256);
  if (block == "3") {
    WriteLog(0, "BLOCKINPUT : Initiated form Main.");
    receiver->BlockRemoteInput(true);
  }
  EngineStarts engine_starts;
  engine_starts.print_listener = [&print_listener] {
    if (!print_listener.StartPrintListenerThread()) WriteLog(0, "ZAV : Print : remote printing is off for this session");
  };
  if (mic_receiver) engine_starts.mic_receiver = [&mic_receiver] { mic_receiver->Start(); };
  StartMessageEngine(*receiver, desktop_state, std::move(engine_starts));
  end_p2p();
  close_socket.Stop();
  idle.Stop();
  uac.Stop();
  if (drag_listener) drag_listener->Stop();
  if (video) video->SetDragPart(nullptr);
  if (helper_threads.appearance.joinable()) helper_threads.appearance.join();
  if (helper_threads.dnd_launch.joinable()) helper_threads.dnd_launch.join();
  if (control) control->SetOnInput(nullptr);

  ShutdownContext context;
  context.encoding = control.get();
  context.receiver = receiver.get();
  context.injector = parts.injector;
  context.settings_path = settings_path;
  context.print_folder = print_folder;
  context.host_version = version;
  context.lan_connection = cmd.lan_connection;
  context.buttons_restored = buttons_restored;
  context.shell = &platform::system::GetDesktopShell();
  context.host_desc_path = base::GetDataFolderWithRetry(exe_dir, edition.path_file, base::GetClock()) + "HostDesc.ini";
  context.close_sockets = [&] {
    // Between two messages: a frame being written is finished first.
    if (sound_module) sound_module->Shutdown();
    if (mic_receiver) mic_receiver->Stop();
    std::lock_guard<std::mutex> g(sender.send_lock());
    ipc.CloseAll();
  };
  context.reset_resolution = [&] {
    if (older_monitors) {
      older_monitors->RestoreDefaultResolution();
    } else {
      ResetDefaultResolution(store, settings_path, context.host_desc_path);
    }
  };
  context.delete_objects = [&] {
    // No switch or display change may reach the older updates once the encoding object goes.
    displays.SetOlderHooks({});
    if (older_updates) older_updates->Stop();
    // The walks ask the encoding object for key frames; none may run once it goes.
    if (older_walks) older_walks->Stop();
    clipboard_watcher.reset();
    control.reset();
    video.reset();
    print_listener.Stop();
    file_transfer.SetEventSink(nullptr);
    stop_target = nullptr;
    receiver.reset();
  };
  // Not waited for by the shutdown, but joined before the appearance it resets goes.
  std::thread reset_thread;
  context.reset_appearance = [&] {
    reset_thread = std::thread([a = appearance.get(), settings_path] { ResetDesktopAppearanceOlder(a, settings_path); });
  };
  if (older) {
    RunOlderSessionShutdown(context);
    if (reset_thread.joinable()) reset_thread.join();
  } else {
    RunSessionShutdown(context);
  }
  input::SetProcessInputInjector(nullptr);
  return tail(hang_close.fired() ? kSenderHangExitCode : 0);
}

}  // namespace host
