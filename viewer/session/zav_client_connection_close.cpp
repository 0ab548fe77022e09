// The frame's close sequence: the host hears 123 (and 240 when a recording is to stop with the
// session), the launcher 1018, the per-session settings are reset, the helpers this viewer started
// are ended and the windows go, in the order of the variant the launched helpers choose.
#include "base/ini.h"
#include "base/logger.h"
#include "platform/ui/ui.h"
#include "viewer/session/ft_viewer_pipes.h"
#include "viewer/session/hand_off_threads.h"
#include "viewer/session/helper_launches.h"
#include "viewer/session/session_caption_bar.h"
#include "viewer/session/zav_client_connection.h"
#include "viewer/windows/close_sequence.h"
#include "viewer/windows/session_timers.h"
#include "viewer/windows/window_info.h"

namespace viewer {
namespace {
constexpr uint8_t kMsgExit = 123, kMsgRecordingStop = 240;
constexpr int64_t kEndSessionUnbindMs = 5000;
}  // namespace

CloseVariant ZAVClientConnection::CurrentCloseVariant() {
  HelperLaunches& h = *helper_launches_;
  CloseHelperFacts f;
  f.dnd_console_launched = h.utility_launched();
  f.dnd_console_running = f.dnd_console_launched && h.CheckForDNDExe();
  f.ft_viewer_launched = h.ft_viewer_started();
  f.ft_viewer_running = f.ft_viewer_launched && h.CheckForFTViewerExe();
  return ChooseCloseVariant(f);
}

void ZAVClientConnection::SendExitReport(CloseVariant variant) {
  const CloseVariantTexts texts = CloseTexts(variant);
  auto h = GetHandler();
  if (!h) return;
  const bool late_variant = variant == CloseVariant::kD || variant == CloseVariant::kE;
  if (!ctx_.connected.load() && !late_variant) return;
  if (ctx_.connected.load() && window_state_.recording_when_closed) {
    base::WriteLog(1, "%s", texts.recording_line);
    const uint8_t body = 0;
    h->WriteExactWithMsg(protocol::ByteView(&body, 1), kMsgRecordingStop, true);
    base::WriteLog(1, variant == CloseVariant::kC ? "viewer : recording stop sent on close" : "viewer : recording stop event sent");
  }
  base::WriteLog(1, "%s", texts.exit_line);
  if (h->WriteOneByteMsg(kMsgExit, true) < 0) base::WriteLog(1, "ZAV : Exit sending failed.");
}

void ZAVClientConnection::RunCloseStep(CloseStep step, CloseVariant variant) {
  if (close_step_observer_) close_step_observer_(step);
  HelperLaunches& helpers = *helper_launches_;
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
      clipboard_.ClearClipboardIfOwned();
      break;
    case CloseStep::kMonitorInfoInvalid:
      if (auto h = GetHandler()) h->SetMonitorInfoValid(false);
      window_state_.recording_when_closed = false;
      break;
    case CloseStep::kCloseChat:
      chat_.Close();
      if (ctx_.services.commands->HasChatDialog()) ctx_.services.commands->CloseChatDlg();
      break;
    case CloseStep::kCloseRdpDialog:
      menus_.CloseRDPConnectDlgIfOpen();
      break;
    case CloseStep::kCloseAutoLogin:
      auto_login_.End();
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
      FreeMonitorWindowSets();
      break;
    case CloseStep::kCleanup:
      if (ui::HWND__* display = ctx_.display_window.load()) KillSessionTimers(display);
      FreeMonitorWindowSets();
      {
        std::lock_guard lock(input_sender_mu_);
        input_sender_.reset();
      }
      window_handler_.reset();
      Shutdown();
      break;
  }
}

void ZAVClientConnection::CloseSession() {
  if (closing_.exchange(true)) return;
  const SessionFacts& f = ctx_.facts;
  base::WriteLog(1, "CLOSE : Session has received connection close request.");
  auto h = GetHandler();
  const bool wayland = f.host_os == 6 && f.host_os_detail.find("-wayland") != std::string::npos;
  if ((ctx_.connected.load() || wayland) && h) {
    base::WriteLog(1, "ZAV : WAYLAND sending 123");
    if (h->WriteOneByteMsg(kMsgExit, true) < 0) base::WriteLog(1, "ZAV : Exit sending failed.");
  }
  if (MonitorNoticeDeclined()) base::WriteIniString(f.settings_path, "General Settings", "MonitorMsg", "0");
  GetWindowInfoInstance().CaptureWindowInfo();  // logged; the close goes on either way
  if (usb().server() && usb().bound_bus_id() != " ") usb_.StopWebSocket();
  usb().OnFrameClosing();
  ctx_.stopwatch.Stop();
  OnBestFitMenu();
  base::WriteIniString(f.settings_path, HostSection(), "IsVisible", ctx_.tool_bar.collapsed.load() ? "1" : "0");
  if (h) h->StopP2PListenerThread();
  ResetSessionSettingsOnClose(f.settings_path);
  recording_.StopOnClose();
  base::WriteIniString(f.settings_path, HostSection(), "IsConnected", "0");

  const CloseVariant variant = CurrentCloseVariant();
  h.reset();
  for (CloseStep step : CloseSteps(variant)) RunCloseStep(step, variant);

  helper_launches_->CountRunningCoreViewers(kDndConsoleProgram);
  if (helper_launches_->facts().IsFromWeb) helper_launches_->CountRunningCoreViewers(kAppDndConsoleProgram);
  if (ctx_.services.render && ctx_.services.render->HasIntelAdapter()) decoders_.CloseIntelDecoder();
}

void ZAVClientConnection::OnFrameDestroyed() {
  // The launcher hears the end again (after a close it heard it from the close sequence); the
  // clean-up itself ran in the close sequence and is not started again from inside it.
  if (ctx_.pipe) {
    ctx_.pipe->SendMessageToPipe(1018, ctx_.facts.host_desc);
    ctx_.pipe->ClosePipe();
  }
  caption_bar_.reset();
}

void ZAVClientConnection::OnQueryEndSession() {
  base::WriteLog(1, "shutdown or logoff detected, preparing to close.");
  const std::string bus_id = usb().bound_bus_id();
  if (bus_id == " ") return;
  StartUnbinding(bus_id);
  // The unbinding gets its time before the desktop session goes.
  clock().SleepMs(kEndSessionUnbindMs);
}

}  // namespace viewer
