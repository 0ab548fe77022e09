#pragma once
// The per-screen resolution list older hosts send after their screen record, read off the LAN data
// socket or the relay channel into the process-wide lists.
#include "common/protocol/channel.h"
#include "viewer/commands/resolution_lists.h"

namespace viewer {

// LAN form after an older host's screen record: BE32 length, BE32 type, the text. A failed read is only
// logged (the screen description stands without the lists); false only when the length is past its cap,
// as the stream can then no longer be read in step.
bool ReadMutipleResolutions(protocol::ByteStream& data);

class IRelayMessages;
// Relay form: the same 8-byte header starts one binary message (120 s), the text follows as a message
// of its own (20 s); at most 100 entries. False when a message is missing or the length past its cap.
bool ReadMutipleResolutions(IRelayMessages& channel);

}  // namespace viewer
