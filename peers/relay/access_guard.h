#pragma once
// Which account may open which side of a relay channel. A machine belongs to the account the secrets
// file names for it, or else to the account whose host side opened it first (for as long as the relay
// runs). Its host side is its owner's alone; a viewer side needs the owner's account or a grant, which
// a connection request (the broker's MESSAGE_TO, the web service's viewer request) issues to an owner
// or to an account the file allows for that machine. Channel ids name their machine as a prefix:
// side channels add "_…" suffixes to it.
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "peers/relay/relay_secrets.h"

namespace relay {

// One counter orders grants and joins, so a join can tell whether a grant came after it.
uint64_t NextAccessSequence();

struct Admission {
  bool admitted = false;
  // False for a viewer side of a machine nobody has opened yet: its partner's account decides.
  bool verified = true;
  uint64_t grant = 0;  // the sequence of the newest grant the account holds for the machine; 0: none
  std::string why;     // for the log when refused
};

Admission Refused(const std::string& why);

class AccessGuard {
 public:
  // Claims of machines nobody listed are kept only this many at a time.
  static constexpr size_t kMaxClaims = 4096;
  static constexpr size_t kMaxGrants = 4096;

  explicit AccessGuard(const RelaySecrets& secrets) : secrets_(secrets) {}
  Admission AdmitHost(const std::string& channel_id, const std::string& account);
  Admission AdmitViewer(const std::string& channel_id, const std::string& account);
  // A connection request of `account` for `machine`: true when it was granted.
  bool RequestConnection(const std::string& machine, const std::string& account);
  // For a viewer side admitted before its machine had an owner, once the host side's account is known.
  bool MayPair(const std::string& channel_id, const std::string& viewer_account, const std::string& host_account);
  static bool IsSideChannel(const std::string& channel_id);
  static bool IsSpeedTest(const std::string& channel_id);

 private:
  // The owner of the longest prefix of `channel_id` that has one.
  std::optional<std::string> OwnerOf(const std::string& channel_id) const;
  uint64_t GrantOf(const std::string& channel_id, const std::string& account) const;

  const RelaySecrets& secrets_;
  mutable std::mutex mu_;
  std::map<std::string, std::string> claims_;  // machine -> account, for machines the file does not list
  std::map<std::pair<std::string, std::string>, uint64_t> grants_;  // (machine, account) -> sequence
};

}  // namespace relay
