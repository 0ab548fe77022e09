#pragma once
// The private-profile ini store that every setting of the product goes through. It keeps the Windows
// semantics the product relies on: names compared without regard to case, the file read at every use
// (a parsed file is reused only while the file holds the same bytes, so another process's write is
// seen by the next read), a value cut to the caller's buffer size − 1, defaults for missing keys, a
// write that creates the file and the section. Several processes share these files: writers serialise
// on a lock and replace the file by rename, so a reader always sees a whole file. New files are
// created 0600 because settings files hold tokens and keys. Only the first 4 MiB of a file are read
// and a line longer than 64 KiB is ignored (each logged); a file cut so is never written. A file
// holding bytes no settings text holds (NUL and other control characters) is logged once when read and,
// at its next write, moved aside whole as "<name>.damaged-<date>-<time>" and started anew; control
// characters in written names and values become blanks, so a written file never reads as damaged.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace base {

// GetPrivateProfileString. `section` null: the section names, each followed by a NUL, then a final NUL;
// `key` null: the key names of the section likewise. Otherwise the value, or `def` (null: empty) when
// the key is missing, cut to size − 1 characters and NUL-terminated. Returns the characters copied
// without the terminator (for a cut list, size − 2).
size_t GetPrivateProfileString(const char* section, const char* key, const char* def, char* buffer, size_t size,
                               const std::string& path);

// The value as a string, cut to `size` − 1 characters as a buffer of `size` bytes would be.
std::string ReadIniString(const std::string& path, std::string_view section, std::string_view key,
                          std::string_view def = {}, size_t size = 256);

// One read of a file for several values, which then all come from the same version of it.
class IniSnapshot {
 public:
  explicit IniSnapshot(const std::string& path);
  ~IniSnapshot();
  // As ReadIniString.
  std::string Read(std::string_view section, std::string_view key, std::string_view def = {},
                   size_t size = 256) const;

 private:
  struct Parsed;
  std::shared_ptr<const Parsed> parsed_;
};

// GetPrivateProfileInt: the leading decimal number of the value (an optional sign), `def` when the key
// is missing, 0 when the value does not start with a number.
int GetPrivateProfileInt(const char* section, const char* key, int def, const std::string& path);

// WritePrivateProfileString: `value` null deletes the key, `key` null deletes the section. The file and
// the section are created when missing. False when the file cannot be written.
bool WritePrivateProfileString(const char* section, const char* key, const char* value, const std::string& path);
inline bool WriteIniString(const std::string& path, const std::string& section, const std::string& key,
                           const std::string& value) {
  return WritePrivateProfileString(section.c_str(), key.c_str(), value.c_str(), path);
}

// Wide forms: files with a UTF-16LE byte-order mark are read as UTF-16 (HostDesc.ini is written that
// way by other programs of the product); others as UTF-8. `size` counts UTF-16 units.
std::u16string ReadIniStringWide(const std::string& path, std::string_view section, std::string_view key,
                                 std::u16string_view def = {}, size_t size = 256);
// Writes keep the file's encoding; a new file written through here is UTF-16LE with a byte-order mark.
bool WriteIniStringWide(const std::string& path, std::string_view section, std::string_view key,
                        std::u16string_view value);

// Names of the sections in file order.
std::vector<std::string> IniSectionNames(const std::string& path);

}  // namespace base
