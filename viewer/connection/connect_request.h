#pragma once
// The MESSAGE_TO connection request that tells the host a viewer is coming: form A or B to the broker
// (B names the relay host chosen so far), form C to the launcher. Field values are escaped so that no
// value (a customer comment, say) can end its string or add members; ordinary values go out as they are.
#include <cstdint>
#include <string>

#include "common/protocol/peer_identity.h"
#include "viewer/session/session_facts.h"

namespace viewer {

class IRouteSession;
struct SchedulePolicy;

enum class ConnectRequestForm { kA, kB, kC };

struct ConnectRequestFields {
  std::string to_machine_id, to_username, hostdesc, ip, issoundenabled, viewer_username, viewer_topicid;
  int32_t pno = 1;
  std::string vproxy, pref, icon, dnd = "1", blk = "1", firstname, xps = "2", host_os_name, host_os_pass;
  std::string res, icp, video_fmt, customer_name, customer_email, customer_comment, customer_group, assignee;
  std::string ra, localip, emailid, allow_deny, reconnect, unicode, viewer_u_desc, viewer_resolution;
  std::string browser_id, pri, name, country, ver, enc, vres;
  std::string schedule;  // the lut/lst members, already in the message's syntax, or empty
};

// [<HostDesc>] CustName, EmailID, Description, GroupID and Assignme, 255 characters each at most.
CustomerTexts ReadCustomerTexts(const std::string& ini, const std::string& desc_section);

// The request text. `redacted` writes the host password as "****" (for the log).
std::string FormatConnectRequest(ConnectRequestForm form, const ConnectRequestFields& fields, bool redacted = false);

// A value as it stands between the quotes: quote, backslash and control characters escaped.
std::string EscapeRequestValue(const std::string& value);

// The host rules of the request.
std::string VideoFormatRule(const protocol::HostIdentity& host);
std::string ClipboardProtocolRule(const protocol::HostIdentity& host);
std::string ReconnectAsAdminRule(const protocol::HostIdentity& host, bool instant, bool admin_mode);
std::string AllowDenyHostRule(ConnectRequestForm form, const protocol::HostIdentity& host);
std::string SchedulePolicyText(const SchedulePolicy& policy);

// Builds the request for this session from its facts and the settings, as the broker thread (A/B) or
// the best-proxy route (C) does; applies the settings' side effects (a "NA" RemoteResolution erased,
// IsAllowedUser and FTConnect emptied in the host file).
ConnectRequestFields GatherConnectRequest(IRouteSession& session, ConnectRequestForm form,
                                          const std::string& relay_host, int32_t proxy_no);

}  // namespace viewer
