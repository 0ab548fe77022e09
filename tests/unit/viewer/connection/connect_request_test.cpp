// The MESSAGE_TO request: the three forms byte for byte against their templates, the host rules, the
// schedule members, escaping, and what building reads from and writes back to the settings.
#include "viewer/connection/connect_request.h"
#include "viewer/commands/viewer_environment.h"

#include <gtest/gtest.h>

#include "base/ini.h"
#include "tests/unit/viewer/session/session_fixture.h"

namespace {

using protocol::HostIdentity;
using protocol::HostOs;
using viewer::ConnectRequestFields;
using viewer::ConnectRequestForm;

constexpr char kFormA[] =
    "{\"message_type\":\"MESSAGE_TO\",\"to_machine_id\":\"%s\",\"to_username\":\"%s\",message_details:{\"type\":"
    "\"connect\",\"hostdesc\":\"%s\",\"conntype\":\"0\",\"ip\":\"%s\",\"issoundenabled\":\"%s\",\"viewer_username\":"
    "\"%s\",\"viewer_topicid\":\"%s\",\"pno\":\"%d\",\"pref\":\"%s\",\"rscp\":\"1\",\"icon\":\"%s\",\"dnd\":\"%s\","
    "\"blk\":\"%s\",\"firstname\":\"%s\",\"xps\":\"%s\",\"hostOsname\":\"%s\",\"hostOspass\":\"%s\",\"res\":\"%s\","
    "\"icp\":\"%s\",\"video_fmt\":\"%s\",\"customer_name\":\"%s\",\"customer_email\":\"%s\",\"customer_comment\":"
    "\"%s\",\"customer_group\":\"%s\",\"assignee_username_str\":\"%s\",\"WinL\":\"1\",\"RA\":\"%s\",\"localip\":"
    "\"%s\",\"emailid\":\"%s\",\"allow_deny\":\"%s\",\"reconnect\":\"%s\",\"unicode\":\"%s\",\"RDP\":\"1\","
    "\"viewer_u_desc\":\"%s\",\"viewerResolution\":\"%s\",\"mn\":\"1\",\"browser_id\":\"%s\",\"pri\":\"%s\",\"name\":"
    "\"%s\",\"country\":\"%s\",\"ver\":\"%s\",\"enc\":\"%s\",\"vres\":\"%s\",%s}}";
constexpr char kFormB[] =
    "{\"message_type\":\"MESSAGE_TO\",\"to_machine_id\":\"%s\",\"to_username\":\"%s\",message_details:{\"type\":"
    "\"connect\",\"hostdesc\":\"%s\",\"conntype\":\"0\",\"ip\":\"%s\",\"issoundenabled\":\"%s\",\"viewer_username\":"
    "\"%s\",\"viewer_topicid\":\"%s\",\"pno\":\"%d\",\"vproxy\":\"%s\",\"pref\":\"%s\",\"rscp\":\"1\",\"icon\":\"%s\","
    "\"dnd\":\"%s\",\"blk\":\"%s\",\"firstname\":\"%s\",\"xps\":\"%s\",\"hostOsname\":\"%s\",\"hostOspass\":\"%s\","
    "\"res\":\"%s\",\"icp\":\"%s\",\"video_fmt\":\"%s\",\"customer_name\":\"%s\",\"customer_email\":\"%s\","
    "\"customer_comment\":\"%s\",\"customer_group\":\"%s\",\"assignee_username_str\":\"%s\",\"WinL\":\"1\",\"RA\":"
    "\"%s\",\"localip\":\"%s\",\"emailid\":\"%s\",\"allow_deny\":\"%s\",\"reconnect\":\"%s\",\"unicode\":\"%s\","
    "\"RDP\":\"1\",\"viewer_u_desc\":\"%s\",\"viewerResolution\":\"%s\",\"mn\":\"1\",\"browser_id\":\"%s\",\"pri\":"
    "\"%s\",\"name\":\"%s\",\"country\":\"%s\",\"ver\":\"%s\",\"enc\":\"%s\",\"vres\":\"%s\",%s}}";
constexpr char kFormC[] =
    "{\"message_type\":\"MESSAGE_TO\",\"to_machine_id\":\"%s\",\"to_username\":\"%s\",message_details:{\"type\":"
    "\"connect\",\"hostdesc\":\"%s\",\"conntype\":\"0\",\"ip\":\"%s\",\"issoundenabled\":\"%s\",\"viewer_username\":"
    "\"%s\",\"viewer_topicid\":\"%s\",\"pno\":\"%d\",\"pref\":\"%s\",\"rscp\":\"1\",\"icon\":\"%s\",\"dnd\":\"%s\","
    "\"blk\":\"%s\",\"firstname\":\"%s\",\"vproxy\":\"%s\",\"xps\":\"%s\",\"hostOsname\":\"%s\",\"hostOspass\":\"%s\","
    "\"res\":\"%s\",\"icp\":\"%s\",\"video_fmt\":\"%s\",\"allow_deny\":\"%s\",\"reconnect\":\"%s\",\"customer_name\":"
    "\"%s\",\"customer_email\":\"%s\",\"customer_comment\":\"%s\",\"customer_group\":\"%s\",\"assignee_username_str\":"
    "\"%s\",\"WinL\":\"1\",\"RA\":\"%s\",\"localip\":\"%s\",\"emailid\":\"%s\",\"unicode\":\"%s\",\"RDP\":\"1\","
    "\"viewer_u_desc\":\"%s\",\"viewerResolution\":\"%s\",\"mn\":\"1\",\"browser_id\":\"%s\",\"pri\":\"%s\",\"name\":"
    "\"%s\",\"country\":\"%s\",\"ver\":\"%s\",\"enc\":\"%s\",\"vres\":\"%s\",%s}}";

// Fills a template's %s and %d in order.
std::string Fill(const std::string& format, const std::vector<std::string>& values) {
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size() && (format[i + 1] == 's' || format[i + 1] == 'd')) {
      out += values.at(next++);
      ++i;
    } else {
      out += format[i];
    }
  }
  EXPECT_EQ(next, values.size());
  return out;
}

