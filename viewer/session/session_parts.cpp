#include "viewer/session/session_parts.h"

#include "viewer/session/session_caption_bar.h"
#include "viewer/session/session_monitor_windows.h"
#include "viewer/session/zav_client_connection.h"

namespace viewer {

SessionParts::SessionParts(ZAVClientConnection& session, SessionContext& ctx, SessionPartsWiring w)
    : connection_state(ctx),
      reports(ctx),
      sound(ctx, session, w.threads, permissions, std::move(w.sound_links)),
      close(ctx, std::move(w.close_host), {clipboard, chat, w.menus, auto_login, w.usb, recording, decoders}),
      decoders(ctx, session, w.threads),
      input(ctx, w.menus),
      popups(ctx, session, monitor_windows),
      auto_login(ctx, session),
      chat(ctx, session),
      host_resolutions(ctx, session),
      permissions(ctx.facts, ctx.view_only),
      remote_cursor(ctx, session, w.menus),
      view_commands(ctx, w.view_commands_host, w.windows, host_resolutions, w.menus, recording, w.audio_player),
      host_policies(ctx, session, permissions, std::move(w.host_policies_steps)),
      clipboard(ctx, session, permissions),
      helpers(ctx, w.helpers_host, w.threads),
      drag_drop(ctx, session, monitor_windows),
      p2p(ctx, session, w.threads, w.usb, permissions, popups.connection_info_dialog(),
          connection_state.relay_attempt_active()),
      recording(ctx, session, w.threads, permissions),
      screenshots(ctx, session, w.threads),
      deployments(ctx, session, w.threads, permissions, recording),
      watches(ctx, session, close.closing()),
      view_only(ctx, session),
      launcher_events(ctx, session, permissions) {}

SessionParts::~SessionParts() = default;

}  // namespace viewer
