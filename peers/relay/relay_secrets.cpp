#include "peers/relay/relay_secrets.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string_view>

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
    } else if (kind == "host" && !a.empty() && !b.empty()) {
      // The machine id is the rest of the line: a host description may hold blanks.
      std::string rest;
      std::getline(fields, rest);
      host_macs_[a] = b + rest;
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


std::string RelaySecrets::ViewerChannelOf(const std::string& id) const {
  // The stylus and USB channels' host sides are handed the viewer's own id in the session.
  for (const std::string_view tail : {"_stylus", "_usb_ping"})
    if (id.size() >= tail.size() && id.compare(id.size() - tail.size(), tail.size(), tail) == 0) return id;
  std::lock_guard lock(mu_);
  // The id's pieces, split at underscores: the host machine id may be any run of them, starting the
  // id or after the viewer's id, and what follows it is the channel's suffixes.
  for (size_t start = 0; start != std::string::npos && start < id.size();) {
    for (size_t end = id.find('_', start);; end = id.find('_', end + 1)) {
      const std::string mac = id.substr(start, end == std::string::npos ? std::string::npos : end - start);
      if (const auto it = host_macs_.find(mac); it != host_macs_.end())
        return it->second + (end == std::string::npos ? "" : id.substr(end));
      if (end == std::string::npos) break;
    }
    const size_t next = id.find('_', start);
    start = next == std::string::npos ? next : next + 1;
  }
  return id;
}

}  // namespace relay
