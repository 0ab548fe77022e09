#include "viewer/connection/initial_info_record.h"

#include <cstring>

#include "base/byte_order.h"
#include "base/logger.h"
#include "common/protocol/framing.h"

namespace viewer {

using protocol::HostOs;

namespace {

struct Facts {
  bool win, mac, ios, android, w7;
  int32_t b;
};
Facts FactsOf(const protocol::HostIdentity& h) {
  return {h.os == HostOs::kWindows, h.os == HostOs::kMac, h.os == HostOs::kIos, h.os == HostOs::kAndroid,
          protocol::IsWindowsAbove60(h), h.build};
}

bool AutoLoginCondition(int level, const Facts& f) {
  if (level == 3) return true;
  const int32_t mac_first = level >= 6 ? 7633 : 7631;
  return (f.mac && f.b >= mac_first) || (f.win && f.b >= 7645 && f.w7);
}

}  // namespace

InitialInfoFields ApplyLevelRules(int level, const InitialInfoInputs& in) {
  const Facts f = FactsOf(in.host);
  InitialInfoFields r;
  r.instant = in.connection_kind_instant;
  r.viewer_proxy = in.proxy_host;
  if (level >= 12) r.cp_enabled = f.android ? 0 : 4;
  else if (level >= 3) r.cp_enabled = 4;
  else if (level == 2) r.cp_enabled = f.mac && f.b >= 7628 ? 4 : 3;
  else r.cp_enabled = 0;
  r.first_name = in.first_name;
  r.proxy_topic = (level == 14 || level <= 5) ? in.at_user_entry : in.proxy_topic;
  r.host_os_name = in.host_os_username;
  r.host_os_pass = in.host_os_password;

  if (level >= 2) {
    const long host_os_setting = std::strtol(in.host_os_setting.c_str(), nullptr, 10);
    if (in.instant) {
    } else if (level <= 9 && in.blank_host_screen == "1") {
    } else if (host_os_setting != 1 && host_os_setting != 2) {
    } else if (in.remote_resolution.find("NA") != std::string::npos) {
      r.clear_remote_resolution = true;
    } else {
      r.resolution = in.remote_resolution;
    }
  }

  r.video_format = (level >= 13 && f.android && f.b >= 119 && in.host.os_detail_number >= 29) ? 2 : 1;
  r.auto_login = AutoLoginCondition(level, f);
  r.win_auto_login = r.auto_login && f.win ? 1 : 0;

  if (level >= 11) {
    r.browser_id = in.browser_id;
    r.browser_id_empty_logged = in.browser_id.empty();
  } else if (level >= 4) {
    if (r.auto_login) r.browser_id = in.local_ip;
  } else if (level == 3) {
    r.browser_id = in.local_ip;
  }

  if (r.auto_login) {
    r.account_email = in.user_name;
  } else if (level >= 13 && f.android) {
    r.account_email = in.user_name;
    r.android_email = true;
  }

  r.reconnect_count = in.reconnection_text == "1" ? 1 : 0;
  if (level >= 13 && f.win && f.b >= 7680) r.reconnect_count = static_cast<uint8_t>(in.reconnection_counter & 0xFF);

  if (level >= 9) r.unicode_input_mode = 2;
  else if (level >= 6) r.unicode_input_mode = 1;
  else r.unicode_input_mode = 0;

  r.viewer_access_token = (level >= 8 && in.instant) ? in.viewer_at : in.access_token;

  if (level == 14) r.viewer_res = in.viewer_content_area;
  else if (level == 9) r.viewer_res = in.viewer_id_text;
  r.viewer_id = level >= 11 ? in.general_id : in.viewer_id_text;
  r.host_desc = in.host_desc;
  r.reconnect_as_admin = (f.win && f.b >= 7668 && in.instant && !in.admin_mode) ? 1 : 0;
  r.printer = in.remote_print == "1" ? 1 : 0;
  r.viewer_version = in.viewer_version;
  r.supported_codec = static_cast<uint8_t>(std::strtol(in.supported_codec.c_str(), nullptr, 10));
  if (in.scheduler_host && in.exclusive_access && !in.concurent_access) {
    r.logout_timeout = in.logout_user_ondisconnect ? in.logout_minutes : -1;
    r.lockscreen_timeout = in.lock_screen_user_logout ? in.lockscreen_minutes : -1;
  }
  return r;
}

std::string InitialInfoLogLine(int level, const InitialInfoFields& v) {
  if (level < 11) return {};
  // Never the host password or the access token in the clear.
  const char* kHidden = "****";
  char line[4096];
  std::string out = "LAN_ENHANCEMENT : ViewerProxy1 : " + v.viewer_proxy;
  std::snprintf(line, sizeof line,
                ", SyncRemoteCursor : %d, BlankHostScreen : %d, DragAndDrop : %d, ConnectionType : %d, CPEnabled : %d, "
                "firstName : %s, proxyTopic : %s,HostOsname : %s, HostOsPass : %s ,Resolution : %s,vedioFormat : %d, "
                "WinAutoLogin : %d, ViewerAccessToken : %s, HostDesc : %s, ReconnectAsAdmin : %d, BrowserID : %s",
                v.sync_remote_cursor, v.blank_host_screen, v.drag_and_drop, v.instant ? 1 : 0, v.cp_enabled, v.first_name.c_str(), v.proxy_topic.c_str(),
                v.host_os_name.c_str(), v.host_os_pass.empty() ? "" : kHidden, v.resolution.c_str(), v.video_format,
                v.win_auto_login, v.viewer_access_token.empty() ? "" : kHidden, v.host_desc.c_str(),
                v.reconnect_as_admin, v.browser_id.c_str());
  out += line;
  if (level >= 12) out += ", Printer : " + std::to_string(v.printer);
  if (level >= 13) {
    out += ",viewerVersion : " + v.viewer_version + ",supportedCodec : " + std::to_string(v.supported_codec);
  }
  if (level == 14) {
    // Printed as they are stored: byte-swapped.
    uint8_t b[4];
    base::WriteBE32(b, static_cast<uint32_t>(v.logout_timeout));
    const unsigned long logout = base::ReadLE32(b);
    base::WriteBE32(b, static_cast<uint32_t>(v.lockscreen_timeout));
    const unsigned long lock = base::ReadLE32(b);
    out += ", LOGOUT_TIMEOUT : " + std::to_string(logout) + ", LOCKSCREEN TIMEOUT : " + std::to_string(lock) +
           ", VIEWER_RES : " + v.viewer_res;
  }
  return out;
}

std::string ProxyHostFromList(const std::string& list) {
  // As the C token functions do: leading separators are skipped.
  size_t start = list.find_first_not_of(",:");
  if (start == std::string::npos) return {};
  const size_t end = list.find_first_of(",:", start);
  return list.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

namespace {
long SendByte(protocol::ByteStream& data, char c) {
  const uint8_t b[1] = {static_cast<uint8_t>(c)};
  return data.Send(protocol::ByteView(b, 1));
}

void LogDigitResult(int level, long result) {
  const int r = static_cast<int>(result);
  switch (level) {
    case 14: case 13: case 12: case 11:
      base::WriteLog(1, "LAN_ENHANCEMENT : initialProtocol result : %d", r); break;
    case 10: base::WriteLog(1, "LAN_ENHANCEMENT : initialProtocol unicode  : 10 , initialProtocol result : %d", r); break;
    case 9: case 8:
      base::WriteLog(1, "LAN_ENHANCEMENT : initialProtocol unicode  : 8 , initialProtocol result : %d", r); break;
    case 7: case 6: case 5:
      base::WriteLog(1, "LAN_ENHANCEMENT : initialProtocol unicode mac id value : %d , initialProtocol result : %d",
                     level, r);
      break;
    case 4: case 3: case 2:
      base::WriteLog(1, "LAN_ENHANCEMENT : initialProtocol value : %d , initialProtocol result : %d", level, r); break;
    case 1: base::WriteLog(1, "LAN_ENHANCEMENT : initialProtocol : %d", r); break;
    default: break;
  }
}

const char* LengthLogName(int level) {
  switch (level) {
    case 14: return "FOURTEEN";
    case 13: return "THIRTEEN";
    case 12: return "TWELVE";
    case 11: return "ELEVEN";
    case 10: return "TENTH";
    case 9: return "NINTH";
    default: return nullptr;
  }
}
}  // namespace

bool SendInitialInformation(protocol::ByteStream& data, const protocol::InitialInfoLevel& level, const InitialInfoFields& v,
                            const std::function<void()>& on_written) {
  if (level.digit != 0) LogDigitResult(level.level, SendByte(data, level.digit));
  if (level.level >= 4 && v.auto_login) {
    const int shown = level.level >= 11 ? level.level : level.level >= 8 ? 8 : level.level >= 6 ? 6 : level.level;
    base::WriteLog(1, "LAN_ENHANCEMENT protocol %d WinAutoLogin = %d", shown, v.win_auto_login);
  }
  if (v.browser_id_empty_logged && level.level >= 11) base::WriteLog(1, "LAN_ENHANCEMENT : BroweserID is empty");
  if (v.android_email) base::WriteLog(1, "LAN_ENHANCEMENT: Protocol %d : Sending Email for Android!", level.level);
  if (level.level >= 11) base::WriteLog(1, "%s", InitialInfoLogLine(level.level, v).c_str());
  if (const char* name = LengthLogName(level.level))
    base::WriteLog(1, "LAN_ENHANCEMENT : zavINITIALINFO_%s:%d", name, static_cast<int>(level.length));
  const protocol::Bytes record = v.Serialize(level.length);
  const bool written = protocol::WriteExact(data, record) > 0;
  if (!written) base::WriteLog(1, "LAN_ENHANCEMENT : WriteExact Initial Info Failes");
  else if (on_written) on_written();
  base::WriteLog(1, "LAN_ENHANCEMENT : Sent InitData as 1 to host and result is : %d",
                 static_cast<int>(SendByte(data, '1')));
  return written;
}

}  // namespace viewer
