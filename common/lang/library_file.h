#pragma once
// Finds a library file beside the program. Callers spell library names with differing case (the older
// host asks for "ZAVCoreviewer_…"), and the names were chosen where file names compare without regard
// to case, so the lookup does the same. Libraries are only ever taken from the program's own folder, by
// absolute path.
#include <string>
#include <string_view>

namespace common {

// The absolute path of `file_name` in `folder`: the exact name when it exists, else the first entry (in
// byte order) whose name equals it ignoring ASCII case. Empty when there is none, when `folder` is not
// absolute, or when `file_name` is not a plain file name (empty, ".", "..", or holding a separator).
std::string FindLibraryFile(const std::string& folder, std::string_view file_name);

}  // namespace common
