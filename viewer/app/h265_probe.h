#pragma once
// The launcher starts the viewer with the single word "H265" to learn whether this computer can decode
// H.265: the viewer records the answer in the settings file, sets a named event that tells the launcher
// the answer is there, and ends.
#include <functional>
#include <string>

#include "base/clock.h"

namespace viewer {

// Whether the FFmpeg decoder registry has an HEVC decoder. Without one, waits 200 ms on `clock`.
bool CheckIfH265Supported(base::Clock& clock);

struct H265ProbeResult {
  std::string settings_path;  // empty when the program path has no folder
  std::string event_name;     // "Global\" + EventPrefix + "H265CheckCompleted"
  bool supported = false;
  bool event_set = false;
};

// The probe for the program at `program_path`: writes [General Settings] H265Supported ("1"/"0") into
// the data folder's settings file, creates and sets the completion event and keeps it alive for
// 2,000 ms on `clock` so that a launcher that opens it late still finds it set.
H265ProbeResult ZAVViewer(const std::string& program_path, const std::function<bool()>& has_decoder,
                          base::Clock& clock);

}  // namespace viewer
