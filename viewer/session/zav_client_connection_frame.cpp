// The session frame's command dispatch: every WM_COMMAND that reaches the frame (accelerators, the
// caption bar's menus, the monitor windows, the dialogs) and what it does. Where the frame's work is a
// slot's, the slot runs; a write that fails while the frame runs a command reports the loss through
// OnWebSocketClose(0).
#include "base/ini.h"
#include "base/logger.h"
#include "viewer/commands/about_box.h"
#include "platform/ui/ui.h"
#include "viewer/commands/menu_ids.h"
#include "viewer/render/view_scale.h"
#include "viewer/session/zav_client_connection.h"
#include "viewer/windows/frame_commands.h"

namespace viewer {
namespace {
constexpr uint8_t kFrameMsgCtrlAltDel = 80, kFrameMsg125 = 125;
constexpr uint32_t kKeysymF5 = 0xFFC2;

// Counts the frame's command as running for the writes it makes.
class FrameCommandScope {
 public:
  explicit FrameCommandScope(std::atomic<int>& depth) : depth_(depth) { depth_.fetch_add(1); }
  ~FrameCommandScope() { depth_.fetch_sub(1); }
  FrameCommandScope(const FrameCommandScope&) = delete;
  FrameCommandScope& operator=(const FrameCommandScope&) = delete;

