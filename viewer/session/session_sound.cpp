// The session's remote sound and microphone.
#include "viewer/session/session_sound.h"

#include <string_view>
#include <thread>
#include <utility>

#include "base/ini.h"
#include "base/logger.h"
#include "common/protocol/records.h"
#include "platform/ipc/ipc.h"
#include "platform/ui/message_box.h"
#include "viewer/commands/deployment_policies.h"
#include "viewer/commands/menu_edit.h"
#include "viewer/commands/menu_ids.h"
#include "viewer/commands/tool_bar.h"
#include "viewer/session/connection_attempts.h"
#include "viewer/session/session_connection.h"
#include "viewer/session/session_context.h"
#include "viewer/ports/session_services.h"
#include "viewer/session/session_permissions.h"
#include "viewer/session/session_threads.h"
#include "viewer/session/zav_client_connection.h"
#include "viewer/session/zav_msg_handler.h"

namespace viewer {
namespace {
constexpr uint8_t kMsgRemoteSound = 66, kMsgMicrophone = 97;
}  // namespace

SessionSound::SessionSound(SessionContext& ctx, ZAVClientConnection& session, SessionThreads& threads,
                           SessionPermissions& permissions, Links links)
    : ctx_(ctx), session_(session), threads_(threads), permissions_(permissions), links_(std::move(links)) {}

void SessionSound::EnableSound(bool from_frame) {
  // The frame's command asks the host even without a local audio device; the toolbar's does not.
  if (!from_frame && !permissions_.audio_device_present().load()) {
    base::WriteLog(1, "SOUND:viewer machine doesnot have audio driver installed");
    return;
  }
  if (permissions_.sound_policy().load()) {
    links_.show_policy_box("REMOTESOUND");
    return;
  }
  const bool wanted = !ctx_.tool_bar.sound_on.load();
  session_.menus().ForEachToolBar([&](ToolBar& bar) { bar.ShowSoundState(wanted); });
  base::WriteLog(1, "m_remoteSoundStatus %d", resumed_.load() ? 1 : 0);
  if (resumed_.load()) {
    resumed_.store(false);
    if (ctx_.WriteMsg({'0'}, kMsgRemoteSound) < 0) session_.OnWebSocketClose(0);
    base::WriteIniString(ctx_.facts.settings_path, session_.HostSection(), "ResumeSound", "0");
    base::WriteLog(1, "ZAV : SendDataToSoundPlayer, msg : sent 0");
    session_.audio_player().FlushPacketQueue();
    return;
  }
  StartRemoteSoundChannel("ZAV : LaunchRemoteSoundChannel started");
  const bool channel_running = SoundChannelRunning();
  if (permissions_.audio_device_present().load() && channel_running) {
    if (ctx_.WriteMsg({'1'}, kMsgRemoteSound) < 0) session_.OnWebSocketClose(0);
    base::WriteIniString(ctx_.facts.settings_path, session_.HostSection(), "ResumeSound", "1");
    base::WriteLog(1, "ZAV : SendDataToSoundPlayer, msg : sent 1");
    resumed_.store(true);
  } else {
    base::WriteLog(1, "Enable Sound Menu is Disable IsAudioDriverAvailable %d IsSoundChannelEstablished %d",
                   permissions_.audio_device_present().load() ? 1 : 0, channel_connected_.load() ? 1 : 0);
  }
}

void SessionSound::ResumeSoundIfRequired() {
  if (!session_.parts().deployments.policies().sound_on()) return;
  base::WriteLog(1, "ZAV : Launch Remote Sound thread");
  threads_.Start("ResumeRemoteSoundThread", [this] { ResumeRemoteSoundThread(); });
}

void SessionSound::ResumeRemoteSoundThread() {
  StartRemoteSoundChannel("ZAV : LaunchRemoteSoundChannel started from resume sound");
  resumed_.store(true);  // before the request, so the first frames are kept
  session_.menus().ForEachToolBar([](ToolBar& bar) { bar.sound_on.store(true); });
  if (ctx_.WriteMsg({'1'}, kMsgRemoteSound) < 0) session_.OnWebSocketClose(0);
  base::WriteIniString(ctx_.facts.settings_path, session_.HostSection(), "ResumeSound", "1");
  base::WriteLog(1, "ZAV : SendDataToSoundPlayer, msg : sent 1----->from resume sound");
  resumed_.store(true);
}

void SessionSound::ToggleRedirectMic(bool from_frame) {
  if (!permissions_.audio_device_present().load()) {
    base::WriteLog(1, "audio driver not available so returning from redirect mic");
    return;
  }
  const bool now = !mic_redirected_.load();
  session_.menus().ForEachMonitorToolBar([&](ToolBar& bar) { CheckItem(bar.actions_menu(), menu::kRedirectMic, now); });
  if (!now) {
    base::WriteLog(1, "ZAV :  virtual MIC unchecked");
    CheckItem(ctx_.tool_bar.actions_menu(), menu::kRedirectMic, false);
    mic_redirected_.store(false);
    base::WriteIniString(ctx_.facts.settings_path, session_.HostSection(), "ResumeRedirectMic", "0");
    if (from_frame && ctx_.pipe) ctx_.pipe->SendMessageToPipe(3003, ctx_.facts.host_desc);
    links_.send_or_disconnect(ctx_.WriteMsg({'0'}, kMsgMicrophone));
    ctx_.services.media->SetMicCaptureEnabled(session_, false);
    base::WriteLog(1, "mic to mic sound disabled");
    return;
  }
  base::WriteLog(1,
                 from_frame ? "ZAV :  Virtual MIC checked IsSoundChannelEstablished is: %d ->IsCaptureThreadStarted is: %d"
                            : "ZAV :  Virtual MIC checked IsSoundChannelEstablished is: %d--->IsCaptureThreadStarted is: %d",
                 channel_connected_.load() ? 1 : 0, 0);
  CheckItem(ctx_.tool_bar.actions_menu(), menu::kRedirectMic, true);
  mic_redirected_.store(true);
  StartRemoteSoundChannel("ZAV : LaunchRemoteSoundChannel started from virtual MIC");
  base::WriteIniString(ctx_.facts.settings_path, session_.HostSection(), "ResumeRedirectMic", "1");
  if (!from_frame && ctx_.pipe) ctx_.pipe->SendMessageToPipe(3003, ctx_.facts.host_desc);
  if (channel_connected_.load()) StartMicrophoneAtHost();
}

bool SessionSound::StartRemoteSoundChannel(const char* log_text) {
  std::function<bool()> start;
  links_.with_connection([&](const SessionConnection* connection) {
    if (connection && connection->relay) start = connection->start_sound_channel;
    return true;
  });
  if (!start || !start()) return false;
  base::WriteLog(1, "%s", log_text);
  return true;
}

bool SessionSound::SoundChannelRunning() {
  return links_.with_connection([this](const SessionConnection* connection) {
    return channel_connected_.load() || (connection && connection->relay && connection->start_sound_channel);
  });
}

void SessionSound::OnRelaySoundChannelConnected() {
  const bool came_up = NoteSoundChannelUp();
  if (came_up && mic_redirected_.load() && permissions_.audio_device_present().load()) StartMicrophoneAtHost();
}

int SessionSound::SendSoundStartRequest() { return ctx_.WriteMsg({'1'}, kMsgRemoteSound); }

void SessionSound::StartMicrophoneAtHost() {
  links_.send_or_disconnect(ctx_.WriteMsg({'1'}, kMsgMicrophone));
  ctx_.services.media->SetMicCaptureEnabled(session_, true);
}

void SessionSound::SetMicOption(bool enabled) {
  base::WriteLog(1, enabled ? "enable mic option" : "disable mic option");
  EnableItem(ctx_.tool_bar.actions_menu(), menu::kRedirectMic, enabled);
  // The microphone left redirected for this host is redirected again; a repeated "1" does not toggle it off.
  if (enabled && !ctx_.facts.instant && !mic_redirected_.load() &&
      base::ReadIniString(ctx_.facts.settings_path, session_.HostSection(), "ResumeRedirectMic", "", 8) == "1")
    ToggleRedirectMic(false);
}

void SessionSound::ShowSoundAllowDenyPopup() {
  resumed_.store(false);
  session_.menus().ForEachToolBar([](ToolBar& bar) { bar.sound_on.store(false); });
  if (ctx_.WriteMsg({'0'}, kMsgRemoteSound) < 0) session_.OnWebSocketClose(0);
  base::WriteIniString(ctx_.facts.settings_path, session_.HostSection(), "ResumeSound", "0");
  base::WriteLog(1, "ZAV : ShowSoundAllowDenyPopup, msg : sent 0");
  session_.audio_player().FlushPacketQueue();
  // The host's reader goes on while the box waits for the user on a thread of its own.
  std::thread([owner = ctx_.frame_window.load()] {
    ui::MessageBox(owner, "Microphone access is not enabled at the remote host end.", "Permission Denied", ui::MB_OK);
  }).detach();
}

bool SessionSound::IsResumeSound() {
  return base::ReadIniString(ctx_.facts.settings_path, session_.HostSection(), "ResumeSound", "", 8) == "1";
}

void SessionSound::ShutdownSoundPlayer() {
  if (player_slot_.empty()) return;
  const auto record = MakeSoundPlayerShutdownRecord();
  if (platform::ipc::GetIpc().WriteMailslot(
          player_slot_, std::string_view(reinterpret_cast<const char*>(record.data()), record.size())))
    base::WriteLog(1, "ZAV : Sound PLayer : Shutdown : Sent");
  else
    base::WriteLog(1, "ZAV : Sound PLayer : Shutdown : not delivered to %s", player_slot_.c_str());
}

}  // namespace viewer
