#pragma once
// The words the session starts the file-transfer viewer with: the host's address and port, the route
// kind, the relay topic, the host's identity and the secrets to reach it. Most words are base64.
// Secret words may hold a marker instead, the secret itself then coming in the environment.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ftviewer {

// A secret word that holds this marker is read from the environment variable named beside it.
inline constexpr char kSecretFromEnvironment[] = "*env*";
inline constexpr char kHostKeyVariable[] = "ZV_FT_HOST_KEY";
inline constexpr char kAccessTokenVariable[] = "ZV_FT_ACCESS_TOKEN";
inline constexpr char kCommandTailVariable[] = "ZV_FT_COMMAND_TAIL";

struct FTViewerArgs {
  std::string host_address;
  int32_t port = 0;
  int32_t operation = 0;  // 0: file transfer with a Windows host, 2: with another host
  int32_t kind = 0;       // 1 direct LAN, 2 websocket relay
  std::string proxy_topic, host_mac_id, host_desc, host_key, host_version, udp_server, script_host_desc,
      access_token, best_proxy, host_os_username, command_tail;
};

// The words after the program name; nothing when there are not 15 of them or a number is not one.
std::optional<FTViewerArgs> ParseFTViewerArgs(const std::vector<std::string>& words);
// True for the operations of interactive file transfer (the other hand-offs share the program name).
bool IsFileTransferOperation(const FTViewerArgs& args);

}  // namespace ftviewer
