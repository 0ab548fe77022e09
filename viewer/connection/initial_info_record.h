#pragma once
// The first bytes the viewer writes on a fresh LAN data socket: a level digit, the initial-information
// record of that level's length and the confirmation "1". The session service reads nothing else before
// it speaks the version text, so the level and length must be exactly what it expects of its host.
#include <cstdint>
#include <functional>
#include <string>

#include "common/protocol/channel.h"
#include "common/protocol/initial_information.h"
#include "common/protocol/peer_identity.h"

namespace viewer {

// Everything the record is filled from, gathered from the session and the settings beforehand.
struct InitialInfoInputs {
  protocol::HostIdentity host;
  bool instant = false;                // instant session
  bool connection_kind_instant = false;  // the connection-kind word is "INSTANT"
  bool admin_mode = false;
  std::string proxy_host;        // ViewerProxy1
  std::string first_name;        // [General Settings] FirstName
  std::string at_user_entry;     // [AT] <Username>
  std::string proxy_topic;       // ProxyTopic
  std::string host_os_username;
  std::string host_os_password;  // secret
  // Resolution rule inputs.
  std::string blank_host_screen;  // [<HostMacID>] BlankHostScreen
  std::string host_os_setting;    // [<HostDesc>] HostOS
  std::string remote_resolution;  // [<HostMacID>] RemoteResolution
  std::string browser_id;         // [<HostDesc>] browserID
  std::string local_ip;
  std::string user_name;          // the session's copy of [DesktopIconClick] Username
  std::string reconnection_text;
  int32_t reconnection_counter = 0;
  std::string access_token;       // AccessToken (secret)
  std::string viewer_at;          // [AT] ViewerAT (secret)
  std::string viewer_content_area;  // VIEWER_RES
  std::string viewer_id_text;     // stored by the relay route
  std::string general_id;         // [General Settings] ID
  std::string host_desc;
  std::string remote_print = "1";  // remote_print of the launch's section
  std::string viewer_version;
  std::string supported_codec = "0";
  // Scheduler policy (level 14 time-outs).
  bool scheduler_host = false, exclusive_access = false, concurent_access = false;
  bool logout_user_ondisconnect = false, lock_screen_user_logout = false;
  int32_t logout_minutes = 0, lockscreen_minutes = 0;
};

// The record's field values once the level's rules are applied (the record writes itself with
// `Serialize(level.length)`), and what the rules decided beside the record.
struct InitialInfoFields : protocol::InitialInformation {
  bool auto_login = false;  // the level's auto-login condition
  bool clear_remote_resolution = false;  // RemoteResolution held "NA": written back empty
  bool browser_id_empty_logged = false;
  bool android_email = false;  // filled for an Android host outside the auto-login rule
};
InitialInfoFields ApplyLevelRules(int level, const InitialInfoInputs& in);

// The record's log line for levels 14 to 11; the host password and the access token appear as "****".
std::string InitialInfoLogLine(int level, const InitialInfoFields& fields);

// The relay proxy host: the part before ':' of the first ','-separated item; empty when there is none.
std::string ProxyHostFromList(const std::string& list);

// Sends digit, record and confirmation on the data socket; a failed send is logged and the exchange
// goes on (the version read that follows decides). True when the record itself was written whole;
// `written` runs then, before the confirmation.
bool SendInitialInformation(protocol::ByteStream& data, const protocol::InitialInfoLevel& level,
                            const InitialInfoFields& fields, const std::function<void()>& written = {});

}  // namespace viewer
