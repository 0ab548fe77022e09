#include "viewer/connection/connect_request.h"

#include <cstdio>

#include "base/ini.h"
#include "base/logger.h"
#include "base/text.h"
#include "viewer/connection/lan_route.h"
#include "viewer/session/route_session.h"
#include "viewer/session/ini_safe_name.h"
#include "viewer/session/zav_msg_handler.h"

namespace viewer {

using protocol::HostOs;

namespace {

bool IsOs(const protocol::HostIdentity& h, HostOs os) { return h.os == os; }

struct Member {
  const char* key;
  const std::string* value;
};

}  // namespace

std::string EscapeRequestValue(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  for (unsigned char c : value) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\u%04x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string FormatConnectRequest(ConnectRequestForm form, const ConnectRequestFields& v, bool redacted) {
  const std::string pno = std::to_string(v.pno);
  const std::string hidden = v.host_os_pass.empty() ? "" : "****";
  const std::string& pass = redacted ? hidden : v.host_os_pass;
  static const std::string kConnect = "connect", kZero = "0", kOne = "1";
  // Members after message_details in the order of each form; fixed values carry their own text.
  std::vector<Member> m = {{"type", &kConnect},          {"hostdesc", &v.hostdesc},
                           {"conntype", &kZero},         {"ip", &v.ip},
                           {"issoundenabled", &v.issoundenabled}, {"viewer_username", &v.viewer_username},
                           {"viewer_topicid", &v.viewer_topicid}, {"pno", &pno}};
  if (form == ConnectRequestForm::kB) m.push_back({"vproxy", &v.vproxy});
  m.insert(m.end(), {{"pref", &v.pref}, {"rscp", &kOne}, {"icon", &v.icon}, {"dnd", &v.dnd}, {"blk", &v.blk},
                     {"firstname", &v.firstname}});
  if (form == ConnectRequestForm::kC) m.push_back({"vproxy", &v.vproxy});
  m.insert(m.end(), {{"xps", &v.xps}, {"hostOsname", &v.host_os_name}, {"hostOspass", &pass}, {"res", &v.res},
                     {"icp", &v.icp}, {"video_fmt", &v.video_fmt}});
  if (form == ConnectRequestForm::kC) m.insert(m.end(), {{"allow_deny", &v.allow_deny}, {"reconnect", &v.reconnect}});
  m.insert(m.end(), {{"customer_name", &v.customer_name}, {"customer_email", &v.customer_email},
                     {"customer_comment", &v.customer_comment}, {"customer_group", &v.customer_group},
                     {"assignee_username_str", &v.assignee}, {"WinL", &kOne}, {"RA", &v.ra},
                     {"localip", &v.localip}, {"emailid", &v.emailid}});
  if (form != ConnectRequestForm::kC) m.insert(m.end(), {{"allow_deny", &v.allow_deny}, {"reconnect", &v.reconnect}});
  m.insert(m.end(), {{"unicode", &v.unicode}, {"RDP", &kOne}, {"viewer_u_desc", &v.viewer_u_desc},
                     {"viewerResolution", &v.viewer_resolution}, {"mn", &kOne}, {"browser_id", &v.browser_id},
                     {"pri", &v.pri}, {"name", &v.name}, {"country", &v.country}, {"ver", &v.ver}, {"enc", &v.enc},
                     {"vres", &v.vres}});

  std::string out = "{\"message_type\":\"MESSAGE_TO\",\"to_machine_id\":\"" + EscapeRequestValue(v.to_machine_id) +
                    "\",\"to_username\":\"" + EscapeRequestValue(v.to_username) + "\",message_details:{";
  for (size_t i = 0; i < m.size(); ++i) {
    if (i) out += ',';
    out += '"';
    out += m[i].key;
    out += "\":\"" + EscapeRequestValue(*m[i].value) + '"';
  }
  // The schedule members are ours, already in the message's syntax.
  out += "," + v.schedule + "}}";
  return out;
}

std::string VideoFormatRule(const protocol::HostIdentity& h) {
  if (IsOs(h, HostOs::kWindows) && h.build >= 7643 && protocol::IsWindowsAbove60(h)) return "1";
  if ((IsOs(h, HostOs::kMac) && h.build >= 7629) || (IsOs(h, HostOs::kLinux) && h.build >= 400)) return "1";
  if (IsOs(h, HostOs::kAndroid) && h.build >= 119 && h.os_detail_number >= 29) return "2";
  return "0";
}

std::string ClipboardProtocolRule(const protocol::HostIdentity& h) {
  if (IsOs(h, HostOs::kWindows) && h.build <= 7642) return "3";
  if ((IsOs(h, HostOs::kMac) && h.build >= 7628) || (IsOs(h, HostOs::kWindows) && h.build >= 7643) ||
      (IsOs(h, HostOs::kLinux) && h.build >= 310))
    return "4";
  if (IsOs(h, HostOs::kAndroid)) return "0";
  return "3";
}

std::string ReconnectAsAdminRule(const protocol::HostIdentity& h, bool instant, bool admin_mode) {
  return IsOs(h, HostOs::kWindows) && h.build >= 7668 && instant && !admin_mode ? "1" : "0";
}

std::string AllowDenyHostRule(ConnectRequestForm form, const protocol::HostIdentity& h) {
  if (IsOs(h, HostOs::kWindows) || (IsOs(h, HostOs::kMac) && h.build >= 7630) ||
      (IsOs(h, HostOs::kLinux) && h.build >= 321))
    return "1";
  if (form != ConnectRequestForm::kC && (IsOs(h, HostOs::kAndroid) || IsOs(h, HostOs::kIos))) return "1";
  return "0";
}

std::string SchedulePolicyText(const SchedulePolicy& p) {
  if (!p.is_scheduler_host) return {};
  int lut = -1, lst = -1;
  if (p.res_exclusive_access && !p.concurent_access) {
    if (p.logout_user_ondisconnect) lut = p.logout_user_ondisconnect_timeout_minutes;
    if (p.lock_screen_user_logout) lst = p.lock_screen_user_logout_timeout_minutes;
  }
  return "\"lut\":\"" + std::to_string(lut) + "\",\"lst\":\"" + std::to_string(lst) + "\"";
}

CustomerTexts ReadCustomerTexts(const std::string& ini, const std::string& desc) {
  CustomerTexts t;
  t.cust_name = base::ReadIniString(ini, desc, "CustName", "", 256);
  t.email_id = base::ReadIniString(ini, desc, "EmailID", "", 256);
  t.description = base::ReadIniString(ini, desc, "Description", "", 256);
  t.group_id = base::ReadIniString(ini, desc, "GroupID", "", 256);
  t.assignme = base::ReadIniString(ini, desc, "Assignme", "", 256);
  return t;
}

ConnectRequestFields GatherConnectRequest(IRouteSession& session, ConnectRequestForm form,
                                          const std::string& relay_host, int32_t proxy_no) {
  const SessionFacts& f = session.facts();
  const std::string& ini = f.settings_path;
  const std::string desc = IniSafeName(f.host_desc), mac = IniSafeName(f.host_mac_id);
  const bool broker = form != ConnectRequestForm::kC;
  protocol::HostIdentity host = HostIdentityOf(session);
  if (broker) {
    // The broker's request takes the host's system from the settings, as the launcher left it there.
    const std::string os = base::ReadIniString(ini, desc, "HostOS", "", 8);
    host.os = os == "2" ? HostOs::kMac : os == "3" ? HostOs::kIos : os == "4" ? HostOs::kAndroid
              : os == "6" ? HostOs::kLinux : HostOs::kWindows;
  }
  const std::string user = base::ReadIniString(ini, "DesktopIconClick", "Username", "", 256);
  ConnectRequestFields r;
  r.to_machine_id = f.host_mac_id;
  r.to_username = f.relay_topic;
  r.hostdesc = f.host_desc;
  r.ip = base::ReadIniString(ini, "General Settings", "IP", "", 128);
  r.issoundenabled = f.sound_on_start ? "1" : "0";
  r.pref = f.hardware_enabled ? "1" : "0";
  r.icon = base::ReadIniString(ini, "Advanced Settings", "CursorIcon", "", 8) != "0" ? "2" : "0";
  r.video_fmt = VideoFormatRule(host);
  r.unicode = session.unicode_input_mode();
  r.allow_deny = AllowDenyHostRule(form, host);
  if (broker) base::WriteLog(1, "ATTENDED FLOW:%d:%d", f.instant ? 1 : 0, f.host_version_number);
  r.firstname = base::ReadIniString(ini, "General Settings", "FirstName", "", broker ? 60 : 256);
  if (broker)
    base::WriteLog(1, "ZAV : Host version: %d: Host version via cmd line : %s", f.host_version_number,
                   f.host_version.c_str());
  r.icp = ClipboardProtocolRule(host);
  r.ra = ReconnectAsAdminRule(host, f.instant, f.admin_mode);
  if (broker) {
    base::WriteLog(1, "CLIPBOARD ICP : %s ,version : %d, OS : %d", r.icp.c_str(), f.host_version_number,
                   static_cast<int>(host.os));
  } else {
    base::WriteLog(1, "establishconnection api m_reconnect_admin_required============================%s", r.ra.c_str());
  }
  // The id the relay and broker channels name, so the request and the channels name one viewer.
  r.viewer_u_desc = session.GetViewerID();
  r.viewer_username = broker ? user : "";
  const std::string at_entry = user.empty() ? "" : base::ReadIniString(ini, "AT", IniSafeName(user), "", 256);
  if (broker && f.web_launch) {
    r.viewer_topicid = f.host_desc != f.relay_topic && !f.owner_topic.empty() && f.owner_topic != f.relay_topic
                           ? f.owner_topic
                           : f.relay_topic;
    r.pri = base::ReadIniString(ini, "WebLauncher", "remote_print", "1", 10);
  } else {
    r.viewer_topicid = at_entry;
    r.pri = base::ReadIniString(ini, IniSafeName(user), "remote_print", "1", 10);
  }
  r.pno = proxy_no;
  r.vproxy = host.os == HostOs::kIos ? "" : relay_host;
  const std::string host_os_setting = base::ReadIniString(ini, desc, "HostOS", "", 8);
  const long os_setting = std::strtol(host_os_setting.c_str(), nullptr, 10);
  if (!f.instant && (os_setting == 1 || os_setting == 2)) {
    r.res = base::ReadIniString(ini, mac, "RemoteResolution", "", 256);
    if (r.res.find("NA") != std::string::npos) {
      r.res.clear();
      base::WriteIniString(ini, mac, "RemoteResolution", "");
    }
  }
  r.host_os_name = f.host_os_username;
  r.host_os_pass = f.host_os_password;
  // As the route read them at its start; only the group is read again.
  const CustomerTexts customer = session.customer_texts();
  r.customer_name = customer.cust_name;
  r.customer_email = customer.email_id;
  r.customer_comment = customer.description;
  r.customer_group = base::ReadIniString(ini, desc, "GroupID", "", 256);
  r.assignee = customer.assignme;
  r.localip = f.local_ip;
  r.emailid = f.user_name;
  r.reconnect = session.reconnection_counter() == 0 ? "0" : session.reconnection_count_text();
  r.ver = f.viewer_version;
  r.enc = f.codec_profile;
  if (host.os == HostOs::kMac &&
      base::ReadIniString(ini, mac, "Flag8", "", 256).find("MacPro") != std::string::npos) {
    base::WriteLog(1, "ZAV : Flag8 contains substring MacPro");
    r.enc = "0";
  }
  r.schedule = SchedulePolicyText(f.schedule);
  if (!f.host_desc_ini_path.empty()) {
    const std::string section = IniSafeName(f.host_mac_id);
    const std::u16string allowed = base::ReadIniStringWide(f.host_desc_ini_path, section, "IsAllowedUser", {}, 64);
    const std::u16string ft = base::ReadIniStringWide(f.host_desc_ini_path, section, "FTConnect", {}, 64);
    if (allowed == u"1" && ft == u"1") {
      base::WriteLog(1, "ZAV: ALLOW_DENY ENHANCEMENT: IsAllowedUser: 1 | FTConnect: 1");
      r.allow_deny = "0";
    }
    base::WriteIniStringWide(f.host_desc_ini_path, section, "IsAllowedUser", u"");
    base::WriteIniStringWide(f.host_desc_ini_path, section, "FTConnect", u"");
  }
  return r;
}

}  // namespace viewer
