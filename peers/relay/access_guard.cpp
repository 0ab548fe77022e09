#include "peers/relay/access_guard.h"

#include <algorithm>
#include <vector>

namespace relay {
namespace {

bool HasSuffix(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The id itself, then each shorter prefix that ends before an underscore.
std::vector<std::string> Prefixes(const std::string& id) {
  std::vector<std::string> out{id};
  for (size_t at = id.rfind('_'); at != std::string::npos && at > 0; at = id.rfind('_', at - 1)) out.push_back(id.substr(0, at));
  return out;
}

Admission Admitted() {
  Admission a;
  a.admitted = true;
  return a;
}

}  // namespace

Admission Refused(const std::string& why) {
  Admission a;
  a.why = why;
  return a;
}

uint64_t NextAccessSequence() {
  static std::atomic<uint64_t> counter{0};
  return ++counter;
}

bool AccessGuard::IsSideChannel(const std::string& id) {
  return HasSuffix(id, "_ping") || HasSuffix(id, "_rs") || HasSuffix(id, "_stylus") || HasSuffix(id, "_ft");
}

bool AccessGuard::IsSpeedTest(const std::string& id) { return HasSuffix(id, "_ping") && !HasSuffix(id, "_usb_ping"); }

std::optional<std::string> AccessGuard::OwnerOf(const std::string& id) const {
  for (const auto& prefix : Prefixes(id)) {
    if (auto listed = secrets_.ListedOwner(prefix)) return listed;
    if (const auto it = claims_.find(prefix); it != claims_.end()) return it->second;
  }
  return std::nullopt;
}

uint64_t AccessGuard::GrantOf(const std::string& id, const std::string& account) const {
  uint64_t newest = 0;
  for (const auto& prefix : Prefixes(id)) {
    if (const auto it = grants_.find({prefix, account}); it != grants_.end()) newest = std::max(newest, it->second);
  }
  return newest;
}

Admission AccessGuard::AdmitHost(const std::string& id, const std::string& account) {
  std::lock_guard lock(mu_);
  if (const auto owner = OwnerOf(id)) {
    if (*owner == account) return Admitted();
    return Refused("the machine belongs to another account");
  }
  if (claims_.size() >= kMaxClaims) return Refused("too many machines are open");
  claims_[id] = account;
  return Admitted();
}

Admission AccessGuard::AdmitViewer(const std::string& id, const std::string& account) {
  std::lock_guard lock(mu_);
  Admission a;
  a.grant = GrantOf(id, account);
  // The speed test reaches no machine: the relay itself answers it.
  if (IsSpeedTest(id)) {
    a.admitted = true;
    return a;
  }
  const auto owner = OwnerOf(id);
  if (!owner) {
    a.admitted = true;
    a.verified = false;
    return a;
  }
  a.admitted = *owner == account || a.grant != 0;
  if (!a.admitted) a.why = "the account neither owns the machine nor was granted it";
  return a;
}

bool AccessGuard::RequestConnection(const std::string& machine, const std::string& account) {
  std::lock_guard lock(mu_);
  const auto owner = OwnerOf(machine);
  if (!(owner && *owner == account) && !secrets_.IsAllowed(machine, account)) return false;
  if (grants_.size() >= kMaxGrants && !grants_.count({machine, account})) {
    // The oldest grant makes room.
    auto oldest = std::min_element(grants_.begin(), grants_.end(),
                                   [](const auto& a, const auto& b) { return a.second < b.second; });
    grants_.erase(oldest);
  }
  grants_[{machine, account}] = NextAccessSequence();
  return true;
}

bool AccessGuard::MayPair(const std::string& id, const std::string& viewer_account, const std::string& host_account) {
  std::lock_guard lock(mu_);
  return viewer_account == host_account || GrantOf(id, viewer_account) != 0;
}

}  // namespace relay
