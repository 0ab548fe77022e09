#pragma once
// The relay and broker URL of each websocket channel kind.
#include <cstdint>
#include <string>

namespace websocket {

enum ChannelKind : int32_t {
  kChannelKindMain = 0,
  kChannelKindSpeedTest = 1,
  kChannelKindBroker = 2,
  kChannelKindSound = 3,
  kChannelKindUsb = 4,
  kChannelKindStylus = 5,
};

struct ChannelUrlRequest {
  int32_t kind = kChannelKindMain;
  std::string relay_host;
  std::string user_name;
  std::string token_owner;
  std::string machine_id;  // for the broker: the broker's host
  std::string machine_id_mode;
  std::string host_machine_id;
  bool connect = true;
  std::string token;
  std::string viewer_id;  // for the broker: the machine id
  std::string unique_host_id = " ";
};

// Ping mode: the speed-test and broker channels (and any kind outside 0-5).
bool IsPingModeKind(int32_t kind);

// The URL; logs the call line of its kind (user name, token owner and machine id, never the token).
std::string BuildChannelUrl(const ChannelUrlRequest& request);

}  // namespace websocket
