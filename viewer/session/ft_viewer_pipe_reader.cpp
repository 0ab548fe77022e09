#include "viewer/session/ft_viewer_pipe_reader.h"

#include "base/logger.h"

namespace viewer {

FTViewerPipeAction DecideFTViewerPipeMessage(const std::string& message, int32_t host_os, bool session_connected) {
  if (!session_connected) return FTViewerPipeAction::kIgnore;
  if (message == kFTViewerNetworkLost)
    return host_os == 1 ? FTViewerPipeAction::kReconnect : FTViewerPipeAction::kCloseServerEnd;
  if (message == kFTViewerClosed) return FTViewerPipeAction::kFtViewerClosed;
  return FTViewerPipeAction::kIgnore;
}

bool SessionFTViewerPipeReader::OnFTViewerPipeMessage(const std::string& message, int32_t host_os) {
  const bool connected = session_.connected && session_.connected();
  switch (DecideFTViewerPipeMessage(message, host_os, connected)) {
    case FTViewerPipeAction::kReconnect:
      base::WriteLog(1, "Reconnect request from File Transfer");
      if (session_.on_disconnect) session_.on_disconnect();
      base::WriteLog(1, "Reconnected");
      return false;
    case FTViewerPipeAction::kCloseServerEnd:
      return true;
    case FTViewerPipeAction::kFtViewerClosed:
      if (session_.on_ft_closed) session_.on_ft_closed();
      return true;
    case FTViewerPipeAction::kIgnore:
      break;
  }
  return false;
}

}  // namespace viewer
