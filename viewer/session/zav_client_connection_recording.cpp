// Screenshots of the session: the session's answers forward to SessionScreenshots.
#include "viewer/session/zav_client_connection.h"

namespace viewer {

bool ZAVClientConnection::IsScreenshotRequested() { return screenshots_.IsScreenshotRequested(); }
void ZAVClientConnection::SaveScreenshot(int32_t kind) { screenshots_.SaveScreenshot(kind); }

}  // namespace viewer
