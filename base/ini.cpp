#include "base/ini.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include "base/logger.h"
#include "base/text.h"

namespace base {
namespace {

// One line of the file as read, kept verbatim so a write changes only what it must.
struct Line {
  std::string text;
  enum Kind { kOther, kSection, kKey } kind = kOther;
  std::string name;   // section or key name, trimmed
  std::string value;  // key value, trimmed, quotes removed
};

struct File {
  bool exists = false;
  bool utf16 = false;
  bool utf8_bom = false;  // written back: text after it could otherwise read as a UTF-16 mark
  bool crlf = false;
  bool cut = false;  // larger than kMaxFileBytes: only its beginning was read
  // Offset of the first byte no settings text holds (a NUL or another control character), or npos.
  size_t binary_at = std::string::npos;
  unsigned char binary_byte = 0;
  mode_t mode = 0600;
  std::vector<Line> lines;
};

// What one settings file or line may hold; a damaged or hostile file beyond them costs no more time.
constexpr size_t kMaxFileBytes = 4u << 20;
constexpr size_t kMaxLineBytes = 64u << 10;

std::string_view Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
  return s.substr(b, e - b);
}

std::string Unquote(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    return std::string(v.substr(1, v.size() - 2));
  return std::string(v);
}

// At most kMaxFileBytes of the file; `cut` tells whether there was more.
bool ReadAll(const std::string& path, std::string& out, mode_t* mode, bool* cut) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && mode) *mode = st.st_mode & 07777;
  out.clear();
  *cut = false;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (out.size() + static_cast<size_t>(n) > kMaxFileBytes) {
      out.append(buf, kMaxFileBytes - out.size());
      *cut = true;
      break;
    }
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

// Settings files are text: a NUL or another control character besides tab, CR, LF, escape (and the
// end-of-file mark some editors leave) means the bytes are not settings, such as a file cut by a crash
// or overwritten by something else. A UTF-16 file is judged on its text.
bool IsJunkByte(unsigned char c) {
  return (c < 0x20 && c != '\t' && c != '\r' && c != '\n' && c != 0x1A && c != 0x1B) || c == 0x7F;
}

size_t FindBinaryByte(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i)
    if (IsJunkByte(static_cast<unsigned char>(text[i]))) return i;
  return std::string::npos;
}

// Once per file and damage, so that reading a damaged file at every use does not fill the log.
void ReportBinaryOnce(const std::string& path, const File& f) {
  static std::mutex mu;
  static std::set<std::pair<std::string, size_t>> reported;
  {
    std::lock_guard<std::mutex> lock(mu);
    if (reported.size() > 256) reported.clear();
    if (!reported.emplace(path, f.binary_at).second) return;
  }
  WriteLog(0, "INI : %s is damaged: byte 0x%02X at offset %zu is not settings text; it is set aside at its next change",
           path.c_str(), f.binary_byte, f.binary_at);
}

// The lines of a file's bytes as read.
File ParseText(const std::string& path, std::string raw, mode_t mode, bool cut) {
  File f;
  f.exists = true;
  f.mode = mode;
  f.cut = cut;
  if (f.cut)
    WriteLog(0, "INI : %s is larger than %zu bytes: only its first %zu bytes are read", path.c_str(), kMaxFileBytes,
             kMaxFileBytes);
  if (raw.size() >= 2 && static_cast<uint8_t>(raw[0]) == 0xFF && static_cast<uint8_t>(raw[1]) == 0xFE) {
    f.utf16 = true;
    std::u16string wide;
    wide.reserve(raw.size() / 2);
    for (size_t i = 2; i + 1 < raw.size(); i += 2)
      wide += static_cast<char16_t>(static_cast<uint8_t>(raw[i]) | (static_cast<uint8_t>(raw[i + 1]) << 8));
    raw = WideToUtf8(wide);
  } else if (raw.size() >= 3 && raw.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    f.utf8_bom = true;
    raw.erase(0, 3);
  }
  f.binary_at = FindBinaryByte(raw);
  if (f.binary_at != std::string::npos) {
    f.binary_byte = static_cast<unsigned char>(raw[f.binary_at]);
    ReportBinaryOnce(path, f);
  }
  f.crlf = raw.find("\r\n") != std::string::npos;
  size_t pos = 0;
  while (pos < raw.size()) {
    size_t nl = raw.find('\n', pos);
    std::string_view text(raw.data() + pos, (nl == std::string::npos ? raw.size() : nl) - pos);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    Line line;
    line.text = std::string(text);
    std::string_view t = Trim(text);
    if (text.size() > kMaxLineBytes) {
      WriteLog(0, "INI : %s line %zu is longer than %zu bytes and is ignored", path.c_str(), f.lines.size() + 1,
               kMaxLineBytes);
    } else if (!t.empty() && t.front() == '[') {
      size_t close = t.find(']');
      line.kind = Line::kSection;
      line.name = std::string(Trim(t.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1)));
    } else if (!t.empty() && t.front() != ';') {
      size_t eq = t.find('=');
      line.kind = Line::kKey;
      if (eq == std::string_view::npos) {
        line.name = std::string(t);
      } else {
        line.name = std::string(Trim(t.substr(0, eq)));
        line.value = Unquote(Trim(t.substr(eq + 1)));
      }
    }
    f.lines.push_back(std::move(line));
    if (nl == std::string::npos) break;
    pos = nl + 1;
  }
  return f;
}

