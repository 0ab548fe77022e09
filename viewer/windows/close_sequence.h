#pragma once
// The session's close sequence as the frame runs it on WM_CLOSE: what is reported to the host (240,
// 123) and the launcher (1018), what is reset in the settings, which helpers are ended, and in which
// order the five variants (by the helper programs this viewer launched) take their steps. The steps
// themselves belong to the session; this file holds the order and the texts.
#include <string>
#include <vector>

namespace viewer {

enum class CloseVariant { kA, kB, kC, kD, kE };

struct CloseHelperFacts {
  bool dnd_console_launched = false;  // the drag-and-drop console was launched by this viewer
  bool dnd_console_running = false;
  bool ft_viewer_launched = false;    // the file-transfer viewer was launched by this viewer
  bool ft_viewer_running = false;
};
CloseVariant ChooseCloseVariant(const CloseHelperFacts& facts);

enum class CloseStep {
  kEnableAllWindowsOff,
  kEnableAllWindowsOffIfSet,   // only when the session's enable-windows byte is set
  kEnableAllWindowsOffIfSingle,  // and not in the multiple-window mode
  kExitReport,                 // 240 when recording-when-closed, then 123
  kClearDndLaunched,
  kKillUtilityViewer,
  kClearFtLaunched,
  kKillFtViewer,
  kClearClipboard,
  kMonitorInfoInvalid,         // SetMonitorInfoValid(false) and the recording-in-progress flag
  kCloseChat,
  kCloseRdpDialog,
  kCloseAutoLogin,
  kPipe1018,
  kFtViewerPipeClosed,         // "103|Connection Closed" to the file-transfer viewer, then close
  kDestroyMonitorWindows,
  kCleanup,                    // DoCleanup, both windows destroyed, the loop told to quit
};

struct CloseVariantTexts {
  const char* pipe_marker;   // logged before the 1018 report
  const char* exit_line;     // logged before 123
  const char* recording_line;  // logged before 240
};

std::vector<CloseStep> CloseSteps(CloseVariant variant);
CloseVariantTexts CloseTexts(CloseVariant variant);
const char* CloseVariantName(CloseVariant variant);

// The per-session settings a close resets in ZAVSettings.ini: the view-only and recording policy
// flags that read exactly "1" become "0"; the printer preferences are emptied.
void ResetSessionSettingsOnClose(const std::string& settings_path);

}  // namespace viewer
