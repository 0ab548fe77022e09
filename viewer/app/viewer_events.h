#pragma once
// The viewer's named events, shared with the launcher, the helper programs, the viewer service and
// other viewers. Names are "Global\" + the EventPrefix setting + a fixed part, except the few fixed
// full names. Events that the viewer creates and sets stay open, and so exist and stay set, until the
// viewer ends; those that a caller waits on are handed to it through its slot, which is left as it was
// when the event cannot be made.
#include <memory>
#include <string>

#include "platform/ipc/ipc.h"

namespace viewer {

using EventSlot = std::unique_ptr<platform::ipc::NamedEvent>;

// Created and set, kept open.
void CreateTBChatCloseEvent(const std::string& settings_path);
void SetAppLauncherCloseEvent(const std::string& settings_path, const std::string& host_desc);
void SetAppLauncher1032Event(const std::string& settings_path, const std::string& host_desc);
void SetAppLauncher1033Event(const std::string& settings_path, const std::string& host_desc);
// Created and set when file copy-paste is allowed ([WebLauncher] FTAllowed for web-launched sessions,
// else FTAllowed of the section named by [DesktopIconClick] Username; only "0" forbids it).
void SetH2VCopyToClipboardEvent(const std::string& settings_path, bool from_web);

// Created (or opened) not set, handed to the caller.
bool CreateH2VCopyPasteEvent(EventSlot& slot);
bool SetFileTransferRetryEvent(const std::string& settings_path, EventSlot& slot);
bool CreateDropPathEvent(EventSlot& slot);  // auto-reset: one waiter per set
bool SetH2HCopiedEvent(const std::string& settings_path, EventSlot& slot);
bool SetH2HPastedEvent(const std::string& settings_path, EventSlot& slot);
// `full_name` is "Global\" + host id + "_" + prefix + "InSessionRename".
bool EventToRenameWindowTitle(const std::string& full_name, EventSlot& slot);

// Created and set, handed to the caller: `name` is "LaunchUSB" or "KillUSB".
bool SetUsbServiceEvent(const std::string& settings_path, const std::string& name, EventSlot& slot);

// Closes the events kept open (tests; the viewer keeps them until it ends).
void ReleaseKeptViewerEvents();

}  // namespace viewer
