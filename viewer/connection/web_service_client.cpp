#include "viewer/connection/web_service_client.h"

#include <curl/curl.h>

#include "base/ini.h"
#include "base/logger.h"
#include "platform/library/lazy_library.h"

namespace viewer {
namespace {

constexpr long kConnectTimeoutS = 20;
constexpr long kRequestTimeoutS = 60;

size_t Collect(char* data, size_t size, size_t n, void* user) {
  static_cast<std::string*>(user)->append(data, size * n);
  return size * n;
}

}  // namespace

bool ReadLocalProxySettings(const std::string& ini, LocalProxy& out) {
  if (base::ReadIniString(ini, "LocalProxy", "enableProxy", "", 8) != "1") return false;
  out.address = base::ReadIniString(ini, "LocalProxy", "IPAddress", "", 32);
  out.port = std::atoi(base::ReadIniString(ini, "LocalProxy", "ProxyPort", "", 32).c_str());
  if (base::ReadIniString(ini, "LocalProxy", "Authentication", "", 8) == "1") {
    out.user = base::ReadIniString(ini, "LocalProxy", "ProxyUsername", "", 64);
    out.password = base::ReadIniString(ini, "LocalProxy", "ProxyPassword", "", 64);
  }
  return true;
}

WebServiceRequest BuildWebServiceRequest(int kind, const std::string& token, const std::string& desc,
                                         const std::string& extra, const std::string& id, const std::string& user,
                                         const std::string& password) {
  switch (kind) {
    case 3: return {"/cgi-bin/zav/v1/Authenticate_new.cgi", "token=" + token + "&action=3&host_description=" + desc};
    case 5: return {"/cgi-bin/zav/v1/insession_indicator_new.cgi", "token=" + token};
    case 14:
      return {"/cgi-bin/zav/v1/register_viewer_request.cgi",
              "token=" + token + "&host_description=" + desc + "&viewer_ip=0.0.0.0"};
    case 16:
      return {"/cgi-bin/zav/v1/json_register_viewer_request.cgi",
              "token=" + token + "&host_description=" + desc + "&ping_structure={" + extra + "}"};
    case 20: return {"cgi-bin/get_p2p_ipaddress.cgi", ""};
    case 22:
      return {"cgi-bin/zav/v1/zovizuvo_update_session_client.cgi",
              "token=" + token + "&host_description=" + desc + "&session_indicator=0"};
    case 23: return {"cgi-bin/zav/v1/Viewerlog.cgi", "token=" + token + "&host_description=" + desc};
    case 99: return {"/cgi-bin/zav/v3/register_user_client.cgi", "id=" + id + "&username=" + user + "&password=" + password};
    case 101: return {"/cgi-bin/zav/v1/proxy.cgi", "token=" + token + "&host_description=" + desc};
    default: return {};
  }
}

std::string UrlEncode(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

WebServiceEndpoint WebServiceEndpointOf(const std::string& ini) {
  WebServiceEndpoint e;
  e.host = base::ReadIniString(ini, "Network Settings", "WebServiceHost", "", 256);
  const int port = std::atoi(base::ReadIniString(ini, "Network Settings", "WebServicePort", "443", 8).c_str());
  e.port = port > 0 && port < 65536 ? port : 443;
  return e;
}

namespace {

// libcurl's functions; the library and what it pulls in (TLS, Kerberos, LDAP, ...) are opened with the
// first web call, not at every viewer's start. Not named as curl names them: curl.h makes some of those
// names checking macros.
struct CurlFunctions {
  decltype(&::curl_global_init) global_init = nullptr;
  decltype(&::curl_easy_init) easy_init = nullptr;
  decltype(&::curl_easy_setopt) easy_setopt = nullptr;
  decltype(&::curl_easy_perform) easy_perform = nullptr;
  decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&::curl_easy_strerror) easy_strerror = nullptr;
};

// The bound functions with the library initialised, or null with the reason in `why`.
const CurlFunctions* Curl(std::string& why) {
  // The name libcurl's interface has kept since version 7.16.
  static platform::LazyLibrary lib("libcurl.so.4");
  static CurlFunctions f;
  static const bool ok = [] {
    const bool bound = lib.Load() && lib.Bind("curl_global_init", f.global_init) &&
                       lib.Bind("curl_easy_init", f.easy_init) && lib.Bind("curl_easy_setopt", f.easy_setopt) &&
                       lib.Bind("curl_easy_perform", f.easy_perform) &&
                       lib.Bind("curl_easy_getinfo", f.easy_getinfo) &&
                       lib.Bind("curl_easy_cleanup", f.easy_cleanup) &&
                       lib.Bind("curl_easy_strerror", f.easy_strerror);
    return bound && f.global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  }();
  if (!ok) why = lib.error().empty() ? "libcurl would not start" : lib.error();
  return ok ? &f : nullptr;
}

// One POST over HTTPS; true on status 200 with the answer in `received`. `report`: the error report,
// which logs each step of the request (the service requests log nothing).
bool Post(const std::string& ini, const WebServiceEndpoint& endpoint, const std::string& path, const std::string* body,
          std::string& received, bool report) {
  std::string why;
  const CurlFunctions* lib = Curl(why);
  if (!lib) {
    // Said whatever the request: without the library no request can be made at all.
    base::WriteLog(1, "WEBSERVICE : %s failed: %s", report ? "error report" : "request", why.c_str());
    return false;
  }
  const std::string url = "https://" + endpoint.host + ":" + std::to_string(endpoint.port) +
                          (path.front() == '/' ? "" : "/") + path;
  const std::string agent =
      "Zovizuvo Windows : " + base::ReadIniString(ini, "General Settings", "ProductVersion", "", 15);
  const std::string ca = base::ReadIniString(ini, "Network Settings", "WebServiceCAFile", "", 1024);
  LocalProxy proxy;
  const bool proxied = ReadLocalProxySettings(ini, proxy);
  if (report) base::WriteLog(1, proxied ? "Local proxy configured" : "No proxy configured");
  CURL* curl = lib->easy_init();
  if (!curl) {
    if (report) base::WriteLog(1, "Internet connect failed: %d", static_cast<int>(CURLE_FAILED_INIT));
    return false;
  }
  if (report && !proxied) base::WriteLog(1, "Internet open successful");
  if (report) base::WriteLog(1, "Internet connect successful");
  lib->easy_setopt(curl, CURLOPT_URL, url.c_str());
  lib->easy_setopt(curl, CURLOPT_USERAGENT, agent.c_str());
  lib->easy_setopt(curl, CURLOPT_POST, 1L);
  lib->easy_setopt(curl, CURLOPT_POSTFIELDS, body ? body->c_str() : "");
  lib->easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body ? body->size() : 0));
  lib->easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutS);
  lib->easy_setopt(curl, CURLOPT_TIMEOUT, kRequestTimeoutS);
  lib->easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  lib->easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  lib->easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!ca.empty()) lib->easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
  std::string proxy_url;
  if (proxied) {
    proxy_url = "http://" + proxy.address + ":" + std::to_string(proxy.port);
    lib->easy_setopt(curl, CURLOPT_PROXY, proxy_url.c_str());
    lib->easy_setopt(curl, CURLOPT_HTTPPROXYTUNNEL, 1L);
    lib->easy_setopt(curl, CURLOPT_PROXYUSERNAME, proxy.user.c_str());
    lib->easy_setopt(curl, CURLOPT_PROXYPASSWORD, proxy.password.c_str());
  } else {
    lib->easy_setopt(curl, CURLOPT_PROXY, "");
  }
  if (report) base::WriteLog(1, "Http open successful");
  lib->easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  lib->easy_setopt(curl, CURLOPT_WRITEDATA, &received);
  // One call connects, sends and reads the answer: a failure anywhere is the send's.
  const CURLcode rc = lib->easy_perform(curl);
  long status = 0;
  if (rc == CURLE_OK) lib->easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  lib->easy_cleanup(curl);
  if (rc != CURLE_OK) {
    if (report) base::WriteLog(1, "Http send request failed:%d", static_cast<int>(rc));
    return false;
  }
  if (report) {
    base::WriteLog(1, "Http send request successful");
    base::WriteLog(1, "Http query info success");
    base::WriteLog(1, "Status code: %d", static_cast<int>(status));
  }
  return status == 200;
}

}  // namespace

