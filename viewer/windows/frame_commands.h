#pragma once
// The session frame's command vocabulary and the decisions its dispatch takes without the session:
// stepping through the host's monitors, which monitor-window ids land on which slot, and which
// commands go on to the default window procedure after their work.
#include <optional>

namespace viewer {

inline constexpr int kCmdSwitchLeft = 140;    // accelerator Ctrl+Alt+Left
inline constexpr int kCmdSwitchRight = 141;   // accelerator Ctrl+Alt+Right
inline constexpr int kCmdSwitchMonitor = 40117;
inline constexpr int kCmdToolbarWindowClose = 40115;
inline constexpr int kCmdExit = 40001;
inline constexpr int kCmdEndFromPopup = 10301;
// Posted by a session thread: the USB Redirection dialog it gave up is deleted on the frame's thread.
inline constexpr int kCmdDeleteUsbDialog = 10302;
inline constexpr int kCmdRefresh = 40011;
inline constexpr int kCmdAbout = 40021;
inline constexpr int kCmdRequest125 = 40084;
inline constexpr int kCmdPointerStyle = 40095;
inline constexpr int kCmdFullScreen = 40022;
inline constexpr int kCmdNormalView = 40026;
inline constexpr int kCmdFileTransfer = 40012;
inline constexpr int kCmdEnableSound = 40014;
inline constexpr int kCmdCtrlAltDel = 40025;
inline constexpr int kSysCmdMaximize = 61488;

// The monitor command (51001 + n selects monitor n) a step sends the frame, or nothing. `current` is
// the monitor shown (0 while all are shown in one window), `count` the host's monitors.
std::optional<int> MonitorStepCommand(bool next, int current, int count);

// Ctrl+Alt+1 to 6 select "Monitor 1" to "Monitor 6" of the View menu (51002-51007); other keys none.
std::optional<int> MonitorMenuIdFromKey(int key);

// Where a monitor window's shortcut and screen-sharing items (51011-51015) go.
enum class MonitorWindowSlot { kNone, kZavShortcuts, kSystemShortcuts, kInputReleaseShortcuts, kRemapCmdShortcuts, kRodiru };
MonitorWindowSlot SlotForMonitorWindowCommand(int id);

// The codec the Connection Info dialog names: the toolbar's command says "H265" when the session
// decodes HEVC, the frame's when the decoder library offers HEVC at all; an Android host's picture is
// always named "H264".
const char* ConnectionInfoCodec(bool frame_form, bool session_decodes_hevc, bool hevc_decoder_available,
                                bool android_host);

// Which chat the frame's Chat command opens for host build `b`, host OS `o`, viewer version `v`: the
// launcher's chat for the hosts that have it whatever the session, else for attended (instant)
// sessions of the hosts that have it there, else the viewer's own dialog.
enum class FrameChatBox { kNew, kNewAttended, kOld };
FrameChatBox ChooseFrameChatBox(int b, int o, int v, bool instant);

// After their work these ids go on to the default window procedure; every other one answers 1.
bool FrameCommandGoesToDefault(int id);

}  // namespace viewer
