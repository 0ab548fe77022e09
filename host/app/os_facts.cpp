#include "host/app/os_facts.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "base/logger.h"
#include "base/text.h"
#include "common/lang/library_file.h"
#include "common/lang/pe_resource_reader.h"
#include "host/app/edition_policy.h"

namespace host {
namespace {

OsFacts& DefaultOsFacts() {
  static OsFacts facts;  // built on first use, after the environment is complete
  return facts;
}
std::atomic<OsFacts*> g_override{nullptr};

char16_t LowerAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

std::u16string LowerAscii(std::u16string_view s) {
  std::u16string out(s);
  for (auto& c : out) c = LowerAscii(c);
  return out;
}

}  // namespace

OsFactsValues LinuxDefaultOsFacts() {
  OsFactsValues v;
  const char* locale = nullptr;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value) {
      locale = value;
      break;
    }
  }
  auto [primary, sub] = LanguageFromLocale(locale ? locale : "");
  v.primary_language = primary;
  v.sub_language = sub;
  return v;
}

OsFacts::OsFacts(OsFactsValues values) : values_(std::move(values)) {
  if (!values_.list_adapters) values_.list_adapters = ListSystemAdapters;
}

void OsFacts::CacheOsVersion() {
  cached_platform_id_ = values_.platform_id;
  cached_major_ = values_.major;
  cached_minor_ = values_.minor;
}

RtlVersion OsFacts::GetRtlVersionInfo() const {
  return RtlVersion{values_.major, values_.minor, values_.build, values_.platform_id};
}

int OsFacts::GetWindowsVersionCode() const {
  return WindowsVersionCode(values_.major, values_.minor, values_.build, values_.server, values_.server_r2);
}

std::string OsFacts::LanguageLibraryName() const {
  if (CurrentEdition().older_release) return OlderLanguageLibraryFor(values_.primary_language, values_.sub_language);
  return LanguageLibraryFor(values_.primary_language, values_.sub_language);
}

void OsFacts::FetchLocalIP(std::string& out) {
  for (const NetworkAdapter& adapter : values_.list_adapters()) {
    if (!adapter.up) continue;
    for (const std::string& address : adapter.ipv4) {
      if (address == "127.0.0.1") continue;
      out = address;
      WriteLog(0, "NETWORK : FetchLocalIP : IP Address: %s", out.c_str());
    }
  }
}

const LocalNetworkInfo& OsFacts::GetLocalNetworkInfo() {
  std::call_once(network_once_, [this] { FetchLocalIP(network_.local_address); });
  return network_;
}

OsFacts& GetOsFacts() {
  OsFacts* o = g_override.load();
  return o ? *o : DefaultOsFacts();
}

ScopedOsFactsOverride::ScopedOsFactsOverride(OsFacts& facts) : previous_(g_override.exchange(&facts)) {}
ScopedOsFactsOverride::~ScopedOsFactsOverride() { g_override.store(previous_); }

int WindowsVersionCode(uint32_t major, uint32_t minor, uint32_t build, bool server, int server_r2) {
  if (major == 5) {
    if (minor == 0) return 1;
    if (minor == 1) return 2;
    if (minor == 2) {
      if (server_r2 != 0) return 6;
      return server ? 5 : 4;
    }
    return 0;
  }
  if (major == 6) {
    switch (minor) {
      case 0: return server ? 8 : 7;
      case 1: return server ? 9 : 10;
      case 2: return server ? 11 : 12;
      case 3: return server ? 13 : 14;
      default: return 0;
    }
  }
  if (major == 10 && minor == 0) {
    if (server) return build < 17623 ? 15 : 18;
    return build < 22000 ? 16 : 17;
  }
  return 0;
}

std::string LanguageLibraryFor(int primary_language, int sub_language) {
  switch (primary_language) {
    case 7: return "ZAVCoreViewer_de_DE.dll";
    case 10: return "ZAVCoreViewer_es_ES.dll";
    case 12: return "ZAVCoreViewer_FR_fr.dll";
    case 16: return "ZAVCoreViewer_IT_it.dll";
    case 17: return "ZAVCoreViewer_jp_JP.dll";
    case 18: return "ZAVCoreViewer_KO_ko.dll";
    case 19: return "ZAVCoreViewer_NL_nl.dll";
    case kLangPortuguese:
      return sub_language == kSubLangPortugueseBrazil ? "ZAVCoreViewer_PT_br.dll" : "ZAVCoreViewer_PT_pt.dll";
    default: return "ZAVCoreViewer_en_EN.dll";
  }
}

