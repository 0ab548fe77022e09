#include "peers/relay/relay_secrets.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace relay {

bool RelaySecrets::Load(const std::string& path, std::string& error) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    error = "secrets file " + path + " not found";
    return false;
  }
  if (st.st_mode & 077) {
    error = "secrets file " + path + " is readable by others; make it 0600";
    return false;
  }
  std::ifstream in(path);
  std::string line;
  std::lock_guard lock(mu_);
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream fields(line);
    std::string kind, a, b;
    fields >> kind >> a >> b;
    if (kind == "token" && !a.empty()) tokens_.insert(a);
    else if (kind == "user" && !a.empty()) users_[a] = b;
  }
  if (tokens_.empty() && users_.empty()) {
    error = "secrets file " + path + " holds no token and no user";
    return false;
  }
  return true;
}

void RelaySecrets::AddToken(const std::string& token) {
  std::lock_guard lock(mu_);
  tokens_.insert(token);
}

bool RelaySecrets::IsActiveToken(const std::string& token) const {
  std::lock_guard lock(mu_);
  return !token.empty() && tokens_.count(token) != 0;
}

bool RelaySecrets::CheckUser(const std::string& name, const std::string& password) const {
  std::lock_guard lock(mu_);
  const auto it = users_.find(name);
  return it != users_.end() && it->second.size() == password.size() &&
         CRYPTO_memcmp(it->second.data(), password.data(), password.size()) == 0;
}

std::string RelaySecrets::IssueToken() {
  unsigned char raw[24];
  RAND_bytes(raw, sizeof(raw));
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (unsigned char c : raw) {
    token += kHex[c >> 4];
    token += kHex[c & 15];
  }
  AddToken(token);
  return token;
}

}  // namespace relay
