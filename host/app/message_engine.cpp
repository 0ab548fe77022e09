#include "host/app/message_engine.h"

#include <functional>
#include <thread>

#include "base/ini.h"
#include "base/logger.h"
#include "base/paths.h"
#include "host/app/edition_policy.h"
#include "host/app/host_p2p_route.h"

namespace host {

std::string TrimWhiteSpace(const std::string& text) {
  const char* blanks = " \t\r\n\f\v";
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

bool IsCopiedViewer(const std::string& copied_viewer, const std::string& viewer_mac_id) {
  // The older release compares exactly: a blank makes another viewer.
  if (CurrentEdition().older_release) return copied_viewer == viewer_mac_id;
  return TrimWhiteSpace(copied_viewer) == TrimWhiteSpace(viewer_mac_id);
}

struct MessageEngine::Waiter {
  std::string routine;
  bool manual_reset = true;
  std::string exit_line;
  std::function<void()> work;
  std::function<bool(EventSlot&)> create;
  EventSlot event;
  std::thread thread;
};

MessageEngine::MessageEngine(ZAVMsgReceiver& receiver, base::Clock* clock, EngineStarts starts)
    : receiver_(receiver), clock_(clock), starts_(std::move(starts)) {}

MessageEngine::~MessageEngine() { TriggerAllTheWaitingThreadToClose(); }

void MessageEngine::WaitLoop(Waiter* w) {
  // Made here, with its pause, so the engine reaches the receiver loop at once: the viewer's frame
  // acknowledgements are read there, and video stops after the frames in advance until they are.
  w->create(w->event);
  if (!w->event) return;
  for (;;) {
    const platform::ipc::WaitResult r = w->event->Wait(-1, &closing_);
    if (closing_.requested() || r != platform::ipc::WaitResult::kSignaled) return;
    if (w->manual_reset) w->event->Reset();
    if (!receiver_.IsRunning()) {
      WriteLog(0, "%s", w->exit_line.c_str());
      return;
    }
    w->work();
  }
}

void MessageEngine::StartWaitThreads() {
  const std::string ini = receiver_.settings_path();
  base::Clock* c = &clock();
  auto add = [&](const char* routine, bool manual, const char* exit_line, void (MessageEngine::*work)(),
                 const std::function<bool(EventSlot&)>& create) {
    auto w = std::make_unique<Waiter>();
    w->routine = routine;
    w->manual_reset = manual;
    w->exit_line = exit_line;
    w->work = [this, work] { (this->*work)(); };
    w->create = create;
    w->thread = std::thread(&MessageEngine::WaitLoop, this, w.get());
    WriteLog(0, "ZAV : Desktop : %s", routine);
    waiters_.push_back(std::move(w));
  };
  closing_.Clear();
  const bool older = CurrentEdition().older_release;
  add("WaitingForZAVPrintEvent", true, "WaitingForZAVPrintEvent   exiting", &MessageEngine::OnPrintEvent,
      [ini, c](EventSlot& slot) { return CreatePrintEvent(ini, slot, *c); });
  add("WaitingForV2HCopyPasteEvent", true,
      older ? "WaitingForV2HCopyPasteEvent   exiting" : "FILE_COPYPASTE : V2H : Session not running, return.",
      &MessageEngine::OnV2HCopyPaste, [c](EventSlot& slot) { return CreateV2HCopyPasteEvent(slot, *c); });
  add("WaitingForH2VCopyHappenedEvent", true,
      older ? "WaitingForH2VCopyHappenedEvent   exiting" : "FILE_COPYPASTE : H2V : Session not running, return.",
      &MessageEngine::OnH2VCopyHappened, [c](EventSlot& slot) { return CreateH2VCopyHappenedEvent(slot, *c); });
  WriteLog(0, "ZAV :  m_hZAVBlankHostEvent waiting from DisplayDriver");
  add("WaitingForZAVBlankHostEvent", false, "WaitingForZAVBlankHostEvent   exiting", &MessageEngine::OnBlankHost,
      [ini, c](EventSlot& slot) { return CreateBlankHostEvent(ini, slot, *c); });
  WriteLog(0, "ZAV :  m_ZAVSystemRestartEvent waiting from viewer host key popup");
  add("WaitingForZAVSystemRestartEvent", false, "WaitingForZAVSystemRestartEvent   exiting",
      &MessageEngine::OnSystemRestart, [ini, c](EventSlot& slot) { return CreateRestartTriggerEvent(ini, slot, *c); });
}

void MessageEngine::TriggerAllTheWaitingThreadToClose() {
  if (waiters_.empty()) return;
  closing_.Request();
  for (auto& w : waiters_) {
    if (w->thread.joinable()) w->thread.join();
  }
  waiters_.clear();
  WriteLog(0, "ZAVMsgReceiver::TriggerAllTheWaitingThreadToClose completed");
}

LoopEnd MessageEngine::Run(int desktop_state) {
  receiver_.SetDesktopState(desktop_state);
  receiver_.ResetSoundAndMicState();
  WriteLog(0, "IniFilePath before");
  if (IVideoEncodingControl* enc = receiver_.encoding()) {
    receiver_.SetUdpFrameCount(enc->UdpFramesInAdvance());
    receiver_.SetTcpFrameCount(enc->TcpFramesInAdvance());
  }
  StartWaitThreads();
  // The print listener (with its pause after the accept thread) and then the microphone receiver start
  // beside the receive loop: the viewer's frame acknowledgements are read there, and video stops after
  // the frames in advance until they are. Neither start needs the loop, nor the loop them.
  std::thread starter([this] {
    if (starts_.print_listener) starts_.print_listener();
    WriteLog(0, "ZAV : CreateThread for WaitingForZAVPrintEvent");
    if (starts_.mic_receiver) starts_.mic_receiver();
  });
  const LoopEnd end = receiver_.StartZAVMsgReceiverThread();
  starter.join();
  TriggerAllTheWaitingThreadToClose();
  WriteLog(0, "ZAV : Desktop : StartZAVMsgReceiverThread close : Started");
  return end;
}

void MessageEngine::OnPrintEvent() {
  WriteLog(0, "ZAV :  ZAVPrintEvent received from PrintDriver");
  IVideoEncodingControl* enc = receiver_.encoding();
  if (enc && enc->IsP2PActive()) {
    enc->RelayToViewerOverP2P(67, {});
    if (receiver_.sender()) receiver_.sender()->SendByteToService(79);
    return;
  }
  if (receiver_.sender()) receiver_.sender()->SendByteToService(67);
  WriteLog(0, "ZAV : Desktop : Print : Sent to service");
}

void MessageEngine::OnV2HCopyPaste() {
  const bool older = CurrentEdition().older_release;
  WriteLog(0, older ? "ZAV :  KVTV2HCopyPasteEvent received from ZavDNDConsole"
                    : "FILE_COPYPASTE : V2H : Received paste event from console.");
  const std::string from_ini =
      base::ReadIniString(receiver_.settings_path(), "General Settings", "CopiedViewerMACID", "", 100);
  if (older) {
    WriteLog(0, "Get CopiedViewerMACID [%s]", from_ini.c_str());
  } else {
    WriteLog(0, "FILE_COPYPASTE : V2H : VieweerMacId from Ini : [%s], ViewerMacId from app : %s", from_ini.c_str(),
             receiver_.viewer_mac_id().c_str());
  }
  if (from_ini.empty()) {
    WriteLog(0, older ? "ZAV :  KVTV2HCopyPasteEvent CopiedViewer MACID is empty so ignore"
                      : "FILE_COPYPASTE : V2H : MACID is empty so ignore");
    return;
  }
  if (!IsCopiedViewer(from_ini, receiver_.viewer_mac_id())) {
    WriteLog(0, older ? "ZAV :  KVTV2HCopyPasteEvent CopiedViewer MACID and Conncted Viewer are different so ignore"
                      : "FILE_COPYPASTE :  V2H : CopiedViewer MACID and Conncted Viewer are different so ignore");
    return;
  }
  WriteLog(0, older ? "ZAV :  KVTV2HCopyPasteEvent CopiedViewer MACID and Conncted Viewer are same so procced"
                    : "FILE_COPYPASTE : V2H : CopiedViewer MACID and Conncted Viewer are same so procced");
  IVideoEncodingControl* enc = receiver_.encoding();
  if (enc) enc->PauseScreenCapture();
  clock().SleepMs(100);
  const uint8_t type = receiver_.viewer_type() == 11 ? 68 : 168;
  if (enc && enc->IsP2PActive()) {
    enc->RelayToViewerOverP2P(type, {});
    if (receiver_.sender()) receiver_.sender()->SendByteToService(82);
  } else if (receiver_.sender()) {
    receiver_.sender()->SendByteToService(type);
  }
  if (enc) enc->ResumeScreenCapture();
  if (older) {
    WriteLog(0, "FILE_COPYPASTE : Desktop : Paste : Sent to service [%d]", type);
  } else {
    WriteLog(0, "FILE_COPYPASTE :  V2H : Protocol [%d] sent to viewer.", type);
  }
}

void MessageEngine::OnH2VCopyHappened() {
  const bool older = CurrentEdition().older_release;
  WriteLog(0, older ? "ZAV :  KVTH2VCopyHappenedEvent received from ZavDNDConsole"
                    : "FILE_COPYPASTE : H2V : Received paste event from console.");
  IVideoEncodingControl* enc = receiver_.encoding();
  if (enc) enc->PauseScreenCapture();
  clock().SleepMs(100);
  if (enc && enc->IsP2PActive()) {
    HostP2PRoute route(enc);
    SendH2VCopiedFilePath(receiver_.settings_path(), enc->GetViewerType(), route, [this](uint8_t b) {
      if (receiver_.sender()) receiver_.sender()->SendByteToService(b);
    });
  } else if (receiver_.sender()) {
    receiver_.sender()->SendByteToService(36);
  }
  if (enc) enc->ResumeScreenCapture();
  base::WriteIniString(receiver_.settings_path(), "General Settings", "CopiedViewerMACID", "");
  if (older) {
    WriteLog(0, "ZAV : Desktop : Copy at Host  : Sent to service [%d] to send to viewer ", 36);
  } else {
    WriteLog(0, "FILE_COPYPASTE :  H2V : Protocol [%d] sent to viewer.", 36);
  }
}

void MessageEngine::OnBlankHost() {
  WriteLog(0, "ZAV :  m_hZAVBlankHostEvent received from DisplayDriver");
  if (receiver_.encoding()) receiver_.encoding()->SetBitBltCapture(true);
}

void MessageEngine::OnSystemRestart() {
  WriteLog(0, "ZAV :  m_ZAVSystemRestartEvent received from viewer host key popup");
  IMicrophonePlayer* const switched = receiver_.parts().microphone;
  if (IMicrophonePlayer* mic = switched ? switched->Device() : nullptr) {
    WriteLog(0, "hide mic from sound control pannel=====================================>");
    mic->SetVirtualMicState(0);
  }
}

int StartMessageEngine(ZAVMsgReceiver& receiver, int desktop_state, EngineStarts starts) {
  MessageEngine engine(receiver, nullptr, std::move(starts));
  engine.Run(desktop_state);
  return 1;
}

}  // namespace host