std::string OlderLanguageLibraryFor(int primary_language, int sub_language) {
  std::string name = LanguageLibraryFor(primary_language, sub_language);
  // French, Italian, Korean, Dutch and Portuguese were shipped with a lower-case "v".
  switch (primary_language) {
    case 12: case 16: case 18: case 19: case kLangPortuguese: name[7] = 'v'; break;
    default: break;
  }
  return name;
}

std::pair<int, int> LanguageFromLocale(std::string_view locale) {
  struct Entry {
    std::string_view code;
    int primary;
  };
  // Windows primary language ids of the languages a host may run in.
  static constexpr Entry kLanguages[] = {
      {"de", 7},  {"en", 9},  {"es", 10}, {"fr", 12}, {"it", 16}, {"ja", 17},
      {"ko", 18}, {"nl", 19}, {"pt", 22}, {"sv", 29}, {"da", 6},  {"fi", 11},
      {"nb", 20}, {"no", 20}, {"pl", 21}, {"ru", 25}, {"zh", 4},  {"cs", 5},
  };
  const std::string_view language = locale.substr(0, locale.find_first_of("_.@"));
  std::string_view country;
  if (size_t us = locale.find('_'); us != std::string_view::npos) {
    country = locale.substr(us + 1, locale.find_first_of(".@", us) - us - 1);
  }
  for (const Entry& e : kLanguages) {
    if (e.code != language) continue;
    int sub = 1;
    if (e.primary == kLangPortuguese) sub = country == "BR" ? kSubLangPortugueseBrazil : 2;
    if (e.primary == kLangEnglish && country == "GB") sub = 2;
    return {e.primary, sub};
  }
  return {kLangEnglish, 1};
}

std::vector<NetworkAdapter> ListSystemAdapters() {
  std::vector<NetworkAdapter> adapters;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) {
    WriteLog(0, "NETWORK : FetchLocalIP : GetAdaptersAddresses failed, error: %d", errno);
    return adapters;
  }
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    auto it = std::find_if(adapters.begin(), adapters.end(), [&](const NetworkAdapter& n) { return n.name == a->ifa_name; });
    if (it == adapters.end()) {
      adapters.push_back(NetworkAdapter{a->ifa_name, (a->ifa_flags & IFF_UP) && (a->ifa_flags & IFF_RUNNING), {}});
      it = adapters.end() - 1;
    }
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN] = {};
    const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
    if (!::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) {
      WriteLog(0, "NETWORK : FetchLocalIP : Failed to convert IP.");
      continue;
    }
    it->ipv4.push_back(text);
  }
  ::freeifaddrs(list);
  return adapters;
}

bool EqualsIgnoreCaseW(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

bool ContainsIgnoreCaseW(std::u16string_view text, std::u16string_view part) {
  if (part.empty()) return true;
  if (text.empty()) return false;
  return LowerAscii(text).find(LowerAscii(part)) != std::u16string::npos;
}

LanguageTexts LoadLanguageResources(const std::string& program_dir, const std::string& library_name, int primary,
                                    int sub) {
  auto open = [&program_dir](const std::string& name) -> std::unique_ptr<common::PeResourceReader> {
    const std::string path = common::FindLibraryFile(program_dir, name);
    return path.empty() ? nullptr : common::PeResourceReader::FromFile(path);
  };
  std::unique_ptr<common::PeResourceReader> library = open(library_name);
  uint16_t language = static_cast<uint16_t>((primary & 0x3FF) | ((sub & 0x3F) << 10));
  constexpr const char* kEnglishLibrary = "ZAVCoreViewer_en_EN.dll";
  if (!library) {
    // No message box: it would hold the start-up before the receive loop runs, with no one to press OK.
    WriteLog(0, "ZAV : Desktop : Resource not loaded : %s", library_name.c_str());
    if (library_name != kEnglishLibrary) library = open(kEnglishLibrary);
    language = common::kLangEnglishUs;
  }
  LanguageTexts texts;
  if (!library) return texts;
  auto text = [&](uint16_t id) { return base::WideToUtf8(library->LoadString(id, language).value_or(u"")); };
  for (uint16_t id = 109; id <= 111; ++id) texts.typing[id - 109] = text(id);
  texts.chat_title_format = text(123);
  return texts;
}

}  // namespace host
