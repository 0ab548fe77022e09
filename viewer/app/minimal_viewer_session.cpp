#include "viewer/app/minimal_viewer_session.h"

#include "base/logger.h"

namespace viewer {

void MinimalViewerSession::StartSession() {
  WriteLog(0, "SESSION : started for %s (%s)", args_.fields.ProxyTopic.c_str(), args_.fields.HostMacID.c_str());
}

void MinimalViewerSession::StartP2PConnection(int channel) {
  WriteLog(0, "SESSION : peer-to-peer channel %d not opened: no connection yet", channel);
}

std::unique_ptr<IViewerSession> MakeMinimalViewerSession(const ViewerSessionArgs& args) {
  return std::make_unique<MinimalViewerSession>(args);
}

}  // namespace viewer
