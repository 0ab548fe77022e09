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
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream fields(line);
    std::string kind, a, b;
    fields >> kind >> a >> b;
    if (kind == "token" && !a.empty()) {
      // A token named without an account is one of its own, named by its line (never by its value).
      tokens_[a] = b.empty() ? "(token of line " + std::to_string(number) + ")" : b;
    } else if (kind == "user" && !a.empty()) {
      users_[a] = b;
    } else if (kind == "machine" && !a.empty() && !b.empty()) {
      owners_[a] = b;
    } else if (kind == "allow" && !a.empty() && !b.empty()) {
      allowed_.insert({a, b});
    }
  }
  if (tokens_.empty() && users_.empty()) {
    error = "secrets file " + path + " holds no token and no user";
    return false;
  }
  return true;
}

void RelaySecrets::AddToken(const std::string& token, const std::string& account) {
  std::lock_guard lock(mu_);
  tokens_[token] = account;
}

std::optional<std::string> RelaySecrets::AccountOf(const std::string& token) const {
  std::lock_guard lock(mu_);
  if (token.empty()) return std::nullopt;
  const auto it = tokens_.find(token);
  if (it == tokens_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> RelaySecrets::ListedOwner(const std::string& machine) const {
  std::lock_guard lock(mu_);
  const auto it = owners_.find(machine);
  if (it == owners_.end()) return std::nullopt;
  return it->second;
}

bool RelaySecrets::IsAllowed(const std::string& machine, const std::string& account) const {
  std::lock_guard lock(mu_);
  return allowed_.count({machine, account}) != 0;
}

bool RelaySecrets::CheckUser(const std::string& name, const std::string& password) const {
  std::lock_guard lock(mu_);
  const auto it = users_.find(name);
  return it != users_.end() && it->second.size() == password.size() &&
         CRYPTO_memcmp(it->second.data(), password.data(), password.size()) == 0;
}

std::string RelaySecrets::IssueToken(const std::string& account) {
  unsigned char raw[24];
  RAND_bytes(raw, sizeof(raw));
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (unsigned char c : raw) {
    token += kHex[c >> 4];
    token += kHex[c & 15];
  }
  AddToken(token, account);
  return token;
}

}  // namespace relay
