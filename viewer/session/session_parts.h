#pragma once
// The session's parts, held by value in the order they are made. They go in the reverse order:
// the launcher events' waiters and the monitor windows first, as their threads call into the parts
// above them; the connection state last. The session declares the whole after the connection it
// owns, so every part goes before the connection (the sound part reads its relay start), and after
// the context, windows, threads, ports and the parts made before the context, which they reach.
//
// Each part's header says which thread owns it, which locks guard it and who may call it. The
// session builds the whole once and reaches each part by name; the other parts get the parts they
// call by reference, from here.
#include <atomic>
#include <memory>

#include "viewer/commands/command_boxes.h"
#include "viewer/render/gdi_video_output.h"
#include "viewer/render/render_path.h"
#include "viewer/session/session_auto_login.h"
#include "viewer/session/session_chat.h"
#include "viewer/session/session_clipboard.h"
#include "viewer/session/session_close.h"
#include "viewer/session/session_connection_state.h"
#include "viewer/session/session_decoders.h"
#include "viewer/session/session_deployments.h"
#include "viewer/session/session_drag_drop.h"
#include "viewer/session/session_helpers.h"
#include "viewer/session/session_host_policies.h"
#include "viewer/session/session_host_resolutions.h"
#include "viewer/session/session_input.h"
#include "viewer/session/session_launcher_events.h"
#include "viewer/session/session_p2p.h"
#include "viewer/session/session_permissions.h"
#include "viewer/session/session_popups.h"
#include "viewer/session/session_recording.h"
#include "viewer/session/session_remote_cursor.h"
#include "viewer/session/session_reports.h"
#include "viewer/session/session_screenshots.h"
#include "viewer/session/session_sound.h"
#include "viewer/session/session_view_commands.h"
#include "viewer/session/session_view_only.h"
#include "viewer/session/session_watches.h"
#include "viewer/windows/multi_monitor_notice.h"

namespace viewer {

class SessionAudioPlayer;
class SessionCaptionBar;
class SessionMenus;
class SessionMonitorWindows;
class SessionThreads;
class SessionUsbRedirection;
class SessionWindows;
class ZAVClientConnection;
struct SessionContext;

// What the parts reach that the session makes before them; each outlives the parts.
struct SessionPartsWiring {
  SessionThreads& threads;
  SessionMenus& menus;
  SessionWindows& windows;
  SessionAudioPlayer& audio_player;
  SessionUsbRedirection& usb;
  // The session's ports of the parts that do not take the whole session; the close part owns its own.
  std::unique_ptr<ISessionCloseHost> close_host;
  ISessionViewCommandsHost& view_commands_host;
  ISessionHelpersHost& helpers_host;
  SessionSound::Links sound_links;
  SessionHostPolicies::Steps host_policies_steps;
};

struct SessionParts {
  // Only keeps references: no part reaches another, the session or a window while it is made.
  SessionParts(ZAVClientConnection& session, SessionContext& ctx, SessionPartsWiring wiring);
  ~SessionParts();
  SessionParts(const SessionParts&) = delete;
  SessionParts& operator=(const SessionParts&) = delete;

  // First: every part below may read the connection's state (the P2P part holds its relay flag).
  SessionConnectionState connection_state;
  SessionReports reports;
  SessionSound sound;
  // Before the parts its steps reach, which it touches only while the close runs.
  SessionClose close;
  SessionDecoders decoders;
  // After the handler its sender writes to, so the sender goes first.
  SessionInput input;
  // Its time-out thread ends the session through the parts above.
  SessionPopups popups;
  SessionAutoLogin auto_login;
  SessionChat chat;
  CommandBoxes command_boxes;
  SessionHostResolutions host_resolutions;
  SessionPermissions permissions;
  SessionRemoteCursor remote_cursor;
  SessionViewCommands view_commands;
  SessionHostPolicies host_policies;
  // The GDI video bitmap: the display window's paint draws it.
  GdiVideoOutput video_output;
  // Made by the session once the settings are read; draws through video_output on the GDI road.
  std::unique_ptr<RenderPath> render_path;
  // Before the helpers: their hand-off threads read its path texts.
  SessionClipboard clipboard;
  SessionHelpers helpers;
  // After the helpers, as its drops start their threads.
  SessionDragDrop drag_drop;
  MultiMonitorNotice monitor_notice;
  // After the USB part, the permissions and the connection-info dialog, which it reaches.
  SessionP2P p2p;
  SessionRecording recording;
  SessionScreenshots screenshots;
  SessionDeployments deployments;
  SessionWatches watches;
  SessionViewOnly view_only;
  // Made with the frame for an Android host; lives on the frame's thread.
  std::unique_ptr<SessionCaptionBar> caption_bar;
  // One window per further host monitor; made by the session's constructor. It ends (and its thread
  // with it) before anything it reaches goes.
  std::unique_ptr<SessionMonitorWindows> monitor_windows;
  // Last, so its waiters end first: their threads call into the parts above.
  SessionLauncherEvents launcher_events;
};

}  // namespace viewer
