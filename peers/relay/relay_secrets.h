#pragma once
// The tokens the relay accepts and the accounts the web service registers, from an owner-only file:
//   token VALUE
//   user NAME PASSWORD
// Tokens issued by the web service's registration join them while the relay runs.
#include <mutex>
#include <set>
#include <string>
#include <map>

namespace relay {

class RelaySecrets {
 public:
  // False (with the reason in `error`) when the file is missing, readable by others or holds nothing.
  bool Load(const std::string& path, std::string& error);
  void AddToken(const std::string& token);
  bool IsActiveToken(const std::string& token) const;
  bool CheckUser(const std::string& name, const std::string& password) const;
  // A fresh random token, accepted from now on.
  std::string IssueToken();

 private:
  mutable std::mutex mu_;
  std::set<std::string> tokens_;
  std::map<std::string, std::string> users_;
};

}  // namespace relay
