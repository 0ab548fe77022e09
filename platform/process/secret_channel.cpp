#include "platform/process/secret_channel.h"

#include <cstdlib>
#include <cstring>
#include <set>

extern char** environ;

namespace platform::process {

bool IsValidSecretName(std::string_view name) {
  if (name.empty() || name.size() > kMaxSecretName) return false;
  for (char c : name)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

std::string SecretMarker(std::string_view name) { return std::string(kSecretMarkerPrefix) + std::string(name); }

std::optional<std::string> SecretMarkerName(std::string_view field) {
  if (!field.starts_with(kSecretMarkerPrefix)) return std::nullopt;
  const std::string_view name = field.substr(kSecretMarkerPrefix.size());
  if (!IsValidSecretName(name)) return std::nullopt;
  return std::string(name);
}

bool BuildChildEnvironment(char* const* parent, const std::vector<ChildSecret>& secrets,
                           std::vector<std::string>& out) {
  std::set<std::string_view> names;
  for (const ChildSecret& s : secrets) {
    if (!IsValidSecretName(s.name) || s.value.find('\0') != std::string::npos) return false;
    if (!names.insert(s.name).second) return false;
  }
  std::vector<std::string> env;
  for (char* const* e = parent; e && *e; ++e)
    if (!std::string_view(*e).starts_with(kSecretEnvironmentPrefix)) env.emplace_back(*e);
  for (const ChildSecret& s : secrets)
    env.push_back(std::string(kSecretEnvironmentPrefix) + s.name + "=" + s.value);
  out = std::move(env);
  return true;
}

ReceivedSecrets ReceivedSecrets::TakeFromEnvironment() {
  std::map<std::string, std::string, std::less<>> taken;
  std::vector<std::string> variables;
  for (char** e = environ; e && *e; ++e) {
    const std::string_view entry(*e);
    if (!entry.starts_with(kSecretEnvironmentPrefix)) continue;
    const size_t eq = entry.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view name = entry.substr(kSecretEnvironmentPrefix.size(), eq - kSecretEnvironmentPrefix.size());
    variables.emplace_back(entry.substr(0, eq));
    if (IsValidSecretName(name)) taken.emplace(std::string(name), std::string(entry.substr(eq + 1)));
    // The start-up block is what /proc/<pid>/environ shows: removing the entry alone would leave the
    // value there for the life of the process.
    std::memset(*e + eq + 1, 0, entry.size() - eq - 1);
  }
  for (const std::string& v : variables) ::unsetenv(v.c_str());
  return ReceivedSecrets(std::move(taken));
}

std::optional<std::string> ReceivedSecrets::Get(std::string_view name) const {
  auto it = secrets_.find(name);
  if (it == secrets_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> ReceivedSecrets::Resolve(std::string_view field) const {
  if (!field.starts_with(kSecretMarkerPrefix)) return std::string(field);
  const std::optional<std::string> name = SecretMarkerName(field);
  if (!name) return std::nullopt;  // a marker, but a broken one: never taken for the secret itself
  return Get(*name);
}

}  // namespace platform::process
