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

FrameChatBox ChooseFrameChatBox(int b, int o, int v, bool instant) {
  if ((b >= 7689 && o == 1 && v >= 7689) || (b >= 145 && o == 4) || (b >= 7737 && o == 2) || (o == 6 && b >= 6106))
    return FrameChatBox::kNew;
  if ((instant && b >= 7694 && o == 1 && v >= 7689) || (b >= 7739 && o == 2)) return FrameChatBox::kNewAttended;
  return FrameChatBox::kOld;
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
