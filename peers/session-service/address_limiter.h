#pragma once
// Slows down key guessing: an address that offers too many wrong keys within a while is answered
// "address blocked" with the seconds left, without its key being looked at, until the block ends.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace session_service {

class AddressLimiter {
 public:
  static constexpr int kMaxWrongKeys = 9;           // three connections of three tries each
  static constexpr int64_t kWindowMs = 10 * 60'000; // wrong keys older than this are forgotten
  static constexpr int64_t kBlockMs = 120'000;

  // Seconds of block left for the address (at least 1), or nothing when it may try.
  std::optional<uint32_t> BlockedSeconds(const std::string& address, int64_t now_ms);
  void RecordWrongKey(const std::string& address, int64_t now_ms);
  void RecordAccepted(const std::string& address);

 private:
  struct Entry {
    int wrong = 0;
    int64_t first_wrong_ms = 0;
    int64_t blocked_until_ms = 0;
  };
  std::mutex mu_;
  std::map<std::string, Entry> entries_;
};

}  // namespace session_service
