#pragma once
// The web service's requests: token check (kind 5), registration of the user client (kind 99, which
// issues a token the relay then accepts), the other numbered requests and error reports. Every request
// is recorded by its path and field names; values are left out, as they hold tokens and passwords.
#include <mutex>
#include <string>

#include "peers/relay/access_guard.h"
#include "peers/relay/relay_secrets.h"

namespace relay {

struct WebAnswer {
  int status = 200;
  std::string body;
};

class WebService {
 public:
  // `guard` (may be null) takes the viewer requests (kinds 14 and 16) as connection requests.
  WebService(RelaySecrets& secrets, std::string record_file, AccessGuard* guard = nullptr)
      : secrets_(secrets), guard_(guard), record_file_(std::move(record_file)) {}
  WebAnswer Handle(const std::string& method, const std::string& path, const std::string& query, const std::string& body);
  // Appends one line to the record file (created 0600).
  void Record(const std::string& line);

 private:
  RelaySecrets& secrets_;
  AccessGuard* const guard_;
  const std::string record_file_;
  std::mutex mu_;
};

}  // namespace relay
