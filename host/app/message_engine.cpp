#include "host/app/message_engine.h"

#include <condition_variable>
#include <functional>
#include <thread>

#include "base/ini.h"
#include "base/logger.h"
#include "base/paths.h"

namespace host {
namespace {

class InProcessEvent final : public INamedEvent {
 public:
  explicit InProcessEvent(bool manual) : manual_(manual) {}
  bool Wait() override {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [&] { return set_ || closed_; });
    if (closed_) return false;
    if (!manual_) set_ = false;
    return true;
  }
  void Set() override {
    std::lock_guard<std::mutex> lock(mu_);
    set_ = true;
    cv_.notify_all();
  }
  void Reset() override {
    std::lock_guard<std::mutex> lock(mu_);
    set_ = false;
  }
  void Close() override {
    std::lock_guard<std::mutex> lock(mu_);
    closed_ = true;
    cv_.notify_all();
  }

 private:
  const bool manual_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool set_ = false;
  bool closed_ = false;
};

}  // namespace

std::shared_ptr<INamedEvent> InProcessNamedEvents::CreateEvent(const std::string& name, bool manual_reset) {
  std::lock_guard<std::mutex> lock(mu_);
  if (auto existing = events_[name].lock()) return existing;
  auto event = std::make_shared<InProcessEvent>(manual_reset);
  events_[name] = event;
  return event;
}

std::string TrimWhiteSpace(const std::string& text) {
  const char* blanks = " \t\r\n\f\v";
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

struct MessageEngine::Waiter {
  std::string routine;
  std::string event_name;
  bool manual_reset = true;
  std::string exit_line;
  std::function<void()> work;
  std::shared_ptr<INamedEvent> event;
  std::thread thread;
};

MessageEngine::MessageEngine(ZAVMsgReceiver& receiver, INamedEvents* events, base::Clock* clock)
    : receiver_(receiver), events_(events), clock_(clock) {}

MessageEngine::~MessageEngine() { TriggerAllTheWaitingThreadToClose(); }

void MessageEngine::WaitLoop(Waiter* w) {
  for (;;) {
    if (!w->event || !w->event->Wait()) return;
    if (w->manual_reset) w->event->Reset();
    if (!receiver_.IsRunning()) {
      WriteLog(0, "%s", w->exit_line.c_str());
      return;
    }
    w->work();
  }
}

void MessageEngine::StartWaitThreads() {
  const std::string& ini = receiver_.settings_path();
  const EditionPolicy& edition = CurrentEdition();
  auto add = [&](const char* routine, std::string name, bool manual, const char* exit_line, void (MessageEngine::*work)()) {
    auto w = std::make_unique<Waiter>();
    w->routine = routine;
    w->event_name = std::move(name);
    w->manual_reset = manual;
    w->exit_line = exit_line;
    w->work = [this, work] { (this->*work)(); };
    if (events_) w->event = events_->CreateEvent(w->event_name, manual);
    w->thread = std::thread(&MessageEngine::WaitLoop, this, w.get());
    WriteLog(0, "ZAV : Desktop : %s", routine);
    waiters_.push_back(std::move(w));
  };
  add("WaitingForZAVPrintEvent", base::MakeGlobalEventName(ini, "PrintEvent"), true, "WaitingForZAVPrintEvent   exiting",
      &MessageEngine::OnPrintEvent);
  add("WaitingForV2HCopyPasteEvent", std::string(edition.v2h_copy_paste_event), true,
      "FILE_COPYPASTE : V2H : Session not running, return.", &MessageEngine::OnV2HCopyPaste);
  add("WaitingForH2VCopyHappenedEvent", std::string(edition.h2v_copy_happened_event), true,
      "FILE_COPYPASTE : H2V : Session not running, return.", &MessageEngine::OnH2VCopyHappened);
  WriteLog(0, "ZAV :  m_hZAVBlankHostEvent waiting from DisplayDriver");
  add("WaitingForZAVBlankHostEvent", base::MakeGlobalEventName(ini, "BlankHostEvent"), false,
      "WaitingForZAVBlankHostEvent   exiting", &MessageEngine::OnBlankHost);
  WriteLog(0, "ZAV :  m_ZAVSystemRestartEvent waiting from viewer host key popup");
  add("WaitingForZAVSystemRestartEvent", base::MakeGlobalEventName(ini, "RestartTriggerEvent"), false,
      "WaitingForZAVSystemRestartEvent   exiting", &MessageEngine::OnSystemRestart);
}

void MessageEngine::TriggerAllTheWaitingThreadToClose() {
  if (waiters_.empty()) return;
  for (auto& w : waiters_) {
    if (w->event) w->event->Close();
  }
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
  const LoopEnd end = receiver_.StartZAVMsgReceiverThread();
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
  WriteLog(0, "FILE_COPYPASTE : V2H : Received paste event from console.");
  const std::string from_ini =
      base::ReadIniString(receiver_.settings_path(), "General Settings", "CopiedViewerMACID", "", 100);
  WriteLog(0, "FILE_COPYPASTE : V2H : VieweerMacId from Ini : [%s], ViewerMacId from app : %s", from_ini.c_str(),
           receiver_.viewer_mac_id().c_str());
  if (from_ini.empty()) {
    WriteLog(0, "FILE_COPYPASTE : V2H : MACID is empty so ignore");
    return;
  }
  if (TrimWhiteSpace(from_ini) != TrimWhiteSpace(receiver_.viewer_mac_id())) {
    WriteLog(0, "FILE_COPYPASTE :  V2H : CopiedViewer MACID and Conncted Viewer are different so ignore");
    return;
  }
  WriteLog(0, "FILE_COPYPASTE : V2H : CopiedViewer MACID and Conncted Viewer are same so procced");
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
  WriteLog(0, "FILE_COPYPASTE :  V2H : Protocol [%d] sent to viewer.", type);
}

void MessageEngine::OnH2VCopyHappened() {
  WriteLog(0, "FILE_COPYPASTE : H2V : Received paste event from console.");
  IVideoEncodingControl* enc = receiver_.encoding();
  if (enc) enc->PauseScreenCapture();
  clock().SleepMs(100);
  if (enc && enc->IsP2PActive()) {
    if (receiver_.sender()) receiver_.sender()->SendByteToService(77);
    enc->RelayToViewerOverP2P(36, {});
  } else if (receiver_.sender()) {
    receiver_.sender()->SendByteToService(36);
  }
  if (enc) enc->ResumeScreenCapture();
  base::WriteIniString(receiver_.settings_path(), "General Settings", "CopiedViewerMACID", "");
  WriteLog(0, "FILE_COPYPASTE :  H2V : Protocol [%d] sent to viewer.", 36);
}

void MessageEngine::OnBlankHost() {
  WriteLog(0, "ZAV :  m_hZAVBlankHostEvent received from DisplayDriver");
  if (receiver_.encoding()) receiver_.encoding()->SetBitBltCapture(true);
}

void MessageEngine::OnSystemRestart() {
  WriteLog(0, "ZAV :  m_ZAVSystemRestartEvent received from viewer host key popup");
  if (IMicrophonePlayer* mic = receiver_.parts().microphone) {
    WriteLog(0, "hide mic from sound control pannel=====================================>");
    mic->SetVirtualMicState(0);
  }
}

int StartMessageEngine(ZAVMsgReceiver& receiver, int desktop_state, INamedEvents* events) {
  MessageEngine engine(receiver, events);
  engine.Run(desktop_state);
  return 1;
}

}  // namespace host
