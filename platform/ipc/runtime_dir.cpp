#include "platform/ipc/runtime_dir.h"

#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/logger.h"

namespace platform::ipc {

std::string RuntimeDirectoryPath() {
  if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && xdg[0] == '/') return std::string(xdg) + "/zovizuvo";
  return "/tmp/zovizuvo-" + std::to_string(::getuid());
}

std::string EnsureRuntimeDirectory() {
  std::string dir = RuntimeDirectoryPath();
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    int err = errno;
    WriteLog(0, "IPC : cannot create runtime folder %s : %d", dir.c_str(), err);
    errno = err;
    return {};
  }
  struct stat st{};
  if (::lstat(dir.c_str(), &st) != 0) return {};
  // Someone else's folder (or a link planted in /tmp) must never hold our objects.
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
    WriteLog(0, "IPC : runtime folder %s is not private to uid %u (owner %u, mode %o)", dir.c_str(), ::geteuid(),
             st.st_uid, st.st_mode & 07777);
    errno = EACCES;
    return {};
  }
  return dir;
}

namespace {

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char a = s[i], b = prefix[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

uint64_t Fnv1a(std::string_view s) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

}  // namespace

std::string_view StripNamespace(std::string_view name) {
  for (std::string_view prefix : {"Global\\", "Local\\", "\\\\.\\pipe\\", "\\\\.\\mailslot\\"})
    if (StartsWithNoCase(name, prefix)) return name.substr(prefix.size());
  return name;
}

std::string SanitiseObjectName(std::string_view name, size_t max_len) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
                (c == '.' && i > 0);
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  if (out.empty()) out = "%00";  // the empty name is a name of its own
  if (out.size() > max_len) {
    static const char kDigits[] = "0123456789abcdef";
    uint64_t h = Fnv1a(name);
    std::string tag = "~";
    for (int shift = 60; shift >= 0; shift -= 4) tag += kDigits[(h >> shift) & 15];
    size_t keep = max_len > tag.size() ? max_len - tag.size() : 0;
    // Do not cut an escape in half.
    while (keep > 0 && keep < out.size() && (out[keep - 1] == '%' || (keep >= 2 && out[keep - 2] == '%'))) --keep;
    out = out.substr(0, keep) + tag;
  }
  return out;
}

std::string ObjectPath(const std::string& dir, ObjectKind kind, std::string_view name) {
  const char* prefix = "";
  size_t max_len = 200;
  switch (kind) {
    case ObjectKind::kEvent: prefix = "ev."; break;
    case ObjectKind::kMutex: prefix = "mx."; break;
    case ObjectKind::kPipe: prefix = "pipe."; break;
    case ObjectKind::kMailslot: prefix = "slot."; break;
  }
  if (kind == ObjectKind::kPipe || kind == ObjectKind::kMailslot) {
    // A socket's whole path must fit sun_path with its terminator.
    size_t room = sizeof(sockaddr_un{}.sun_path) - 1;
    size_t used = dir.size() + 1 + std::strlen(prefix);
    max_len = room > used + 18 ? room - used : 18;
  }
  return dir + "/" + prefix + SanitiseObjectName(StripNamespace(name), max_len);
}

}  // namespace platform::ipc
