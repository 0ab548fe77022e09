// The session's calls into its monitor windows (one window per further host monitor).
#include "base/logger.h"
#include "viewer/session/session_monitor_windows.h"
#include "viewer/session/zav_client_connection.h"
#include "viewer/session/zav_msg_handler.h"

namespace viewer {

void ZAVClientConnection::FreeMonitorWindowSets() {
  if (monitor_windows_) monitor_windows_->Stop();
  services_.windows->DeleteMonitorWindows();
}

void ZAVClientConnection::CreateMultipleWindowThread() {
  if (monitor_windows_) monitor_windows_->CreateMultipleWindowThread();
}

bool ZAVClientConnection::RenderToAllMonitorWindows(AVFrame* frame) {
  return frame && monitor_windows_ && monitor_windows_->Distribute(*frame) > 0;
}

}  // namespace viewer
