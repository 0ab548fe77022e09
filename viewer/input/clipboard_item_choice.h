#pragma once
// Which of the local clipboard's items go to the host, and in which wire form, by the host's
// platform and build.
#include "common/protocol/peer_identity.h"

namespace viewer {

struct ClipboardOffer {
  bool unicode = false, bitmap = false, hdrop = false, rtf = false, html = false;
  bool operator==(const ClipboardOffer&) const = default;
  bool any() const { return unicode || bitmap || hdrop || rtf || html; }
};

// Older hosts take only text (old-form 112) and file lists.
bool UsesLegacyClipboard(const protocol::HostIdentity& host);
ClipboardOffer ChooseClipboardItems(ClipboardOffer offer, const protocol::HostIdentity& host);

}  // namespace viewer
