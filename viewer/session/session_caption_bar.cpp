#include "viewer/session/session_caption_bar.h"

#include <algorithm>

#include "platform/display/display.h"
#include "viewer/app/language_library.h"
#include "viewer/commands/viewer_resources.h"
#include "viewer/session/zav_client_connection.h"

namespace viewer {

int LocalCaptionBarHeight() {
  display::DisplaySystem* system = display::GetDisplaySystem();
  display::DisplayTopology topology;
  if (!system || !system->GetTopology(topology) || topology.monitors.empty()) return CaptionBarHeight(0, 0);
  const display::MonitorDesc* shown = &topology.monitors.front();
  for (const display::MonitorDesc& m : topology.monitors)
    if (m.primary) shown = &m;
  int widest = shown->rect.width, tallest = shown->rect.height;
  for (const display::DisplayMode& mode : shown->modes) {
    widest = std::max(widest, static_cast<int>(mode.width));
    tallest = std::max(tallest, static_cast<int>(mode.height));
  }
  return CaptionBarHeight(widest, tallest);
}

SessionCaptionBar::SessionCaptionBar(ZAVClientConnection& session, const SessionContext& ctx,
                                     const SessionPermissions& permissions, int height)
    : s_(session), ctx_(ctx), permissions_(permissions), bar_(std::make_unique<AndroidCaptionBar>(*this, ViewerResources(), height)) {}

int SessionCaptionBar::MinorVersion() { return s_.parts().connection_state.protocol_minor_version().load(); }
int SessionCaptionBar::NegotiatedOs() { return s_.parts().connection_state.negotiated_host_os().load(); }
bool SessionCaptionBar::IsInViewOnlyMode() { return ctx_.view_only.load(); }

void SessionCaptionBar::SendNavigationKey(uint32_t keysym, bool down) {
  if (InputEventSender* in = s_.window_port().InputSender()) in->SendKeyEvent(keysym, down);
}

std::string SessionCaptionBar::LanguageText(int number) { return GetUiTextTable().TextUtf8(number); }

CaptionMenuFacts SessionCaptionBar::MenuFacts() {
  CaptionMenuFacts f;
  f.full_screen = s_.IsFullScreen();
  f.view_only = ctx_.view_only.load();
  f.better_speed = s_.IsBetterSpeed();
  f.better_quality = s_.IsBetterQuality();
  f.auto_quality = s_.IsAutoQuality();
  f.android = ctx_.facts.host_os == 4;
  f.host_version = ctx_.facts.host_version_number;
  f.host_os_detail = ctx_.facts.host_os_detail;
  f.file_transfer_allowed = ctx_.facts.ft_allowed;
  f.recording_allowed = permissions_.recording_allowed().load();
  f.recording = s_.GetRecordingState();
  f.sound_menu_allowed = s_.menus().tool_bar().show_sound.load();
  f.remote_sound_on = s_.IsSoundResumed();
  return f;
}

}  // namespace viewer
