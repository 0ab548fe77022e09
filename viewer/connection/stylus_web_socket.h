#pragma once
// The viewer's stylus websocket: a relay channel of kind 5 whose machine id is the viewer id, the host
// section and the side-channel number, as message 174 names it to the host.
#include <memory>

#include "viewer/connection/zav_web_socket.h"
#include "viewer/ports/i_stylus_web_socket.h"
#include "viewer/ports/on_screen_update.h"

namespace viewer {

class IRouteSession;

class StylusWebSocket final : public IStylusWebSocket {
 public:
  StylusWebSocket(std::shared_ptr<ZAVWebSocket> ws, IOnScreenUpdate* session) : ws_(std::move(ws)), session_(session) {}
  ~StylusWebSocket() override;

  std::string ReceiveText(int32_t limit_s) override;
  void SendBinary(const uint8_t* data, int32_t length) override;
  std::optional<std::vector<uint8_t>> ReceiveBinary(int32_t limit_s) override;
  bool IsOpen() const override { return ws_->IsOpen(); }
  void Close() override;
  void ReportLossToSession() override { ws_->setListener(session_); }

 private:
  std::shared_ptr<ZAVWebSocket> ws_;
  IOnScreenUpdate* session_;
};

// Opens the stylus websocket for `session` with side channel `counter`; null when it did not open.
std::unique_ptr<IStylusWebSocket> OpenStylusChannelWebSocket(IRouteSession& session, int32_t counter,
                                                            WebSocketEnvironment environment = {});

}  // namespace viewer
