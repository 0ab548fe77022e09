#pragma once
// The web service over HTTPS (libcurl): numbered requests as form POSTs, and error reports as a POST
// whose query carries the report. The peer's certificate is verified ([Network Settings]
// WebServiceCAFile names extra trust), requests have time-outs, and the local HTTP proxy of
// [LocalProxy] is used when enabled. Tokens and passwords reach no log.
#include <cstddef>
#include <string>

#include "viewer/ports/session_services.h"

namespace viewer {

inline constexpr size_t kWebServiceAnswerCapacity = 15'000;
inline constexpr char kNoActiveToken[] = "Error: No such Active Token Found";

struct LocalProxy {
  std::string address;
  int port = 0;
  std::string user, password;
};
// False (nothing filled) unless [LocalProxy] enableProxy is "1".
bool ReadLocalProxySettings(const std::string& settings_path, LocalProxy& out);

struct WebServiceRequest {
  std::string path;  // as the kind names it; a path without its leading '/' still goes to the root
  std::string body;
};
// Unknown kinds give an empty path.
WebServiceRequest BuildWebServiceRequest(int kind, const std::string& token, const std::string& host_desc,
                                         const std::string& extra, const std::string& id, const std::string& user,
                                         const std::string& password);

// Percent-encoding of everything but letters, digits and "-_.~".
std::string UrlEncode(const std::string& text);

struct WebServiceEndpoint {
  std::string host;
  int port = 443;
};
// The web service's host, port and CA file from [Network Settings] WebServiceHost and WebServicePort.
WebServiceEndpoint WebServiceEndpointOf(const std::string& settings_path);

// True on status 200; the answer, cut to capacity - 1 bytes, is then in `answer` (else untouched).
bool CallWebService(const std::string& settings_path, int kind, const WebServiceEndpoint& endpoint,
                    const std::string& token, const std::string& host_desc, const std::string& extra,
                    const std::string& id, const std::string& user, const std::string& password, std::string& answer,
                    size_t capacity = kWebServiceAnswerCapacity);

// The error report's path and query: the account, the machine and the report, each value
// percent-encoded.
std::string BuildAppErrorQuery(const std::string& settings_path, const AppErrorReport& report);
// POSTs the report (no body) to the web service; true on status 200. The host is the report's
// server, or [Network Settings] WebServiceHost.
bool ReportAppError(const std::string& settings_path, const AppErrorReport& report);

// The session's web service on this client.
class WebServiceReporter final : public IWebService {
 public:
  bool ReportAppError(const std::string& settings_path, const AppErrorReport& report) override;
};

}  // namespace viewer
