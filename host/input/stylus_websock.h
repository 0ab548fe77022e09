#pragma once
// The host's side of the remote stylus: message 174 "on" opens the host's websocket to the relay the
// viewer named (under the channel id it named, with the host's credentials from ZAVSettings.ini) and
// starts the listener, which also reads the stylus peer-to-peer channel; "off" stops the listener and
// closes the websocket. Connect and Disconnect run on the receive loop only.
#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "common/protocol/remote_stylus_request.h"
#include "host/input/stylus_listner.h"

namespace host {

// HostPT and HostAT of the section ServiceType chooses: "2" the section named by [RegSettings]
// Username, "1" or "3" [RegSettings Instant], anything else none (both empty); the standard edition
// takes the Username section for "3" as well.
struct StylusCredentials {
  std::string user, token;
};
StylusCredentials ReadStylusCredentials(const std::string& settings_path);

struct StylusWebsockDeps {
  std::string settings_path;                       // ZAVSettings.ini
  std::function<PenInjectorDeps()> make_injector;  // for each listener run
  WebSocketOpen open;                              // empty: the common client
  base::Clock* clock = nullptr;
};

class StylusWebsock final : public IpenInjectorHost {
 public:
  explicit StylusWebsock(StylusWebsockDeps deps);
  ~StylusWebsock();
  StylusWebsock(const StylusWebsock&) = delete;
  StylusWebsock& operator=(const StylusWebsock&) = delete;

  void SetVideoEncCallback(IstylusVideoEncCallbk* callback) { enc_ = callback; }
  void SetScreenSize(int32_t width, int32_t height);
  void Connect(const std::array<uint8_t, protocol::kRemoteStylusRequestBytes>& record);
  void Disconnect();
  bool listening() const { return listener_ != nullptr; }

  // IpenInjectorHost
  std::shared_ptr<ZAVWebSocket> GetWebSocket() override;
  void CloseWebSocket() override;
  bool IsStylusP2PConnected() override { return enc_ && enc_->IsStylusP2PConnected(); }
  int32_t WriteP2PChannel(const uint8_t* data, int64_t length, int channel) override {
    return enc_ ? enc_->WriteP2PChannel(data, length, channel) : 0;
  }
  bool ReadP2PChannel(int64_t length, int channel) override { return enc_ && enc_->ReadP2PChannel(length, channel); }
  const uint8_t* GetP2PReadBuffer(int channel) override { return enc_ ? enc_->GetP2PReadBuffer(channel) : nullptr; }
  int64_t GetP2PReadLength(int channel) override { return enc_ ? enc_->GetP2PReadLength(channel) : 0; }
  int GetAttachedMonitorCount() override { return enc_ ? enc_->GetAttachedMonitorCount() : 0; }
  int32_t GetMonitorLeft() override { return enc_ ? enc_->GetMonitorLeft() : 0; }
  int32_t GetMonitorTop() override { return enc_ ? enc_->GetMonitorTop() : 0; }

 private:
  StylusWebsockDeps deps_;
  IstylusVideoEncCallbk* enc_ = nullptr;
  int32_t width_ = 0, height_ = 0;
  std::mutex ws_mu_;
  std::shared_ptr<ZAVWebSocket> websocket_;  // guarded by ws_mu_
  std::unique_ptr<StylusListner> listener_;
};

}  // namespace host
