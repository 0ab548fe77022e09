// What a connection's first picture starts besides the windows: the remembered monitor.
#include <cstdlib>

#include "viewer/session/monitor_state.h"
#include "viewer/session/zav_client_connection.h"

namespace viewer {
void ZAVClientConnection::SelectRememberedMonitor() {
  const int monitor = std::atoi(GetSavedMonitorNumber().c_str());
  SetCurrentMonitorTypeValue(monitor == -1 ? kMonitorTypeSplitView : monitor);
  // A mode already on (a reconnection) was entered before and is not entered again.
  if (monitor == -1 && !ctx_.multiple_window_mode.exchange(true)) parts_.view_commands.MarkRememberedSplitViewPending();
}

}  // namespace viewer
