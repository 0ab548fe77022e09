// The service receive loop of ZAVMsgReceiver: one message at a time from the main service socket.
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/byte_order.h"
#include "base/ini.h"
#include "base/logger.h"
#include "base/text.h"
#include "common/protocol/peer_identity.h"
#include "host/app/os_facts.h"
#include "host/app/zav_msg_receiver.h"

#include "host/app/desktop_appearance.h"
#include "host/app/edition_policy.h"
#include "host/app/host_helper_launches.h"
#include "host/app/older_display_updates.h"
#include "host/app/older_monitor_inventory.h"
#include "platform/system/system.h"

namespace host {
namespace {

using protocol::HostMsg;
using protocol::ServiceMsg;
using protocol::ToByte;
using protocol::ViewerMsg;

int32_t LE32(const protocol::Bytes& b, size_t at = 0) { return static_cast<int32_t>(base::ReadLE32(&b[at])); }
std::string Text(const protocol::Bytes& b) { return std::string(b.begin(), b.end()); }

// The line a failed body read of `type` is told by, where the type has one of its own.
const char* BodyReadFailureLine(uint8_t type, bool has_encoding) {
  switch (type) {
    case ToByte(ViewerMsg::kPointerEvent):
      return CurrentEdition().older_release ? "ZAV : Desktop : msg Read failed - pointer event"
                                            : "MOUSE_EVENT : TCP/LAN : Desktop : msg Read failed - pointer event";
    // The file-transfer header.
    case ToByte(ViewerMsg::kFileTransfer): return "ZAV : Desktop : ReadExact failed, exiting";
    case ToByte(ViewerMsg::kFtStatus): return "ZAV : Desktop : msg Read failed - FT status";
    case ToByte(ServiceMsg::kShutdown): return "ZAV : Desktop : msg Read failed - shutdown";
    case ToByte(ServiceMsg::kDesktopSwitch): return "ZAV : Desktop : msg Read failed - switch";
    case ToByte(ViewerMsg::kQuality): return "Read Failed at Quality changed";
    case ToByte(ViewerMsg::kSessionAlive): return "ZAV : Desktop : msg Read failed - session alive";
    case ToByte(ServiceMsg::kUsbMenuStatus): return "USB USB  UDP : RedirectUsbMenuStatus read failed";
    case ToByte(ServiceMsg::kUsbVhceInstall): return "USB VHCE driver installation zavUSBVHCEInstall failed";
    case ToByte(ServiceMsg::kSessionState): return "SERVICE_STATE : Failed to read service state.";
    case ToByte(ServiceMsg::kMouseConnected):
      return has_encoding ? "MOUSE : UDP : Failed to send mouse state." : nullptr;
    default: return nullptr;
  }
}

}  // namespace

const char* LoopEndName(LoopEnd end) {
  switch (end) {
    case LoopEnd::kNone: return "none";
    case LoopEnd::kReadFailed: return "read failed";
    case LoopEnd::kSilence: return "silence";
    case LoopEnd::kBodyFailed: return "body failed";
    case LoopEnd::kOverCap: return "over cap";
    case LoopEnd::kUnknownType: return "unknown type";
    case LoopEnd::kShutdownRequest: return "shutdown request";
    case LoopEnd::kSessionClosed: return "session closed";
    case LoopEnd::kDesktopExit: return "desktop exit";
    case LoopEnd::kDesktopSelectFailed: return "desktop select failed";
    case LoopEnd::kStopRequested: return "stop requested";
  }
  return "?";
}

LoopEnd ZAVMsgReceiver::StartZAVMsgReceiverThread() {
  WriteLog(0, "StartZAVMsgReceiverThread enterd");
  WriteLog(0, "IniFilePath is %s", config_.settings_path.c_str());
  WriteLog(0, "ZAV : Desktop : ZAVMsgReceiverThread: setsockopt");
  SocketBodyReader source(*main_socket_, config_.idle_timeout_ms, clock());
  ServiceMessageReader reader(source);
  const bool alive_has_body =
      protocol::HostReadsSessionAliveBody(protocol::ViewerIdentity{config_.viewer_type, config_.viewer_build});

  LoopEnd end = LoopEnd::kNone;
  ServiceMessage m;
  while (m_isRunning.load()) {
    if (!SelectInputDesktop()) {
      WriteLog(0, "ZAV : Desktop : InputDesktopSelected: FALSE");
      if (CurrentEdition().older_release && !SelectDesktop(nullptr)) {
        WriteLog(0, "ZAV : Desktop : Select Desktop failed, exiting...");
        end = LoopEnd::kDesktopSelectFailed;
        break;
      }
    }
    uint8_t type = 0;
    ServiceReadStatus s = reader.ReadType(type);
    if (s != ServiceReadStatus::kOk) {
      WriteLog(0, "ZAV : Desktop : ReadExact Failed %d!!!", main_socket_->last_error());
      end = stop_requested_ ? LoopEnd::kStopRequested
            : s == ServiceReadStatus::kTimeout ? LoopEnd::kSilence : LoopEnd::kReadFailed;
      break;
    }
    // The standard edition has no recording on the service socket: 240 there is a type it does not know.
    if (CurrentEdition().older_release) {
      s = reader.ReadOlderBody(type, alive_has_body, m);
    } else {
      const bool no_recording =
          type == ToByte(ViewerMsg::kRecordingStop) && !CurrentEdition().handles_recording_message;
      s = no_recording ? ServiceReadStatus::kUnknownType : reader.ReadBody(type, alive_has_body, m);
    }
    if (s == ServiceReadStatus::kUnknownType) {
      WriteLog(0, "ZAV : Desktop : Unknown message type from viewer...%d", type);
      end = LoopEnd::kUnknownType;
      break;
    }
    if (s != ServiceReadStatus::kOk) {
      if (type == 112 || type == 141) {
        WriteLog(0, "CLIPBOARD_COPYPASTE :  ReadClipboardMessage.");
        WriteLog(0, "CLIPBOARD_COPYPASTE : Read Failed at ReadClipboardMessage.");
        // The text to set was not read either.
        if (type == 112) WriteLog(0, "CLIPBOARD_COPYPASTE : Read Failed at ReadClipboardMessage.");
      }
      // A body not read whole leaves the stream out of step: the loop cannot go on.
      const char* line = s == ServiceReadStatus::kOverCap ? nullptr : BodyReadFailureLine(type, encoding_ != nullptr);
      if (line) {
        WriteLog(0, "%s", line);
      } else {
        WriteLog(0, "ZAV : Desktop : msg Read failed - type %d : %s", type, ServiceReadStatusName(s));
      }
      end = s == ServiceReadStatus::kOverCap ? LoopEnd::kOverCap
            : s == ServiceReadStatus::kTimeout ? LoopEnd::kSilence : LoopEnd::kBodyFailed;
      break;
    }
    end = Handle(m, source);
    if (end != LoopEnd::kNone) break;
  }
  if (end == LoopEnd::kNone) end = LoopEnd::kStopRequested;
  m_isRunning = false;
  if (end == LoopEnd::kDesktopExit) return end;
  ReleaseModifierKeys();
  // The older release powers the monitors on again at the end of its loop.
  if (parts_.older_power) parts_.older_power->SetBlankMonitor(false);
  if (input_blocked_.exchange(false)) {
    if (parts_.injector) parts_.injector->BlockInput(false);
    WriteLog(0, "ZAV : Desktop : Unblocked Input(keyboard and mouse) while exit.");
  }
  return end;
}

LoopEnd ZAVMsgReceiver::Handle(const ServiceMessage& m, IServiceBodyReader& source) {
  IVideoEncodingControl* enc = encoding_;
  const protocol::Bytes& f = m.fixed;
  if (CurrentEdition().older_release && HandleOlder(m)) {
    return m_isRunning.load() ? LoopEnd::kNone : LoopEnd::kStopRequested;
  }
  switch (m.type) {
    // Input and desktop.
    case ToByte(ViewerMsg::kKeyEvent):
      if (auto record = protocol::KeyEventRecord::Parse(f)) OnKeyEvent(*record);
      if (enc) enc->SetLastInputTime(clock().NowMs());
      break;
    case ToByte(ViewerMsg::kPointerEvent):
      if (auto record = protocol::PointerEventRecord::Parse(f)) OnPointerEvent(*record);
      if (enc) enc->SetLastInputTime(clock().NowMs());
      break;
    case ToByte(ServiceMsg::kLeftClick): {
      WriteLog(0, "ZAV : 32 received");
      int x = 0, y = 0;
      if (parts_.injector && parts_.injector->GetCursorPosition(x, y)) {
        protocol::PointerEventRecord click{5, 1, static_cast<uint16_t>(x), static_cast<uint16_t>(y)};
        parts_.injector->InjectPointerEvent(click);
        click.button_mask = 0;
        parts_.injector->InjectPointerEvent(click);
      }
      break;
    }
    case ToByte(ServiceMsg::kShowLoginScreen):
      WriteLog(0, "zavShowLoginScreen msgtype");
      PressEscapeTwice();
      break;
    case ToByte(ViewerMsg::kBlockRemoteInput):
      if (f[1] == 1) WriteLog(0, "BLOCKINPUT : Initiated form Viewer.");
      BlockRemoteInput(f[1] == 1);
      break;
    case ToByte(ViewerMsg::kShowTaskbar): RevealTaskBar(); break;
    case ToByte(ViewerMsg::kCtrlAltDel):
      if (GetOsFacts().CachedMajorVersion() != 0 && GetOsFacts().CachedMajorVersion() < 6) {
        if (parts_.system) parts_.system->SendSecureAttention();
        WriteLog(0, "ZAV : windows xp sendCtrlAltDel sent...");
      } else {
        if (parts_.system) parts_.system->SendSecureAttention();
        if (parts_.injector) parts_.injector->NudgeMouse();
        WriteLog(0, "ZAV : sendCtrlAltDel sent...");
      }
      break;
    case ToByte(ViewerMsg::kLockNow): LockNow(); break;
    case ToByte(ServiceMsg::kDesktopSwitch):
      WriteLog(0, "ZAV : Desktop : Received Switch status...%o", f[0]);
      if (f[0] == '1') {
        if (enc) enc->SetPendingDesktop(1);
        desktop_.ChangeDesktopState(kWinlogonDesktop);
        WriteLog(0, "ZAV : Desktop : Shift to Winlogon");
      } else if (f[0] == '2') {
        if (enc) enc->SetPendingDesktop(2);
        desktop_.ChangeDesktopState(kDefaultDesktop);
        WriteLog(0, "ZAV : Desktop : Shift to Dekstop");
      } else if (f[0] == '3') {
        WriteLog(0, "ZAV : Desktop : Received Exit status...exiting");
        return LoopEnd::kDesktopExit;
      }
      break;
    case ToByte(ServiceMsg::kSessionState): {
      WriteLog(0, "SERVICE_STATE : Lock : %d, Unlock : %d, Logoff : %d, Logon : %d, Connect : %d, Disconnect : %d",
               f[2], f[3], f[1], f[0], f[5], f[4]);
      SessionStateRecord state;
      std::copy(f.begin(), f.begin() + 6, state.begin());
      if (enc) enc->SetSessionState(state);
      break;
    }

    // Video pacing, quality and key frames.
    case ToByte(ViewerMsg::kFrameAck): if (enc) enc->OnFrameAcknowledged(); break;
    case ToByte(ViewerMsg::kQuality):
      if (f[0] >= '0' && f[0] <= '7' && enc) enc->ProcessQualityRequest(f[0] - '0', udp_frames_in_advance_.load());
      break;
    case ToByte(ViewerMsg::kKeyFrameRequest):
      WriteLog(0, "KEY_FRAME_PROTOCOL : TCP/LAN : Received key frame request protocol");
      if (enc) enc->OnKeyFrameRequest();
      break;
    case ToByte(ViewerMsg::kUnknownTypeReply):
      if (enc) {
        enc->PauseScreenCapture();
        clock().SleepMs(3000);
        enc->OnKeyFrameRequest();
        enc->ResumeScreenCapture();
      }
      break;
    case ToByte(ViewerMsg::kP2PRestartRequest): if (enc) enc->OnP2PRestart(udp_frames_in_advance_.load()); break;

    // Clipboard, file copy and drag.
    case ToByte(ViewerMsg::kClipboardText):
      if (enc && (GetOsFacts().CachedMajorVersion() > 6 ||
                  (GetOsFacts().CachedMajorVersion() == 6 && GetOsFacts().CachedMinorVersion() > 0))) {
        enc->SetClipboardText(Text(m.data));
      }
      break;
    case ToByte(ViewerMsg::kCopyPaste):
      WriteLog(0, "CLIPBOARD_COPYPASTE :  ReadClipboardMessage.");
      SetClipboardText(Text(m.data));
      break;
    case ToByte(ViewerMsg::kClipboardKeystrokes):
      WriteLog(0, "CLIPBOARD_COPYPASTE :  ReadClipboardMessage.");
      TypeClipboardKeystrokes(base::Utf8ToWide(Text(m.data)));
      break;
    case ToByte(ServiceMsg::kHostClipboard): {
      WriteLog(0, "p2p : message rfbcopypaste_serverToclient received");
      clipboard_header_byte_ = f[1 + 10];
      if (enc) enc->RelayCopyPasteToViewer(f, m.data);
      break;
    }
    case ToByte(ServiceMsg::kMoreClipboardData): {
      WriteLog(0, "p2p : ==message zavP2PMoreChunkData received");
      WriteLog(0, "p2p : ==message zavP2PMoreChunkData received===1");
      WriteLog(0, "p2p : ==message zavP2PMoreChunkData received===2");
      // The length as the service sent it (big-endian).
      uint8_t length[4];
      base::WriteBE32(length, static_cast<uint32_t>(m.data.size()));
      if (enc) enc->RelayCopyPasteDataToViewer(protocol::ByteView(length, 4), m.data);
      break;
    }
    case ToByte(ViewerMsg::kCopiedFilePaths): OnFileCopyPasteReceived(); break;
    case ToByte(ViewerMsg::kDragEnter): OnDragEnter(); break;
    case ToByte(ViewerMsg::kDragLeave): OnDragLeave(); break;
    case ToByte(ViewerMsg::kDragDropFinished):
      CancelDragDrop();
      WriteLog(0, "ZAV : message 202 received 1");
      break;
    case ToByte(ViewerMsg::kFileTransfer):
      if (!parts_.file_transfer) {
        // Only the file-transfer part knows how much follows the header.
        WriteLog(0, "ZAV : Desktop : file transfer request %d without a file-transfer part, exiting",
                 m.file_transfer.content_type);
        return LoopEnd::kBodyFailed;
      }
      if (!parts_.file_transfer->HandleRequest(m.file_transfer, source)) {
        WriteLog(0, "ZAV : Desktop : ReadExact failed, exiting");
        return LoopEnd::kBodyFailed;
      }
      break;
    case ToByte(ViewerMsg::kFtStatus):
      if (f[0] == '1') {
        OnFileTransferEvent("FT_OPEN", "");
        if (enc) enc->PauseScreenCapture();
      } else if (f[0] == '0') {
        OnFileTransferEvent("FT_CLOSE", "");
        if (enc) enc->ResumeScreenCapture();
      }
      break;

    // Chat, sound and microphone.
    case ToByte(ViewerMsg::kTextChat):
      if (m.chat_code < 0) {
        OnChatControl(m.chat_code);
      } else if (chat_open_) {
        WriteLog(0, "ZAV : Desktop : writting chat msg from Viewer");
        ShowChatWindowWithMsg(Text(m.data));
      }
      break;
    case ToByte(ServiceMsg::kChatOpenFromHost):
      WriteLog(0, "===zavP2PChatOpenFromHost p2p=============");
      if (enc) enc->RelayToViewerOverP2P(ToByte(HostMsg::kTextChat), f);
      break;
    case ToByte(ViewerMsg::kViewerMachineName):
      WriteLog(0, "ZAV : casekvtViewerMachineName");
      WriteLog(0, "ZAV : casekvtViewerMachineNamele= %zu", m.data.size());
      viewer_name_ = Text(m.data);
      viewer_name_.resize(strnlen(viewer_name_.c_str(), viewer_name_.size()));
      WriteLog(0, "ZAV : strViewerName received...%s", viewer_name_.c_str());
      break;
    case ToByte(ViewerMsg::kMuteSoundServer):
      WriteLog(0, "TCP=============zavMuteSoundServer start==%d", f[0]);
      startSoundRequest(static_cast<char>(f[0]));
      break;
    case ToByte(ServiceMsg::kSoundServerBlock):
      WriteLog(0, "ZAV : Desktop : Start Sound Server Thread");
      clock().SleepMs(200);
      WriteLog(0, "ZAV : Desktop : Started Sound Server Thread");
      break;
    case ToByte(ViewerMsg::kRedirectMicInput):
      if (parts_.microphone) ShowRedirectMic(static_cast<char>(f[0]));
      break;
    case ToByte(ServiceMsg::kRedirectMicState):
      if (enc) enc->RelayToViewerOverP2P(ToByte(HostMsg::kRedirectMicInput), f);
      break;

    // Session, power, recording and devices.
    case ToByte(ServiceMsg::kShutdown):
      WriteLog(0, "ZAV : Desktop : Received shutdown request...");
      return LoopEnd::kShutdownRequest;
    case ToByte(ViewerMsg::kExit):
      WriteLog(0, "EXIT : Session got close request.");
      return LoopEnd::kSessionClosed;
    case ToByte(ViewerMsg::kSessionAlive):
      if (!f.empty() && config_.viewer_type == 15 && sender_) {
        sender_->SendByteToService(ToByte(HostMsg::kSessionAlive));
      }
      break;
    case ToByte(ViewerMsg::kPowerAction):
      WriteLog(0, "RESTART : TCP / LAN : Received reboot request.");
      OnRebootRequest(static_cast<char>(f[0]));
      break;
    case ToByte(ViewerMsg::kLockOnSessionEnd):
      if (f[0] == 1) {
        lock_on_session_end_ = true;
        WriteLog(0, "ZAV : Desktop:: Lock Desktop set");
        LockNow();
      } else {
        lock_on_session_end_ = false;
        WriteLog(0, "ZAV : Desktop:: Lock Desktop removed");
      }
      break;
    case ToByte(ViewerMsg::kShowRemoteCursor): ShowRemoteCursor(f[1]); break;
    case ToByte(ServiceMsg::kUsernamePassEmpty):
      if (enc && f[0] <= 1) enc->SetUsernamePassEmpty(f[0] == 1);
      break;
    case ToByte(ServiceMsg::kSystemLocked): if (enc) enc->SetSystemLocked(LE32(f) != 0); break;
    case ToByte(ServiceMsg::kLoginUserName):
      WriteLog(0, "case zavLoginUserName");
      if (m.has_data) {
        logged_on_user_ = Text(m.data);
        if (enc) enc->SetLoggedOnUserName(logged_on_user_);
      }
      break;
    case ToByte(ServiceMsg::kRestoreWallpaper): RestoreWallpaper(f[0]); break;
    case ToByte(ViewerMsg::kRecordingStop):
      WriteLog(0, "S3 Recording : count : %d", m.recording_count);
      if (enc) enc->ProcessRecording(m.recording_count, m.recording_width, m.recording_height);
      break;
    case ToByte(ServiceMsg::kUsbMenuStatus):
      WriteLog(0, "USB  UDP : RedirectUsbMenuStatus==%d", f[0]);
      if (enc) enc->SendUsbMenuStatusToViewer(f[0]);
      break;
    case ToByte(ServiceMsg::kUsbVhceInstall):
      WriteLog(0, "USB  VHCE driver installation started type==%d", f[0]);
      if (f[0] == 2 && enc) enc->StartVHCEInstallThread(2);
      break;
    case ToByte(ViewerMsg::kRemoteStylus): {
      int width = 0, height = 0;
      if (enc) enc->GetCaptureSize(width, height);
      SetStylusScreenSize(width, height);
      WriteLog(0, "REMOTE_STYLUS : received zavRemoteStylus[%d]", f[356]);
      if (parts_.stylus) {
        std::array<uint8_t, 357> record;
        std::copy(f.begin(), f.end(), record.begin());
        if (f[356] == 1) parts_.stylus->Connect(record);
        if (f[356] == 0) parts_.stylus->Disconnect();
      }
      break;
    }
    case ToByte(ViewerMsg::kFtLockStatus): break;
    default:
      HandleScreen(m);
      HandleRelayOrPairing(m);
      break;
  }
  if (!m_isRunning.load()) return LoopEnd::kStopRequested;
  return LoopEnd::kNone;
}

void ZAVMsgReceiver::HandleScreen(const ServiceMessage& m) {
  IVideoEncodingControl* enc = encoding_;
  const protocol::Bytes& f = m.fixed;
  switch (m.type) {
    case ToByte(ViewerMsg::kBlankHostScreen):
      WriteLog(0, f[1] == 1 ? "ZAV : Desktop : Blank Screen : Enabled" : "ZAV : Desktop : Blank Screen : Disable");
      if (enc) enc->SetBlankScreenRequest(f[1] == 1);
      break;
    case ToByte(ServiceMsg::kBlankHostHelperState):
      if (enc) enc->PauseScreenCapture();
      WriteLog(0, f[1] == 1 ? "BLANK_HOST_SCREEN : Received BHS enable." : "BLANK_HOST_SCREEN : Received BHS disable.");
      if (enc) enc->SetBitBltCapture(f[1] == 1);
      clock().SleepMs(2000);
      if (enc) enc->ResumeScreenCapture();
      break;
    case ToByte(ServiceMsg::kBlankHostLaunched): {
      bool magnifier = false;
      if (f[0] == 1) {
        if (enc && enc->IsMagnifierCaptureEnabled()) {
          base::WriteIniString(config_.settings_path, "General Settings", "bitblt", "1");
          enc->SetMagnifierCapture(true);
          magnifier = true;
        }
        LaunchBlankHostScreenHelper(config_.program_dir);
      } else if (enc) {
        enc->SetMagnifierCapture(false);
      }
      WriteLog(0, "ZAV : BHS:: launch status---->%d | Magnifier Status : %d", f[0], magnifier ? 1 : 0);
      break;
    }
    case ToByte(ServiceMsg::kLidState):
      WriteLog(0, "LID : Desktop : Lid Current State - %d", f[0]);
      if (enc && f[0] <= 1) enc->SetBitBltCapture(f[0] == 1);
      break;
    case ToByte(ServiceMsg::kPauseCapture):
      if (f[0] == 1) {
        if (enc) enc->PauseScreenCapture();
      } else if (f[0] == 0) {
        if (enc) enc->ResumeScreenCapture();
      } else {
        WriteLog(0, "Rodiru : Pause/Resume: ignored invalid pauseFlag value");
      }
      break;
    case ToByte(ViewerMsg::kSelectMonitor): {
      std::array<uint8_t, 6> record;
      std::copy(f.begin(), f.end(), record.begin());
      RequestSwitchMonitor(record);
      break;
    }
    case ToByte(ViewerMsg::kAllMonitorInfoRequest):
      if (enc) {
        enc->SendAllMonitorsInfo();
        if (enc->GetEncodeType() != 3) enc->ForceSystemRefresh();
      }
      break;
    case ToByte(ServiceMsg::kIgnoredResolutionChange):
      WriteLog(0, "ZAV : Ignoring resolution change during Lock");
      if (enc) {
        int width = 0, height = 0;
        enc->GetCaptureSize(width, height);
        if (enc->IsP2PActive()) {
          uint8_t record[12];
          base::WriteBE32(record, static_cast<uint32_t>(width));
          base::WriteBE32(record + 4, static_cast<uint32_t>(height));
          base::WriteBE32(record + 8, ServiceSender::RowPadding(static_cast<uint32_t>(width)));
          WriteLog(0, "MONITOR : UDP : Send Current Monitor data to Viewer");
          enc->RelayToViewerOverP2P(ToByte(HostMsg::kCurrentMonitor), record);
        } else if (sender_) {
          sender_->SendCurrentMonitorData(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
        }
        if (enc->GetEncodeType() != 3) OlderRefresh(*enc);
      }
      break;
    case ToByte(ViewerMsg::kResolutionChange): {
      if (!enc) break;
      const int height = LE32(f, 0), width = LE32(f, 4);
      WriteLog(0,
               "RESOLUTION_CHANGE : Current monitor details mode : %d, screen : %d, Monitor : %d, width : %d, "
               "height : %d,  VIEWER_CW = %d,  VIEWER_CH = %d",
               LE32(f, 8), LE32(f, 12), enc->CurrentMonitor(), width, height, LE32(f, 16), LE32(f, 20));
      std::array<uint8_t, 24> request;
      std::copy(f.begin(), f.end(), request.begin());
      enc->ChangeResolution(request);
      if (enc->GetEncodeType() != 3) OlderRefresh(*enc);
      ApplyOddSizeRule(*enc, width, height);
      break;
    }
    case ToByte(ViewerMsg::kViewerInfo):
      WriteLog(0, "ZAV : DESKTOP  received viewer mode zavViewerInfo : %d", f[0]);
      if (enc) enc->SetViewerMode(f[0]);
      break;
    default:
      break;
  }
}

void ZAVMsgReceiver::HandleRelayOrPairing(const ServiceMessage& m) {
  IVideoEncodingControl* enc = encoding_;
  const protocol::Bytes& f = m.fixed;
  switch (m.type) {
    case ToByte(ServiceMsg::kIdleTimeoutNotice):
    case ToByte(ServiceMsg::kBlankScreenOffNotice):
    case ToByte(ServiceMsg::kBlankScreenOnNotice):
    case ToByte(ServiceMsg::kNotice122):
    case ToByte(ServiceMsg::kClipboardChangedNotice):
      if (enc) enc->RelayToViewerOverP2P(m.type, {});
      break;
    case ToByte(ServiceMsg::kUacPromptStart):
    case ToByte(ServiceMsg::kUacPromptEnd):
    case ToByte(ServiceMsg::kUacYesBanner):
      WriteLog(0, m.type == ToByte(ServiceMsg::kUacPromptStart) ? "UDP==UacPromptStart(132) entered"
                  : m.type == ToByte(ServiceMsg::kUacPromptEnd)   ? "UDP==UacPromptEnd(133) entered"
                                                                  : "UDP==ShowUacPromptYesBanner(134) entered");
      if (enc) enc->RelayToViewerOverP2P(m.type, {});
      break;
    case ToByte(ServiceMsg::kUacNoBanner):
      if (enc) {
        WriteLog(0, "UDP==ShowUacPromptNoBanner(135) entered");
        enc->RelayToViewerOverP2P(ToByte(HostMsg::kElevationAnswer), f);
      }
      break;
    case ToByte(ServiceMsg::kMouseConnected):
      if (enc) enc->RelayToViewerOverP2P(ToByte(HostMsg::kMouseConnected), f);
      break;
    case ToByte(ServiceMsg::kBlankHostStatus):
      WriteLog(0, "BLANK_HOST_SCREEN : P2P Received : [%d] from service.", LE32(f));
      if (enc) enc->RelayToViewerOverP2P(ToByte(HostMsg::kBlankScreenState), f);
      break;
    case ToByte(ServiceMsg::kBlockInputStatus):
      WriteLog(0, "p2p=======BRI status from service======>%d", LE32(f));
      if (enc) enc->RelayToViewerOverP2P(ToByte(HostMsg::kRemoteInputBlocked), f);
      break;
    case ToByte(ServiceMsg::kRecordingStatus):
      WriteLog(0, "S3 Recording : P2P Received : [%d] from service.", LE32(f));
      if (enc) enc->RelayToViewerOverP2P(ToByte(HostMsg::kRecordingStatus), f);
      break;
    case ToByte(ViewerMsg::kSessionIdRequest):
      if (enc) enc->RelayToViewerOverP2P(ToByte(HostMsg::kSessionId), m.data);
      break;
    case ToByte(ViewerMsg::kPairInfoMain):
    case ToByte(ViewerMsg::kPairInfoUsb):
    case ToByte(ViewerMsg::kPairInfoStylus): {
      const int channel = m.type == ToByte(ViewerMsg::kPairInfoMain) ? 0
                          : m.type == ToByte(ViewerMsg::kPairInfoUsb) ? 1
                                                                      : 2;
      const char* tag = channel == 0 ? "ZAV : " : channel == 1 ? "ZAV : USB " : "REMOTE_STYLUS ";
      WriteLog(0, "%sm_viewer_pair_info length====%zu", tag, m.data.size());
      // The pairing text is a secret of the channel: its length is logged, not its content.
      WriteLog(0, "%sm_viewer_pair_info received...(%zu bytes)", tag, m.data.size());
      if (enc) enc->StartHolePunchingThread(Text(m.data), channel);
      break;
    }
    case ToByte(ViewerMsg::kStartP2PMain):
    case ToByte(ViewerMsg::kStartP2PUsb):
    case ToByte(ViewerMsg::kStartP2PStylus): {
      const int channel = m.type == ToByte(ViewerMsg::kStartP2PMain) ? 0
                          : m.type == ToByte(ViewerMsg::kStartP2PUsb) ? 1
                                                                      : 2;
      if (enc) enc->UpdateRemotePairInfoForChannel(channel);
      break;
    }
    default:
      break;
  }
}

void ZAVMsgReceiver::ApplyOddSizeRule(IVideoEncodingControl& enc, int width, int height) {
  for (int odd : {0, 1}) {
    const int value = odd == 0 ? width : height;
    if (value % 2 == 0) continue;
    WriteLog(0, odd == 0 ? "TCP RESOLUTION_CHANGE received resolution Width is not EVEN==%d"
                         : "TCP RESOLUTION_CHANGEreceived resolution Height is not EVEN==%d",
             value);
    enc.SetBitBltCapture(true);
    if (enc.GetCodecType() > 0) {
      enc.SetCodecType(0);
      enc.SendEncoderTypeToViewer();
    }
  }
}

bool ZAVMsgReceiver::HandleOlder(const ServiceMessage& m) {
  IVideoEncodingControl* enc = encoding_;
  const protocol::Bytes& f = m.fixed;
  switch (m.type) {
    // Only the type byte was taken; nothing is done.
    case ToByte(ServiceMsg::kRecordingStatus):
    case ToByte(ViewerMsg::kStartP2PMain):
    case ToByte(ServiceMsg::kClipboardChangedNotice):
      return true;
    // Read to stay in step; nothing is forwarded (there is no peer-to-peer route).
    case ToByte(ServiceMsg::kRedirectMicState): case ToByte(ViewerMsg::kSessionIdRequest): return true;
    // Read under the current host's rule, never answered.
    case ToByte(ViewerMsg::kSessionAlive): return true;
    case ToByte(ViewerMsg::kViewerMachineName):
      viewer_name_ = Text(m.data);
      viewer_name_.resize(strnlen(viewer_name_.c_str(), viewer_name_.size()));
      WriteLog(0, "ZAV : strViewerName received...%s", viewer_name_.c_str());
      return true;
    case ToByte(ViewerMsg::kMuteSoundServer):
      startSoundRequest(static_cast<char>(f[0]));
      return true;
    case ToByte(ServiceMsg::kBlankHostStatus):
      WriteLog(0, "BLANK_HOST_SCREEN : P2P Received : [%d] from service.", LE32(f));
      return true;
    case ToByte(ServiceMsg::kChatOpenFromHost):
      WriteLog(0, "===zavP2PChatOpenFromHost p2p=============");
      return true;
    case ToByte(ServiceMsg::kBlockInputStatus):
      WriteLog(0, "p2p=======BRI status from service======>%d", LE32(f));
      return true;
    case ToByte(ServiceMsg::kMoreClipboardData):
      WriteLog(0, "p2p : ==message zavP2PMoreChunkData received");
      return true;
    case ToByte(ServiceMsg::kHostClipboard):
      WriteLog(0, "p2p : message rfbcopypaste_serverToclient received");
      clipboard_header_byte_ = f[1 + 10];
      return true;
    case ToByte(ViewerMsg::kPairInfoMain):
      WriteLog(0, "ZAV : m_viewer_pair_info length====%zu", m.data.size());
      WriteLog(0, "ZAV : m_viewer_pair_info received...(%zu bytes)", m.data.size());
      kept_pair_info_ = Text(m.data);
      return true;
    case ToByte(ViewerMsg::kPowerAction):
      WriteLog(0, "Received Launch Popup Msg");
      OnRebootRequest(static_cast<char>(f[0]));
      return true;
    case ToByte(ServiceMsg::kRestoreWallpaper):
      // The last connection's end: the count goes to "0" whatever the request.
      base::WriteIniString(config_.settings_path, "multiple_conn", "count", "0");
      if (f[0] == 1) RestoreWallpaperOlder(platform::system::GetDesktopShell(), config_.settings_path);
      return true;
    case ToByte(ServiceMsg::kSessionState): lock_screen_second_ = f[0] != 0; return true;
    case ToByte(ServiceMsg::kBlankHostLaunched):
      // No magnifier or bitblt setting is touched here.
      if (f[0] == 1) LaunchBlankHostScreenHelper(config_.program_dir);
      WriteLog(0, "ZAV : BHS:: launch status===%d", f[0]);
      return true;
    case ToByte(ViewerMsg::kBlankHostScreen):
      if (!enc) return true;
      if (parts_.older_monitors) parts_.older_monitors->EmptyCache();
      WriteLog(0, f[1] == 1 ? "ZAV : Desktop : Blank Screen : Set old" : "ZAV : Desktop : Blank Screen : Restore");
      // Blanking changes the displays; that change is handled once, after the blanking settled.
      if (parts_.older_updates) parts_.older_updates->SetBlankHostScreen(f[1] == 1);
      if (parts_.older_power) parts_.older_power->SetBlankMonitor(f[1] == 1);
      else enc->SetBlankScreenRequest(f[1] == 1);
      return true;
    case ToByte(ViewerMsg::kAllMonitorInfoRequest):
      if (!parts_.older_monitors) return false;
      SendOlderMonitorInfo();
      if (enc && enc->GetEncodeType() != 3) OlderRefresh(*enc);
      return true;
    case ToByte(ViewerMsg::kKeyFrameRequest):
      if (!parts_.older_walks) return false;
      WriteLog(0, "KEY_FRAME_PROTOCOL : TCP/LAN : Received key frame request protocol");
      if (enc) parts_.older_walks->SendKeyFrameDuringP2PSwitch();
      return true;
    case ToByte(ViewerMsg::kUnknownTypeReply):
      if (!parts_.older_walks) return false;
      if (enc) {
        enc->PauseScreenCapture();
        clock().SleepMs(3000);
        parts_.older_walks->SendKeyFrameDuringP2PSwitch();
        enc->ResumeScreenCapture();
        if (enc->GetEncodeType() != 3) parts_.older_walks->StartMoseMove();
      }
      return true;
    case ToByte(ServiceMsg::kMouseConnected): lock_screen_first_ = f[0] != 0; return true;
    case ToByte(ViewerMsg::kResolutionChange): {
      if (!enc) return true;
      // Height, width, mode and screen; the viewer's client size is not part of this form.
      const int height = LE32(f, 0), width = LE32(f, 4);
      WriteLog(0,
               "RESOLUTION_CHANGE : Current monitor details mode : %d, screen : %d, Monitor : %d, width : %d, "
               "height : %d",
               LE32(f, 8), LE32(f, 12), enc->CurrentMonitor(), width, height);
      enc->SetResolutionChanging(true);
      if (parts_.older_monitors) {
        parts_.older_monitors->SetResolutionChanging(true);
        parts_.older_monitors->ApplyResolutionChange(height, width, LE32(f, 8), LE32(f, 12));
      } else {
        std::array<uint8_t, 24> request{};
        std::copy(f.begin(), f.end(), request.begin());
        enc->ChangeResolution(request);
      }
      if (enc->GetEncodeType() != 3) OlderRefresh(*enc);
      ApplyOddSizeRule(*enc, width, height);
      return true;
    }
    default:
      return false;
  }
}

void ZAVMsgReceiver::OlderRefresh(IVideoEncodingControl& enc) {
  if (parts_.older_walks) {
    parts_.older_walks->StartMoseMove();
  } else {
    enc.ForceSystemRefresh();
  }
}

void ZAVMsgReceiver::SendOlderMonitorInfo() {
  const std::string text = parts_.older_monitors->MonitorInfoText();
  if (text.empty() || !sender_) return;
  WriteLog(0, "MONITOR : Resolution Data : %s", text.c_str());
  WriteLog(0, "MONITOR : TCP / LAN : Send Monitor info to viewer.");
  const std::vector<uint8_t> message = OlderTextMessage(ToByte(HostMsg::kAllMonitorsInfo), text);
  sender_->WriteWhole(protocol::ByteView(message.data(), message.size()));
}

void ZAVMsgReceiver::RestoreWallpaper(uint8_t request) {
  if (request != 1) return;
  RestoreWallpaperFromSettings(platform::system::GetDesktopShell(), config_.settings_path);
}

}  // namespace host
