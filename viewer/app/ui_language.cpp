#include "viewer/app/ui_language.h"

#include <cstdlib>

#include "base/text.h"

namespace viewer {
namespace {

constexpr uint16_t kEnglishUs = 0x0409;

struct LanguageRow {
  std::string_view code;  // ISO 639 language code as locales spell it
  uint16_t primary;
};

// Windows primary language ids of the languages a locale may name.
constexpr LanguageRow kLanguages[] = {
    {"ar", 0x01}, {"bg", 0x02}, {"ca", 0x03}, {"zh", 0x04}, {"cs", 0x05}, {"da", 0x06}, {"de", 0x07},
    {"el", 0x08}, {"en", 0x09}, {"es", 0x0A}, {"fi", 0x0B}, {"fr", 0x0C}, {"he", 0x0D}, {"hu", 0x0E},
    {"is", 0x0F}, {"it", 0x10}, {"ja", 0x11}, {"ko", 0x12}, {"nl", 0x13}, {"nb", 0x14}, {"nn", 0x14},
    {"no", 0x14}, {"pl", 0x15}, {"pt", 0x16}, {"rm", 0x17}, {"ro", 0x18}, {"ru", 0x19}, {"hr", 0x1A},
    {"sr", 0x1A}, {"bs", 0x1A}, {"sk", 0x1B}, {"sq", 0x1C}, {"sv", 0x1D}, {"th", 0x1E}, {"tr", 0x1F},
    {"ur", 0x20}, {"id", 0x21}, {"uk", 0x22}, {"be", 0x23}, {"sl", 0x24}, {"et", 0x25}, {"lv", 0x26},
    {"lt", 0x27}, {"fa", 0x29}, {"vi", 0x2A}, {"hy", 0x2B}, {"az", 0x2C}, {"eu", 0x2D}, {"mk", 0x2F},
    {"af", 0x36}, {"ka", 0x37}, {"hi", 0x39}, {"ga", 0x3C}, {"ms", 0x3E}, {"kk", 0x3F}, {"sw", 0x41},
    {"gl", 0x56},
};

struct RegionRow {
  std::string_view language;
  std::string_view territory;  // empty: the language without a known territory
  std::string_view modifier;   // "@latin" and the like, without the "@"
  uint16_t id;
};

// Language ids whose sublanguage is not the default one (1), or that share a primary id.
constexpr RegionRow kRegions[] = {
    {"zh", "TW", "", 0x0404}, {"zh", "CN", "", 0x0804}, {"zh", "HK", "", 0x0C04}, {"zh", "SG", "", 0x1004},
    {"zh", "MO", "", 0x1404}, {"zh", "", "", 0x0804},
    {"de", "CH", "", 0x0807}, {"de", "AT", "", 0x0C07}, {"de", "LU", "", 0x1007}, {"de", "LI", "", 0x1407},
    {"en", "GB", "", 0x0809}, {"en", "AU", "", 0x0C09}, {"en", "CA", "", 0x1009}, {"en", "NZ", "", 0x1409},
    {"en", "IE", "", 0x1809}, {"en", "ZA", "", 0x1C09}, {"en", "IN", "", 0x4009}, {"en", "SG", "", 0x4809},
    {"es", "ES", "", 0x0C0A}, {"es", "", "", 0x0C0A}, {"es", "MX", "", 0x080A}, {"es", "AR", "", 0x2C0A},
    {"es", "CO", "", 0x240A}, {"es", "CL", "", 0x340A}, {"es", "US", "", 0x540A},
    {"fr", "BE", "", 0x080C}, {"fr", "CA", "", 0x0C0C}, {"fr", "CH", "", 0x100C}, {"fr", "LU", "", 0x140C},
    {"it", "CH", "", 0x0810}, {"nl", "BE", "", 0x0813}, {"sv", "FI", "", 0x081D},
    {"pt", "BR", "", 0x0416}, {"pt", "PT", "", 0x0816}, {"pt", "", "", 0x0816},
    {"nn", "", "", 0x0814},
    {"hr", "BA", "", 0x101A}, {"bs", "", "", 0x141A},
    {"sr", "", "", 0x281A}, {"sr", "", "latin", 0x241A}, {"sr", "ME", "", 0x301A}, {"sr", "ME", "latin", 0x2C1A},
};

}  // namespace

uint16_t LanguageIdFromLocale(std::string_view locale) {
  // language[_territory][.codeset][@modifier]
  std::string_view modifier;
  if (size_t at = locale.find('@'); at != std::string_view::npos) {
    modifier = locale.substr(at + 1);
    locale = locale.substr(0, at);
  }
  if (size_t dot = locale.find('.'); dot != std::string_view::npos) locale = locale.substr(0, dot);
  std::string_view territory;
  if (size_t bar = locale.find('_'); bar != std::string_view::npos) {
    territory = locale.substr(bar + 1);
    locale = locale.substr(0, bar);
  }
  const std::string language = base::ToLowerAscii(locale);

  auto region = [&](std::string_view terr, std::string_view mod) -> const RegionRow* {
    for (const RegionRow& row : kRegions) {
      if (row.language == language && row.territory == terr && row.modifier == mod) return &row;
    }
    return nullptr;
  };
  if (const RegionRow* r = region(territory, modifier)) return r->id;
  if (const RegionRow* r = region(territory, "")) return r->id;
  for (const LanguageRow& row : kLanguages) {
    if (row.code != language) continue;
    // A territory the table does not name for this language gets the language's own default.
    if (const RegionRow* r = region("", modifier)) return r->id;
    if (const RegionRow* r = region("", "")) return r->id;
    return static_cast<uint16_t>((1 << 10) | row.primary);
  }
  return kEnglishUs;
}

std::string MessagesLocaleFromEnvironment() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value) return value;
  }
  return {};
}

