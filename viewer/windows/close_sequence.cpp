#include "viewer/windows/close_sequence.h"

#include "base/ini.h"

namespace viewer {

CloseVariant ChooseCloseVariant(const CloseHelperFacts& f) {
  if (f.dnd_console_launched) return f.dnd_console_running ? CloseVariant::kA : CloseVariant::kB;
  if (f.ft_viewer_launched) return f.ft_viewer_running ? CloseVariant::kC : CloseVariant::kD;
  return CloseVariant::kE;
}

std::vector<CloseStep> CloseSteps(CloseVariant v) {
  using S = CloseStep;
  switch (v) {
    case CloseVariant::kA:
      return {S::kEnableAllWindowsOff, S::kExitReport,    S::kClearDndLaunched, S::kKillUtilityViewer,
              S::kClearClipboard,      S::kMonitorInfoInvalid, S::kCloseChat,   S::kCloseRdpDialog,
              S::kCloseAutoLogin,      S::kPipe1018,      S::kDestroyMonitorWindows, S::kCleanup};
    case CloseVariant::kB:
      return {S::kEnableAllWindowsOffIfSingle, S::kExitReport, S::kMonitorInfoInvalid, S::kCloseChat,
              S::kCloseRdpDialog, S::kCloseAutoLogin, S::kPipe1018, S::kClearClipboard,
              S::kDestroyMonitorWindows, S::kCleanup};
    case CloseVariant::kC:
      return {S::kEnableAllWindowsOff, S::kClearFtLaunched, S::kKillFtViewer, S::kKillUtilityViewer,
              S::kClearClipboard, S::kMonitorInfoInvalid, S::kCloseChat, S::kCloseRdpDialog,
              S::kCloseAutoLogin, S::kPipe1018, S::kExitReport, S::kDestroyMonitorWindows, S::kCleanup};
    case CloseVariant::kD:
      return {S::kEnableAllWindowsOffIfSet, S::kMonitorInfoInvalid, S::kCloseChat, S::kCloseRdpDialog,
              S::kCloseAutoLogin, S::kPipe1018, S::kClearClipboard, S::kExitReport,
              S::kDestroyMonitorWindows, S::kCleanup};
    case CloseVariant::kE:
      return {S::kEnableAllWindowsOff, S::kCloseChat, S::kCloseRdpDialog, S::kCloseAutoLogin, S::kPipe1018,
              S::kFtViewerPipeClosed, S::kClearClipboard, S::kExitReport, S::kDestroyMonitorWindows,
              S::kCleanup};
  }
  return {};
}

CloseVariantTexts CloseTexts(CloseVariant v) {
  switch (v) {
    case CloseVariant::kA:
      return {"1018------->2", "ZAV : ZAVClientConnection=send 123===5", "Recording when closed is true"};
    case CloseVariant::kB:
      return {"1018----------->3", "ZAV : ZAVClientConnection=send 123===4", "viewer Recording when closed is true"};
    case CloseVariant::kC:
      return {"1018--------->4", "ZAV : ZAVClientConnection=send 123===3", "viewer Recording when closed is true"};
    case CloseVariant::kD:
      return {"1018----------->5", "ZAV : ZAVClientConnection=send 123===2", "viewer Recording when closed is true"};
    case CloseVariant::kE:
      return {"1018------------->6", "ZAV : ZAVClientConnection=send 123===1", "viewer Recording when closed is true"};
  }
  return {"", "", ""};
}

const char* CloseVariantName(CloseVariant v) {
  static const char* const kNames[] = {"A", "B", "C", "D", "E"};
  return kNames[static_cast<int>(v)];
}

void ResetSessionSettingsOnClose(const std::string& ini) {
  for (const char* key : {"ViewOnlyWeb", "ViewOnlyPolicyFlag", "PauseRecordPolicy"}) {
    if (base::ReadIniString(ini, "General Settings", key, "", 16) == "1") base::WriteIniString(ini, "General Settings", key, "0");
  }
  for (const char* key : {"Landscape", "Orientation", "Color", "Collate", "Paper Size Name", "Duplex", "Paper Count",
                          "Pages Per Sheet"}) {
    base::WriteIniString(ini, "Printer Preference", key, "");
  }
}

}  // namespace viewer
