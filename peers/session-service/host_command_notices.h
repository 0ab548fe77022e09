#pragma once
// Commands the viewer sends the host that a Linux host carries out without anything to see, or
// cannot carry out at all. The stand-in relays them unchanged and says on the host's screen, which
// the viewer's user sees in the session, what the host does with them and why nothing may show.
#include <string>

#include "peers/session-service/viewer_message_reader.h"

namespace session_service {

// The notice for `message`; empty when the message needs none.
std::string HostCommandNotice(const ViewerMessage& message);

}  // namespace session_service
