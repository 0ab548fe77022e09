#pragma once
// What of a mapped file this process holds in memory, read from /proc/self/smaps.
#include <cstddef>
#include <string>

namespace zvtest {

// The resident bytes of this process's mappings of files whose path contains `name`.
size_t ResidentBytesOf(const std::string& name);

}  // namespace zvtest