ConnectRequestFields Sample() {
  ConnectRequestFields v;
  v.to_machine_id = "MAC1", v.to_username = "topic", v.hostdesc = "Desk", v.ip = "10.0.0.1", v.issoundenabled = "1";
  v.viewer_username = "alice", v.viewer_topicid = "tid", v.pno = 2, v.vproxy = "relay-b", v.pref = "0", v.icon = "2";
  v.firstname = "Al", v.host_os_name = "osuser", v.host_os_pass = "ospass", v.res = "1920*1080", v.icp = "4";
  v.video_fmt = "1", v.customer_name = "cn", v.customer_email = "ce", v.customer_comment = "cc", v.customer_group = "cg";
  v.assignee = "as", v.ra = "0", v.localip = "192.168.0.5", v.emailid = "a@x", v.allow_deny = "1", v.reconnect = "0";
  v.unicode = "0", v.viewer_u_desc = "VID", v.pri = "1", v.ver = "7.8.0.0", v.enc = "0", v.vres = "1600*900";
  return v;
}

TEST(ConnectRequest, EachFormMatchesItsTemplateByteForByte) {
  const ConnectRequestFields v = Sample();
  const std::vector<std::string> head = {v.to_machine_id, v.to_username, v.hostdesc, v.ip, v.issoundenabled,
                                         v.viewer_username, v.viewer_topicid, "2"};
  const std::vector<std::string> tail = {v.customer_name, v.customer_email, v.customer_comment, v.customer_group,
                                         v.assignee, v.ra, v.localip, v.emailid};
  const std::vector<std::string> end = {v.unicode, v.viewer_u_desc, "", "", v.pri, "", "", v.ver, v.enc, v.vres, ""};
  auto join = [](std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  const std::vector<std::string> mid = {"0", "2", "1", "1", "Al"};  // pref icon dnd blk firstname
  const std::vector<std::string> os = {"2", "osuser", "ospass", "1920*1080", "4", "1"};  // xps .. video_fmt
  EXPECT_EQ(viewer::FormatConnectRequest(ConnectRequestForm::kA, v),
            Fill(kFormA, join({head, mid, os, tail, {"1", "0"}, end})));
  EXPECT_EQ(viewer::FormatConnectRequest(ConnectRequestForm::kB, v),
            Fill(kFormB, join({head, {"relay-b"}, mid, os, tail, {"1", "0"}, end})));
  EXPECT_EQ(viewer::FormatConnectRequest(ConnectRequestForm::kC, v),
            Fill(kFormC, join({head, mid, {"relay-b"}, os, {"1", "0"}, tail, end})));
  // Without schedule members the text ends with vres, a comma and the two braces.
  const std::string a = viewer::FormatConnectRequest(ConnectRequestForm::kA, v);
  EXPECT_EQ(a.substr(a.size() - 20), "\"vres\":\"1600*900\",}}");
  // The log's copy masks the host password only.
  const std::string logged = viewer::FormatConnectRequest(ConnectRequestForm::kC, v, true);
  EXPECT_EQ(logged.find("ospass"), std::string::npos);
  EXPECT_NE(logged.find("\"hostOspass\":\"****\""), std::string::npos);
}

TEST(ConnectRequest, ValuesCannotBreakOrAddMembers) {
  ConnectRequestFields v = Sample();
  v.customer_comment = "a\",\"pno\":\"9\\\n";
  const std::string text = viewer::FormatConnectRequest(ConnectRequestForm::kA, v);
  EXPECT_NE(text.find("\"customer_comment\":\"a\\\",\\\"pno\\\":\\\"9\\\\\\u000a\""), std::string::npos) << text;
  EXPECT_EQ(text.find("\"pno\":\"9\""), std::string::npos);
  EXPECT_EQ(viewer::EscapeRequestValue("Mary's PC #2"), "Mary's PC #2");
}

TEST(ConnectRequest, HostRules) {
  struct Case {
    HostOs os;
    int32_t build, major, minor, detail;
    const char* video_fmt;
    const char* icp;
    const char* allow_c;
    const char* allow_ab;
  };
  const Case cases[] = {
      {HostOs::kWindows, 7643, 6, 1, 0, "1", "4", "1", "1"},
      {HostOs::kWindows, 7643, 6, 0, 0, "0", "4", "1", "1"},
      {HostOs::kWindows, 7642, 10, 0, 0, "0", "3", "1", "1"},
      {HostOs::kMac, 7629, 0, 0, 0, "1", "4", "0", "0"},
      {HostOs::kMac, 7628, 0, 0, 0, "0", "4", "0", "0"},
      {HostOs::kMac, 7630, 0, 0, 0, "1", "4", "1", "1"},
      {HostOs::kLinux, 400, 0, 0, 0, "1", "4", "1", "1"},
      {HostOs::kLinux, 320, 0, 0, 0, "0", "4", "0", "0"},
      {HostOs::kLinux, 309, 0, 0, 0, "0", "3", "0", "0"},
      {HostOs::kAndroid, 118, 0, 0, 30, "0", "0", "0", "1"},
      {HostOs::kAndroid, 119, 0, 0, 28, "0", "0", "0", "1"},
      {HostOs::kAndroid, 119, 0, 0, 29, "2", "0", "0", "1"},
      {HostOs::kIos, 900, 0, 0, 0, "0", "3", "0", "1"},
  };
  for (const Case& c : cases) {
    const HostIdentity h{c.os, c.build, c.major, c.minor, c.detail};
    SCOPED_TRACE(std::to_string(static_cast<int>(c.os)) + " build " + std::to_string(c.build));
    EXPECT_EQ(viewer::VideoFormatRule(h), c.video_fmt);
    EXPECT_EQ(viewer::ClipboardProtocolRule(h), c.icp);
    EXPECT_EQ(viewer::AllowDenyHostRule(ConnectRequestForm::kC, h), c.allow_c);
    EXPECT_EQ(viewer::AllowDenyHostRule(ConnectRequestForm::kA, h), c.allow_ab);
  }
  const HostIdentity win{HostOs::kWindows, 7668, 10, 0, 0};
  EXPECT_EQ(viewer::ReconnectAsAdminRule(win, true, false), "1");
  EXPECT_EQ(viewer::ReconnectAsAdminRule(win, true, true), "0");
  EXPECT_EQ(viewer::ReconnectAsAdminRule(win, false, false), "0");
  EXPECT_EQ(viewer::ReconnectAsAdminRule({HostOs::kWindows, 7667, 10, 0, 0}, true, false), "0");
}

TEST(ConnectRequest, ScheduleMembers) {
  viewer::SchedulePolicy p;
  EXPECT_EQ(viewer::SchedulePolicyText(p), "");
  p.is_scheduler_host = true;
  EXPECT_EQ(viewer::SchedulePolicyText(p), "\"lut\":\"-1\",\"lst\":\"-1\"");
  p.res_exclusive_access = true;
  p.logout_user_ondisconnect = true;
  p.logout_user_ondisconnect_timeout_minutes = 15;
  p.lock_screen_user_logout_timeout_minutes = 7;
  EXPECT_EQ(viewer::SchedulePolicyText(p), "\"lut\":\"15\",\"lst\":\"-1\"");
  p.concurent_access = true;
  EXPECT_EQ(viewer::SchedulePolicyText(p), "\"lut\":\"-1\",\"lst\":\"-1\"");
  ConnectRequestFields v = Sample();
  v.schedule = "\"lut\":\"15\",\"lst\":\"-1\"";
  const std::string text = viewer::FormatConnectRequest(ConnectRequestForm::kB, v);
  const std::string tail = "\"vres\":\"1600*900\",\"lut\":\"15\",\"lst\":\"-1\"}}";
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

TEST(ConnectRequest, UnicodeInputModeByHost) {
  struct Case {
    int32_t os, build, major, minor;
    bool instant;
    const char* mode;
  } cases[] = {
      {2, 7710, 0, 0, false, "2"}, {2, 7709, 0, 0, false, "1"}, {2, 7634, 0, 0, false, "1"}, {2, 7633, 0, 0, false, "0"},
      {1, 7663, 6, 1, false, "2"}, {1, 7663, 6, 0, false, "0"},  // Vista is not Windows 7
      {1, 7662, 10, 0, false, "1"}, {1, 7649, 6, 1, false, "1"}, {1, 7648, 10, 0, false, "0"},
      {1, 7700, 5, 2, false, "0"}, {6, 460, 0, 0, false, "2"}, {6, 440, 0, 0, false, "1"}, {6, 439, 0, 0, false, "0"},
      {4, 140, 0, 0, false, "2"}, {4, 139, 0, 0, false, "1"}, {4, 100, 0, 0, false, "1"}, {4, 99, 0, 0, false, "0"},
      {3, 9999, 0, 0, false, "0"},
      // Instant connections: "2" where the host takes it, else "0".
      {1, 7663, 10, 0, true, "2"}, {1, 7662, 10, 0, true, "0"}, {2, 7710, 0, 0, true, "2"}, {2, 7709, 0, 0, true, "0"},
      {6, 460, 0, 0, true, "2"}, {4, 200, 0, 0, true, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.os) + " " + std::to_string(c.build) + " " + std::to_string(c.major) + "." +
                 std::to_string(c.minor) + (c.instant ? " instant" : ""));
    EXPECT_EQ(viewer::GetUnicodeInputMode(c.os, c.build, c.major, c.minor, c.instant), c.mode);
  }
}

TEST(ConnectRequest, BuildingReadsTheSettingsAndClearsWhatItUsedUp) {
  zvtest::SessionFixture fx;
  fx.Set("DesktopIconClick", "Username", "alice");
  fx.Set("AT", "alice", "topic-of-alice");
  fx.Set("Office PC", "HostOS", "1");
  fx.Set("Office PC", "Description", "needs \"help\"");
  fx.Set("00-11-22-33-44-55", "RemoteResolution", "NA");
  fx.Set("General Settings", "ID", "VIEWER-9");
  fx.Set("General Settings", "TEMP_ID", "VIEWER-TEMP-9");  // the id a current Windows host's channels name
  fx.Set("General Settings", "IP", "203.0.113.7");
  auto args = zvtest::SessionFixture::Args();
  args.HostOsUsername = "hostuser";
  const std::string hosts = fx.settings().substr(0, fx.settings().rfind('/') + 1) + "HostDesc.ini";
  args.HostDescIniPath = hosts;
  base::WriteIniStringWide(hosts, "00-11-22-33-44-55", "IsAllowedUser", u"1");
  base::WriteIniStringWide(hosts, "00-11-22-33-44-55", "FTConnect", u"1");
  viewer::ZAVClientConnection session(args, fx.Env());
  // The customer texts come from what the route kept at its start; only the group is read again.
  fx.Set("Office PC", "CustName", "Ada");
  fx.Set("Office PC", "GroupID", "G-1");
  session.route_port().SetCustomerTexts(viewer::ReadCustomerTexts(fx.settings(), "Office PC"));
  fx.Set("Office PC", "CustName", "changed since");
  fx.Set("Office PC", "Description", "changed since");
  fx.Set("Office PC", "GroupID", "G-2");
  const auto c = viewer::GatherConnectRequest(session.route_port(), ConnectRequestForm::kC, "relay-a", 1);
  EXPECT_EQ(c.customer_name, "Ada");
  EXPECT_EQ(c.unicode, "0");  // not yet stored by a route
  session.route_port().SetUnicodeInputMode("2");
  EXPECT_EQ(viewer::GatherConnectRequest(session.route_port(), ConnectRequestForm::kC, "relay-a", 1).unicode, "2");
  EXPECT_EQ(c.customer_group, "G-2");
  EXPECT_EQ(c.viewer_username, "");
  EXPECT_EQ(c.viewer_topicid, "topic-of-alice");
  EXPECT_EQ(c.vproxy, "relay-a");
  EXPECT_EQ(c.customer_comment, "needs \"help\"");
  EXPECT_EQ(c.res, "");
  EXPECT_EQ(fx.Get("00-11-22-33-44-55", "RemoteResolution"), "");
  EXPECT_EQ(c.viewer_u_desc, "VIEWER-TEMP-9");
  // The request's "enc" is the session's, which newer hosts' resolution requests carry too.
  EXPECT_EQ(c.enc, "0");
  EXPECT_EQ(session.parts().host_resolutions.EncText(), c.enc);
  EXPECT_EQ(c.ip, "203.0.113.7");
  EXPECT_EQ(c.host_os_name, "hostuser");
  EXPECT_EQ(c.reconnect, "0");
  EXPECT_EQ(c.video_fmt, "1");
  EXPECT_EQ(c.icp, "4");
  // Both keys "1": allow_deny is cleared, and both keys are emptied whatever they held.
  EXPECT_EQ(c.allow_deny, "0");
  EXPECT_EQ(base::ReadIniStringWide(hosts, "00-11-22-33-44-55", "IsAllowedUser", u"<none>"), u"");
  EXPECT_EQ(base::ReadIniStringWide(hosts, "00-11-22-33-44-55", "FTConnect", u"<none>"), u"");
  const auto a = viewer::GatherConnectRequest(session.route_port(), ConnectRequestForm::kA, "", 3);
  EXPECT_EQ(a.viewer_username, "alice");
  EXPECT_EQ(a.pno, 3);
  EXPECT_EQ(a.allow_deny, "1");
  session.Shutdown();
}

}  // namespace
