#include "viewer/app/viewer_events.h"

#include <cerrno>
#include <exception>
#include <map>
#include <mutex>

#include "base/ini.h"
#include "base/logger.h"
#include "base/paths.h"
#include "common/usbip/usb_log.h"

namespace viewer {

using platform::ipc::GetIpc;
using platform::ipc::ResetKind;

namespace {

std::mutex g_kept_mu;
std::map<std::string, EventSlot>& KeptEvents() {
  static std::map<std::string, EventSlot> kept;  // open until the process ends
  return kept;
}

// Keeps one handle per name open so the event outlives this call, as the product's unclosed handles do.
void Keep(const std::string& name, EventSlot event) {
  std::lock_guard<std::mutex> g(g_kept_mu);
  KeptEvents()[name] = std::move(event);
}

// Creates (or opens) the event; on failure logs `failure_text` (the product's line for an event that
// could not be given its access) and the reason.
EventSlot Make(const std::string& name, ResetKind kind, const char* failure_text) {
  EventSlot event = GetIpc().CreateEvent(name, kind, false);
  if (!event) {
    int err = errno;
    if (failure_text) WriteLog(0, "%s", failure_text);
    WriteLog(0, "IPC : cannot create event %s : %d", name.c_str(), err);
  }
  return event;
}

void CreateSetAndKeep(const std::string& name, const char* failure_text) {
  EventSlot event = Make(name, ResetKind::kManual, failure_text);
  if (!event) return;
  event->Set();
  Keep(name, std::move(event));
}

bool Fill(EventSlot& slot, EventSlot event) {
  if (!event) return false;
  slot = std::move(event);
  return true;
}

}  // namespace

void CreateTBChatCloseEvent(const std::string& settings_path) {
  try {
    CreateSetAndKeep(base::MakeGlobalEventName(settings_path, "TBChatCloseEvent"),
                     "SetSecurityDescriptorDacl failed while setting Chat window close event ");
  } catch (const std::exception&) {
    WriteLog(0, "Exception in SizeWindow while setting Chat window close event");
  }
}

void SetAppLauncherCloseEvent(const std::string& settings_path, const std::string& host_desc) {
  WriteLog(0, "APPLAUNCHER : creating event to close UI.");
  std::string name = base::MakeGlobalEventName(settings_path, "WaitForAppLauncherClose" + host_desc);
  WriteLog(0, "APPLAUNCHER : creating WaitForAppLauncherClose. %s", name.c_str());
  CreateSetAndKeep(name, "APPLAUNCHER :  error while SetSecurityDescriptorDacl");
  WriteLog(0, "APPLAUNCHER : after Close app laucnher set event");
}

void SetAppLauncher1032Event(const std::string& settings_path, const std::string& host_desc) {
  WriteLog(0, "APPLAUNCHER : Setting 1032 event.");
  std::string name = base::MakeGlobalEventName(settings_path, "SetAppLauncher1032" + host_desc);
  WriteLog(0, "APPLAUNCHER : creating SetAppLauncher1032. %s", name.c_str());
  CreateSetAndKeep(name, "APPLAUNCHER :  error while SetSecurityDescriptorDacl");
  WriteLog(0, "APPLAUNCHER : after Close app laucnher set event");
}

void SetAppLauncher1033Event(const std::string& settings_path, const std::string& host_desc) {
  WriteLog(0, "ZAV :  Before setevent applauncher 1033 ");
  std::string name = base::MakeGlobalEventName(settings_path, "SetAppLauncher1033" + host_desc);
  WriteLog(0, "APPLAUNCHER : creating SetAppLauncher1033. %s", name.c_str());
  CreateSetAndKeep(name, "ZAV :  error while SetSecurityDescriptorDacl");
  WriteLog(0, "after Close app laucnher set event");
}

void SetH2VCopyToClipboardEvent(const std::string& settings_path, bool from_web) {
  WriteLog(0, "FILE_COPYPASTE : TCP : recieved protocol 36.");
  std::string allowed;
  if (from_web) {
    allowed = base::ReadIniString(settings_path, "WebLauncher", "FTAllowed", "1", 256);
  } else {
    std::string user = base::ReadIniString(settings_path, "DesktopIconClick", "Username", "", 256);
    allowed = base::ReadIniString(settings_path, user, "FTAllowed", "", 10);
  }
  if (allowed == "0") return;
  CreateSetAndKeep("Global\\H2VCopytoClipBaordEvent", "FILE_COPYPASTE : TCP :  error while SetSecurityDescriptorDacl");
  WriteLog(0, "FILE_COPYPASTE : TCP : set event to dnd_console");
}

bool CreateH2VCopyPasteEvent(EventSlot& slot) {
  return Fill(slot, Make("Global\\_KVTH2VCopyPasteEvent", ResetKind::kManual, nullptr));
}

bool SetFileTransferRetryEvent(const std::string& settings_path, EventSlot& slot) {
  if (!Fill(slot, Make(base::MakeGlobalEventName(settings_path, "FileTransferRetry"), ResetKind::kManual, nullptr)))
    return false;
  WriteLog(0, "LAN Enhancement : Created ZovizuvoFileTransferRetry event");
  return true;
}

bool CreateDropPathEvent(EventSlot& slot) {
  if (!Fill(slot, Make("Global\\ZAV_GOT_DROP_PATH_EVENT", ResetKind::kAuto, nullptr))) return false;
  WriteLog(0, "DragDrop :  Created Event for ZAV_GOT_DROP_PATH_EVENT");
  return true;
}

namespace {
bool MakeH2HEvent(const std::string& settings_path, const char* part, const char* tag, EventSlot& slot) {
  WriteLog(0, "%s Set Event Start", tag);
  std::string name = base::MakeGlobalEventName(settings_path, part);
  WriteLog(0, "Event value %s", name.c_str());
  std::string failure = std::string(tag) + " :  error while SetSecurityDescriptorDacl";
  bool ok = Fill(slot, Make(name, ResetKind::kManual, failure.c_str()));
  if (ok) WriteLog(0, "%s : after Close set event", tag);
  return ok;
}
}  // namespace

bool SetH2HCopiedEvent(const std::string& settings_path, EventSlot& slot) {
  return MakeH2HEvent(settings_path, "H2HCopytoClipBaordGlobalEvent", "H2HCopiedSetEvent", slot);
}

bool SetH2HPastedEvent(const std::string& settings_path, EventSlot& slot) {
  return MakeH2HEvent(settings_path, "H2HPastetoClipBaordGlobalEvent", "H2HPastedSetEvent", slot);
}

bool EventToRenameWindowTitle(const std::string& full_name, EventSlot& slot) {
  WriteLog(0, "EventToRenameWindowTitle(): Event Name: %s", full_name.c_str());
  if (!Fill(slot, Make(full_name, ResetKind::kManual, nullptr))) return false;
  WriteLog(0, "ZAV :  Created Event from EventToRenameWindowTitle");
  return true;
}

bool SetUsbServiceEvent(const std::string& settings_path, const std::string& name, EventSlot& slot) {
  std::string full = base::MakeGlobalEventName(settings_path, name);
  EventSlot event = Make(full, ResetKind::kManual, nullptr);
  if (!event) return false;
  event->Set();
  slot = std::move(event);
  usbip::WriteUsbLog(0, "ZAV : USB  %s event sent to viewer service", full.c_str());
  return true;
}

void ReleaseKeptViewerEvents() {
  std::lock_guard<std::mutex> g(g_kept_mu);
  KeptEvents().clear();
}

}  // namespace viewer
