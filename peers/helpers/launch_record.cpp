#include "peers/helpers/launch_record.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <optional>

namespace helpers {
namespace {

// Written whole by a rename, so a reader never sees half a record.
bool WriteRecord(const std::string& path, const std::string& bytes) {
  const std::string partial = path + ".part";
  const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  ::close(fd);
  if (ok && ::rename(partial.c_str(), path.c_str()) == 0) return true;
  ::unlink(partial.c_str());
  return false;
}

std::string Sha256Hex(const std::string& value) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (!EVP_Digest(value.data(), value.size(), digest, &size, EVP_sha256(), nullptr)) return "?";
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < size; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

}  // namespace

bool RecordSecretDigests(const std::string& folder, const std::string& name, int argc, char** argv,
                         const platform::process::ReceivedSecrets& secrets) {
  std::string lines;
  for (int i = 1; i < argc; ++i) {
    if (!platform::process::SecretMarkerName(argv[i])) continue;
    const std::optional<std::string> secret = secrets.Resolve(argv[i]);
    lines += std::to_string(i) + " " + (secret ? Sha256Hex(*secret) : std::string("-")) + "\n";
  }
  if (lines.empty()) return true;
  return WriteRecord(folder + "/" + name + "." + std::to_string(getpid()) + ".secrets", lines);
}

bool RecordArguments(const std::string& folder, const std::string& name, int argc, char** argv) {
  std::string bytes;
  for (int i = 0; i < argc; ++i) {
    bytes += argv[i];
    bytes += '\0';
  }
  return WriteRecord(folder + "/" + name + "." + std::to_string(getpid()) + ".args", bytes);
}

}  // namespace helpers
