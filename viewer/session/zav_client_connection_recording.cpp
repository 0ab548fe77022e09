// Screenshots of the session: the session's answers forward to SessionScreenshots.
#include "viewer/session/zav_client_connection.h"

namespace viewer {

bool ZAVClientConnection::IsScreenshotRequested() { return parts_.screenshots.IsScreenshotRequested(); }
void ZAVClientConnection::SaveScreenshot(int32_t kind) { parts_.screenshots.SaveScreenshot(kind); }

}  // namespace viewer