 private:
  std::atomic<int>& depth_;
};
}  // namespace

void ZAVClientConnection::OnToolbarWindowClose() {
  menus_.ForgetRdpMenu();  // the RDP session menu is built anew with the next list
  try {
    windows_.SignalWindowEvent("TBWindowCloseEvent");
    base::WriteLog(1, "Set Window Close event");
  } catch (...) {
    base::WriteLog(1, "Exception : while setting Window close event");
  }
}

bool ZAVClientConnection::OnFrameCommand(int id) {
  FrameCommandScope scope(frame_command_depth_);
  auto h = GetHandler();
  const bool connected = ctx_.connected.load();
  switch (id) {
    case kCmdToolbarWindowClose:
      OnToolbarWindowClose();
      break;
    case kCmdSwitchRight:
    case kCmdSwitchLeft:
      if (parts_.permissions.zav_shortcuts().load() && h && h->monitors().monitor_count.load() > 1) {
        base::WriteLog(1, id == kCmdSwitchRight ? "Switch right" : "Switch left");
        parts_.view_commands.StepMonitor(id == kCmdSwitchRight);
      }
      break;
    case menu::kClipboardLocalToRemote:
      base::WriteLog(1, "Classic : CLIPBOARDSYNC : V2H Checked.");
      OnBlockV2HClipboard();
      break;
    case menu::kClipboardRemoteToLocal:
      base::WriteLog(1, "Classic : CLIPBOARDSYNC : H2V Checked.");
      OnBlockH2VClipboard();
      break;
    case menu::kClipboardAsKeystrokes: OnSendClipboardAsKeystrokes(); break;
    case kCmdAbout: {
      void* instance_holder = nullptr;
      ShowAboutDialog(&instance_holder, nullptr, ctx_.frame_window.load());
      break;
    }
    case menu::kRedirectUsb: OnRedirectUSB(0); break;
    case kCmdDeleteUsbDialog: usb_.DeleteGivenUpDialog(); break;
    case menu::kRedirectMic:
      parts_.sound.ToggleRedirectMic(true);
      break;
    case menu::kTakeScreenshot: OnTakeScreenshot(); break;
    case kCmdRequest125:
      if (h) h->WriteOneByteMsg(kFrameMsg125, true);
      break;
    case kCmdEndFromPopup:
      base::WriteLog(1, "Admin popup command called from adminpopup dlg proc");
      OnDisconnectViewer();
      break;
    case menu::kReconnectAsAdmin: OnReconnectAsAdmin(); break;
    case menu::kConnectionInfo: ConnectionInfo(CommandSource::kFrame); break;
    case menu::kBlankHostScreen: OnBlankHostScreen(); break;
    case kCmdEnableSound:
      parts_.sound.EnableSound(true);
      break;
    case menu::kSendKeyCombinations: OnSendKeyCombinations(); break;
    case kCmdPointerStyle:
      parts_.input.TogglePointerStyle();
      break;
    case menu::kPauseRecording: OnPauseRecording(); break;
    case menu::kStartRecording:
      parts_.recording.OnFrameRecordNow();
      break;
    case menu::kSignOut: OnSignOut(); break;
    case menu::kRestart: OnRestart(); break;
    case menu::kRestartSafeMode: OnRestartInSafeMode(); break;
    case menu::kBlockRemoteInput: OnBlockRemoteInput(); break;
    case menu::kViewOnly: OnViewOnly(); break;
    case menu::kShowRemoteCursor: OnShowRemoteCursor(); break;
    case kCmdSwitchMonitor:
      if (h) parts_.view_commands.StepMonitor(true);
      break;
    case kCmdFileTransfer: FileTransferCommand(CommandSource::kFrame); break;
    case menu::kChat:
      // The frame opens no box of its own: without a chat dialog, or while printing, nothing happens.
      if ((ctx_.services.commands->HasChatDialog() || ChatDialog()) && !window_port_.WindowState().file_transfer_window_open)
        Chat(CommandSource::kFrame);
      break;
    case kCmdRefresh:
      if (InputEventSender* in = parts_.input.sender(); connected && in) {
        in->SendKeyEvent(kKeysymF5, true);
        in->SendKeyEvent(kKeysymF5, false);
        base::WriteLog(1, "Refresh sent");
      }
      break;
    case kCmdCtrlAltDel:
      // Unlike the toolbar's slot, the frame does not consult the view-only mode.
      if (connected && h && SendOrDisconnect(h->WriteOneByteMsg(kFrameMsgCtrlAltDel, true))) base::WriteLog(1, "Ctrl-Atl-Del sent");
      break;
    case menu::kLockOnSessionEnd: OnLockOnSessionEnd(); break;
    case menu::kLockNow: OnLockNow(); break;
    case menu::kStickyNote: OnStickyNote(); break;
    case menu::kWhiteboard:
      // Unlike the slot, the frame leaves the whiteboard-shortcut flag alone.
      if (ctx_.pipe) {
        const bool newer = h && h->IsWinLockEnabled();
        base::WriteLog(1, newer ? "SendMessageToPipe - whiteboard 2025" : "SendMessageToPipe - whiteboard 1020");
        ctx_.pipe->SendMessageToPipe(newer ? 2025 : 1020, ctx_.facts.host_desc);
      }
      break;
    case menu::kBetterSpeed:
    case menu::kBetterQuality:
    case menu::kAutoQuality:
      OnQualityMenu(id);
      break;
    case menu::kAllMonitorsMultipleWindow:
      parts_.view_commands.AllMonitorsMultipleWindow(CommandSource::kFrame);
      break;
    case kCmdFullScreen: {
      ui::HWND__* frame = ctx_.frame_window.load();
      base::WriteLog(1, "DIRECTX%d : SetRenderHardwareType : at WindProc - 7.", GetRenderType());
      SetRenderType(kRenderStretchBlt);
      if (!ctx_.full_screen.load()) {
        base::WriteIniString(ctx_.facts.settings_path, HostSection(), "Remember_Fullscreen", "1");
        if (frame) windows_.DrawFrameForViewMode(frame, kViewFullScreen);
        else ctx_.full_screen.store(true);
      } else {
        base::WriteIniString(ctx_.facts.settings_path, HostSection(), "Remember_Fullscreen", "0");
        const int32_t view = ctx_.view_state.load();
        if (view == kViewBestFit || view == kViewOriginal) {
          ctx_.full_screen.store(false);
          window_port_.WindowState().full_screen = false;
          if (frame) windows_.DrawFrameForViewMode(frame, view);
          if (view == kViewOriginal) {
            // The original size draws on the processor path.
            const bool locked = LockRenderMutex(true);
            const int32_t type = GetRenderType();
            base::WriteLog(1, "DIRECTX%d : SetRenderHardwareType : at WindProc - 8.", type);
            SetRenderType(kRenderStretchBlt);
            parts_.view_commands.DeleteRendererIfPending(type, "DIRECTX%d : Delete DirectX11 : Step - 10");
            if (locked) LockRenderMutex(false);
          }
        }
      }
      break;
    }
    case menu::kBestFit:
      parts_.view_commands.BestFitView(CommandSource::kFrame);
      break;
    case kCmdNormalView:
      if (ctx_.view_state.load() != kViewNormal) {
        windows_.RememberPreviousViewState();
        ctx_.view_state.store(kViewNormal);
        if (ui::HWND__* frame = ctx_.frame_window.load()) windows_.DrawFrameForViewMode(frame, kViewNormal);
      }
      break;
    case menu::kOriginal:
      parts_.view_commands.OriginalView(CommandSource::kFrame);
      break;
    case kCmdExit:
      if (ui::HWND__* frame = ctx_.frame_window.load()) ui::SendMessage(frame, ui::WM_CLOSE, 0, 0);
      break;
    default:
      if (id >= menu::kAllMonitorsOneWindow && id < menu::kAllMonitorsMultipleWindow) {
        parts_.view_commands.AllMonitorsinOne(id, CommandSource::kFrame);
      } else if (id > menu::kAllMonitorsMultipleWindow) {
        // The monitor windows' shortcut and screen-sharing items land on their own slots, not on
        // the multiple-window request.
        switch (SlotForMonitorWindowCommand(id)) {
          case MonitorWindowSlot::kZavShortcuts: OnZAVKeyboardShortcuts(); break;
          case MonitorWindowSlot::kSystemShortcuts: OnEnableSystemShortcuts(); break;
          case MonitorWindowSlot::kInputReleaseShortcuts: OnEnableInputReleaseShortcuts(); break;
          case MonitorWindowSlot::kRemapCmdShortcuts: OnEnableRemapCmdShortcuts(); break;
          case MonitorWindowSlot::kRodiru: OnRodiru(); break;
          case MonitorWindowSlot::kNone: break;
        }
      } else if (id >= menu::kFirstRdpSession && id <= menu::kFirstRdpSession - 1 + GetRDPSessionCount()) {
        menus_.SelectRDPSession(id, false);
      } else if (id >= menu::ResolutionMenuId(0) && id < menu::kFirstRdpSession) {
        // Beyond both lists (the newer one and the older hosts' per-screen one) nothing happens.
        const size_t index = static_cast<size_t>(id - menu::ResolutionMenuId(0));
        if (index < parts_.host_resolutions.GetLongResolutionList().size() ||
            index < parts_.host_resolutions.PerScreenResolutionList().size())
          parts_.view_commands.SelectResolution(static_cast<int32_t>(index), CommandSource::kFrame);
      }
      break;
  }
  return FrameCommandGoesToDefault(id);
}

void ZAVClientConnection::OnFrameSysCommand(int code) {
  if (code == kSysCmdMaximize) base::WriteLog(1, "DIRECTX%d : SC_MAXIMIZE Initiated", GetRenderType());
}

}  // namespace viewer
