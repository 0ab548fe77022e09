#include "viewer/session/remote_stylus_channel.h"

#include "base/ini.h"
#include "base/logger.h"
#include "viewer/input/side_channel_counter.h"

namespace viewer {

RemoteStylusChannel::RemoteStylusChannel(RemoteStylusDeps deps) : deps_(std::move(deps)) {}

RemoteStylusChannel::~RemoteStylusChannel() { Stop(); }

std::shared_ptr<IStylusWebSocket> RemoteStylusChannel::websocket() {
  std::lock_guard<std::mutex> lock(mu_);
  return websocket_;
}

bool RemoteStylusChannel::Pause(int64_t ms) {
  if (deps_.session_stop) return !deps_.session_stop->Wait(ms);
  clock().SleepMs(ms);
  return true;
}

void RemoteStylusChannel::SetChecked(bool checked) {
  if (deps_.check_menu_item) deps_.check_menu_item(checked);
}

void RemoteStylusChannel::OnEnableRemoteStylus() {
  const int32_t counter = SideChannelCounter::Next();
  protocol::RemoteStylusRequest request;
  request.relay_host = deps_.relay_host ? deps_.relay_host() : "";
  request.channel_id = (deps_.viewer_id ? deps_.viewer_id() : "") + "_" + deps_.host_section() + "_" +
                       std::to_string(counter) + "_stylus";
  WriteLog(1, "REMOTE_STYLUS :  unique str = %s, bestproxy = %s", request.channel_id.c_str(), request.relay_host.c_str());
  WriteLog(1, "REMOTE_STYLUS :  OnEnable  WindowHandlers size=%d", deps_.monitor_window_count ? deps_.monitor_window_count() : 0);

  // A checked item turns the stylus off also while the relay has not answered yet: the user sees it
  // on, and a second switch-on there would leave it checked with nothing to turn it off.
  const bool was_enabled = switched_on_.load();
  switched_on_ = !was_enabled;
  SetChecked(!was_enabled);
  base::WriteIniString(deps_.settings_path, deps_.host_section(), "EnableStylus", was_enabled ? "0" : "1");
  ++generation_;

  if (was_enabled) {
    ready_ = false;
    {
      std::lock_guard<std::mutex> lock(capture_mu_);
      capture_.reset();
    }
    WriteLog(1, "REMOTE_STYLUS  Disable remote stylus");
    enabled_ = false;
    request.enable = 0;
    if (deps_.send_request(request.Serialize()) < 0) WriteLog(1, "REMOTE_STYLUS :  failed to send zavRemoteStylus to host");
    if (auto ws = websocket()) ws->Close();
    if (deps_.stop_p2p) deps_.stop_p2p();
    return;
  }

  {
    std::lock_guard<std::mutex> lock(capture_mu_);
    capture_ = deps_.make_capture ? deps_.make_capture() : std::make_unique<PenCapture>(nullptr);
    capture_->SetSink(deps_.pen_sink);
  }
  WriteLog(1, "REMOTE_STYLUS  Enable remote stylus");
  if (deps_.start_p2p) deps_.start_p2p();
  std::shared_ptr<IStylusWebSocket> old;
  {
    std::lock_guard<std::mutex> lock(mu_);
    old.swap(websocket_);
  }
  if (old) {
    // Its listener wakes and ends; the relay sees the old channel go before the new one comes.
    old->Close();
    old.reset();
    if (!Pause(kReplaceDelayMs)) return;
  }
  request.enable = 1;
  if (deps_.send_request(request.Serialize()) < 0) WriteLog(1, "REMOTE_STYLUS :  failed to send zavRemoteStylus to host");
  deps_.start_thread("LaunchRemoteStylusTCPChannel", [this, counter] { LaunchRemoteStylusTCPChannel(counter); });
}

void RemoteStylusChannel::Fail() {
  switched_on_ = false;
  SetChecked(false);
  base::WriteIniString(deps_.settings_path, deps_.host_section(), "EnableStylus", "0");
  WriteLog(1, "REMOTE_STYLUS :  WEBSOCKET CHANNEL IS NOT CONNECTED..");
  ready_ = false;
}

void RemoteStylusChannel::LaunchRemoteStylusTCPChannel(int32_t counter) {
  WriteLog(1, "REMOTE_STYLUS: TCP LaunchRemoteStylusTCPChannel thread  Started..");
  const int generation = generation_.load();
  try {
    WriteLog(1, "REMOTE_STYLUS TCP : LaunchRemoteStylusTCPChannel before Started pairing");
    std::shared_ptr<IStylusWebSocket> ws;
    if (deps_.host_takes_websocket && deps_.host_takes_websocket() && deps_.open_websocket) {
      ws = deps_.open_websocket(counter);
      std::shared_ptr<IStylusWebSocket> old;
      {
        std::lock_guard<std::mutex> lock(mu_);
        if (generation != generation_.load()) {
          // Switched again meanwhile: this attempt is no longer wanted.
          if (ws) ws->Close();
          return;
        }
        old.swap(websocket_);
        websocket_ = ws;
      }
      if (old) old->Close();
      // A relay that cannot be reached answers nothing, as one that never joins.
      if (!ws) {
        Fail();
        return;
      }
    }
    if (!ws) return;  // the peer-to-peer channel alone carries the pen
    WriteLog(1, "REMOTE_STYLUS : WEBSOCKET object created waiting for host to connect");
    const std::string answer = ws->ReceiveText(kRelayAnswerLimitS);
    if (generation != generation_.load()) return;
    if (answer.find("\"success_code\":\"202\"") == std::string::npos) {
      Fail();
      return;
    }
    if (deps_.channel_joined) deps_.channel_joined();
    ws->ReportLossToSession();
    WriteLog(1, "REMOTE_STYLUS : WEBSOCKET CHANNEL : Connected ");
    ready_ = true;
    enabled_ = true;
    deps_.start_thread("StartHostMsgListenerThreadFromStylusWebSock",
                       [this, ws] { StartHostMsgListenerThreadFromStylusWebSock(ws); });
  } catch (const std::exception&) {
  }
}

void RemoteStylusChannel::StartHostMsgListenerThreadFromStylusWebSock(std::shared_ptr<IStylusWebSocket> ws) {
  WriteLog(1, "REMOTE_STYLUS : StartHostMsgListenerThreadFromStylusWebSock launched... ");
  // The host sends nothing the viewer needs: what comes is read and dropped so the relay never backs up.
  while (enabled_.load() && ready_.load() && ws->IsOpen() && websocket() == ws) ws->ReceiveBinary(kListenerLimitS);
}

void RemoteStylusChannel::OnPenEvent(const std::array<uint8_t, protocol::kPenRecordBytes>& record) {
  if (deps_.write_p2p && deps_.write_p2p(protocol::ByteView(record.data(), record.size()))) return;
  if (auto ws = websocket()) ws->SendBinary(record.data(), static_cast<int32_t>(record.size()));
}

bool RemoteStylusChannel::OnPenMessage(uint32_t message, uint32_t host_x, uint32_t host_y, const PenInfo& info) {
  if (!ready_.load()) return false;
  std::lock_guard<std::mutex> lock(capture_mu_);
  return capture_ && capture_->OnPointerMessage(message, host_x, host_y, info);
}

void RemoteStylusChannel::OnDeviceChange() {
  std::lock_guard<std::mutex> lock(capture_mu_);
  if (capture_) capture_->UpdateStylusAttached();
}

void RemoteStylusChannel::OnMainConnectionLost() {
  ready_ = false;
  enabled_ = false;
}

void RemoteStylusChannel::RestartRemoteStylusChannel() {
  if (base::ReadIniString(deps_.settings_path, deps_.host_section(), "EnableStylus", "", 8) != "1") return;
  std::shared_ptr<IStylusWebSocket> old;
  {
    std::lock_guard<std::mutex> lock(mu_);
    old.swap(websocket_);
  }
  if (old) old->Close();
  ready_ = false;
  enabled_ = false;
  switched_on_ = false;
  if (!Pause(kRestartDelayMs)) return;
  OnEnableRemoteStylus();
}

void RemoteStylusChannel::Stop() {
  ++generation_;
  ready_ = false;
  enabled_ = false;
  switched_on_ = false;
  std::shared_ptr<IStylusWebSocket> ws;
  {
    std::lock_guard<std::mutex> lock(mu_);
    ws.swap(websocket_);
  }
  if (ws) ws->Close();
  std::lock_guard<std::mutex> lock(capture_mu_);
  capture_.reset();
}

}  // namespace viewer
