#include "viewer/session/ini_safe_name.h"

namespace viewer {

std::string IniSafeName(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == '\r' || c == '\n' || c == '[' || c == ']' || c == '=' || c == '\0') c = '_';
  if (!out.empty() && out.front() == ';') out.front() = '_';
  return out;
}

}  // namespace viewer
