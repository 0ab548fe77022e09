#include "viewer/windows/frame_commands.h"

namespace viewer {

std::optional<int> MonitorStepCommand(bool next, int current, int count) {
  constexpr int kAllInOne = 51001, kMonitor1 = 51002;
  if (next) {
    if (current == count) return kMonitor1;
    if (current < count) return kMonitor1 + current;
    return std::nullopt;
  }
  if (current == 1) return kAllInOne + count;
  // All monitors in one window (0) has no previous monitor.
  if (current >= 2 && current <= count) return kAllInOne - 1 + current;
  return std::nullopt;
}

MonitorWindowSlot SlotForMonitorWindowCommand(int id) {
  switch (id) {
    case 51011: return MonitorWindowSlot::kZavShortcuts;
    case 51012: return MonitorWindowSlot::kSystemShortcuts;
    case 51013: return MonitorWindowSlot::kInputReleaseShortcuts;
    case 51014: return MonitorWindowSlot::kRemapCmdShortcuts;
    case 51015: return MonitorWindowSlot::kRodiru;
    default: return MonitorWindowSlot::kNone;
  }
}

const char* ConnectionInfoCodec(bool frame_form, bool session_decodes_hevc, bool hevc_decoder_available,
                                bool android_host) {
  const bool hevc = frame_form ? hevc_decoder_available : session_decodes_hevc;
  return hevc && !android_host ? "H265" : "H264";
}

bool FrameCommandGoesToDefault(int id) {
  switch (id) {
    case 40007: case 40014: case 40086: case 40095: case 40113: case 40122: return true;
    default: return false;
  }
}

std::optional<int> MonitorMenuIdFromKey(int key) {
  if (key < '1' || key > '6') return std::nullopt;
  return 51001 + (key - '0');
}

}  // namespace viewer
