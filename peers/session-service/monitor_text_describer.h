#pragma once
// The screen description built from the host's own monitor texts, for a host that does not describe
// itself to the service: the computer name it would send as message 76 and the current monitor's
// resolution list it would send as message 92, for the product's Windows viewer.
#include <optional>

#include "common/monitors/adapter_store.h"
#include "peers/session-service/lan_handshake.h"

namespace session_service {

// `monitor` is 1-based, as the host's command line selects it.
std::optional<ScreenDescription> DescribeFromMonitorTexts(host::AdapterStore& store, int32_t monitor = 1);

}  // namespace session_service
