// The session's sound and microphone calls, answered by its sound part.
#include "viewer/session/session_sound.h"
#include "viewer/session/zav_client_connection.h"

namespace viewer {

void ZAVClientConnection::OnEnableSound() { sound_.EnableSound(false); }
void ZAVClientConnection::OnRedirectMic() { sound_.ToggleRedirectMic(false); }
bool ZAVClientConnection::IsResumeSound() { return sound_.IsResumeSound(); }
bool ZAVClientConnection::IsMicRedirected() { return sound_.IsMicRedirected(); }
bool ZAVClientConnection::IsSoundResumed() { return sound_.IsSoundResumed(); }
bool ZAVClientConnection::IsSoundChannelEstablished() { return sound_.IsSoundChannelEstablished(); }
void ZAVClientConnection::SetMicOption(bool enabled) { sound_.SetMicOption(enabled); }
void ZAVClientConnection::ShowSoundAllowDenyPopup() { sound_.ShowSoundAllowDenyPopup(); }

}  // namespace viewer
