#pragma once
// One live session for a test: the host's display with a known picture, the session-service stand-in
// (which starts the host), and the viewer on a display of its own, started by the launcher stand-in.
// Every program runs from a copy in the test's folder, so paths files and logs stay there.
#include <X11/Xlib.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/private_runtime.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_ca.h"
#include "tests/support/xvfb_server.h"

namespace zvtest {

struct WindowGeometry {
  std::string id;
  int x = 0, y = 0, width = 0, height = 0;  // x, y on the root window
};

struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> bgr;  // packed, 3 bytes a pixel
};

// The mapped window called `name` on `display` (xdotool finds it, xwininfo measures it).
std::optional<WindowGeometry> FindWindowByName(const std::string& display, const std::string& name);
// A window ("root" for the whole screen) grabbed by xwd into `xwd_path`; empty when the grab fails.
Picture GrabWindow(const std::string& display, const std::string& window_id, const std::string& xwd_path);
// The picture of an xwd file scaled to width x height as the viewer's paint scales, by ffmpeg.
Picture ScaledLikeTheViewer(const std::string& xwd_path, int width, int height);
// The same for the part `area` of the picture (all of it when area's width is 0).
Picture ScaledLikeTheViewer(const std::string& xwd_path, const WindowGeometry& area, int width, int height);
double Psnr(const Picture& a, const Picture& b);
// PSNR over the pixels outside `holes` (rectangles in the pictures' coordinates); 0 when none is left.
double PsnrOutside(const Picture& a, const Picture& b, const std::vector<WindowGeometry>& holes);
// The top-level window holding `window_id`, and the viewable top-level windows stacked above it (the
// session's toolbar, tooltips, menus), with their places on the root window.
std::optional<WindowGeometry> TopLevelOf(const std::string& display, const std::string& window_id);
std::vector<WindowGeometry> WindowsAbove(const std::string& display, const std::string& window_id);
// The session toolbar's main bar: over the session frame, one pixel below its client top, centred.
// `frame_out`, when given, receives the frame.
std::optional<WindowGeometry> SessionToolBar(const std::string& display, std::optional<WindowGeometry>* frame_out = nullptr);
// The viewable child windows of `window_id` (a toolbar's buttons), left to right, placed on the root.
std::vector<WindowGeometry> ChildWindows(const std::string& display, const std::string& window_id);
// The name (title or control text) of a window; empty when it has none.
std::string WindowName(const std::string& display, const std::string& window_id);
// Asks a top-level window to close, as a window manager does (WM_DELETE_WINDOW).
bool AskWindowToClose(const std::string& display, const std::string& window_id);
// Runs xdotool on `display`.
bool Xdotool(const std::string& display, std::vector<std::string> args);
// Opens the menu of the session toolbar's button `button` on `display` and picks its item with `keys`
// (none: the button is the command), until `viewer_log` shows `chosen` once more than before; false
// when it never did within a minute.
bool ChooseFromToolBar(const std::string& display, size_t button, const std::vector<std::string>& keys,
                       const std::string& chosen, const std::function<std::string()>& viewer_log);
// Processes of the process group `group` whose command name is `name`.
std::vector<pid_t> GroupMembersNamed(pid_t group, const std::string& name);
// The argument vectors the helper stand-in recorded in `folder`, oldest first by process id.
std::vector<std::vector<std::string>> HelperStarts(const std::string& folder, const std::string& name);

class LiveSession {
 public:
  static constexpr int kHostWidth = 1366, kHostHeight = 768;
  static constexpr char kHostDesc[] = "Live host";
  static constexpr char kDisplayWindow[] = "ZAV Viewer";

  LiveSession(int viewer_width, int viewer_height);
  // The same with another host program (`StandardHostProgram()`, say) behind the session service.
  LiveSession(int viewer_width, int viewer_height, const std::string& host_program);
  // The standard edition's host program of this build.
  static std::string StandardHostProgram();
  // The older release's host program of this build; its service must be started in the older mode.
  static std::string OlderHostProgram();
  ~LiveSession();

  bool displays_ok() const { return host_x_->ok() && viewer_x_->ok() && host_dpy_ != nullptr; }
  const XvfbServer& host_x() const { return *host_x_; }
  const XvfbServer& viewer_x() const { return *viewer_x_; }
  std::string host_folder() const { return dir_.File("host"); }
  // The viewer's data folder, which the launcher fills; settings written before StartViewer stay.
  std::string viewer_data() const { return dir_.File("viewer/data"); }
  // Variables for the programs started from now on: the service (and so the host) and the launcher
  // (and so the viewer).
  using Environment = std::vector<std::pair<std::string, std::string>>;
  void SetHostEnvironment(Environment env) { host_env_ = std::move(env); }
  void SetViewerEnvironment(Environment env) { viewer_env_ = std::move(env); }

