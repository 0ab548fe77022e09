#include "peers/relay/web_service.h"

#include <fcntl.h>
#include <unistd.h>

#include "peers/relay/http_request.h"

namespace relay {
namespace {

// "a=1&b=2" -> "a b".
std::string FieldNames(const std::string& text) {
  std::string out;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t end = std::min(text.find('&', pos), text.size());
    const std::string pair = text.substr(pos, end - pos);
    if (!pair.empty()) out += " " + pair.substr(0, pair.find('='));
    pos = end + 1;
  }
  return out;
}

std::string WithoutLeadingSlash(const std::string& path) { return path.rfind('/', 0) == 0 ? path.substr(1) : path; }

}  // namespace

void WebService::Record(const std::string& line) {
  if (record_file_.empty()) return;
  std::lock_guard lock(mu_);
  const int fd = open(record_file_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const std::string text = line + "\n";
  if (write(fd, text.data(), text.size()) < 0) {
    // A lost record line only weakens what a test can check; the request itself is still answered.
  }
  close(fd);
}

WebAnswer WebService::Handle(const std::string& method, const std::string& path, const std::string& query,
                             const std::string& body) {
  Record(method + " " + path + (query.empty() ? "" : " query:" + FieldNames(query)) +
         (body.empty() ? "" : " body:" + FieldNames(body)));
  if (method != "POST") return {405, "POST only"};
  // Some callers send their path without its leading '/'; the request line always has one.
  const std::string p = WithoutLeadingSlash(path);
  if (p == "cgi-bin/zav/v1/insession_indicator_new.cgi") {
    return {200, secrets_.IsActiveToken(HttpRequest::Field(body, "token")) ? "Success: Active Token Found"
                                                                            : "Error: No such Active Token Found"};
  }
  if (p == "cgi-bin/zav/v3/register_user_client.cgi") {
    if (!secrets_.CheckUser(HttpRequest::Field(body, "username"), HttpRequest::Field(body, "password"))) {
      return {200, "Error: Invalid combination of username and/or password"};
    }
    const std::string account = HttpRequest::Field(body, "username");
    return {200, "{\"access_token\":\"" + secrets_.IssueToken(account) + "\",\"status\":\"success\"}"};
  }
  if (p == "cgi-bin/zav/v1/register_viewer_request.cgi" || p == "cgi-bin/zav/v1/json_register_viewer_request.cgi") {
    const auto account = secrets_.AccountOf(HttpRequest::Field(body, "token"));
    if (!account) return {200, "Error: No such Active Token Found"};
    const bool granted = guard_ && guard_->RequestConnection(HttpRequest::Field(body, "host_description"), *account);
    Record(std::string("viewer request ") + (granted ? "granted" : "not granted"));
    return {200, "{\"status\":\"success\"}"};
  }
  static const char* const kOthers[] = {
      "cgi-bin/zav/v1/Authenticate_new.cgi", "cgi-bin/get_p2p_ipaddress.cgi",
      "cgi-bin/zav/v1/zovizuvo_update_session_client.cgi", "cgi-bin/zav/v1/Viewerlog.cgi",
      "cgi-bin/zav/v1/proxy.cgi", "kvtnew/api/captureAppErrors"};
  for (const char* known : kOthers) {
    if (p == known) return {200, "{\"status\":\"success\"}"};
  }
  return {404, "not found"};
}

}  // namespace relay
