#include "peers/session-service/address_limiter.h"

namespace session_service {

std::optional<uint32_t> AddressLimiter::BlockedSeconds(const std::string& address, int64_t now_ms) {
  std::lock_guard<std::mutex> lock(mu_);
  const auto it = entries_.find(address);
  if (it == entries_.end() || it->second.blocked_until_ms <= now_ms) return std::nullopt;
  return static_cast<uint32_t>((it->second.blocked_until_ms - now_ms + 999) / 1000);
}

void AddressLimiter::RecordWrongKey(const std::string& address, int64_t now_ms) {
  std::lock_guard<std::mutex> lock(mu_);
  Entry& e = entries_[address];
  if (e.wrong == 0 || now_ms - e.first_wrong_ms > kWindowMs) {
    e.wrong = 0;
    e.first_wrong_ms = now_ms;
  }
  if (++e.wrong >= kMaxWrongKeys) {
    e.blocked_until_ms = now_ms + kBlockMs;
    e.wrong = 0;
  }
}

void AddressLimiter::RecordAccepted(const std::string& address) {
  std::lock_guard<std::mutex> lock(mu_);
  entries_.erase(address);
}

}  // namespace session_service
