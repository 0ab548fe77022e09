#pragma once
#include <string>
#include <string_view>

namespace viewer {

// A section or key name built from a host text, made safe for the settings file: no line breaks, no
// brackets (which would end or start a section header), no "=" and no leading ";" (which would cut a
// key or make it a comment). Every read and write of such a name goes through it.
std::string IniSafeName(std::string_view text);

}  // namespace viewer
