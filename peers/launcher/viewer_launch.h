#pragma once
// What the launcher hands the viewer: its data folder (Path.ini beside the viewer, ZAVSettings.ini in the
// folder) and its 17-field command line. The stand-in announces the host as the product's Windows host.
#include <string>
#include <vector>

#include "platform/process/secret_channel.h"

namespace launcher {

inline constexpr char kHostVersion[] = "7.8.0.0";
inline constexpr char kHostOsDetail[] = "10.0";
inline constexpr char kHostOsWindows[] = "1";
// The connection kind that sends the viewer straight to the direct LAN route.
inline constexpr char kLanDirect[] = "GO_LAN:DIRECT";

struct ViewerLaunch {
  std::string topic = "topic-1";
  std::string host_mac = "00-00-00-00-00-00";
  std::string host_key;  // secret: reaches the viewer beside its command line only
  std::string host_desc = "Demo host";
  // The host's product version as the launcher announces it (an older host's, to see what the viewer
  // does for it).
  std::string host_version = kHostVersion;
  // The host's OS code and OS details as the launcher announces them (an Android host: "4" and its API
  // level).
  std::string host_os = kHostOsWindows;
  std::string host_os_detail = kHostOsDetail;
  std::string host_ip = "127.0.0.1";
  std::string access_token = "token";  // sent as it is, so it may hold no blank
  std::string host_os_username;
  std::string host_os_password;  // secret
  bool sound = true;
  // A relay session: the LAN route off, the relay named as the proxy URL (host:port) and its CA trusted.
  std::string relay, relay_ca;
  bool lan_first = false;  // with a relay: the LAN route stays on for the first connection
  // The status pipe's name after "ZAV" ([General Settings] Pipe); empty: the viewer has no pipe.
  std::string pipe_suffix;
};

// The names under which the line's secrets travel beside it.
inline constexpr char kHostKeySecret[] = "HostKey";
inline constexpr char kAccessTokenSecret[] = "AccessToken";
inline constexpr char kHostOsPasswordSecret[] = "HostOsPassword";

// The viewer's arguments: 17 items, most of them base64, empty fields kept as empty items. The host
// key, the access token and the host OS password are never among them: each of their fields holds a
// secret marker (an empty value stays an empty item), and ViewerSecrets gives what the markers stand for.
std::vector<std::string> BuildViewerArguments(const ViewerLaunch& launch);
// Each marked field's text as it would have stood on the line, for the viewer's environment.
std::vector<platform::process::ChildSecret> ViewerSecrets(const ViewerLaunch& launch);

struct SettingsEntry {
  std::string section, key, value;
};
// The ZAVSettings.ini entries a LAN session needs.
std::vector<SettingsEntry> ViewerSettings(const ViewerLaunch& launch);

// Writes <viewer folder>/Path.ini naming `data_folder`, creates the folder (0700) and writes the
// settings there (0600: the file may come to hold keys). False, with a log line, on any failure.
bool PrepareViewerFolder(const std::string& viewer_path, const std::string& data_folder,
                         const ViewerLaunch& launch);

// Reads the host key from the first line of a file only its owner can read.
bool ReadKeyFile(const std::string& path, std::string& key, std::string& error);
// The same for another secret; `what` names the file in the error ("access token file").
bool ReadSecretFile(const std::string& path, const std::string& what, std::string& value, std::string& error);

}  // namespace launcher
