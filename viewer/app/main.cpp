// ZAVCoreViewer: the viewer program.
#include <cstdio>
#include <span>

#include "base/event.h"
#include "base/paths.h"
#include "base/process_exit.h"
#include "viewer/app/close_request_watcher.h"
#include "viewer/app/command_line.h"
#include "viewer/app/h265_probe.h"
#include "viewer/app/minimal_viewer_session.h"
#include "viewer/app/viewer_app.h"

namespace {

class StderrMessageBox final : public viewer::IMessageBox {
 public:
  void ShowOk(std::string_view text, std::string_view caption) override {
    std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(caption.size()), caption.data(),
                 static_cast<int>(text.size()), text.data());
  }
};

class QuitEventLoop final : public viewer::IViewerMessageLoop {
 public:
  bool LoadAccelerators() override { return false; }
  void PostQuit() override { quit_.Set(); }
  void RequestClose() override { quit_.Set(); }
  void Run(viewer::IViewerSession*) override { quit_.Wait(); }

 private:
  base::Event quit_;
};

}  // namespace

int main(int argc, char** argv) {
  // Before any thread starts, so that only the watcher takes close signals.
  viewer::CloseRequestWatcher::BlockCloseSignals();
  const std::string command_line =
      viewer::CommandLineFromArgs(std::span<const char* const>(argv, static_cast<size_t>(argc)));

  StderrMessageBox message_box;
  QuitEventLoop loop;
  viewer::ViewerAppEnv env;
  env.program_path = base::GetProgramPath();
  env.message_box = &message_box;
  env.loop = &loop;
  env.make_session = viewer::MakeMinimalViewerSession;
  env.has_h265_decoder = [] { return viewer::CheckIfH265Supported(base::GetClock()); };
  viewer::ViewerApp app(std::move(env));

  viewer::CloseRequestWatcher close_requests;
  close_requests.Start([&loop] { loop.RequestClose(); });
  const int code = app.Run(command_line);
  close_requests.Stop();
  base::ProcessExit::Exit(code);
}
