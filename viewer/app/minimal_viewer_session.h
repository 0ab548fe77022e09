#pragma once
// The session that start-up runs until the session object of viewer/session takes its place: a frame
// window whose close ends the message loop, and nothing behind it. It logs what it was given (secrets
// redacted by start-up's own lines) and connects nowhere.
#include <atomic>

#include "viewer/app/viewer_session.h"

namespace viewer {

inline constexpr const char* kFrameWindowClass = "KVTMDI_Window";

class MinimalViewerSession final : public IViewerSession {
 public:
  explicit MinimalViewerSession(ViewerSessionArgs args) : args_(std::move(args)) {}
  ~MinimalViewerSession() override;
  void StartSession() override;
  void StartP2PConnection(int channel) override;
  ui::HWND FrameWindow() const override { return frame_.load(); }
  bool RecordingStoppedOnClose() const override { return false; }

  const ViewerSessionArgs& args() const { return args_; }

 private:
  static ui::LRESULT FrameProc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam);

  ViewerSessionArgs args_;
  std::atomic<ui::HWND> frame_{nullptr};
};

std::unique_ptr<IViewerSession> MakeMinimalViewerSession(const ViewerSessionArgs& args);

}  // namespace viewer
