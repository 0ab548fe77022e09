#pragma once
// The per-host memory of the resolution chosen for each remote monitor and of the monitor shown
// last: `RemoteResolution`, tokens ended by ";" — resolution tokens "w*h*mode*screen" and, last, a
// monitor token (a number without "*").
#include <cstddef>
#include <string>

namespace viewer {

inline constexpr size_t kRemoteResolutionMax = 255;

struct RemoteResolutionChange {
  int monitor = 0;
  std::string resolution;  // ended by ";", or empty when only the shown monitor changed
  bool switch_pending = false;
  bool instant = false;
  int host_os = 1;
};

struct RemoteResolutionResult {
  bool store = false;
  std::string value;
  std::string refusal;  // why nothing is stored
};

// The value to store after `change`, from the stored one ("NA" anywhere reads as empty). The result
// keeps within 255 characters by dropping its oldest whole tokens.
RemoteResolutionResult UpdateRemoteResolution(const std::string& stored, const RemoteResolutionChange& change);

}  // namespace viewer
