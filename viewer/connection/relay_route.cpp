#include "viewer/connection/relay_route.h"
#include "viewer/connection/pending_failure_report.h"

#include "viewer/connection/resolution_lists.h"

#include <mutex>
#include <thread>

#include "base/base64.h"
#include "base/event.h"
#include "base/ini.h"
#include "base/clock.h"
#include "base/logger.h"
#include "base/process_exit.h"
#include "platform/process/process.h"
#include "platform/ui/ui.h"
#include "viewer/app/pipe_client.h"
#include "viewer/app/viewer_events.h"
#include "viewer/connection/connect_request.h"
#include "viewer/ports/connection_type.h"
#include "viewer/connection/remote_sound_channel.h"
#include "viewer/connection/zav_web_socket.h"
#include "viewer/connection/speed_test.h"
#include "viewer/connection/udp_hole_puncher.h"

namespace viewer {
namespace {

bool Contains(const std::string& text, const char* marker) { return text.find(marker) != std::string::npos; }

// The main channel's reads and writes as the relay exchange makes them.
class ChannelMessages final : public IRelayMessages {
 public:
  explicit ChannelMessages(ZAVWebSocket& channel) : channel_(channel) {}
  std::optional<protocol::Bytes> ReceiveBinary(int32_t limit_s) override {
    auto m = channel_.RecieveDataAsBinary(limit_s, 0);
    if (m.empty()) return std::nullopt;
    return m;
  }
  std::optional<std::string> ReceiveString(int32_t limit_s) override { return ReceiveText(true, limit_s); }
  std::optional<std::string> ReceiveText(bool drop_text, int32_t limit_s) override {
    uint8_t ended = 0;
    std::string s = channel_.RecieveDataAsString(&ended, drop_text, limit_s);
    if (ended || s == "CLOSED") return std::nullopt;
    return s;
  }
  int SendString(const std::string& bytes) override { return channel_.SendDataAsString(bytes); }

