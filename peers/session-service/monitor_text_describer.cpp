#include "peers/session-service/monitor_text_describer.h"

#include "base/logger.h"
#include "common/monitors/monitor_texts.h"

namespace session_service {

std::optional<ScreenDescription> DescribeFromMonitorTexts(host::AdapterStore& store, int32_t monitor) {
  store.SetViewerTypeAndVersion(protocol::kProductViewer.type, protocol::kProductViewer.build);
  ScreenDescription description;
  description.display_text = host::GetMonitorsResolutionListStr(store, monitor);  // also reads the computer name
  description.desktop_name = store.GetComputerNameStr();
  if (description.display_text.empty() || description.desktop_name.empty()) {
    WriteLog(1, "SERVICE : the host's monitor texts are empty");
    return std::nullopt;
  }
  return description;
}

}  // namespace session_service
