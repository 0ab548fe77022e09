#include "host/app/host_events.h"

#include <cerrno>
#include <map>
#include <mutex>

#include "base/ini.h"
#include "base/logger.h"
#include "base/paths.h"
#include "host/app/edition_policy.h"

namespace host {

using platform::ipc::GetIpc;
using platform::ipc::ResetKind;

namespace {

constexpr int64_t kSettleMs = 100;

std::mutex g_kept_mu;
std::map<std::string, EventSlot>& KeptEvents() {
  static std::map<std::string, EventSlot> kept;
  return kept;
}

// Creates the event into `slot`; on failure logs `failure_text` (the product's line for an event that
// could not be given its access) and the reason.
bool Create(const std::string& name, ResetKind kind, EventSlot& slot, const char* failure_text) {
  EventSlot event = GetIpc().CreateEvent(name, kind, false);
  if (!event) {
    int err = errno;
    if (failure_text) WriteLog(0, "%s", failure_text);
    WriteLog(0, "IPC : cannot create event %s : %d", name.c_str(), err);
    return false;
  }
  slot = std::move(event);
  return true;
}

bool CreateSettleAndLog(const std::string& name, ResetKind kind, EventSlot& slot, base::Clock& clock,
                        const char* created_text, const char* failure_text) {
  if (!Create(name, kind, slot, failure_text)) return false;
  clock.SleepMs(kSettleMs);
  WriteLog(0, "%s", created_text);
  return true;
}

bool Older() { return CurrentEdition().older_release; }

void CreateSetAndKeep(const std::string& name) {
  EventSlot event;
  const char* failure =
      Older() ? "ZAV :  error while SetSecurityDescriptorDacl" : "DRAGDROP :  error while SetSecurityDescriptorDacl";
  if (!Create(name, ResetKind::kManual, event, failure)) return;
  event->Set();
  std::lock_guard<std::mutex> g(g_kept_mu);
  KeptEvents()[name] = std::move(event);
}

// The older release's events have fixed names; the current host's carry the EventPrefix setting.
std::string HostEventName(const std::string& settings_path, const char* name, const char* older_name) {
  return CurrentEdition().older_release ? std::string(older_name) : base::MakeGlobalEventName(settings_path, name);
}

}  // namespace

bool CreateInactivityTimeoutEvent(const std::string& settings_path, EventSlot& slot) {
  return Create(HostEventName(settings_path, "InactivityTimeoutEvent", "Global\\InactivityTimeoutEvent"),
                ResetKind::kManual, slot, nullptr);
}

bool CreateUacPromptEndEvent(const std::string& settings_path, EventSlot& slot) {
  return Create(base::MakeGlobalEventName(settings_path, "UACPromptEndEvent"), ResetKind::kManual, slot, nullptr);
}

bool CreatePrintEvent(const std::string& settings_path, EventSlot& slot, base::Clock& clock) {
  return CreateSettleAndLog(HostEventName(settings_path, "PrintEvent", "Global\\ZAVPrintEvent"), ResetKind::kManual, slot, clock,
                            "ZAV :  Created Event for ZAVPrintEvent", "ZAV :  error while SetSecurityDescriptorDacl");
}

bool CreateBlankHostEvent(const std::string& settings_path, EventSlot& slot, base::Clock& clock) {
  return CreateSettleAndLog(HostEventName(settings_path, "BlankHostEvent", "Global\\ZAVBlankHostEvent"), ResetKind::kAuto, slot, clock,
                            "ZAV :  Created Event for DisplayDriverEvent",
                            "ZAV :  error while SetSecurityDescriptorDacl");
}

bool CreateRestartTriggerEvent(const std::string& settings_path, EventSlot& slot, base::Clock& clock) {
  return CreateSettleAndLog(HostEventName(settings_path, "RestartTriggerEvent", "Global\\RestartTriggerEvent"), ResetKind::kAuto, slot,
                            clock, "ZAV :  Created Event for system restart",
                            "ZAV :  error while SetSecurityDescriptorDacl===>");
}

bool CreateV2HCopyPasteEvent(EventSlot& slot, base::Clock& clock) {
  const bool older = Older();
  return CreateSettleAndLog(std::string(CurrentEdition().v2h_copy_paste_event), ResetKind::kManual, slot, clock,
                            older ? "ZAV :  Created Event for KVTV2HCopyPasteEvent"
                                  : "FILE_COPYPASTE :  Created Event for KVTV2HCopyPasteEvent.",
                            older ? "ZAV :  error while SetSecurityDescriptorDacl"
                                  : "FILE_COPYPASTE :  error while SetSecurityDescriptorDacl");
}

bool CreateH2VCopyHappenedEvent(EventSlot& slot, base::Clock& clock) {
  const bool older = Older();
  return CreateSettleAndLog(std::string(CurrentEdition().h2v_copy_happened_event), ResetKind::kManual, slot, clock,
                            older ? "ZAV :  Created Event for m_KVTH2VCopyHappenedEvent"
                                  : "FILE_COPYPASTE : Created Event for m_KVTH2VCopyHappenedEvent.",
                            older ? "ZAV :  error while SetSecurityDescriptorDacl"
                                  : "FILE_COPYPASTE :  error while SetSecurityDescriptorDacl");
}

bool CreateWaitingForEventFromDragDropConsole(EventSlot& slot) {
  if (!Create(std::string(CurrentEdition().drag_received_event), ResetKind::kManual, slot,
              "DRAGDROP : Failed to create WaitingForEventFromDragDropConsole event listner."))
    return false;
  WriteLog(0, "DRAGDROP : Created WaitingForEventFromDragDropConsole event.");
  return true;
}

void SignalCopyToClipboardEvent(const std::string& settings_path, const std::string& viewer_mac_id) {
  EventSlot event = GetIpc().OpenEvent(std::string(CurrentEdition().copy_to_clipboard_event));
  const int err = errno;
  if (event) event->Set();
  base::WriteIniString(settings_path, "General Settings", "CopiedViewerMACID", viewer_mac_id);
  if (event)
    WriteLog(0, "FILE_COPYPASTE : ClipBaordEvent set");
  else
    WriteLog(0, "FILE_COPYPASTE : ClipBaordEvent failed to set : Error : %d", err);
}

void SignalDragEnterEvent() { CreateSetAndKeep(std::string(CurrentEdition().drag_enter_event)); }

void SignalDragLeaveEvent() {
  CreateSetAndKeep(std::string(CurrentEdition().drag_leave_event));
  if (!Older()) WriteLog(0, "DRAGDROP : 192 msgtype got  drag enter on host side");
}

void ReleaseKeptHostEvents() {
  std::lock_guard<std::mutex> g(g_kept_mu);
  KeptEvents().clear();
}

}  // namespace host