 private:
  ZAVWebSocket& channel_;
};

// The handler and the channel it reads live and die together: whoever still holds the handler keeps
// the channel it points to.
struct RelayHandlerBundle {
  std::shared_ptr<ZAVWebSocket> channel;
  ZAVMsgHandler handler;
};

// The relay's first reply on the main channel, handed from its reader to the connection thread.
struct RelayReply {
  std::mutex mu;
  std::string text;
  uint8_t ended = 0;
  base::Event event{base::ResetKind::kAuto};
};

void RecieveDataAsStringThread(IRouteSession& session, ZAVWebSocket* channel, RelayReply& out) {
  if (!channel) return;
  try {
    uint8_t ended = 0;
    std::string text = channel->RecieveDataAsString(&ended, false, kRelayReplyLimitS);
    {
      std::lock_guard lock(out.mu);
      out.text = std::move(text);
      out.ended = ended;
    }
    out.event.Set();
    session.NoteProxyReplyTime();
  } catch (const std::exception&) {
    base::WriteLog(1, "RecieveDataAsStringThread catch block");
  }
}

// How long a side channel waits for the relay's first answer.
constexpr int32_t kSideChannelReplyLimitS = 20;

std::string TokenOwner(const SessionFacts& f) {
  if (f.web_launch) {
    if (f.host_desc != f.relay_topic && !f.owner_topic.empty() && f.owner_topic != f.relay_topic) return f.owner_topic;
    return f.relay_topic;
  }
  if (f.host_desc == f.relay_topic) return f.relay_topic;
  const std::string user = base::ReadIniString(f.settings_path, "DesktopIconClick", "Username", "", 256);
  const std::string entry = base::ReadIniString(f.settings_path, "AT", IniSafeName(user), "", 256);
  if (entry != f.relay_topic) {
    base::WriteLog(1, "token owner is %s", entry.c_str());
    return entry;
  }
  return f.relay_topic;
}

}  // namespace

std::string ChooseNormalFlowRelayHost(const std::string& ini, const std::string& section, int32_t proxy_no) {
  const std::string avg = base::ReadIniString(ini, section, "UseAvgPing", "", 8);
  base::WriteLog(1, "UseAvgPing: %s", avg.c_str());
  const bool use_avg_ping = avg == "1";
  if (use_avg_ping) base::WriteLog(1, "UseAvgPing: TRUE");
  std::string host = base::ReadIniString(ini, section, "HostBestProxy" + std::to_string(proxy_no), "", 128);
  host = host.substr(0, host.find(':'));
  if (use_avg_ping) host.clear();
  const std::string url = base::ReadIniString(ini, "General Settings", "proxyurl", "", 128);
  base::WriteLog(1, "ZAV : ProxyURL set1 :%s=====best proxy: %s", url.c_str(), host.c_str());
  if (!url.empty()) {
    host = url;
    base::WriteLog(1, "ZAV : ProxyURL set :%s", url.c_str());
  }
  return host;
}

ProxyStep DecideProxyStep(const std::string& relay_host, int32_t proxy_no, bool reconnecting, bool web_launch,
                          int32_t host_os, int32_t count) {
  ProxyStep step;
  step.proxy_no = proxy_no;
  if (!relay_host.empty() && proxy_no <= 1) {
    step.kind = ProxyStep::kDirect;
    if (proxy_no == 1) step.proxy_no = 2;
    return step;
  }
  if (reconnecting || web_launch || host_os == 3) {
    step.kind = ProxyStep::kBroker;
    return step;
  }
  step.kind = ProxyStep::kNext;
  step.proxy_no = proxy_no + 1 > count ? 1 : proxy_no + 1;
  return step;
}

RefusalReport RefusalReportFor(int32_t reason, int32_t block_seconds, bool web_launch, bool has_pipe,
                               const std::string& host_desc) {
  RefusalReport r;
  const std::string with_seconds = block_seconds > 0 ? host_desc + "|" + std::to_string(block_seconds) : host_desc;
  if (web_launch) {
    switch (reason) {
      case 1:
        if (block_seconds > 0) {
          r.ini.emplace_back("Applauncher_BlockConenctSeconds", std::to_string(block_seconds));
          r.ini.emplace_back("Applauncher_ErrorMessage", "Blocked");
        } else {
          r.ini.emplace_back("Applauncher_ErrorMessage", "WrongAuth");
        }
        r.signals.push_back("close");
        r.ini.emplace_back("RMValue", "0");
        break;
      case -1:
        r.ini.emplace_back("Applauncher_ErrorMessage", "UnableToConnect");
        r.signals.push_back("close");
        break;
      case 2:
        r.ini.emplace_back("Applauncher_ErrorMessage", "IP_Blocked");
        r.signals.push_back("close");
        break;
      case 3:
        r.signals.push_back("1032");
        break;
      default:
        break;
    }
  }
  if (!has_pipe) return r;
  switch (reason) {
    case 1:
      r.pipe_code = 1030;
      r.pipe_text = with_seconds;
      break;
    case 2:
      r.pipe_code = 1031;
      r.pipe_text = with_seconds;
      break;
    case 3:
      r.pipe_code = 1032;
      r.pipe_text = host_desc;
      r.signals.push_back("1032");
      break;
    default:
      if (web_launch) {
        r.ini.emplace_back("Applauncher_BlockConenctSeconds", "");
        r.ini.emplace_back("Applauncher_ErrorMessage", "UnableToConnect");
        r.signals.push_back("close");
      }
      r.pipe_code = 1014;
      r.pipe_text = host_desc;
      break;
  }
  return r;
}

void StartWebSocketListeners(SessionConnection& connection) {
  std::shared_ptr<ZAVMsgHandler> handler = connection.handler;
  if (!handler) return;
  connection.StartListener([handler] { handler->StartHostMsgListenerThreadFromWebSock(); });
  if (!connection.PauseBetweenStarts(10)) return;
  handler->StartAckRequestThread();
  connection.PauseBetweenStarts(10);
}

RelayRoute::RelayRoute(RelayRouteOptions options) : options_(std::move(options)) {
  if (!options_.start_listeners) options_.start_listeners = StartWebSocketListeners;
  if (!options_.parse_display) options_.parse_display = ParseDisplayWithHandler;
  if (!options_.exit_process) options_.exit_process = [] { base::ProcessExit::Exit(0); };
  if (!options_.report_app_error) options_.report_app_error = ReportAppError;
  if (!options_.web_service)
    options_.web_service = [](const std::string& ini, int kind, const WebServiceEndpoint& endpoint,
                              const std::string& token, const std::string& desc, const std::string& extra,
                              const std::string& id, const std::string& user, const std::string& password,
                              std::string& answer) {
      return CallWebService(ini, kind, endpoint, token, desc, extra, id, user, password, answer);
    };
}

std::optional<std::string> AccessTokenOfAnswer(const std::string& answer) {
  static constexpr char kKey[] = "\"access_token\"";
  const size_t p = answer.find(kKey);
  if (p == std::string::npos) return std::nullopt;
  const size_t comma = answer.find(',', p + 1);
  if (comma == std::string::npos) return std::nullopt;
  const std::string part = answer.substr(p + 14, comma - (p + 14));
  const size_t q1 = part.find('"');
  if (q1 == std::string::npos) return std::nullopt;
  const size_t q2 = part.find('"', q1 + 1);
  if (q2 == std::string::npos) return std::nullopt;
  return part.substr(q1 + 1, q2 - q1 - 1);
}

bool RelayRoute::RenewAccessToken(IRouteSession& session) {
  const SessionFacts& f = session.facts();
  const std::string& ini = f.settings_path;
  const WebServiceEndpoint endpoint = WebServiceEndpointOf(ini);
  std::string answer;
  if (!options_.web_service(ini, 5, endpoint, session.GetAccessToken(), "", "", "", "", "", answer) ||
      answer.find(kNoActiveToken) == std::string::npos)
    return false;
  std::string user, id, password, desc;
  if (f.host_desc == f.relay_topic) {
    user = id = UrlEncode(f.relay_topic);
    id = UrlEncode(f.host_mac_id);
    password = UrlEncode(f.relay_topic);
    desc = user;
  } else {
    user = UrlEncode(base::ReadIniString(ini, "DesktopIconClick", "Username", "", 1024));
    id = UrlEncode(f.host_mac_id);
    const std::string stored = base::ReadIniString(ini, "RegSettings", "Password", "", 1024);
    password = UrlEncode(base::Base64DecodeString(stored.c_str()));
    desc = UrlEncode(f.host_desc);
  }
  std::string registration;
  // A registration that brings no answer fails this attempt; only an answer without a token means
  // the password changed.
  if (!options_.web_service(ini, 99, endpoint, "", desc, "", id, user, password, registration)) return false;
  const auto token = AccessTokenOfAnswer(registration);
  if (!token) {
    if (registration.find("\"access_token\"") == std::string::npos) {
      if (PipeClient* pipe = session.pipe())
        pipe->SendPipeMessageWithArgs(2004, f.host_desc, "Error: Invalid combination of username and/or password");
      base::WriteLog(1, "Exiting Viewer as Password has changed:%s", registration.c_str());
      session.stop_event().Wait(1000);
      options_.exit_process();
    }
    return false;
  }
  session.SetAccessToken(*token);
  base::WriteIniString(ini, "AT", "ViewerAT", *token);
  return true;
}

bool HandsRequestToLauncher(int32_t proxy_no, const std::string& relay_host, bool reconnecting, int32_t host_os) {
  return (proxy_no == 1 && !relay_host.empty()) || (!reconnecting && host_os != 3);
}

void RelayRoute::HandRequestToLauncher(IRouteSession& session, const std::string& relay_host,
                                       int32_t proxy_no, bool reconnecting) {
  const SessionFacts& f = session.facts();
  const ConnectRequestFields fields = GatherConnectRequest(session, ConnectRequestForm::kC, relay_host, proxy_no);
  base::WriteLog(1, "CLIPBOARD ICP : %s , Version : %d, OS : %d", fields.icp.c_str(), f.host_version_number, f.host_os);
  // The request carries the host's account password: the log gets it masked.
  base::WriteLog(1, "ZAV : %d:SendMessageToSuitePipe[%s]", f.instant ? 1 : 0,
                 FormatConnectRequest(ConnectRequestForm::kC, fields, true).c_str());
  if (!HandsRequestToLauncher(proxy_no, relay_host, reconnecting, f.host_os)) return;
  PipeClient* pipe = session.pipe();
  if (!pipe) return;
  const std::string request = FormatConnectRequest(ConnectRequestForm::kC, fields);
  if (f.instant) {
    pipe->SetHostDesc(f.host_desc);
    pipe->SendTypedPipeMessage(11, request);
  } else {
    pipe->SendTypedPipeMessage(10, request);
  }
}

bool RelayRoute::RunBrokerStep(IRouteSession& session, BrokerState& state, base::Event& stop) {
  const SessionFacts& f = session.facts();
  const std::string ini = f.settings_path;
  if (broker_started_)
    base::WriteLog(1, "CheckForWebsockBrokerThread already running so terminating the same and creating again");
  broker_started_ = true;
  BrokerContext c;
  c.settings_path = ini;
  c.relay_topic = f.relay_topic;
  c.owner_topic = f.owner_topic;
  c.host_desc = f.host_desc;
  c.host_mac_id = f.host_mac_id;
  c.broker_host = f.udp_server_address;
  c.viewer_id = session.GetViewerID();
  c.unicode_mode = session.unicode_input_mode();
  c.web_launch = f.web_launch;
  c.debug = f.debug;
  c.host_os = f.host_os;
  c.best_proxy_count = f.best_proxy_count;
  c.access_token = session.GetAccessToken();
  c.channel = options_.channel;
  if (c.channel.settings_path.empty()) c.channel.settings_path = ini;
  c.pipe = session.pipe();
  IRouteSession* s = &session;
  c.build_request = [s, ini](std::string& relay_host, int32_t proxy_no, std::string& logged) {
    const SessionFacts& facts = s->facts();
    // The form only decides vproxy, which follows the relay host known after proxyurl.
    ConnectRequestFields fields = GatherConnectRequest(*s, ConnectRequestForm::kA, "", proxy_no);
    const std::string url = base::ReadIniString(ini, "General Settings", "proxyurl", "", 128);
    base::WriteLog(1, "ZAV : ProxyURL set1 :%s", url.c_str());
    if (!url.empty()) {
      relay_host = url;
      base::WriteLog(1, "ZAV : ProxyURL set :%s", url.c_str());
    }
    if (base::ReadIniString(ini, IniSafeName(facts.host_desc), "HostOS", "", 8) == "3") relay_host.clear();
    base::WriteLog(1, "ZAV : Perennia Access:Host Version:%d", facts.host_version_number);
    const ConnectRequestForm form = relay_host.empty() ? ConnectRequestForm::kA : ConnectRequestForm::kB;
    fields.vproxy = relay_host;
    logged = FormatConnectRequest(form, fields, true);
    return FormatConnectRequest(form, fields);
  };
  auto web_service = options_.web_service;
  c.web_service = [web_service, ini](int kind, const std::string& token, const std::string& id, const std::string& user,
                                     const std::string& password, std::string& answer) {
    return web_service(ini, kind, WebServiceEndpointOf(ini), token, "", "", id, user, password, answer);
  };
  c.store_token = [s, ini](const std::string& token) {
    s->SetAccessToken(token);
    base::WriteIniString(ini, "AT", "ViewerAT", token);
  };
  const std::string host_desc = f.host_desc;
  c.signal_close = [ini, host_desc] { SetAppLauncherCloseEvent(ini, host_desc); };
  c.signal_1032 = [ini, host_desc] { SetAppLauncher1032Event(ini, host_desc); };
  c.exit_process = options_.exit_process;
  c.sleep = [&stop](int64_t ms) { stop.Wait(ms); };
  // Given up or done, the thread is stopped and joined here: nothing of it outlives this step.
  BrokerThread broker(std::move(c), state);
  const int64_t limit = options_.broker_limit_ms > 0 ? options_.broker_limit_ms : f.host_os == 3 ? 38'000 : 30'000;
  return broker.Wait(limit, stop, state);
}

void RelayRoute::SendPendingFailureReport(IRouteSession& session, const std::string& relay_host) {
  const auto report = PendingFailureReport(session, relay_host);
  if (!report) return;
  // Still pending until the service has taken it: a failed report is sent again next time.
  if (!options_.report_app_error(session.facts().settings_path, *report)) return;
  ClearPendingFailureReport(session);
  base::WriteLog(1,
                 "DB_UPDATE : Error code updated successfully for reconnection inside SetupWebsocketConnection:msg: %s"
                 "   code : %s",
                 "VIEWER_NETWORK_ISSUE_14", report->error_code.c_str());
}

void RelayRoute::TakeKeyAndLevels(const HostKeyState& key, const VersionState& version) {
  std::lock_guard lock(mu_);
  key_ = key;
  key_ready_ = true;
  version_.level23 = version_.level23 && version.level23;
  version_.level24 = version_.level24 && version.level24;
}

HostKeyState RelayRoute::key_state() {
  std::lock_guard lock(mu_);
  return key_;
}

VersionState RelayRoute::version_state() {
  std::lock_guard lock(mu_);
  return version_;
}

bool RelayRoute::broker_ack() {
  std::lock_guard lock(mu_);
  return broker_ack_;
}

int32_t RelayRoute::broker_retry_count() {
  std::lock_guard lock(mu_);
  return broker_retry_count_;
}

int32_t RelayRoute::proxy_no() {
  std::lock_guard lock(mu_);
  return proxy_no_;
}

int32_t RelayRoute::StepProxyNo() {
  std::lock_guard lock(mu_);
  return ++proxy_no_;
}

void RelayRoute::ResetProxyNo() {
  std::lock_guard lock(mu_);
  proxy_no_ = 1;
}

std::string RelayRoute::connected_relay_host() {
  std::lock_guard lock(mu_);
  return connected_;
}

bool RevokesDisplayDragDrop(int32_t host_os, int32_t host_build) {
  switch (host_os) {
    case 1: return host_build < 7613;
    case 2: return host_build < 769;
    case 3:
    case 4:
    case 6: return true;
    default: return false;
  }
}

void StartUdpHolePuncher(const SessionFacts& facts) {
  const std::string tag = "viewer:" + facts.relay_topic + facts.host_desc;
  if (UdpHolePuncher* puncher = UdpHolePuncher::GetInstance())
    puncher->Start(facts.udp_server_address, kUdpHolePuncherPort, tag);
}

bool RelayRoute::ConnectThruBestProxy(IRouteSession& session, int attempt, base::Event& stop) {
  const SessionFacts& f = session.facts();
  const std::string& ini = f.settings_path;
  const std::string section = IniSafeName(f.host_desc);
  int32_t proxy_no = this->proxy_no();
  std::string relay_host;
  bool known = false;
  int32_t count = 0;
  session.SetCustomerTexts(ReadCustomerTexts(ini, section));
  const std::string unicode = session.GetUnicodeInputMode();
  session.SetUnicodeInputMode(unicode);
  base::WriteLog(1, "ATTENDED FLOW init:%d:%d:%d:%s", f.instant ? 1 : 0, f.host_os, f.host_version_number,
                 unicode.c_str());
  if (f.web_launch) {
    static constexpr const char* kWebKeys[] = {"WebLauncherFirstBestProxy", "WebLauncherSecondBestProxy",
                                               "WebLauncherThirdBestProxy", "WebLauncherFourthBestProxy",
                                               "WebLauncherFifthBestProxy"};
    base::WriteLog(1, "ZAV : proxycount   [%d]", proxy_no);
    if (proxy_no >= 1 && proxy_no <= 5) {
      relay_host = base::ReadIniString(ini, "ZAVAppLauncher", kWebKeys[proxy_no - 1], "", 128);
      if (proxy_no > 1) base::WriteLog(1, "ZAV : WebBestProxy from Ini  [%s]", relay_host.c_str());
      if (relay_host.empty()) base::WriteLog(1, "ZAV : Empty Proxy Read - Web");
    }
    known = !relay_host.empty();
    if (known) base::WriteLog(1, "ZAV : Connection going through Best proxy  [%s]", relay_host.c_str());
    else base::WriteLog(1, "ZAV : Trying with normal flow");
    count = 5;
  } else {
    count = std::atoi(base::ReadIniString(ini, section, "HostBestProxyCount", "", 8).c_str());
    relay_host = ChooseNormalFlowRelayHost(ini, section, proxy_no);
    known = true;
    base::WriteLog(1, "ZAV : best proxy from suite m_recvBestProxy :%s:%s:%d", relay_host.c_str(), f.host_desc.c_str(),
                   proxy_no);
  }

  // The session clears its first-frame mark when a connection is lost; its reconnection count says
  // the same thing and stays.
  const bool reconnecting = session.HandlerFirstFrameReceived() || session.reconnection_counter() > 0;
  if (!f.web_launch) {
    // An iOS host never takes the direct step.
    if (f.host_os == 3) relay_host.clear();
    HandRequestToLauncher(session, relay_host, proxy_no, reconnecting);
  }
  const ProxyStep step = DecideProxyStep(relay_host, proxy_no, reconnecting, f.web_launch, f.host_os, count);
  {
    std::lock_guard lock(mu_);
    proxy_no_ = step.proxy_no;
    if (step.kind == ProxyStep::kDirect) broker_ack_ = true;
  }
  if (step.kind == ProxyStep::kBroker) {
    if (f.web_launch) {
      SetRelayHost(relay_host);
      base::WriteLog(1, "APPLAUNCHER : best proxy : %s", relay_host.c_str());
    }
    BrokerState state;
    state.relay_host = relay_host;
    state.relay_host_known = known;
    state.proxy_no = step.proxy_no;
    {
      std::lock_guard lock(mu_);
      state.ack = broker_ack_;
      state.retry_count = broker_retry_count_;
    }
    if (!RunBrokerStep(session, state, stop)) {
      base::WriteLog(1, "ZAV : websock broker message not received..timeout");
      session.NoteRouteFailure(attempt, "relay broker " + (f.udp_server_address.empty() ? std::string("(none named)")
                                                                                        : f.udp_server_address),
                               "no relay host came from the broker in time");
      return false;
    }
    relay_host = state.relay_host;
    known = state.relay_host_known;
    std::lock_guard lock(mu_);
    proxy_no_ = state.proxy_no;
    broker_ack_ = state.ack;
    broker_retry_count_ = state.retry_count;
  }
  if (base::ReadIniString(ini, "Advanced Settings", "CheckUDP", "", 32) == "1") {
    StartUdpHolePuncher(f);
    (options_.channel.clock ? *options_.channel.clock : base::GetClock()).SleepMs(100);
  } else {
    base::WriteLog(1, "ZAV : UDP : Disabled");
  }
  base::WriteLog(1, "ZAV : Trying for Websock connection...1 ");
  if (known) {
    base::WriteLog(1, "ZAV : Best Proxy going to: %s", relay_host.c_str());
  } else {
    // The default relay host is a deployment value, kept as a setting; DP overrides it.
    relay_host = base::ReadIniString(ini, "Network Settings", "DefaultRelayHost", "", 128);
    const std::string dp = base::ReadIniString(ini, "General Settings", "DP", "", 64);
    if (!dp.empty()) relay_host = dp;
  }
  base::WriteLog(1, "ZAV : Trying for Websock connection...2 ");
  setup_failure_.clear();
  if (!SetupWebsocketConnection(session, relay_host, stop)) {
    base::WriteLog(1, "Unable to find IP of best proxy");
    if (!stop.IsSet())
      session.NoteRouteFailure(attempt,
                               "relay route via " + (GetRelayHost().empty() ? std::string("(no relay host named)")
                                                                            : GetRelayHost()),
                               setup_failure_.empty() ? "the relay session could not be set up" : setup_failure_);
    return false;
  }
  base::WriteIniString(ini, IniSafeName(f.host_mac_id), "ConnectedProxy", relay_host);
  base::WriteLog(1, "ZAV : CONNECTED_PROXY : written connected proxy[%s] under macid[%s]", relay_host.c_str(),
                 f.host_mac_id.c_str());
  base::WriteLog(1, "ZAV : WEBSOCK : Success1 ");
  session.InitChatDlg();
  session.InitAutoLoginWin();
  base::WriteLog(1, "ZAV : WEBSOCK : Success2");
  session.SetConnectionTypeText("TCP CONNECTION");
  {
    std::lock_guard lock(mu_);
    connected_ = relay_host;
  }
  return true;
}

bool RelayRoute::SetupWebsocketConnection(IRouteSession& session, const std::string& relay_host,
                                          base::Event& stop) {
  const SessionFacts& f = session.facts();
  const std::string& ini = f.settings_path;
  {
    std::lock_guard lock(mu_);
    if (!key_ready_) {
      key_.key = f.host_key.substr(0, kSessionKeyMax);
      key_ready_ = true;
    }
  }
  session.ResetChannelCount();
  SetRelayHost(relay_host);
  base::WriteLog(1, "WEBSOCKET : Best proxy : %s", relay_host.c_str());
  const std::string owner = TokenOwner(f);
  // The unicode mode decides under which id the relay pairs this session's channels with the host's.
  const std::string unicode = session.unicode_input_mode();
  const std::string viewer_id = session.GetViewerID();
  WebSocketEnvironment env = options_.channel;
  if (env.settings_path.empty()) env.settings_path = ini;

  std::shared_ptr<ZAVWebSocket> channel;
  for (bool renewed = false;;) {
    base::WriteLog(1, "WEBSOCKET : connecting to websocket server.");
    int32_t connected = 0;
    try {
      channel = std::make_shared<ZAVWebSocket>(f.relay_topic, owner, f.host_desc, unicode, f.host_mac_id, &connected,
                                               true, session.GetAccessToken(), viewer_id, f.debug, kChannelKindMain, " ",
                                               env);
    } catch (const std::exception& e) {
      base::WriteLog(1, "WEBSOCKET : Got Exception Websock.");
      setup_failure_ = std::string("the relay channel could not be made: ") + e.what();
      return false;
    }
    if (!channel->IsConnected()) {
      base::WriteLog(1, "WEBSOCKET : websock object creation failed going to retry.");
      setup_failure_ = "the relay channel did not open: " + channel->ConnectFailure();
      return false;
    }
    base::WriteLog(1, "WEBSOCKET : Waiting for host to connect to websocket server : Socket result : %d", connected);
    if (connected == 0) {
      setup_failure_ = "the relay channel did not open: " + channel->ConnectFailure();
      return false;
    }

    uint8_t ended = 0;
    bool level24 = true;
    {
      std::lock_guard lock(mu_);
      level24 = version_.level24;
    }
    std::string reply;
    if (level24) {
      base::WriteLog(1, "WEBSOCKET : Waiting for host to connect to websocket server RecieveDataAsString before.");
      RelayReply first;
      std::thread reader([&session, channel, &first] { RecieveDataAsStringThread(session, channel.get(), first); });
      const bool came = first.event.Wait(static_cast<int64_t>(kRelayReplyLimitS) * 1000);
      // The reader's own read ends within the same limit; the channel outlives it.
      reader.join();
      if (!came) base::WriteLog(1, "WEBSOCKET : Waiting for host to connect to websocket server 20 sec TIMEOUT");
      else base::WriteLog(1, "WEBSOCKET : main channel got reply within 20 sec");
      {
        std::lock_guard lock(first.mu);
        reply = first.text;
        ended = first.ended;
      }
      base::WriteLog(1, "WEBSOCKET : Recieved message from proxy==%s", reply.c_str());
    } else {
      reply = channel->RecieveDataAsString(&ended, false, kRelayReplyLimitS);
      base::WriteLog(1, "WEBSOCKET : other case : message");
    }
    if (Contains(reply, kJoinedMarker)) break;
    channel->CloseWebSocket();
    channel->StopReceivingData();
    if (!Contains(reply, kInvalidTokenMarker) && !Contains(reply, kBusyMarker)) {
      base::WriteLog(1, "There is some problem. Try later --else: %s", reply.c_str());
      base::WriteLog(1, "Host not connected to websocket server...");
      setup_failure_ = reply.empty() || ended ? "the host did not join at the relay within " +
                                                    std::to_string(kRelayReplyLimitS) + " s"
                                              : "the relay answered: " + reply;
      return false;
    }
    base::WriteLog(1, "There is some problem. Try later");
    if (renewed || !RenewAccessToken(session)) {
      base::WriteLog(1, "Host not connected to websocket server...");
      setup_failure_ = renewed ? "the relay refused the renewed access token" : "the access token could not be renewed";
      return false;
    }
    renewed = true;
    base::WriteLog(1, "Retrying again with new ACCESS TOKEN");
  }

  CConnection::resetInstance();
  CConnection::getInstanceForType(kConnectionWebSocket);
  session.AddChannel();
  channel->setListener(session.ScreenUpdateListener());

  auto bundle = std::make_shared<RelayHandlerBundle>();
  bundle->channel = channel;
  std::shared_ptr<ZAVMsgHandler> handler(bundle, &bundle->handler);
  handler->SetMonitorInfoValid(session.GetRecordingState());
  session.SelectRememberedMonitor();
  handler->SetClipboardReceiver(session.ClipboardReceiver());  // Init empties the local clipboard through it
  handler->Init(channel.get());
  handler->SetSettings(f.settings_path, session.GetHostSectionName(), f.web_launch, f.instant);
  const protocol::HostIdentity host = HostIdentityOf(session);
  handler->SetHostVersionInfo(host);
  session.ConnectHandlerToSession(*handler);
  handler->SetBrokerAck(broker_ack());
  if (RevokesDisplayDragDrop(f.host_os, f.host_version_number)) {
    base::WriteLog(1, "Revoke dragndrop");
    session.RevokeDisplayDragDrop();
  }

  const bool reconnecting = session.IsReconnecting();
  if (reconnecting) {
    base::WriteLog(1, "WEBSOCKET : Sleep for some time for reconnection");
    if (stop.Wait(2000)) return false;
  }
  base::WriteLog(1, "WEBSOCKET : Sending Init Data 1 to Host");
  channel->SendDataAsString("1");

  base::WriteLog(1, "WEBSOCKET : NegotiateProtocolVersionWebSocket started");
  PipeClient* pipe = session.pipe();
  const std::string host_desc = f.host_desc;
  VersionHooks version_hooks;
  version_hooks.outdated_warning = [pipe, host_desc] {
    if (pipe) pipe->SendMessageToPipe(2001, host_desc);
  };
  version_hooks.disable_sticky_command = [frame = session.GetFrameWindow()] { DisableHostUpdateCommand(frame); };
  VersionState version;
  {
    std::lock_guard lock(mu_);
    version = version_;
  }
  ChannelMessages messages(*channel);
  if (!NegotiateProtocolVersionWebSocket(messages, host, f.host_os, version, version_hooks)) {
    base::WriteLog(1, "NPV Failed WB Close");
    setup_failure_ = "the protocol version exchange with the host failed";
    channel->CloseWebSocket();
    channel->StopReceivingData();
    return false;
  }
  {
    std::lock_guard lock(mu_);
    version_ = version;
  }
  session.SetNegotiatedHostOS(version.host_platform);
  session.SetProtocolMinorVersion(version.minor);
  session.SetProtocolMajorVersion(version.major);
  if (!version.level23) session.DisableStickyNote();
  if (reconnecting) base::WriteLog(1, "RECONNECT : 1 : blocking 1004 message to suite");
  else if (pipe) pipe->SendMessageToPipe(1004, host_desc);
  session.RepaintSessionWindows();

  AuthContext a;
  a.sleep = [&stop](int64_t ms) { stop.Wait(ms); };
  a.settings_path = ini;
  a.host_mac_section = IniSafeName(f.host_mac_id);
  a.host_desc_section = IniSafeName(f.host_desc);
  a.host_desc = host_desc;
  a.relay_topic = f.relay_topic;
  a.host_os_username = f.host_os_username;
  a.default_key = base::ReadIniString(ini, "WebLauncher", "DefaultHostKey", kDefaultWebHostKey, kHostKeyBuffer);
  a.host = host;
  a.web_launch = f.web_launch;
  a.reconnecting = reconnecting;
  a.launch_popup = options_.launch_popup;
  if (!a.launch_popup) {
    HostKeyPopupRequest popup;
    popup.program_dir = f.exe_folder;
    popup.host_desc = f.host_desc;
    popup.host_mac_id = f.host_mac_id;
    popup.instant = f.instant;
    popup.reconnecting = reconnecting;
    a.launch_popup = [popup](const std::string& mode) mutable {
      popup.mode = mode;
      return LaunchHostKeyPopup(popup);
    };
  }
  a.end_running_popups = [] { platform::process::GetProcesses().EndOwnProgramsNamed(kKeyPopupProgram); };
  a.has_pipe = [pipe] { return pipe != nullptr; };
  a.pipe_status = [pipe, host_desc](int code) {
    if (pipe) pipe->SendMessageToPipe(code, host_desc);
  };
  a.close_pipe = [pipe] {
    if (pipe) pipe->ClosePipe();
  };
  a.signal_close = [ini, host_desc] { SetAppLauncherCloseEvent(ini, host_desc); };
  a.signal_1033 = [ini, host_desc] { SetAppLauncher1033Event(ini, host_desc); };
  a.exit_process = options_.exit_process;
  a.waiting_for_host_user = [&session] { session.ShowWaitingForHostUser(); };
  const RelayAuthInputs in = RelayAuthInputsOf(version.host_platform, f.host_version, f.host_os, f.host_os_detail);
  HostKeyState key;
  {
    std::lock_guard lock(mu_);
    key = key_;
  }
  const RelayAuthOutcome auth = AuthenticateForWebSocket(a, in, messages, key);
  {
    std::lock_guard lock(mu_);
    key_ = key;
  }
  if (!auth.ok) {
    if (auth.quiet_end) {
      if (pipe) pipe->SendMessageToPipe(1001, host_desc);
      setup_failure_ = "the authentication with the host ended without an answer";
      return false;
    }
    base::WriteLog(1, "winLoginfailed %d", auth.win_login_failed);
    const RefusalReport r = RefusalReportFor(auth.win_login_failed, key.block_count, f.web_launch, pipe != nullptr, host_desc);
    for (const auto& [k, v] : r.ini) base::WriteIniString(ini, a.host_desc_section, k, v);
    for (const auto& s : r.signals) {
      if (s == "close") SetAppLauncherCloseEvent(ini, host_desc);
      else SetAppLauncher1032Event(ini, host_desc);
    }
    if (pipe) {
      pipe->SendMessageToPipe(r.pipe_code, r.pipe_text);
      pipe->ClosePipe();
    }
    base::WriteLog(1, "ZAV : pipe sending before close :%d", auth.win_login_failed);
    stop.Wait(1000);
    channel->CloseWebSocket();
    channel->StopReceivingData();
    options_.exit_process();
    return false;
  }
  base::WriteIniString(ini, a.host_desc_section, "RMValue", "1");
  session.RepaintSessionWindows();

  ScreenDescriptionHooks screen_hooks;
  screen_hooks.parse_display = [this, handler](const std::string& text) {
    return options_.parse_display(*handler, text);
  };
  ui::HWND__* frame = session.GetFrameWindow();
  screen_hooks.set_title = [frame](const std::string& title) {
    if (frame) ui::SetWindowText(frame, title);
  };
  screen_hooks.remote_rect = [handler](int32_t w, int32_t h) { handler->SetRemoteMachineRect(w, h); };
  screen_hooks.monitorless = [pipe, host_desc, &session] {
    if (pipe) {
      base::WriteLog(1, "ZAV: SendMessageToPipe - Host is LINUX Monitorless machine so sending pipe message: 3006");
      pipe->SendMessageToPipe(3006, host_desc);
    }
    session.OnDisconnectViewer();
  };
  screen_hooks.sleep = a.sleep;
  HostScreenDescription screen;
  if (!ReadHostScreenDimensionsWebSocket(messages, host, host_desc, screen, screen_hooks)) {
    setup_failure_ = "the host's screen description could not be read";
    return false;
  }
  ApplyDescribedMonitors(session, *handler, screen);
  if (screen.width > 0 && screen.height > 0) {
    session.SetRemoteScreenSize(screen.width, screen.height);
    session.OnMonitorChanged(screen.width, screen.height);
  }
  session.IsStretchRequired();
  {
    // The menus offer the described resolutions before the host's first display change, as on the LAN.
    std::vector<HostResolution> table;
    for (const ResolutionEntry& e : ResolutionLists::Get().initial()) table.push_back({e.height, e.width, e.m, e.screen});
    session.SetHostResolutionTable(std::move(table));
    std::vector<HostResolution> per_screen;
    for (const ResolutionEntry& e : ResolutionLists::Get().per_screen()) per_screen.push_back({e.height, e.width, e.m, e.screen});
    session.SetPerScreenResolutionList(std::move(per_screen));
  }
  SendPendingFailureReport(session, relay_host);
  session.RepaintSessionWindows();
  base::WriteLog(1, "DECODE : Initialize called at DoHandshake - 1.");
  session.InitializeDecoders(handler.get(), screen.width, screen.height);
  if (pipe) {
    // The launcher's knowing is not the session's condition: a write that fails is said and passed over.
    try {
      pipe->SendMessageToPipe(1002, host_desc);
    } catch (const std::exception&) {
      base::WriteLog(1, "Exception");
    }
  }

  channel->SetReceiveLimit(kRelayHandlerReadLimitS);
  SessionConnection connection;
  connection.handler = handler;
  connection.relay = true;
  // The speed test on its own channel, beside the session; the session's stop ends its waits.
  auto speed = std::make_unique<SpeedTestChannel>();
  SpeedTestChannel* speed_channel = speed.get();
  SpeedTestContext speed_test;
  speed_test.measure = HostTakesSpeedTest(f.host_os, f.host_version_number);
  speed_test.clock = env.clock;
  speed_test.open = [f, owner, unicode, viewer_id, env, token = session.GetAccessToken()] {
    int32_t connected = 0;
    return std::make_shared<ZAVWebSocket>(f.relay_topic, owner, f.host_desc, unicode, f.host_mac_id, &connected, true,
                                          token, viewer_id, f.debug, kChannelKindSpeedTest, " ", env);
  };
  speed_test.send_quality = [handler, &session](char level) {
    handler->SetAutoQualityLevel(level);
    session.SendQualityMessage(level);
  };
  speed_test.joined = [&session] { session.AddChannel(); };
  speed_test.ended = [&session] { session.ResetChannelCount(); };
  speed_test.elevation_confirmed = [&session] { return session.IsUacYesClicked(); };
  connection.speed_test_websocket = std::move(speed);
  connection.StartListener([speed_channel, speed_test] { PingPongWebSockThread(*speed_channel, speed_test); });
  // The sound channel, started by the first command that wants sound or the microphone.
  auto sound = std::make_unique<RelaySoundChannel>();
  RelaySoundChannel* sound_holder = sound.get();
  RemoteSoundContext sound_context;
  sound_context.host_os = f.host_os;
  sound_context.host_build = f.host_version_number;
  sound_context.reconnect_text = session.reconnection_count_text();
  sound_context.open = [sound_holder, f, owner, unicode, viewer_id, env, token = session.GetAccessToken(), handler,
                        &session](const std::string& unique_host_id) {
    int32_t connected = 0;
    auto ws = std::make_shared<ZAVWebSocket>(f.relay_topic, owner, f.host_desc, unicode, f.host_mac_id, &connected,
                                             true, token, viewer_id, f.debug, kChannelKindSound, unique_host_id, env);
    SoundChannelAttempt attempt;
    if (!sound_holder->Adopt(ws)) return attempt;
    uint8_t ended = 0;
    attempt.reply = ws->RecieveDataAsString(&ended, false, kSideChannelReplyLimitS);
    attempt.hand_over = [ws, handler, &session] {
      session.AddChannel();
      ws->setListener(session.ScreenUpdateListener());
      handler->SetSoundWebSocket(std::shared_ptr<protocol::WebSocketChannel>(ws));
      handler->StartSoundWebSocketListener();
      session.OnRelaySoundChannelConnected();
    };
    attempt.close = [ws, sound_holder] {
      sound_holder->Forget();
      ws->CloseWebSocket();
    };
    return attempt;
  };
  sound_context.send_restart = [&session] { return session.SendSoundStartRequest(); };
  sound_context.on_write_failed = [&session] { session.OnWebSocketClose(0); };
  sound_context.sleep = [sound_holder](int64_t ms) { return sound_holder->Sleep(ms); };
  connection.start_sound_channel = [sound_holder, sound_context] { return sound_holder->Start(sound_context); };
  connection.sound_websocket = std::move(sound);
  connection.stop_reading = [handler, channel, speed_channel, sound_holder] {
    handler->StopReading();
    handler->StopReadingSound();
    channel->StopReceivingData();
    channel->CloseWebSocket();
    speed_channel->StopReceivingData();
    speed_channel->CloseWebSocket();
    sound_holder->StopReceivingData();
    sound_holder->CloseWebSocket();
  };
  // The host hears the lock-on-session-end choice before the session's listeners start; a write that
  // fails here is found again by those listeners, on the channel they read.
  if (!f.instant) session.ApplyLockOnSessionEndAndCheck(*handler);
  handler->SetOnDisconnect([&session] { session.OnWebSocketClose(kChannelMain); });
  session.AdoptConnection(std::move(connection), options_.start_listeners);
  session.StartSendComputerNameThread();
  SetAppLauncherCloseEvent(ini, host_desc);
  std::lock_guard lock(mu_);
  proxy_no_ = 1;
  return true;
}

}  // namespace viewer