File Parse(const std::string& path) {
  std::string raw;
  mode_t mode = 0600;
  bool cut = false;
  if (!ReadAll(path, raw, &mode, &cut)) return File{};
  return ParseText(path, std::move(raw), mode, cut);
}

// The parsed file, reused while the file holds the same bytes: every use still reads the file, so
// another process's write is seen by the next read, but unchanged text is not parsed again.
std::shared_ptr<const File> Load(const std::string& path) {
  static std::mutex mu;
  static std::map<std::string, std::pair<std::string, std::shared_ptr<const File>>> cache;
  constexpr size_t kMaxCachedFiles = 64;
  std::string raw;
  mode_t mode = 0600;
  bool cut = false;
  if (!ReadAll(path, raw, &mode, &cut)) return std::make_shared<const File>();
  {
    std::lock_guard<std::mutex> lock(mu);
    const auto it = cache.find(path);
    if (it != cache.end() && it->second.first == raw && it->second.second->mode == mode) return it->second.second;
  }
  auto file = std::make_shared<const File>(ParseText(path, raw, mode, cut));
  std::lock_guard<std::mutex> lock(mu);
  if (cache.size() >= kMaxCachedFiles && !cache.contains(path)) cache.clear();
  cache[path] = {std::move(raw), file};
  return file;
}

// Index range [begin, end) of the lines of `section` (its header excluded); nullopt when missing.
std::optional<std::pair<size_t, size_t>> FindSection(const File& f, std::string_view section) {
  for (size_t i = 0; i < f.lines.size(); ++i) {
    if (f.lines[i].kind == Line::kSection && EqualsIgnoreCase(f.lines[i].name, section)) {
      size_t end = i + 1;
      while (end < f.lines.size() && f.lines[end].kind != Line::kSection) ++end;
      return std::make_pair(i + 1, end);
    }
  }
  return std::nullopt;
}

const Line* FindKey(const File& f, std::string_view section, std::string_view key) {
  auto range = FindSection(f, section);
  if (!range) return nullptr;
  for (size_t i = range->first; i < range->second; ++i)
    if (f.lines[i].kind == Line::kKey && EqualsIgnoreCase(f.lines[i].name, key)) return &f.lines[i];
  return nullptr;
}

std::string DirOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Serialises writers of the files of one folder, across threads and processes.
class DirLock {
 public:
  explicit DirLock(const std::string& dir) : fd_(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ >= 0)
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
  }
  ~DirLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  DirLock(const DirLock&) = delete;
  DirLock& operator=(const DirLock&) = delete;
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_;
};

bool WriteFileAtomically(const std::string& path, const File& f) {
  std::string text;
  const char* eol = f.crlf ? "\r\n" : "\n";
  for (const auto& line : f.lines) {
    text += line.text;
    text += eol;
  }
  std::string bytes;
  if (f.utf16) {
    std::u16string wide = Utf8ToWide(text);
    bytes.reserve(2 + wide.size() * 2);
    bytes += "\xFF\xFE";
    for (char16_t c : wide) {
      bytes += static_cast<char>(c & 0xFF);
      bytes += static_cast<char>(c >> 8);
    }
  } else {
    bytes = f.utf8_bom ? "\xEF\xBB\xBF" + text : std::move(text);
  }
  std::string tmp = path + ".XXXXXX";
  std::vector<char> name(tmp.begin(), tmp.end());
  name.push_back('\0');
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, f.exists ? f.mode : 0600) == 0;
  size_t off = 0;
  while (ok && off < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false; else off += static_cast<size_t>(n);
  }
  ok = (::close(fd) == 0) && ok;
  if (ok) ok = ::rename(name.data(), path.c_str()) == 0;
  if (!ok) ::unlink(name.data());
  return ok;
}

