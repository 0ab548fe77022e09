#pragma once
// The service checks who connects to its loopback ports with the platform's connection-table lookup.
#include "platform/net/loopback_peer.h"

namespace session_service {
using platform::net::FindLoopbackClient;
using platform::net::LoopbackClient;
}  // namespace session_service
