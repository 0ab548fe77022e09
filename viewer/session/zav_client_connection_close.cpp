// The session's ends the frame drives: the close request goes to the close part (whose steps of the
// session's own are served here), the frame's destruction tells the launcher again, and the desktop
// session's end gives a bound USB device its unbinding.
#include <memory>
#include <mutex>
#include <string>

#include "base/logger.h"
#include "viewer/input/usb/usb_redirect_control.h"
#include "viewer/session/helper_launches.h"
#include "viewer/session/session_caption_bar.h"
#include "viewer/session/session_close.h"
#include "viewer/session/zav_client_connection.h"

namespace viewer {
namespace {
}  // namespace

std::unique_ptr<ISessionCloseHost> ZAVClientConnection::MakeCloseHost() {
  // Local, so that it reaches the session's own steps without widening the session's interface.
  class CloseHost final : public ISessionCloseHost {
   public:
    explicit CloseHost(ZAVClientConnection& s) : s_(s) {}
    std::shared_ptr<ZAVMsgHandler> GetHandler() override { return s_.GetHandler(); }
    HelperLaunches& Helpers() override { return s_.parts_.helpers.helper_launches(); }
    std::string HostSection() const override { return s_.HostSection(); }
    bool MonitorNoticeDeclined() override { return s_.MonitorNoticeDeclined(); }
    void OnBestFitMenu() override { s_.OnBestFitMenu(); }
    void FreeMonitorWindowSets() override { s_.FreeMonitorWindowSets(); }
    void ReleaseWindowThreadAndShutdown() override {
      s_.parts_.input.ReleaseSender();
      s_.window_port_.ReleaseHandler();
      s_.Shutdown();
    }

   private:
    ZAVClientConnection& s_;
  };
  return std::make_unique<CloseHost>(*this);
}

void ZAVClientConnection::CloseSession() { parts_.close.CloseSession(); }

void ZAVClientConnection::OnFrameDestroyed() {
  // The launcher hears the end again (after a close it heard it from the close sequence); the
  // clean-up itself ran in the close sequence and is not started again from inside it.
  if (ctx_.pipe) {
    ctx_.pipe->SendMessageToPipe(1018, ctx_.facts.host_desc);
    ctx_.pipe->ClosePipe();
  }
  parts_.caption_bar.reset();
}

}  // namespace viewer