// Writing into a damaged file would keep its junk and bury the new values among it: the file is
// renamed aside whole (nothing of it is lost; a user or support can look at it) and `f` becomes a new,
// empty file. Runs under the folder's lock.
bool SetAsideDamaged(const std::string& path, File& f) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  std::string aside;
  for (int n = 0; n < 100 && aside.empty(); ++n) {
    const std::string name = path + ".damaged-" + stamp + (n ? "-" + std::to_string(n) : "");
    // Never over an earlier copy set aside; the folder's lock keeps the check and the rename together
    // on file systems without RENAME_NOREPLACE.
    int r = ::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE);
    if (r != 0 && errno == EINVAL) {
      struct stat st {};
      if (::lstat(name.c_str(), &st) == 0) {
        errno = EEXIST;
      } else {
        r = ::rename(path.c_str(), name.c_str());
      }
    }
    if (r == 0) {
      aside = name;
    } else if (errno != EEXIST) {
      WriteLog(0, "INI : %s is damaged and cannot be moved aside as %s (error %d); it is left unchanged", path.c_str(),
               name.c_str(), errno);
      return false;
    }
  }
  if (aside.empty()) {
    WriteLog(0, "INI : %s is damaged and cannot be moved aside; it is left unchanged", path.c_str());
    return false;
  }
  WriteLog(0, "INI : %s is damaged (byte 0x%02X at offset %zu is not settings text): moved aside as %s; a new file is "
           "started",
           path.c_str(), f.binary_byte, f.binary_at, aside.c_str());
  f = File{};  // a new file: created 0600, as settings files hold tokens and keys
  return true;
}

size_t CopyOut(std::string_view value, char* buffer, size_t size) {
  if (!buffer || size == 0) return 0;
  size_t n = std::min(value.size(), size - 1);
  if (n) std::memcpy(buffer, value.data(), n);
  buffer[n] = '\0';
  return n;
}

// A list of names, each NUL-terminated, then a final NUL, cut the way Windows cuts it.
size_t CopyList(const std::vector<std::string>& names, char* buffer, size_t size) {
  if (!buffer || size == 0) return 0;
  if (size == 1) {
    buffer[0] = '\0';
    return 0;
  }
  size_t pos = 0;
  for (const auto& n : names) {
    for (char c : n) {
      if (pos + 2 >= size) {
        buffer[pos] = '\0';
        buffer[pos + 1] = '\0';
        return size - 2;
      }
      buffer[pos++] = c;
    }
    if (pos + 2 >= size) {
      buffer[pos] = '\0';
      buffer[pos + 1] = '\0';
      return size - 2;
    }
    buffer[pos++] = '\0';
  }
  buffer[pos] = '\0';
  return pos;
}

// A line break inside a name or value would let it write lines of its own into the file; another
// control character would make the file read as damaged.
std::string OneLine(const char* s) {
  std::string out(s);
  for (auto& c : out)
    if (c == '\r' || c == '\n' || IsJunkByte(static_cast<unsigned char>(c))) c = ' ';
  return out;
}

bool Modify(const std::string& path, const char* section_in, const char* key_in, const char* value_in,
            bool utf16_if_new) {
  if (!section_in) return false;
  std::string section_s = OneLine(section_in);
  std::string key_s = key_in ? OneLine(key_in) : std::string();
  std::string value_s = value_in ? OneLine(value_in) : std::string();
  const char* section = section_s.c_str();
  const char* key = key_in ? key_s.c_str() : nullptr;
  const char* value = value_in ? value_s.c_str() : nullptr;
  DirLock lock(DirOf(path));
  if (!lock.ok()) return false;
  File f = Parse(path);
  if (f.binary_at != std::string::npos && !SetAsideDamaged(path, f)) return false;
  if (f.cut) {
    // Writing back what was read would lose the rest of the file.
    WriteLog(0, "INI : %s is too large to be changed", path.c_str());
    return false;
  }
  if (!f.exists) f.utf16 = utf16_if_new;
  auto range = FindSection(f, section);
  if (!key) {  // delete the section
    if (!range) return true;
    f.lines.erase(f.lines.begin() + static_cast<long>(range->first - 1), f.lines.begin() + static_cast<long>(range->second));
    return WriteFileAtomically(path, f);
  }
  if (!range) {
    if (!value) return true;
    if (!f.lines.empty() && !Trim(f.lines.back().text).empty()) f.lines.push_back(Line{});
    Line header;
    header.kind = Line::kSection;
    header.name = section;
    header.text = std::string("[") + section + "]";
    f.lines.push_back(header);
    range = std::make_pair(f.lines.size(), f.lines.size());
  }
  for (size_t i = range->first; i < range->second; ++i) {
    Line& l = f.lines[i];
    if (l.kind == Line::kKey && EqualsIgnoreCase(l.name, key)) {
      if (!value)
        f.lines.erase(f.lines.begin() + static_cast<long>(i));
      else {
        l.value = value;
        l.text = l.name + "=" + value;
      }
      return WriteFileAtomically(path, f);
    }
  }
  if (!value) return true;
  // New keys go after the section's last non-blank line.
  size_t at = range->second;
  while (at > range->first && Trim(f.lines[at - 1].text).empty()) --at;
  Line l;
  l.kind = Line::kKey;
  l.name = key;
  l.value = value;
  l.text = std::string(key) + "=" + value;
  f.lines.insert(f.lines.begin() + static_cast<long>(at), l);
  return WriteFileAtomically(path, f);
}

}  // namespace

