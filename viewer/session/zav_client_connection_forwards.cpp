// The session's calls that belong to one of its parts, each handed to the part that owns it.
#include "platform/ui/menu.h"
#include "viewer/commands/menu_ids.h"
#include "viewer/session/session_monitor_windows.h"
#include "viewer/session/zav_client_connection.h"
#include "viewer/windows/window_frame_handler.h"

namespace viewer {

// ---- The audio player ----
bool ZAVClientConnection::InitializeAudioCodecSession() { return audio_player_.InitializeAudioCodecSession(); }
bool ZAVClientConnection::ReadAudioDeviceSetting() {
  const bool present = audio_player_.ReadAudioDeviceSetting();
  parts_.permissions.audio_device_present().store(present);
  return present;
}
void ZAVClientConnection::InitializeAudioVideoCodec(const StreamParameters& p) { audio_player_.InitializeAudioVideoCodec(p); }
void ZAVClientConnection::ReinitializeAudioVideoCodec(const StreamParameters& p) { audio_player_.ReinitializeAudioVideoCodec(p); }
void ZAVClientConnection::QueueVideoPacket(MediaPacket packet) { audio_player_.QueueVideoPacket(std::move(packet)); }
void ZAVClientConnection::QueueAudioPacket(MediaPacket packet) { audio_player_.QueueAudioPacket(std::move(packet)); }
bool ZAVClientConnection::IsAudioVideoCodecInitialized() { return audio_player_.IsAudioVideoCodecInitialized(); }
bool ZAVClientConnection::IsPlayerInitialized() { return audio_player_.IsPlayerInitialized(); }
void ZAVClientConnection::SetPlayerTimestamp(int32_t value) { audio_player_.SetPlayerTimestamp(value); }
// The audio-video sync flag is the one the player reads: out of sync, queued sound goes at once.
void ZAVClientConnection::SetPlayerSyncFlag(bool sync) { audio_player_.SetEagerAudioFlush(sync); }
bool ZAVClientConnection::GetPlayerState() { return audio_player_.GetPlayerState(); }
void ZAVClientConnection::SetPlayerState(bool state) { audio_player_.SetPlayerState(state); }

// ---- The launcher's named events ----

// ---- USB redirection ----
void ZAVClientConnection::OnRedirectUSB(int32_t automatic) { usb_.OnRedirectUSB(automatic); }
bool ZAVClientConnection::IsUSBRedirectRequested() { return usb_.control().IsUSBRedirectRequested(); }
std::string ZAVClientConnection::GetUSBRedirectString() { return usb_.control().bound_bus_id(); }
void ZAVClientConnection::OnVHCEInstallationDone() { usb_.control().OnVHCEInstallationDone(); }
void ZAVClientConnection::SetRedirectUSBOption(bool enabled) {
  // "Redirect USB" in every toolbar's Actions menu follows the host's word (disabled, not greyed).
  const ui::UINT state = ui::MF_BYCOMMAND | (enabled ? ui::MF_ENABLED : ui::MF_DISABLED);
  menus_.ForEachToolBar([state](ToolBar& bar) {
    if (bar.actions_menu()) ui::EnableMenuItem(bar.actions_menu(), static_cast<ui::UINT>(menu::kRedirectUsb), state);
  });
  usb_.control().SetRedirectUSBOption(enabled);
}
void ZAVClientConnection::DoUnbindAndBindDevice() { usb_.control().DoUnbindAndBindDevice(); }
void ZAVClientConnection::OnUSBChannelClosed() { usb_.control().OnUsbChannelClosed(); }
std::vector<std::string> ZAVClientConnection::GetSharedDeviceList() {
  std::vector<std::string> out;
  for (const auto& r : usb_.control().GetSharedDeviceList()) out.push_back(r.bus_id + "_" + r.holder);
  return out;
}
void ZAVClientConnection::StartBinding(const std::string& bus_id) { usb_.control().StartBinding(bus_id); }
void ZAVClientConnection::StartUnbinding(const std::string& bus_id) { usb_.control().StartUnbinding(bus_id); }
void ZAVClientConnection::FetchSharedDevices() { usb_.control().FetchSharedDevices(); }
void ZAVClientConnection::OnDialogClosed() { usb_.control().OnDialogClosed(); }

// ---- Recording ----
void ZAVClientConnection::OnRecordNow() { parts_.recording.OnRecordNow(); }
void ZAVClientConnection::OnPauseRecording() { parts_.recording.OnPauseRecording(); }
void ZAVClientConnection::CopyDataForRecording(const AVFrame& frame) {
  // The handler's mark is cleared from the close on: later pictures belong to no recording.
  auto h = GetHandler();
  if (!h || !h->IsMonitorInfoValid()) return;
  parts_.recording.CopyDataForRecording(frame, IsHardwareRendering());
}

// ---- The remote stylus ----
void ZAVClientConnection::OnEnableRemoteStylus(bool) { stylus_.OnEnableRemoteStylus(); }
void ZAVClientConnection::OnPenEvent(const std::array<uint8_t, kPenEventRecordSize>& record) { stylus_.channel().OnPenEvent(record); }

std::vector<ui::HWND> ZAVClientConnection::SessionFrames() {
  std::vector<ui::HWND> frames;
  if (ui::HWND frame = ctx_.frame_window.load()) frames.push_back(frame);
  if (parts_.monitor_windows)
    parts_.monitor_windows->windows().ForEach([&](WindowFrameHandler& w) {
      if (ui::HWND f = w.frame()) frames.push_back(f);
    });
  return frames;
}

}  // namespace viewer
