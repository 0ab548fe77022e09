#pragma once
// The keys of the websocket opening handshake.
#include <string>
#include <string_view>

namespace websocket {

// A fresh Sec-WebSocket-Key: 16 random bytes in Base64.
std::string MakeClientKey();
// The Sec-WebSocket-Accept value that proves a server read `client_key`.
std::string AcceptKeyFor(std::string_view client_key);

}  // namespace websocket
