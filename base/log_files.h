#pragma once
// The files of a log family: bounded in number as each file is bounded in size.
#include <cstddef>
#include <string>
#include <string_view>

namespace base {

// Each log file is kept under its size limit, but a program that names its log after what it serves
// (the viewer, per host) makes a new file for every new name. Removes the oldest (by modification
// time) regular files of `folder` whose names start with `prefix` and end with `suffix`, so that at
// most `keep` remain besides `spare` (the file about to be opened, never removed). Links are not
// followed and other files are not touched. Returns how many were removed.
size_t PruneLogFiles(const std::string& folder, std::string_view prefix, std::string_view suffix, size_t keep,
                     std::string_view spare);

}  // namespace base
