#pragma once
// The LAN route's endpoint record: the names and files its connection is made with, and the TLS
// session that is shut down at every disconnect when one is held. The LAN sockets themselves are plain
// TCP; the record belongs to the session, one per LAN set-up.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

typedef struct ssl_st SSL;

namespace viewer {

inline constexpr size_t kSocketRecordPathSize = 256;

class SocketRecord {
 public:
  // Paths of 256 characters or more do not fit: the record is not made (Make returns null).
  static std::unique_ptr<SocketRecord> Make(const std::string& proxy_topic, const std::string& host_desc,
                                            const std::string& text, const std::string& key_path,
                                            const std::string& cert_path, const std::string& settings_path);

  const std::string& text() const { return text_; }
  std::string key_path() const { return key_path_.data(); }
  std::string cert_path() const { return cert_path_.data(); }
  const std::string& proxy_topic() const { return proxy_topic_; }
  const std::string& host_desc() const { return host_desc_; }
  const std::string& settings_path() const { return settings_path_; }
  uint16_t buffer_size() const { return buffer_size_; }
  SSL* tls() const { return tls_; }
  void set_tls(SSL* tls) { tls_ = tls; }

 private:
  struct Auxiliary {
    std::string first, second;
  };
  SocketRecord() = default;

  std::string text_;
  std::array<char, kSocketRecordPathSize> key_path_{};
  std::array<char, kSocketRecordPathSize> cert_path_{};
  std::string proxy_topic_, host_desc_;
  SSL* tls_ = nullptr;  // borrowed: whoever set it frees it
  uintptr_t second_handle_ = 0;
  uint16_t buffer_size_ = 1024;
  std::string settings_path_;
  std::unique_ptr<Auxiliary> auxiliary_ = std::make_unique<Auxiliary>();
};

// Shuts the record's TLS session down (one close_notify) and forgets it; a record without one is left alone.
void FreeSSL(SocketRecord& record);

}  // namespace viewer
