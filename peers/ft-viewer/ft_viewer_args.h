#pragma once
// The words the session starts the file-transfer viewer with: the host's address and port, the route
// kind, the relay topic, the host's identity and the secrets to reach it. Most words are base64.
// Secret words may hold a marker instead, the secret itself then coming in the environment.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/process/secret_channel.h"

namespace ftviewer {


struct FTViewerArgs {
  std::string host_address;
  int32_t port = 0;
  int32_t operation = 0;  // 0: file transfer with a Windows host, 2: with another host
  int32_t kind = 0;       // 1 direct LAN, 2 websocket relay
  std::string proxy_topic, host_mac_id, host_desc, host_key, host_version, udp_server, script_host_desc,
      access_token, best_proxy, host_os_username, command_tail;
};

// The words after the program name, markers resolved from `secrets`; nothing when there are not 15
// of them, a number is not one, or a marker names a secret that did not arrive.
std::optional<FTViewerArgs> ParseFTViewerArgs(const std::vector<std::string>& words,
                                              const platform::process::ReceivedSecrets& secrets);
// True for the operations of interactive file transfer (the other hand-offs share the program name).
bool IsFileTransferOperation(const FTViewerArgs& args);
// The settings section the session keeps a host's entries under: its name with the characters an ini
// line cannot hold made '_', as the session writes it.
std::string IniSection(std::string name);

}  // namespace ftviewer