UiLanguage GetUiLanguage() {
  static const UiLanguage language = UiLanguage::FromId(LanguageIdFromLocale(MessagesLocaleFromEnvironment()));
  return language;
}

std::optional<std::string> LanguageLibraryFileName(UiLanguage language) {
  const char* suffix = "en_EN";
  switch (language.UiLanguagePrimary) {
    case 2: suffix = "bg_BG"; break;
    case 4:
      // Hong Kong and Macao write traditional characters, Singapore simplified ones.
      if (language.UiLanguageSub == 2 || language.UiLanguageSub == 4) suffix = "zh_CN";
      else if (language.UiLanguageSub == 1 || language.UiLanguageSub == 3 || language.UiLanguageSub == 5) suffix = "zh_TW";
      else return std::nullopt;
      break;
    case 5: suffix = "cs_CZ"; break;
    case 6: suffix = "da_DK"; break;
    case 7: suffix = "de_DE"; break;
    case 8: suffix = "el_GR"; break;
    case 10: suffix = "es_ES"; break;
    case 11: suffix = "fi_FI"; break;
    case 12: suffix = "FR_fr"; break;
    case 14: suffix = "hu_HU"; break;
    case 16: suffix = "IT_it"; break;
    case 17: suffix = "jp_JP"; break;
    case 18: suffix = "KO_ko"; break;
    case 19: suffix = "NL_nl"; break;
    case 20: suffix = "no_NO"; break;
    case 21: suffix = "pl_PL"; break;
    case 22: suffix = language.UiLanguageSub == 1 ? "PT_br" : "PT_pt"; break;
    case 24: suffix = "ro_RO"; break;
    case 25: suffix = "ru_RU"; break;
    case 26: suffix = language.UiLanguageSub == 1 ? "hr_HR" : "sr_RS"; break;
    case 27: suffix = "sk_SK"; break;
    case 29: suffix = "sv_SE"; break;
    case 30: suffix = "th_TH"; break;
    case 31: suffix = "tr_TR"; break;
    case 33: suffix = "id_ID"; break;
    case 34: suffix = "uk_UA"; break;
    case 39: suffix = "lt_LT"; break;
    case 42: suffix = "vi_VN"; break;
    default: break;
  }
  return std::string("ZAVCoreViewer_") + suffix + ".dll";
}

}  // namespace viewer
