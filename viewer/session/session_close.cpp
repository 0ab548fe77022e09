// The frame's close sequence: the host hears 123 (and 240 when a recording is to stop with the
// session), the launcher 1018, the per-session settings are reset, the helpers this viewer started
// are ended and the windows go, in the order of the variant the launched helpers choose.
#include "viewer/session/session_close.h"

#include <cstdint>
#include <memory>
#include <string>

#include "base/ini.h"
#include "base/logger.h"
#include "common/protocol/socket_stream.h"
#include "platform/ui/ui_types.h"
#include "viewer/app/pipe_client.h"
#include "viewer/ports/session_services.h"
#include "viewer/session/ft_viewer_pipes.h"
#include "viewer/session/helper_launches.h"
#include "viewer/session/session_auto_login.h"
#include "viewer/session/session_chat.h"
#include "viewer/session/session_clipboard.h"
#include "viewer/session/session_context.h"
#include "viewer/session/session_decoders.h"
#include "viewer/session/session_facts.h"
#include "viewer/session/session_menus.h"
#include "viewer/session/session_recording.h"
#include "viewer/session/session_usb_redirection.h"
#include "viewer/session/zav_msg_handler.h"
#include "viewer/input/usb/usb_redirect_control.h"
#include "viewer/windows/session_timers.h"
#include "viewer/windows/session_window_host.h"
#include "viewer/windows/window_info.h"

