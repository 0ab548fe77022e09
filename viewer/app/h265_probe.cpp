#include "viewer/app/h265_probe.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cerrno>

#include "base/ini.h"
#include "base/logger.h"
#include "base/paths.h"
#include "platform/ipc/ipc.h"

namespace viewer {

// The launcher and the settings file speak of FFmpeg's codec number for HEVC.
static_assert(AV_CODEC_ID_HEVC == 173);

bool CheckIfH265Supported(base::Clock& clock) {
  if (avcodec_find_decoder(AV_CODEC_ID_HEVC)) return true;
  WriteLog(0, "CheckIfH265Supported::H265 not supported in this machine, so codec will be H264");
  clock.SleepMs(200);
  return false;
}

H265ProbeResult ZAVViewer(const std::string& program_path, const std::function<bool()>& has_decoder,
                          base::Clock& clock) {
  H265ProbeResult r;
  const size_t slash = program_path.rfind('/');
  if (slash == std::string::npos) {
    WriteLog(0, "ZAVViewer: Failed while setting INI file ");
  } else {
    r.settings_path = base::ReadDataFolder(program_path.substr(0, slash), "Path.ini") + "ZAVSettings.ini";
    WriteLog(0, "ZAV: INI File Path: %s", r.settings_path.c_str());
  }

  r.supported = has_decoder();
  if (!base::WriteIniString(r.settings_path, "General Settings", "H265Supported", r.supported ? "1" : "0")) {
    WriteLog(0, "ZAVViewer H265 Support : cannot write %s : %d", r.settings_path.c_str(), errno);
  }

  WriteLog(0, "ZAVViewer H265 Support : Setting H265 support check event.");
  r.event_name = base::MakeGlobalEventName(r.settings_path, "H265CheckCompleted");
  WriteLog(0, "Event value %s", r.event_name.c_str());
  auto event = platform::ipc::GetIpc().CreateEvent(r.event_name, platform::ipc::ResetKind::kManual, false);
  if (event) {
    r.event_set = event->Set();
    // The event ends with its last holder: stay long enough for a launcher that opens it late.
    clock.SleepMs(2000);
  } else {
    WriteLog(0, "ZAVViewer H265 Support : cannot create %s : %d", r.event_name.c_str(), errno);
  }
  WriteLog(0, "ZAVViewer H265 Support : after H265 support check set event");
  return r;
}

}  // namespace viewer
