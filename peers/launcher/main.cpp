// ZAVLauncherStandIn: prepares the viewer's data folder and starts the viewer with the launcher's command
// line, then waits for it; SIGINT or SIGTERM closes the viewer first.
//   ZAVLauncherStandIn --viewer /abs/ZAVCoreViewer --data /abs/folder --key-file PATH [--host-ip ADDRESS]
//                      [--host-desc TEXT] [--topic TEXT] [--mac TEXT] [--display NAME] [--log PATH]
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/logger.h"
#include "peers/launcher/viewer_launch.h"
#include "platform/process/process.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

int Usage() {
  std::fprintf(stderr,
               "usage: ZAVLauncherStandIn --viewer /abs/ZAVCoreViewer --data /abs/folder --key-file PATH "
               "[--host-ip ADDRESS] [--host-desc TEXT] [--topic TEXT] [--mac TEXT] [--display NAME] [--log PATH]\n"
               "       [--host-version A.B.C.D]\n"
               "       [--relay HOST:PORT --relay-ca PEM [--lan-first 1]] [--access-token TOKEN]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string viewer, data, key_file, display, log;
  launcher::ViewerLaunch launch;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return Usage();
    const std::string value = argv[++i];
    if (arg == "--viewer") viewer = value;
    else if (arg == "--data") data = value;
    else if (arg == "--key-file") key_file = value;
    else if (arg == "--host-ip") launch.host_ip = value;
    else if (arg == "--host-desc") launch.host_desc = value;
    else if (arg == "--topic") launch.topic = value;
    else if (arg == "--mac") launch.host_mac = value;
    else if (arg == "--display") display = value;
    else if (arg == "--log") log = value;
    else if (arg == "--relay") launch.relay = value;
    else if (arg == "--relay-ca") launch.relay_ca = value;
    else if (arg == "--access-token") launch.access_token = value;
    else if (arg == "--lan-first") launch.lan_first = value == "1";
    else if (arg == "--host-version") launch.host_version = value;
    else return Usage();
  }
  if (viewer.empty() || viewer.front() != '/' || data.empty() || data.front() != '/' || key_file.empty())
    return Usage();
  std::string error;
  if (!launcher::ReadKeyFile(key_file, launch.host_key, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  // The log lives in the data folder by default: make the folder first, or the log is lost.
  if (::mkdir(data.c_str(), 0700) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "data folder %s cannot be made: %s\n", data.c_str(), std::strerror(errno));
    return 1;
  }
  if (!log.empty()) {
    const std::string folder = log.substr(0, log.find_last_of('/') + 1);
    struct stat st {};
    if (!folder.empty() && (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
      std::fprintf(stderr, "--log %s: folder %s does not exist\n", log.c_str(), folder.c_str());
      return Usage();
    }
  }
  base::CreateLoggerAt(log.empty() ? data + "/ZAVLauncherStandIn.txt" : log);
  if (!launcher::PrepareViewerFolder(viewer, data, launch)) return 1;
  if (!display.empty()) ::setenv("DISPLAY", display.c_str(), 1);

  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);

  auto& processes = platform::process::GetProcesses();
  const auto started = processes.Start(viewer, launcher::BuildViewerArguments(launch));
  if (!started.started) {
    base::WriteLog(1, "LAUNCHER : could not start %s", viewer.c_str());
    return 1;
  }
  base::WriteLog(1, "LAUNCHER : viewer started, pid %d, host %s at %s", started.pid, launch.host_desc.c_str(),
                 launch.host_ip.c_str());
  platform::process::ExitStatus status;
  while (!(status = processes.WaitForExit(started.pid, 200)).ended) {
    if (g_stop) {
      base::WriteLog(1, "LAUNCHER : closing the viewer, pid %d", started.pid);
      processes.EndProcess(started.pid, 10'000);
      status = processes.WaitForExit(started.pid, 1'000);
      break;
    }
  }
  base::WriteLog(1, "LAUNCHER : viewer ended, code %d, signal %d", status.code, status.signal);
  return status.signal != 0 ? 128 + status.signal : status.code;
}
