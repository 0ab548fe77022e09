// The session's helper programs, hand-offs and file-transfer object live in SessionHelpers; the
// session's overrides that start or feed them forward there.
#include <cstdint>
#include <memory>
#include <string>

#include "viewer/session/hand_off_threads.h"
#include "viewer/session/session_clipboard.h"
#include "viewer/session/session_helpers.h"
#include "viewer/session/zav_client_connection.h"

namespace viewer {

std::unique_ptr<ISessionHelpersHost> ZAVClientConnection::MakeHelpersHost() {
  // Local to the session's member, so it may reach the launcher-pipe connect the session keeps private.
  class HelpersHost final : public ISessionHelpersHost {
   public:
    explicit HelpersHost(ZAVClientConnection& s) : s_(s) {}
    std::shared_ptr<ZAVMsgHandler> GetHandler() override { return s_.GetHandler(); }
    void OnWebSocketClose(int32_t kind) override { s_.OnWebSocketClose(kind); }
    void OnDisconnect() override { s_.OnDisconnect(); }
    int32_t NegotiatedHostOS() override { return s_.parts_.connection_state.negotiated_host_os().load(); }
    int32_t GetHostOSType() override { return s_.GetHostOSType(); }
    std::string GetBestProxy() override { return s_.route_port_.GetBestProxy(); }
    bool GetClipboardPermission(int32_t kind, bool viewer_to_host) override {
      return s_.GetClipboardPermission(kind, viewer_to_host);
    }
    void ConnectLauncherPipe() override { s_.ConnectLauncherPipe(); }
    std::string DroppedPaths() override { return s_.parts().clipboard.GetDroppedPaths(); }
    std::string V2HCopiedFilePaths() override { return s_.parts().clipboard.GetV2HCopiedFilePaths(); }

   private:
    ZAVClientConnection& s_;
  };
  return std::make_unique<HelpersHost>(*this);
}

void ZAVClientConnection::StartMultiDragDropThread() { parts_.helpers.hand_offs().StartMultiDragDropThread(); }
void ZAVClientConnection::StartDragDropThread() { parts_.helpers.hand_offs().StartDragDropThread(); }
void ZAVClientConnection::StartFileTransferLaunchThread(int32_t allowed) {
  parts_.helpers.hand_offs().StartFileTransferLaunchThread(allowed);
}
bool ZAVClientConnection::OnTransferStatus(int32_t, const std::string&) { return false; }
void ZAVClientConnection::StartRemotePrintThread() { parts_.helpers.hand_offs().StartRemotePrintThread(); }
void ZAVClientConnection::OnCopyPasteUtility() { parts_.helpers.hand_offs().OnCopyPasteUtility(); }
void ZAVClientConnection::StartCopyFilesToHostThread() { parts_.helpers.hand_offs().StartCopyFilesToHostThread(); }
void ZAVClientConnection::StartPasteToHostThread() { parts_.helpers.hand_offs().StartPasteToHostThread(); }

}  // namespace viewer
