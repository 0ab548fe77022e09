// Feeds arbitrary bytes to the settings store as a file: every read form (value, number, wide value,
// section and key lists with small buffers) and a write, which must keep the file readable.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/ini.h"
#include "tests/fuzz/fuzz_temp_folder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& folder = fuzzing::TempFolder::Path("zv-settings-fuzz");
  if (folder.empty()) return 0;
  const std::string path = folder + "/ZAVSettings.ini";
  {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  char small[7];
  base::GetPrivateProfileString(nullptr, nullptr, "", small, sizeof small, path);
  const std::vector<std::string> sections = base::IniSectionNames(path);
  for (size_t i = 0; i < sections.size() && i < 8; ++i) {
    base::GetPrivateProfileString(sections[i].c_str(), nullptr, "", small, sizeof small, path);
    base::ReadIniString(path, sections[i], "path", "default", 256);
    base::GetPrivateProfileInt(sections[i].c_str(), "Port", -1, path);
    base::ReadIniStringWide(path, sections[i], "HostDesc", u"", 64);
  }
  base::ReadIniString(path, "General Settings", "ProductVersion", "", 1);
  if (base::WriteIniString(path, "General Settings", "fuzz", "value")) {
    if (base::ReadIniString(path, "General Settings", "fuzz", "", 64) != "value") __builtin_trap();
  }
  // The file, and the damaged copy a write moves aside.
  fuzzing::TempFolder::Empty(folder);
  return 0;
}