  // The relay stand-in on a free port with a CA of the test's own; the service started after it also
  // waits at the relay, and the viewers started after it have the LAN route off and go through it.
  bool StartRelay();
  // Kills the relay stand-in, as a crash would, and starts a new one on the same port and certificate.
  bool RestartRelay();
  // The same in two steps, the relay away in between.
  bool KillRelay();
  bool BringRelayBack();
  // With a relay: the viewer's first connection still takes the LAN route.
  void SetLanFirst(bool lan_first) { lan_first_ = lan_first; }
  // The host's address the launcher gives the viewers started from now on (127.0.0.1 unless set).
  void SetLaunchedHostIp(std::string ip) { launched_host_ip_ = std::move(ip); }
  // The host version the launcher announces to the viewers started from now on ("A.B.C.D").
  void SetLaunchedHostVersion(std::string version) { launched_host_version_ = std::move(version); }
  // The host's OS details ("major.minor" of a Windows host) the launcher announces from now on.
  void SetLaunchedHostOsDetail(std::string detail) { launched_host_os_detail_ = std::move(detail); }
  // The service started from now on opens the session as an Android host of version 1.5.0 (API level
  // 30, protocol minor version 38), and the launcher announces that host; the host program is the same.
  void AnnounceAndroidHost() { android_host_ = true; }
  // The service started from now on fronts a Linux host of version 4.1.7.6 without a monitor, and the
  // launcher announces that host.
  void AnnounceMonitorlessLinuxHost() { monitorless_linux_host_ = true; }
  // The launcher started from now on plays the viewer service too, starting this USB helper program.
  void SetLauncherUsbHelper(std::string helper) { launcher_usb_helper_ = std::move(helper); }
  // The service started from now on fronts the older release (its command line, ports and forms).
  void UseOlderService() { older_service_ = true; }
  // Puts the peer-to-peer library (the stand-in the build places beside each program) beside the
  // copies of host and viewer; without it both run on the service route only.
  bool PlaceP2PLibrary();
  bool StartService();
  // A viewer through the launcher; a second call starts a fresh one after the first has ended.
  bool StartViewer();
  ChildProcess* launcher() { return launcher_.get(); }
  ChildProcess* service() { return service_.get(); }

  std::string ViewerLog() const;
  std::string HostLog() const;
  std::string ServiceLog() const;
  // What the relay stand-in recorded (paths and field names, never values).
  std::string RelayRecord() const;
  // The CA the relay stand-in's certificate is issued by (after StartRelay).
  std::string relay_ca_file() const;
  // The relay stand-in's port (after StartRelay; 0 before).
  int relay_port() const { return relay_port_; }
  // Changes the viewer's settings file; the viewer reads it again on its next connection attempt.
  bool SetViewerSetting(const std::string& section, const std::string& key, const std::string& value);
  // Changes the host's settings file; the host reads it when the service starts it.
  bool SetHostSetting(const std::string& section, const std::string& key, const std::string& value);
  std::string LogsForFailure() const;
  std::vector<pid_t> HostPids() const;

  // The line between the host's picture and a wrong one. The still desktop at the session's starting
  // quality, scaled to the window, measures 30.4 to 30.6 dB against the host's own grab; the same
  // picture one row or two columns off measures under 20 dB.
  static constexpr double kSamePictureDb = 28;

  // Waits until the display window matches the host's screen scaled to its size; the best PSNR seen,
  // and when the matching grab was taken.
  double WaitForHostPicture(int timeout_ms, std::optional<WindowGeometry>* window = nullptr,
                            std::chrono::steady_clock::time_point* shown_at = nullptr);
  // The display window once the session window has its first connection's placement: the viewer has
  // logged the content size it measured and the window on the server has that size. Before that the
  // window may still be resized (sized for the plain view, then for best fit), so a point computed
  // from an earlier geometry lands elsewhere.
  std::optional<WindowGeometry> WaitForPlacedDisplayWindow(int timeout_ms);
  // The viewer's last choice of road, from its log: the hardware renderer colour-adjusts its picture.
  bool ViewerDrawsWithGpu() const;
  const Picture& host_picture_at(int width, int height);
  // The host's screen scaled to the size asked, as decoded pictures hold it (no road's colour adjustment).
  Picture HostScreenAt(int width, int height);
  // The host's screen unscaled, as the viewer's road shows host pixels drawn 1:1 (with the hardware
  // renderer's colour adjustment when it draws).
  Picture HostScreenAsShown();
  // The host's screen changed: the next comparison grabs it again.
  void ForgetHostPicture() { scaled_host_ = Picture{}; }
  // The part of the host's screen the picture checks compare with (one monitor's area); width 0: all.
  void SetHostArea(WindowGeometry area) {
    host_area_ = area;
    ForgetHostPicture();
  }

 private:
  PrivateRuntime runtime_;
  TempDir dir_;
  std::unique_ptr<XvfbServer> host_x_, viewer_x_;
  Display* host_dpy_ = nullptr;
  std::string host_binary_, viewer_binary_;
  std::unique_ptr<ChildProcess> service_;
  std::unique_ptr<TestCa> ca_;
  std::unique_ptr<ChildProcess> relay_;
  int relay_port_ = 0;
  ServerCert relay_cert_;
  bool LaunchRelay(int port);
  bool lan_first_ = false;
  std::string launched_host_version_;
  std::string launched_host_os_detail_;
  std::string launched_host_ip_ = "127.0.0.1";
  std::string launcher_usb_helper_;
  bool android_host_ = false;
  bool monitorless_linux_host_ = false;
  bool older_service_ = false;
  Environment host_env_, viewer_env_;
  std::unique_ptr<ChildProcess> launcher_;
  std::string host_xwd_;
  Picture scaled_host_;
  bool scaled_for_gpu_ = false;
  WindowGeometry host_area_;
};

}  // namespace zvtest
