#pragma once
// The whole life of one host process: start-up from the service's command line, the session, and the
// shutdown in its fixed order. The parts around the frame are handed in, so the order can be checked
// against recording stand-ins.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/app/host_interfaces.h"
#include "host/app/zav_msg_receiver.h"
#include "common/gpu/dxgi_hardware_info.h"
#include "host/encoders/hardware_encoders.h"
#include "platform/audio/audio.h"
#include "platform/usb/vhci.h"
#include "platform/capture/capture.h"
#include "platform/capture/cursor_watch.h"
#include "platform/capture/desktop_duplication.h"
#include "platform/display/mirror_display.h"
#include "platform/gpu/gpu_device.h"
#include "platform/automation/automation.h"
#include "platform/input/foreground_probe.h"
#include "platform/input/input.h"
#include "platform/input/pen_input.h"
#include "platform/system/system.h"

namespace host {

class ZAVVideoEncoding;

// Start-up: [General Settings] InstantInSession and [Advanced Settings] EnableAutoQuality, kept by the
// encoding object for the session.
void ApplySessionKindSettings(const std::string& settings_path, ZAVVideoEncoding& video);

// The "SESSION_INFO : ..." lines of the session statistics, in order.
std::vector<std::string> SessionStatisticsLines(const SessionStatistics& s, int lan_connection,
                                                const std::string& host_version);
// The lock-on-session-end decision at shutdown (logged; the workstation is not locked here).
bool LockOnSessionEndDecision(bool flag_from_session, const std::string& settings_path);
// Deletes the ".pdf" files (exact, case-sensitive extension) directly in `folder`; returns the count.
int DeletePrintFolderPdfs(const std::string& folder);
// The close actions: screen saver and print folder, only when no other connection of the edition is left.
void CloseActions(const std::string& host_desc_path, const std::string& settings_path, const std::string& print_folder,
                  platform::system::DesktopShell& shell = platform::system::GetDesktopShell());

// The screen saver as the session sees it; a state that cannot be read counts as off (and is logged).
bool IsScreenSaverActive(platform::system::DesktopShell& shell);
void SetScreenSaverActive(platform::system::DesktopShell& shell, bool on);
// Start-up: a screen saver the user has on is switched off for the session and marked in the settings,
// so the close actions (or the next session's) switch it back on.
void SwitchOffScreenSaverForSession(platform::system::DesktopShell& shell, const std::string& settings_path);
// Start-up: a left-handed user's buttons are set to normal for the session unless [RegSettings]
// MouseSwap says otherwise. True when they were (the shutdown swaps them back).
bool RestoreMouseButtonsForSession(platform::system::DesktopShell& shell, const std::string& settings_path);
// Start-up: Caps Lock and Scroll Lock that are on (and not held) get one press and release each, so the
// viewer's keys type as the viewer's own lock state says.
void TurnOffLockKeysForSession(platform::input::InputInjector& input);
// Shutdown: the buttons the start-up set to normal are swapped back.
void SwapMouseButtonsBack(platform::system::DesktopShell& shell);

struct ShutdownContext {
  IVideoEncodingControl* encoding = nullptr;
  ZAVMsgReceiver* receiver = nullptr;
  IInputInjector* injector = nullptr;
  std::string settings_path;
  std::string print_folder;
  std::string host_desc_path;
  std::string host_version;
  int lan_connection = 0;
  // Set when the start-up set a swapped pointer to normal; the shell it was done on.
  bool buttons_restored = false;
  platform::system::DesktopShell* shell = nullptr;
  std::function<void()> close_sockets;       // CIPCClient::CloseAll
  std::function<void()> reset_resolution;    // ResetDefaultResolution
  std::function<void()> delete_objects;      // the encoding object, then the receiver
  std::function<void()> reset_appearance;    // older release: the desktop-appearance reset thread
};

// Shutdown steps 1 to 10 (the tail is the caller's).
void RunSessionShutdown(ShutdownContext& context);
// The older release's statistics lines ("Last session ...", "Total no of ...").
std::vector<std::string> OlderSessionStatisticsLines(const SessionStatistics& s, int lan_connection);
// The older release's shutdown: [multiple_conn] count from the settings file, the restore, the objects
// deleted, then the service sockets closed last; up to "desktop2ServiceSock : clear".
void RunOlderSessionShutdown(ShutdownContext& context);

// The backends the program's main chose. A backend that cannot be opened gives null: the session then
// runs without video or without injection, and says so in the log.
struct HostPlatform {
  std::function<std::unique_ptr<platform::IScreenCapture>()> open_capture;
  std::function<std::unique_ptr<platform::input::InputInjector>()> open_input;
  // The remote stylus's pen device and the probe of the application in front; unset: no pen injection.
  platform::input::SyntheticPenFactory make_pen;
  std::function<std::unique_ptr<platform::input::ForegroundProbe>()> open_foreground;
  // The accessibility tree of the application in front, found through the probe; unset: the drawing
  // tool of that application does not follow the pen.
  std::function<platform::automation::AutomationFactory(platform::input::ForegroundProbe*)> make_automation;
  // The sound server for the system sound; null or empty: the host has no sound device.
  std::function<std::unique_ptr<platform::audio::AudioSystem>()> open_audio;
  // Desktop duplication and the device its conversion runs on; unset: full grabs only.
  std::function<std::unique_ptr<platform::IDesktopDuplication>()> open_duplication;
  // Cursor shape changes; unset: the viewer gets no cursor shapes.
  std::function<std::unique_ptr<platform::ICursorWatch>()> open_cursor_watch;
  std::function<std::unique_ptr<gpu::Device>()> make_capture_device;
  std::shared_ptr<display::MirrorDisplay> mirror_devices;
  // The vendor encoders and the detection that chooses among them; unset: software encoding only.
  std::shared_ptr<IHardwareEncoderFactory> encoders;
  gpu::DXGIHardwareInfo* hardware = nullptr;
  // The virtual USB host controller a viewer's device is plugged into, and the store that installs it;
  // unset: the host has neither, and an attach fails in the USB log.
  std::shared_ptr<platform::usb::VhciController> vhci;
  std::shared_ptr<platform::usb::DriverStore> driver_store;
};

// The remote stylus of the current host: the relay websocket, the pen injector and the drawing-tool
// switching behind message 174.
class IstylusVideoEncCallbk;
class HostStylus {
 public:
  virtual ~HostStylus() = default;
  virtual IStylusChannel* channel() = 0;
  virtual void SetVideoEncCallback(IstylusVideoEncCallbk* callback) = 0;
  // Ends a running listener.
  virtual void Stop() = 0;
};
// Null for the older release, which has no stylus at all (no probe of the application in front is
// opened for it either).
std::unique_ptr<HostStylus> MakeHostStylus(bool older_release, const HostPlatform& backends,
                                           platform::input::InputInjector* input, const std::string& settings_path);

// Runs the host with the service's command line (without the program name). 0 after a session, non-zero
// when the service link could not be set up. The display system is the one main installed.
int RunHostProgram(const std::string& command_line, const HostPlatform& backends = {});
// The account that owns the desktop the host shares (empty when it cannot be read).
std::string DesktopOwnerName();
// The computer name as the standard edition's chat shows it beside the host user's own lines.
std::string ChatComputerName();
// The older release's name tail of messages 75 and 76, written after `head` as one message; nothing
// without a service socket.
bool SendMachineNameToViewer(ServiceSender& sender, protocol::ByteView head);

}  // namespace host
