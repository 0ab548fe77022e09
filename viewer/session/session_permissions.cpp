#include "viewer/session/session_permissions.h"

#include "base/logger.h"
#include "viewer/session/session_facts.h"

namespace viewer {

SessionPermissions::SessionPermissions(const SessionFacts& facts, const std::atomic<bool>& view_only)
    : facts_(facts), view_only_(view_only) {}

bool SessionPermissions::IsContentCopyPasteAllowed() const { return facts_.content_copy_paste_allowed; }

bool SessionPermissions::ClipboardAllowed(ClipboardKind kind, bool viewer_to_host) const {
  return ClipboardAllowed(static_cast<int32_t>(kind), viewer_to_host);
}

bool SessionPermissions::ClipboardAllowed(int32_t kind, bool viewer_to_host) const {
  if (view_only_.load()) {
    base::WriteLog(1, "CLIPBOARD : View only Enabled, dont have permission for : %d", kind);
    return false;
  }
  const bool file_paths =
      kind >= static_cast<int32_t>(ClipboardKind::kFilePaths) && kind <= static_cast<int32_t>(ClipboardKind::kHostFilePaste);
  // The sync switches of the Clipboard Sync menu decide text and data; file copy-paste follows the
  // file-transfer permission. Both only while content may be copied at all.
  bool allowed = false;
  if (IsContentCopyPasteAllowed()) {
    if (kind == static_cast<int32_t>(ClipboardKind::kContent)) {
      allowed = viewer_to_host ? clipboard_v2h_.load() : clipboard_h2v_.load();
    } else if (kind == static_cast<int32_t>(ClipboardKind::kClipboardFiles)) {
      allowed = facts_.ft_allowed;
    }
    base::WriteLog(1, "CLIPBOARD : POLICY : Clipboard Type : %d and its permission %d", kind, allowed ? 1 : 0);
  }
  return file_paths ? facts_.ft_allowed : allowed;
}

void SessionPermissions::SetPolicyLock(const std::string& policy, bool locked) {
  if (policy == "FILETRANSFER") ft_policy_.store(locked);
  else if (policy == "LOCKSCREEN_LOCKONEXIT") lock_policy_.store(locked);
  else if (policy == "BLANKHOSTSCREEN") bhs_policy_.store(locked);
  else if (policy == "BLOCKINPUTS") bri_policy_.store(locked);
  else if (policy == "REMOTESOUND") sound_policy_.store(locked);
}

}  // namespace viewer
