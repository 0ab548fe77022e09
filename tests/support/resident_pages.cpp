#include "tests/support/resident_pages.h"

#include <cstdlib>
#include <fstream>

namespace zvtest {

size_t ResidentBytesOf(const std::string& name) {
  std::ifstream in("/proc/self/smaps");
  std::string line;
  bool match = false;
  size_t kb = 0;
  while (std::getline(in, line)) {
    // A mapping's header ("start-end perms offset dev inode path") against its fields ("Rss: 12 kB").
    const size_t space = line.find(' ');
    if (space != std::string::npos && line.find('-') < space && line.find(':') > space) {
      match = line.find(name) != std::string::npos;
    } else if (match && line.rfind("Rss:", 0) == 0) {
      kb += std::strtoull(line.c_str() + 4, nullptr, 10);
    }
  }
  return kb * 1024;
}

}  // namespace zvtest
