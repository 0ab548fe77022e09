#pragma once
// The file-transfer viewer's own connection to the host, on the direct LAN route the session used:
// the initial-information record, the version exchange, the key and the screen description, as the
// session's viewer speaks them. The service lets it join the live session that announced it.
#include <cstdint>
#include <memory>
#include <string>

#include "common/protocol/socket_stream.h"

namespace ftviewer {

struct HostConnectRequest {
  std::string address;
  uint16_t port = 0;
  std::string host_key;  // never logged
  std::string proxy_topic;
  std::string viewer_id;
  std::string host_desc;
  int64_t timeout_ms = 10'000;  // the opening exchange only
};

// A connected, authenticated stream, or null with `error` telling why.
std::unique_ptr<protocol::SocketStream> ConnectToHost(const HostConnectRequest& request, std::string& error);

}  // namespace ftviewer
