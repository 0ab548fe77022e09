#pragma once
// What the session does with the one message the file-transfer viewer sends on its pipe: it lost the
// network (the session reconnects, for a Windows host), or it closed. Anything else, and anything
// while no session is connected, is ignored.
#include <cstdint>
#include <functional>
#include <string>

#include "viewer/session/ft_viewer_pipes.h"

namespace viewer {

inline constexpr char kFTViewerNetworkLost[] = "105|network break down";
inline constexpr char kFTViewerClosed[] = "106|FT Closed";
inline constexpr char kFTViewerConnectionClosed[] = "103|Connection Closed";

enum class FTViewerPipeAction { kIgnore, kReconnect, kCloseServerEnd, kFtViewerClosed };

FTViewerPipeAction DecideFTViewerPipeMessage(const std::string& message, int32_t host_os, bool session_connected);

class SessionFTViewerPipeReader final : public IFTViewerPipeReader {
 public:
  struct Session {
    std::function<bool()> connected;         // the session-connected flag
    std::function<void()> on_disconnect;     // tears the connection down and reconnects
    std::function<void()> on_ft_closed;      // clears the file-transfer-viewer-started mark
  };
  explicit SessionFTViewerPipeReader(Session session) : session_(std::move(session)) {}
  bool OnFTViewerPipeMessage(const std::string& message, int32_t host_os) override;

 private:
  Session session_;
};

}  // namespace viewer
