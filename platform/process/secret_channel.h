#pragma once
// Secrets handed to a program we start, kept off its command line: every local user can read any
// process's /proc/<pid>/cmdline, from the instant it exists. A field that would hold a secret holds a
// marker instead ("ZVSECRET:<name>"), and the secret travels in the child's environment as
// "ZV_SECRET_<name>".
//
// The environment rather than an inherited descriptor: /proc/<pid>/environ is readable only by the
// process's own user (the same bar a descriptor has through /proc/<pid>/fd), it crosses posix_spawn
// and exec with no descriptor bookkeeping, and the parent needs no writer that could block on a full
// pipe. Its weakness is that it is inherited by default; so the receiver takes its secrets at the top
// of `main`, before any thread exists, removing them from its environment and overwriting them in
// place, and the spawner drops any "ZV_SECRET_" entry of its own from every child's environment.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::process {

struct ChildSecret {
  std::string name;   // 1 to 32 of [A-Za-z0-9_]
  std::string value;  // any bytes but NUL
};

inline constexpr std::string_view kSecretMarkerPrefix = "ZVSECRET:";
inline constexpr std::string_view kSecretEnvironmentPrefix = "ZV_SECRET_";
inline constexpr size_t kMaxSecretName = 32;

bool IsValidSecretName(std::string_view name);
// The text a command-line field holds in place of the secret `name`.
std::string SecretMarker(std::string_view name);
// The secret's name when `field` is exactly a marker; nothing otherwise.
std::optional<std::string> SecretMarkerName(std::string_view field);

// The environment of a child: `parent` (NULL-terminated, as `environ`) without any "ZV_SECRET_"
// entry, then one entry per secret. False, and `out` untouched, when a secret cannot travel (a bad
// name, a NUL in the value, a name given twice).
bool BuildChildEnvironment(char* const* parent, const std::vector<ChildSecret>& secrets,
                           std::vector<std::string>& out);

// The secrets this process was started with.
class ReceivedSecrets {
 public:
  // Takes every "ZV_SECRET_" entry out of the process's environment (overwritten in place, then
  // removed). Not thread-safe, as nothing that edits the environment is: call it first in `main`.
  static ReceivedSecrets TakeFromEnvironment();

  ReceivedSecrets() = default;
  explicit ReceivedSecrets(std::map<std::string, std::string, std::less<>> secrets) : secrets_(std::move(secrets)) {}

  std::optional<std::string> Get(std::string_view name) const;
  // `field` as it is when it is no marker; the secret it names when it is one; nothing when it names
  // a secret that did not arrive, or is a marker with a malformed name.
  std::optional<std::string> Resolve(std::string_view field) const;
  bool empty() const { return secrets_.empty(); }

 private:
  std::map<std::string, std::string, std::less<>> secrets_;
};

}  // namespace platform::process
