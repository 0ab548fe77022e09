#pragma once
// A stand-in for the viewer's display-text parser: "<count>||<w>||<h>||<resolutions>".
#include <cstdio>
#include <optional>
#include <string>

#include "viewer/connection/host_screen_description.h"

namespace zvtest {

inline std::optional<viewer::DisplayTextParse> ParseDisplayText(const std::string& text) {
  viewer::DisplayTextParse p;
  char list[256] = {};
  if (std::sscanf(text.c_str(), "%d||%d||%d||%255s", &p.monitor_count, &p.width, &p.height, list) < 3)
    return std::nullopt;
  p.resolution_text = list;
  return p;
}

}  // namespace zvtest
