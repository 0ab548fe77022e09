#pragma once
// The user's UI language as a Windows language id (primary language in the low 10 bits, sublanguage
// above), which picks the language library and the dialog templates. On this platform it comes from
// the user's locale.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace viewer {

struct UiLanguage {
  uint16_t UiLanguagePrimary = 9;  // English
  uint16_t UiLanguageSub = 1;      // United States

  uint16_t id() const { return static_cast<uint16_t>((UiLanguageSub << 10) | UiLanguagePrimary); }
  static UiLanguage FromId(uint16_t id) { return {static_cast<uint16_t>(id & 0x3FF), static_cast<uint16_t>(id >> 10)}; }
};

// The language id of a POSIX locale name ("de_AT.UTF-8", "sr_RS@latin", "pt_BR"): English (US) for
// "C", "POSIX", an empty name and languages the table does not know; the language's default
// sublanguage when the territory is unknown.
uint16_t LanguageIdFromLocale(std::string_view locale);

// The locale that names the user's messages language: the first set of LC_ALL, LC_MESSAGES and LANG.
std::string MessagesLocaleFromEnvironment();

// The process's UI language, read from the environment the first time it is asked for.
UiLanguage GetUiLanguage();

// The language library file for a UI language, or nothing when the language has none (a Chinese UI
// whose region is neither simplified nor traditional).
std::optional<std::string> LanguageLibraryFileName(UiLanguage language);

}  // namespace viewer
