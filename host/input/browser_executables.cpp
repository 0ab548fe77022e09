#include "host/input/browser_executables.h"

#include <strings.h>

#include <string>

#include "base/text.h"
#include "host/app/os_facts.h"

namespace host {
namespace {

struct BrowserExecutable {
  std::string_view linux_name;
  std::u16string_view windows_name;
};
constexpr BrowserExecutable kBrowsers[] = {
    {"chrome", u"chrome.exe"},   {"chromium", u"chrome.exe"},    {"firefox", u"firefox.exe"},
    {"firefox-esr", u"firefox.exe"}, {"msedge", u"msedge.exe"},
};

}  // namespace

std::u16string ToolSwitchImageName(std::string_view executable) {
  for (const auto& b : kBrowsers) {
    if (strcasecmp(std::string(executable).c_str(), std::string(b.linux_name).c_str()) == 0) {
      return std::u16string(b.windows_name);
    }
  }
  return base::Utf8ToWide(executable);
}

bool IsBrowserImage(std::u16string_view image_name) {
  return EqualsIgnoreCaseW(image_name, u"chrome.exe") || EqualsIgnoreCaseW(image_name, u"msedge.exe") ||
         EqualsIgnoreCaseW(image_name, u"firefox.exe");
}

}  // namespace host
