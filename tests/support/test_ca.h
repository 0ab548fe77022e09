#pragma once
// A certificate authority for TLS tests, made with the openssl tool in a folder of the test's: its
// certificate to trust, and server certificates it (or nobody) signs.
#include <string>
#include <vector>

namespace zvtest {

struct ServerCert {
  std::string cert;  // PEM file paths
  std::string key;
};

class TestCa {
 public:
  // Creates the CA in `dir`; ok() tells whether openssl made it.
  explicit TestCa(const std::string& dir, const std::string& name = "Zovizuvo Test CA");
  bool ok() const { return ok_; }
  const std::string& ca_file() const { return ca_cert_; }
  // A server certificate for `common_name` with `alt_names` as subjectAltName entries
  // ("DNS:localhost", "IP:127.0.0.1"), valid for `days` (negative: expired that long ago).
  // Empty paths when openssl failed.
  ServerCert Issue(const std::string& file_stem, const std::string& common_name,
                   const std::vector<std::string>& alt_names, int days = 2) const;

 private:
  std::string dir_;
  std::string ca_cert_;
  std::string ca_key_;
  bool ok_ = false;
};

}  // namespace zvtest