bool CallWebService(const std::string& ini, int kind, const WebServiceEndpoint& endpoint, const std::string& token,
                    const std::string& host_desc, const std::string& extra, const std::string& id,
                    const std::string& user, const std::string& password, std::string& answer, size_t capacity) {
  const WebServiceRequest request = BuildWebServiceRequest(kind, token, host_desc, extra, id, user, password);
  if (request.path.empty() || endpoint.host.empty()) return false;
  std::string received;
  if (!Post(ini, endpoint, request.path, &request.body, received, false)) return false;
  if (capacity > 0 && received.size() > capacity - 1) received.resize(capacity - 1);
  answer = std::move(received);
  return true;
}

std::string BuildAppErrorQuery(const std::string& ini, const AppErrorReport& r) {
  const std::string user = base::ReadIniString(ini, "RegSettings", "Username", "", 512);
  const std::string values[][2] = {
      {"username", user},
      {"access_id", base::ReadIniString(ini, "RegSettings Instant", "Username", "2", 256)},
      {"machine_id", base::ReadIniString(ini, "General Settings", "ID", "", 256)},
      {"machine_type", "win"},
      {"ip_address", base::ReadIniString(ini, "General Settings", "IP", "", 256)},
      {"error_code", r.error_code},
      {"error_desc", r.description},
      {"proxy_addr", r.proxy},
      {"broker_addr", base::ReadIniString(ini, "Broker", "WB", "", 256)},
      {"proxy_topic", user.empty() ? "" : base::ReadIniString(ini, "AT", user, "", 10'000)},
      {"token", base::ReadIniString(ini, "AT", "ViewerAT", "", 10'000)},
      {"viewer_ver", r.viewer_version},
      {"host_ver", r.host_version},
      {"host_macid", r.host_id},
      {"host_os", r.host_os},
      {"host_os_ver", r.host_os_detail},
  };
  // Every value is percent-encoded, so none can add or change a field; plain values read the same.
  std::string q = "/kvtnew/api/captureAppErrors";
  char sep = '?';
  for (const auto& [key, value] : values) {
    q += sep + key + "=" + UrlEncode(value);
    sep = '&';
  }
  return q;
}

bool ReportAppError(const std::string& ini, const AppErrorReport& report) {
  WebServiceEndpoint endpoint = WebServiceEndpointOf(ini);
  if (!report.server.empty()) endpoint.host = report.server;
  // The session found this file at start-up by the same rule (Path.ini beside the program).
  base::WriteLog(1, "%s", ini.c_str());
  if (endpoint.host.empty()) return false;
  // The query holds the token and the account: it is never logged.
  std::string received;
  return Post(ini, endpoint, BuildAppErrorQuery(ini, report), nullptr, received, true);
}

bool WebServiceReporter::ReportAppError(const std::string& settings_path, const AppErrorReport& report) {
  return viewer::ReportAppError(settings_path, report);
}

}  // namespace viewer
