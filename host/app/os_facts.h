#pragma once
// What the host tells itself and the viewer about the computer it runs on. The host announces itself as a
// Windows host (host OS code 1, Windows 10.0), so the facts are Windows facts: a provider with
// configurable values whose Linux defaults are those of a current Windows 10 workstation, which select
// the same capture, key-injection and monitor paths a Windows 10 host takes.
#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// Windows platform ids.
inline constexpr uint32_t kPlatformWin32Windows = 1;  // the 9x line
inline constexpr uint32_t kPlatformWin32NT = 2;

// Windows primary language ids the host tells apart, and the sublanguage of Portuguese (Brazil).
inline constexpr int kLangEnglish = 9;
inline constexpr int kLangPortuguese = 22;
inline constexpr int kSubLangPortugueseBrazil = 1;

struct RtlVersion {
  uint32_t major = 0;
  uint32_t minor = 0;
  uint32_t build = 0;
  uint32_t platform_id = 0;
};

// One network interface as the address walk sees it.
struct NetworkAdapter {
  std::string name;
  bool up = false;
  std::vector<std::string> ipv4;  // in the system's order
};

struct LocalNetworkInfo {
  std::string local_address;  // empty when only 127.0.0.1 was found
  std::string second;         // never filled
  std::string third;          // never filled
};

struct OsFactsValues {
  uint32_t platform_id = kPlatformWin32NT;
  uint32_t major = 10;
  uint32_t minor = 0;
  uint32_t build = 19045;  // Windows 10 22H2
  bool server = false;
  int server_r2 = 0;       // SM_SERVERR2
  int primary_language = kLangEnglish;
  int sub_language = 1;
  // The address walk; the default reads the system's interfaces.
  std::function<std::vector<NetworkAdapter>()> list_adapters;
};

// The Linux defaults, with the user-interface language taken from the locale environment.
OsFactsValues LinuxDefaultOsFacts();

class OsFacts {
 public:
  explicit OsFacts(OsFactsValues values = LinuxDefaultOsFacts());

  // Stores platform id, major and minor version for the key injection and the receive loop.
  void CacheOsVersion();
  bool IsWin9xPlatform() const { return cached_platform_id_ == kPlatformWin32Windows; }
  bool IsWinNTPlatform() const { return cached_platform_id_ == kPlatformWin32NT; }
  uint32_t CachedMajorVersion() const { return cached_major_; }
  uint32_t CachedMinorVersion() const { return cached_minor_; }

  bool IsWindowsServer() const { return values_.server; }
  RtlVersion GetRtlVersionInfo() const;
  int GetWindowsVersionCode() const;
  int primary_language() const { return values_.primary_language; }
  int sub_language() const { return values_.sub_language; }
  // The file name of the viewer language library for this computer's user-interface language.
  std::string LanguageLibraryName() const;

  // The last IPv4 address other than 127.0.0.1 of the interfaces that are up; logs each one found.
  void FetchLocalIP(std::string& out);
  // Filled on the first call.
  const LocalNetworkInfo& GetLocalNetworkInfo();

 private:
  OsFactsValues values_;
  uint32_t cached_platform_id_ = 0;
  uint32_t cached_major_ = 0;
  uint32_t cached_minor_ = 0;
  std::once_flag network_once_;
  LocalNetworkInfo network_;
};

// The process's provider; the Linux defaults unless a test overrides it.
OsFacts& GetOsFacts();
class ScopedOsFactsOverride {
 public:
  explicit ScopedOsFactsOverride(OsFacts& facts);
  ~ScopedOsFactsOverride();
  ScopedOsFactsOverride(const ScopedOsFactsOverride&) = delete;
  ScopedOsFactsOverride& operator=(const ScopedOsFactsOverride&) = delete;

 private:
  OsFacts* previous_;
};

// The Windows release code (0 unknown, 1 Windows 2000 ... 16 Windows 10, 17 Windows 11, 18 later servers).
int WindowsVersionCode(uint32_t major, uint32_t minor, uint32_t build, bool server, int server_r2);
std::string LanguageLibraryFor(int primary_language, int sub_language);
// The older release's names: the current ones, some spelt with a lower-case "v".
std::string OlderLanguageLibraryFor(int primary_language, int sub_language);
// Windows primary and sub language ids of a POSIX locale name such as "pt_BR.UTF-8"; English (United
// States) for "C", "POSIX", empty or unknown names.
std::pair<int, int> LanguageFromLocale(std::string_view locale);
std::vector<NetworkAdapter> ListSystemAdapters();

// The chat's texts from the viewer's language library (string ids 109 to 111 and 123).
struct LanguageTexts {
  std::array<std::string, 3> typing;  // "Typing." ... in the library's language
  std::string chat_title_format;      // "%s" stands for the other party's name
};
// Reads them from `library_name` in `program_dir`, in the language `primary`/`sub`. A library that
// cannot be read is logged and the English one read instead; without either the texts stay empty.
LanguageTexts LoadLanguageResources(const std::string& program_dir, const std::string& library_name, int primary,
                                    int sub);

// Comparisons of the stylus tool detection; letters are lowered as the C runtime does in its default
// locale (A to Z only).
bool EqualsIgnoreCaseW(std::u16string_view a, std::u16string_view b);
bool ContainsIgnoreCaseW(std::u16string_view text, std::u16string_view part);

}  // namespace host
