#pragma once
// Command ids of the viewer's menus and the menu resources that hold them. One vocabulary for the
// toolbar, the session frame and the monitor windows.
namespace viewer::menu {

// Menu resources.
inline constexpr int kViewMenu = 523;
inline constexpr int kActionsMenu = 527;
inline constexpr int kActionsMenuReduced = 8849;  // hosts of OS code 3
inline constexpr int kUtilitiesMenu = 544;

// View.
inline constexpr int kBestFit = 40024;
inline constexpr int kOriginal = 40101;
inline constexpr int kShowRemoteCursor = 40122;
inline constexpr int kViewOnly = 602;
inline constexpr int kBetterSpeed = 40016;
inline constexpr int kBetterQuality = 40017;
inline constexpr int kAutoQuality = 40099;
inline constexpr int kAllMonitorsOneWindow = 51001;
inline constexpr int kMonitor1 = 51002;  // monitor n is kMonitor1 + n - 1, up to monitor 6
inline constexpr int kMonitor2 = 51003;
inline constexpr int kAllMonitorsMultipleWindow = 51009;
inline constexpr int kFirstResolutionItem = 40400;
inline constexpr int kFirstSupportedResolution = 10001;

// Actions.
inline constexpr int kForceQuit = 40025;
inline constexpr int kLockNow = 40079;
inline constexpr int kLockOnSessionEnd = 40080;
inline constexpr int kSignOut = 40110;
inline constexpr int kBlankHostScreen = 40007;
inline constexpr int kSendKeyCombinations = 40086;
inline constexpr int kTakeScreenshot = 40097;
inline constexpr int kShareScreen = 51015;
inline constexpr int kRestart = 40108;
inline constexpr int kRestartSafeMode = 40094;
inline constexpr int kBlockRemoteInput = 40113;
inline constexpr int kRedirectMic = 40192;
inline constexpr int kRedirectUsb = 40195;
inline constexpr int kRemoteStylus = 40198;
inline constexpr int kReconnectAsAdmin = 40163;
inline constexpr int kClipboardLocalToRemote = 8832;
inline constexpr int kClipboardRemoteToLocal = 8833;
inline constexpr int kClipboardAsKeystrokes = 8834;
inline constexpr int kZavShortcuts = 51011;
inline constexpr int kSystemShortcuts = 51012;
inline constexpr int kInputReleaseShortcuts = 51013;
inline constexpr int kRemapCmdShortcuts = 51014;
inline constexpr int kConnectionInfo = 40019;
inline constexpr int kRdpSessionList = 51010;
inline constexpr int kFirstRdpSession = 25001;

// Utilities.
inline constexpr int kChat = 40013;
inline constexpr int kWhiteboard = 40116;
inline constexpr int kStartRecording = 40050;
inline constexpr int kPauseRecording = 601;
inline constexpr int kStickyNote = 40088;

// A monitor's item: monitor n (1 to 6) is 51001 + n; -1 for a negative number.
constexpr int MonitorMenuId(int monitor) { return monitor < 0 ? -1 : kAllMonitorsOneWindow + monitor; }
// A supported resolution's item: 10001 + index; -1 for a negative index.
constexpr int ResolutionMenuId(int index) { return index < 0 ? -1 : kFirstSupportedResolution + index; }

}  // namespace viewer::menu
