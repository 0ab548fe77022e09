// The session's sound and microphone calls, answered by its sound part.
#include "viewer/session/session_sound.h"
#include "viewer/session/zav_client_connection.h"

namespace viewer {

void ZAVClientConnection::OnEnableSound() { parts_.sound.EnableSound(false); }
void ZAVClientConnection::OnRedirectMic() { parts_.sound.ToggleRedirectMic(false); }
bool ZAVClientConnection::IsResumeSound() { return parts_.sound.IsResumeSound(); }
bool ZAVClientConnection::IsMicRedirected() { return parts_.sound.IsMicRedirected(); }
bool ZAVClientConnection::IsSoundResumed() { return parts_.sound.IsSoundResumed(); }
bool ZAVClientConnection::IsSoundChannelEstablished() { return parts_.sound.IsSoundChannelEstablished(); }
void ZAVClientConnection::SetMicOption(bool enabled) { parts_.sound.SetMicOption(enabled); }
void ZAVClientConnection::ShowSoundAllowDenyPopup() { parts_.sound.ShowSoundAllowDenyPopup(); }

}  // namespace viewer
