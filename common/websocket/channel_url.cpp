#include "common/websocket/channel_url.h"

#include "base/logger.h"

namespace websocket {
namespace {

std::string SpacesEncoded(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == ' ') out += "%20";
    else out += c;
  }
  return out;
}

}  // namespace

bool IsPingModeKind(int32_t kind) {
  return kind != kChannelKindMain && kind != kChannelKindSound && kind != kChannelKindUsb &&
         kind != kChannelKindStylus;
}

std::string BuildChannelUrl(const ChannelUrlRequest& r) {
  const std::string action = r.connect ? "connect_to_host_machine" : "start_host_machine";
  std::string machine_id = SpacesEncoded(r.machine_id);
  const bool owner_part = !r.token_owner.empty() && r.token_owner != r.user_name;
  const std::string owner = owner_part ? "&token_owner=" + r.token_owner : "";

  if (r.kind == kChannelKindBroker) {
    WriteLog(1, "BROKER CALL : UserName : %s , TokenOwner : %s", r.user_name.c_str(), r.token_owner.c_str());
    return "wss://" + machine_id + "/proxy/remotehosts?username=" + r.user_name + "&action=connect" +
           (owner_part ? "&token_owner=" + r.token_owner + "&token=" : "&token=") + r.token +
           "&machine_id=" + SpacesEncoded(r.viewer_id);
  }

  if (r.machine_id_mode == "1") {
    if (machine_id != r.user_name) machine_id = r.host_machine_id;
    WriteLog(1, "Machine_id=%s", machine_id.c_str());
  } else if (r.machine_id_mode == "2") {
    machine_id = r.viewer_id + "_" + r.host_machine_id;
    WriteLog(1, "Machine_id_viewer=%s", machine_id.c_str());
  }
  const std::string head = "wss://" + r.relay_host + "/proxy/connect?username=" + r.user_name + "&action=" + action + owner;

  switch (r.kind) {
    case kChannelKindMain:
      WriteLog(1, "WEBSOCKET CALL : UserName : %s , TokenOwner : %s", r.user_name.c_str(), r.token_owner.c_str());
      WriteLog(1, owner_part ? "ZAVWebSocket connection inside 2" : "ZAVWebSocket connection inside 1");
      return head + "&machine_id=" + machine_id + "&token=" + r.token + "&auth=true";
    case kChannelKindSound:
    case kChannelKindUsb:
    case kChannelKindStylus: {
      if (r.unique_host_id != " ") machine_id += "_" + r.unique_host_id;
      const char* what = r.kind == kChannelKindUsb ? "USB : " : r.kind == kChannelKindSound ? "SOUND : " : "REMOTE_STYLUS : ";
      WriteLog(1, "WEBSOCKET CALL : %sUserName : %s , TokenOwner : %s, uniquehostID : %s", what, r.user_name.c_str(),
               r.token_owner.c_str(), machine_id.c_str());
      const char* suffix = r.kind == kChannelKindUsb     ? "_usb_ping&ping=yes&token="
                           : r.kind == kChannelKindSound ? "_rs&token="
                                                         : "_stylus&token=";
      return head + "&machine_id=" + machine_id + suffix + r.token + "&auth=true";
    }
    default:
      WriteLog(1, "PINGPONG CALL : UserName : %s , TokenOwner : %s", r.user_name.c_str(), r.token_owner.c_str());
      return head + "&machine_id=" + machine_id + "_ping&ping=yes&token=" + r.token + "&auth=true";
  }
}

}  // namespace websocket
