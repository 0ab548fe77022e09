#pragma once
// The viewer's USB websocket: a relay channel of kind 4 named like the sound channel, whose suffix is
// the side-channel number of message 170, so that the host pairs the two.
#include <cstdint>
#include <string>

#include "viewer/connection/zav_web_socket.h"
#include "viewer/ports/session_services.h"

namespace viewer {

class IRouteSession;

// The relay's first answer on a side channel says the host joined.
bool RelayAnswerJoined(const std::string& answer);

// Opens the USB websocket for `session` under side channel `counter` and waits up to 20 seconds for
// the relay's answer; empty when the host is not a Windows host of build 7680 or later, when the
// channel did not open or when the answer is not the success code.
UsbWebSocketLink OpenUsbChannelWebSocket(IRouteSession& session, int32_t counter,
                                         WebSocketEnvironment environment = {});

}  // namespace viewer
