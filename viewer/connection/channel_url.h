#pragma once
// The channel URLs moved to common/websocket, where the file-transfer viewer builds its own.
#include "common/websocket/channel_url.h"

namespace viewer {
using websocket::BuildChannelUrl;
using websocket::ChannelKind;
using websocket::ChannelUrlRequest;
using websocket::IsPingModeKind;
using websocket::kChannelKindBroker;
using websocket::kChannelKindMain;
using websocket::kChannelKindSound;
using websocket::kChannelKindSpeedTest;
using websocket::kChannelKindStylus;
using websocket::kChannelKindUsb;
}  // namespace viewer
