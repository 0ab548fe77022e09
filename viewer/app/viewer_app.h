#pragma once
// The viewer process from its command line to its exit code: the probe form, or the start-up sequence
// (command line, data folder, loggers, single-instance mutex, banner, start-up settings, session,
// language library, accelerators, peer-to-peer library) and the message loop. The program's main
// supplies the pieces that differ between the program and its tests.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "common/p2p/p2p_library.h"
#include "platform/ipc/ipc.h"
#include "viewer/app/command_line.h"
#include "viewer/app/crash_dump.h"
#include "viewer/app/instance_mutex.h"
#include "viewer/app/message_box.h"
#include "viewer/app/viewer_message_loop.h"
#include "viewer/app/viewer_session.h"
#include "viewer/ports/viewer_stage_times.h"

namespace viewer {

struct ViewerAppEnv {
  std::string program_path;  // absolute; the data folder and the libraries are found beside it
  IMessageBox* message_box = nullptr;
  IViewerMessageLoop* loop = nullptr;
  ViewerSessionFactory make_session;
  std::function<bool()> has_h265_decoder;
  base::Clock* clock = nullptr;
  bool echo_stdout = true;  // log lines are copied to standard output
  // What the launcher passed beside the command line, for the fields that hold a marker.
  platform::process::ReceivedSecrets secrets;
};

// Log files of each kind (main, USB) kept in the data folder, the session's own included; the oldest
// go first. With each file under its size limit, the logs of all hosts together stay bounded.
inline constexpr size_t kKeptLogFilesPerKind = 20;

// The exit code of a run whose command line could not be used.
inline constexpr int kExitBadCommandLine = 2;

class ViewerApp {
 public:
  explicit ViewerApp(ViewerAppEnv env);
  ViewerApp(const ViewerApp&) = delete;
  ViewerApp& operator=(const ViewerApp&) = delete;

  // Runs the viewer for `command_line` and returns its exit code (kExitBadCommandLine for a line it
  // cannot use). The probe form ends the process (base::ProcessExit) with 0 instead of returning.
  int Run(std::string_view command_line);

  IViewerSession* session() const { return session_.get(); }

 private:
  void Probe();
  // Data folder, loggers, mutex, banner, settings and the session; false when another viewer already
  // runs for this topic and host.
  bool StartSession(const LaunchLine& launch, const ViewerCommandLine& fields);
  void FailedCommandLine();

  ViewerAppEnv env_;
  // Held until the process ends, as other programs of the product look for them.
  std::unique_ptr<platform::ipc::NamedMutex> product_mutex_;
  SingleInstance instance_;
  std::optional<CrashDumpSettings> crash_dumps_;
  std::unique_ptr<ViewerStageTimes> stage_times_;  // outlives the session, whose threads report to it
  // Never deleted by start-up: session threads may still reach it while the process ends.
  std::unique_ptr<IViewerSession> session_;
};

}  // namespace viewer
