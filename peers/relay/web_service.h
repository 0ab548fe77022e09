#pragma once
// The web service's requests: token check (kind 5), registration of the user client (kind 99, which
// issues a token the relay then accepts), the other numbered requests and error reports. Every request
// is recorded by its path and field names; values are left out, as they hold tokens and passwords.
#include <mutex>
#include <string>

#include "peers/relay/relay_secrets.h"

namespace relay {

struct WebAnswer {
  int status = 200;
  std::string body;
};

class WebService {
 public:
  WebService(RelaySecrets& secrets, std::string record_file) : secrets_(secrets), record_file_(std::move(record_file)) {}
  WebAnswer Handle(const std::string& method, const std::string& path, const std::string& query, const std::string& body);
  // Appends one line to the record file (created 0600).
  void Record(const std::string& line);

 private:
  RelaySecrets& secrets_;
  const std::string record_file_;
  std::mutex mu_;
};

}  // namespace relay