size_t GetPrivateProfileString(const char* section, const char* key, const char* def, char* buffer, size_t size,
                               const std::string& path) {
  const auto file = Load(path);
  const File& f = *file;
  if (!section) {
    std::vector<std::string> names;
    for (const auto& l : f.lines)
      if (l.kind == Line::kSection) names.push_back(l.name);
    return CopyList(names, buffer, size);
  }
  if (!key) {
    std::vector<std::string> names;
    if (auto range = FindSection(f, section))
      for (size_t i = range->first; i < range->second; ++i)
        if (f.lines[i].kind == Line::kKey) names.push_back(f.lines[i].name);
    return CopyList(names, buffer, size);
  }
  if (const Line* l = FindKey(f, section, key)) return CopyOut(l->value, buffer, size);
  std::string_view d = def ? std::string_view(def) : std::string_view();
  while (!d.empty() && d.back() == ' ') d.remove_suffix(1);  // Windows trims a default's trailing blanks
  return CopyOut(d, buffer, size);
}

struct IniSnapshot::Parsed {
  std::shared_ptr<const File> file;
};

IniSnapshot::IniSnapshot(const std::string& path) : parsed_(std::make_shared<const Parsed>(Parsed{Load(path)})) {}
IniSnapshot::~IniSnapshot() = default;

std::string IniSnapshot::Read(std::string_view section, std::string_view key, std::string_view def,
                              size_t size) const {
  if (size == 0) return {};
  const File& f = *parsed_->file;
  std::string value;
  if (const Line* l = FindKey(f, section, key)) {
    value = l->value;
  } else {
    value = std::string(def);
    while (!value.empty() && value.back() == ' ') value.pop_back();
  }
  if (value.size() > size - 1) value.resize(size - 1);
  return value;
}

std::string ReadIniString(const std::string& path, std::string_view section, std::string_view key,
                          std::string_view def, size_t size) {
  return IniSnapshot(path).Read(section, key, def, size);
}

int GetPrivateProfileInt(const char* section, const char* key, int def, const std::string& path) {
  const auto file = Load(path);
  const File& f = *file;
  const Line* l = (section && key) ? FindKey(f, section, key) : nullptr;
  if (!l) return def;
  return static_cast<int>(std::strtol(l->value.c_str(), nullptr, 10));
}

bool WritePrivateProfileString(const char* section, const char* key, const char* value, const std::string& path) {
  return Modify(path, section, key, value, /*utf16_if_new=*/false);
}

std::u16string ReadIniStringWide(const std::string& path, std::string_view section, std::string_view key,
                                 std::u16string_view def, size_t size) {
  if (size == 0) return {};
  const auto file = Load(path);
  const File& f = *file;
  std::u16string value;
  if (const Line* l = FindKey(f, section, key))
    value = Utf8ToWide(l->value);
  else
    value = std::u16string(def);
  if (value.size() > size - 1) value.resize(size - 1);
  return value;
}

bool WriteIniStringWide(const std::string& path, std::string_view section, std::string_view key,
                        std::u16string_view value) {
  std::string s(section), k(key), v = WideToUtf8(value);
  return Modify(path, s.c_str(), k.c_str(), v.c_str(), /*utf16_if_new=*/true);
}

std::vector<std::string> IniSectionNames(const std::string& path) {
  std::vector<std::string> names;
  const auto file = Load(path);
  for (const auto& l : file->lines)
    if (l.kind == Line::kSection) names.push_back(l.name);
  return names;
}

}  // namespace base
