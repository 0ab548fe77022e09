#pragma once
// The host's unicode keyboard-input mode, "0", "1" or "2", from its OS code (1 Windows, 2 Mac, 4 Android,
// 6 Linux), build and Windows version; an instant connection keeps "2" only where the host takes it.
#include <cstdint>
#include <string>

#include "base/logger.h"

namespace viewer {

inline std::string UnicodeInputModeFor(int32_t os, int32_t build, int32_t major, int32_t minor, bool instant) {
  const bool windows = os == 1, mac = os == 2, android = os == 4, linux = os == 6;
  const bool win7 = major > 5 && (major != 6 || minor > 0);
  const bool takes_two = (mac && build >= 7710) || (windows && build >= 7663 && win7) || (linux && build >= 460);
  if (instant) return takes_two ? "2" : "0";
  if (takes_two) return "2";
  if (windows && build >= 7649 && win7) return "1";
  if ((mac && build >= 7634) || (linux && build >= 440)) return "1";
  if (android && build >= 140) {
    base::WriteLog(1, "Android M2O 2: sending unicode as 2");
    return "2";
  }
  if (android && build >= 100) return "1";
  return "0";
}

}  // namespace viewer
