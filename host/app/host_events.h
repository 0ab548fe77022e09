#pragma once
// The host's named events, shared with its helper programs, drivers and the session service. All are
// created not set; prefixed names are "Global\" + [General Settings] EventPrefix + the name part. A
// routine that creates an event hands it out through its slot and leaves the slot as it was when the
// event cannot be made.
#include <memory>
#include <string>

#include "base/clock.h"
#include "platform/ipc/ipc.h"

namespace host {

using EventSlot = std::unique_ptr<platform::ipc::NamedEvent>;

bool CreateInactivityTimeoutEvent(const std::string& settings_path, EventSlot& slot);  // manual
bool CreateUacPromptEndEvent(const std::string& settings_path, EventSlot& slot);       // manual
// These wait 100 ms after creating, then log.
bool CreatePrintEvent(const std::string& settings_path, EventSlot& slot, base::Clock& clock = base::GetClock());
bool CreateBlankHostEvent(const std::string& settings_path, EventSlot& slot, base::Clock& clock = base::GetClock());
bool CreateRestartTriggerEvent(const std::string& settings_path, EventSlot& slot,
                               base::Clock& clock = base::GetClock());
bool CreateV2HCopyPasteEvent(EventSlot& slot, base::Clock& clock = base::GetClock());
bool CreateH2VCopyHappenedEvent(EventSlot& slot, base::Clock& clock = base::GetClock());
bool CreateWaitingForEventFromDragDropConsole(EventSlot& slot);

// Opens the console's copy-to-clipboard event (the edition names it) and sets it; records the viewer's MAC id as
// [General Settings] CopiedViewerMACID either way.
void SignalCopyToClipboardEvent(const std::string& settings_path, const std::string& viewer_mac_id);
// Create (or open) and set; the event stays open until the host ends.
void SignalDragEnterEvent();
void SignalDragLeaveEvent();

// Closes the events kept open (tests).
void ReleaseKeptHostEvents();

}  // namespace host
