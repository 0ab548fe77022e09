#pragma once
// The session that start-up runs until the session object of viewer/session takes its place: it logs
// what it was given (secrets redacted) and connects nowhere.
#include "viewer/app/viewer_session.h"

namespace viewer {

class MinimalViewerSession final : public IViewerSession {
 public:
  explicit MinimalViewerSession(ViewerSessionArgs args) : args_(std::move(args)) {}
  void StartSession() override;
  void StartP2PConnection(int channel) override;
  bool RecordingStoppedOnClose() const override { return false; }

  const ViewerSessionArgs& args() const { return args_; }

 private:
  ViewerSessionArgs args_;
};

std::unique_ptr<IViewerSession> MakeMinimalViewerSession(const ViewerSessionArgs& args);

}  // namespace viewer
