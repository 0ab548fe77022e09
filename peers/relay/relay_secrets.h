#pragma once
// The accounts the relay knows, from an owner-only file:
//   user NAME PASSWORD       an account the web service's registration issues tokens for
//   token VALUE [ACCOUNT]    a token of ACCOUNT; without one, the token is an account of its own
//   machine ID ACCOUNT       ACCOUNT owns the machine ID (its host side; its viewers without a request)
//   allow ID ACCOUNT         ACCOUNT may be granted the machine ID by a connection request
//   host MAC ID              the machine ID's host machine id (ids as their addresses carry them): a viewer side that names MAC (as MAC, or
//                            VIEWERID_MAC as viewers of hosts that take unicode input do) is ID's
// Tokens issued by the web service's registration join them while the relay runs.
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace relay {

class RelaySecrets {
 public:
  // False (with the reason in `error`) when the file is missing, readable by others or holds nothing.
  bool Load(const std::string& path, std::string& error);
  void AddToken(const std::string& token, const std::string& account);
  bool IsActiveToken(const std::string& token) const { return AccountOf(token).has_value(); }
  // The account a token belongs to; nothing for an unknown token.
  std::optional<std::string> AccountOf(const std::string& token) const;
  bool CheckUser(const std::string& name, const std::string& password) const;
  // A fresh random token of `account`, accepted from now on.
  std::string IssueToken(const std::string& account);
  // The owner the file names for a machine id.
  std::optional<std::string> ListedOwner(const std::string& machine) const;
  bool IsAllowed(const std::string& machine, const std::string& account) const;
  // The channel a viewer side's id stands for: an id that names a listed host machine id, alone or
  // after the viewer's own id, with any suffixes after it, becomes that machine's id with the same
  // suffixes; any other id, and a stylus or USB channel's, stays.
  std::string ViewerChannelOf(const std::string& id) const;

 private:
  mutable std::mutex mu_;
  std::map<std::string, std::string> tokens_;  // token -> account
  std::map<std::string, std::string> users_;
  std::map<std::string, std::string> owners_;  // machine -> account
  std::set<std::pair<std::string, std::string>> allowed_;  // machine, account
  std::map<std::string, std::string> host_macs_;  // host machine id -> machine
};

}  // namespace relay