namespace viewer {
namespace {
constexpr uint8_t kMsgExit = 123, kMsgRecordingStop = 240;
}  // namespace

CloseVariant SessionClose::CurrentCloseVariant() {
  HelperLaunches& h = session_->Helpers();
  CloseHelperFacts f;
  f.dnd_console_launched = h.utility_launched();
  f.dnd_console_running = f.dnd_console_launched && h.CheckForDNDExe();
  f.ft_viewer_launched = h.ft_viewer_started();
  f.ft_viewer_running = f.ft_viewer_launched && h.CheckForFTViewerExe();
  return ChooseCloseVariant(f);
}

void SessionClose::SendExitReport(CloseVariant variant) {
  const CloseVariantTexts texts = CloseTexts(variant);
  auto h = session_->GetHandler();
  if (!h) return;
  const bool late_variant = variant == CloseVariant::kD || variant == CloseVariant::kE;
  if (!ctx_.connected.load() && !late_variant) return;
  if (ctx_.connected.load() && ctx_.window_state.recording_when_closed) {
    base::WriteLog(1, "%s", texts.recording_line);
    const uint8_t body = 0;
    h->WriteExactWithMsg(protocol::ByteView(&body, 1), kMsgRecordingStop, true);
    base::WriteLog(1, variant == CloseVariant::kC ? "viewer : recording stop sent on close" : "viewer : recording stop event sent");
  }
  base::WriteLog(1, "%s", texts.exit_line);
  if (h->WriteOneByteMsg(kMsgExit, true) < 0) base::WriteLog(1, "ZAV : Exit sending failed.");
}

void SessionClose::RunCloseStep(CloseStep step, CloseVariant variant) {
  if (close_step_observer_) close_step_observer_(step);
  HelperLaunches& helpers = session_->Helpers();
  switch (step) {
    case CloseStep::kEnableAllWindowsOff:
    case CloseStep::kEnableAllWindowsOffIfSet:
    case CloseStep::kEnableAllWindowsOffIfSingle:
      // The monitor windows are not disabled separately here: they go with the monitor window list.
      break;
    case CloseStep::kExitReport:
      SendExitReport(variant);
      break;
    case CloseStep::kClearDndLaunched:
      helpers.set_utility_launched(false);
      break;
    case CloseStep::kKillUtilityViewer:
      helpers.KillDragDropConsole(kUtilityViewerProgram);
      break;
    case CloseStep::kClearFtLaunched:
      helpers.set_ft_viewer_started(false);
      break;
    case CloseStep::kKillFtViewer:
      helpers.KillSiblingProcesses(kFTViewerProgram);
      break;
    case CloseStep::kClearClipboard:
      parts_.clipboard.ClearClipboardIfOwned();
      break;
    case CloseStep::kMonitorInfoInvalid:
      if (auto h = session_->GetHandler()) h->SetMonitorInfoValid(false);
      ctx_.window_state.recording_when_closed = false;
      break;
    case CloseStep::kCloseChat:
      parts_.chat.CloseAndTellHost();
      if (ctx_.services.commands->HasChatDialog()) ctx_.services.commands->CloseChatDlg();
      break;
    case CloseStep::kCloseRdpDialog:
      parts_.menus.CloseRDPConnectDlgIfOpen();
      break;
    case CloseStep::kCloseAutoLogin:
      parts_.auto_login.End();
      break;
    case CloseStep::kPipe1018:
      if (ctx_.pipe) {
        base::WriteLog(1, "%s", CloseTexts(variant).pipe_marker);
        ctx_.pipe->SendMessageToPipe(1018, ctx_.facts.host_desc);
        ctx_.pipe->ClosePipe();
      }
      break;
    case CloseStep::kFtViewerPipeClosed:
      if (FTViewerPipes* pipes = helpers.ft_pipes()) {
        pipes->WriteFTViewerPipe("103|Connection Closed");
        pipes->Stop();
      }
      break;
    case CloseStep::kDestroyMonitorWindows:
      session_->FreeMonitorWindowSets();
      break;
    case CloseStep::kCleanup:
      if (ui::HWND__* display = ctx_.display_window.load()) KillSessionTimers(display);
      session_->FreeMonitorWindowSets();
      session_->ReleaseWindowThreadAndShutdown();
      break;
  }
}

void SessionClose::CloseSession() {
  if (closing_.exchange(true)) return;
  const SessionFacts& f = ctx_.facts;
  base::WriteLog(1, "CLOSE : Session has received connection close request.");
  auto h = session_->GetHandler();
  const bool wayland = f.host_os == 6 && f.host_os_detail.find("-wayland") != std::string::npos;
  if ((ctx_.connected.load() || wayland) && h) {
    base::WriteLog(1, "ZAV : WAYLAND sending 123");
    if (h->WriteOneByteMsg(kMsgExit, true) < 0) base::WriteLog(1, "ZAV : Exit sending failed.");
  }
  if (session_->MonitorNoticeDeclined()) base::WriteIniString(f.settings_path, "General Settings", "MonitorMsg", "0");
  GetWindowInfoInstance().CaptureWindowInfo();  // logged; the close goes on either way
  usb::UsbRedirectControl& usb = parts_.usb.control();
  if (usb.server() && usb.bound_bus_id() != " ") parts_.usb.StopWebSocket();
  usb.OnFrameClosing();
  ctx_.stopwatch.Stop();
  session_->OnBestFitMenu();
  base::WriteIniString(f.settings_path, session_->HostSection(), "IsVisible", ctx_.tool_bar.collapsed.load() ? "1" : "0");
  if (h) h->StopP2PListenerThread();
  ResetSessionSettingsOnClose(f.settings_path);
  parts_.recording.StopOnClose();
  base::WriteIniString(f.settings_path, session_->HostSection(), "IsConnected", "0");

  const CloseVariant variant = CurrentCloseVariant();
  h.reset();
  for (CloseStep step : CloseSteps(variant)) RunCloseStep(step, variant);

  HelperLaunches& helpers = session_->Helpers();
  // Both consoles, web launch or not: a viewer run from the launcher's temporary copy starts the
  // second one too.
  helpers.CountRunningCoreViewers(kDndConsoleProgram);
  helpers.CountRunningCoreViewers(kAppDndConsoleProgram);
  if (ctx_.services.render && ctx_.services.render->HasIntelAdapter()) parts_.decoders.CloseIntelDecoder();
}

}  // namespace viewer
