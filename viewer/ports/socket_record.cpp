#include "viewer/ports/socket_record.h"

#include <openssl/ssl.h>

namespace viewer {

std::unique_ptr<SocketRecord> SocketRecord::Make(const std::string& proxy_topic, const std::string& host_desc,
                                                 const std::string& text, const std::string& key_path,
                                                 const std::string& cert_path, const std::string& settings_path) {
  if (key_path.size() >= kSocketRecordPathSize || cert_path.size() >= kSocketRecordPathSize) return nullptr;
  std::unique_ptr<SocketRecord> r(new SocketRecord());
  r->text_ = text;
  key_path.copy(r->key_path_.data(), key_path.size());
  cert_path.copy(r->cert_path_.data(), cert_path.size());
  r->proxy_topic_ = proxy_topic;
  r->host_desc_ = host_desc;
  r->settings_path_ = settings_path;
  return r;
}

void FreeSSL(SocketRecord& record) {
  if (!record.tls()) return;
  SSL_shutdown(record.tls());
  record.set_tls(nullptr);
}

}  // namespace viewer
