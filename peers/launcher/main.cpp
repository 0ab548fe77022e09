// ZAVLauncherStandIn: prepares the viewer's data folder and starts the viewer with the launcher's command
// line, then waits for it; SIGINT or SIGTERM closes the viewer first.
//   ZAVLauncherStandIn --viewer /abs/ZAVCoreViewer --data /abs/folder --key-file PATH [--host-ip ADDRESS]
//                      [--host-desc TEXT] [--topic TEXT] [--mac TEXT] [--display NAME] [--log PATH]
//                      [--pipe SUFFIX] [--status-file PATH] [--access-token-file PATH] [--usb-helper /abs/PATH]
//   ZAVLauncherStandIn --signal KIND --data /abs/folder [--host-desc TEXT] [--mac TEXT] [--name TEXT]
// The first form serves the status pipe while the viewer runs and records its messages; the second
// sets one of the launcher's events for a running viewer and returns ("rename" writes --name to
// HostDesc.ini first). The viewer's requests over the status pipe are acted on (launcher_requests.h);
// what the stand-in cannot do is said on screen by a copy of itself started with --notice TEXT. With
// --usb-helper it also plays the viewer service, starting and ending that USB helper on the viewer's
// LaunchUSB and KillUSB events (usb_helper_service.h).
// No secret is taken from the command line, which every local user can read: the key and the access
// token come from files only their owner can read, or (--access-token ZVSECRET:<name>) from the
// secrets this program was started with.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "base/logger.h"
#include "peers/launcher/launcher_requests.h"
#include "peers/launcher/launcher_status.h"
#include "peers/launcher/usb_helper_service.h"
#include "peers/launcher/viewer_launch.h"
#include "peers/notice/notice_window.h"
#include "platform/ipc/linux_ipc.h"
#include "platform/process/process.h"
#include "platform/process/secret_channel.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

int Usage() {
  std::fprintf(stderr,
               "usage: ZAVLauncherStandIn --viewer /abs/ZAVCoreViewer --data /abs/folder --key-file PATH "
               "[--host-ip ADDRESS] [--host-desc TEXT] [--topic TEXT] [--mac TEXT] [--display NAME] [--log PATH]\n"
               "       [--host-version A.B.C.D] [--host-os CODE] [--host-os-detail TEXT] [--pipe SUFFIX] [--status-file PATH]\n"
               "       [--usb-helper /abs/ZovizuvoUSB.exe]\n"
               "       ZAVLauncherStandIn --signal draw|print-screen|h2h-copy|h2h-paste|ft-retry|rename --data /abs/folder\n"
               "       [--host-desc TEXT] [--mac TEXT] [--name TEXT]\n"
               "       [--relay HOST:PORT --relay-ca PEM [--lan-first 1]] [--access-token-file PATH | --access-token ZVSECRET:NAME]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything can inherit them.
  const auto secrets = platform::process::ReceivedSecrets::TakeFromEnvironment();
  std::string access_token_file;
  std::string viewer, data, key_file, display, log, signal_kind, status_file, new_name, usb_helper;
  bool have_name = false;
  launcher::ViewerLaunch launch;
  launch.pipe_suffix = "StandIn";
  if (argc == 3 && std::string(argv[1]) == "--notice") return peers::ShowNoticeWindow(argv[2], "Zovizuvo launcher");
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
    else if (arg == "--access-token") {
      // Every local user reads /proc/<pid>/cmdline, from the instant the process exists.
      const std::optional<std::string> token = secrets.Resolve(value);
      if (!platform::process::SecretMarkerName(value) || !token) {
        std::fprintf(stderr, "--access-token takes only a secret marker (ZVSECRET:NAME) whose secret this program "
                             "was started with; a token on the command line is readable by every local user: "
                             "give --access-token-file PATH (mode 0600)\n");
        return 2;
      }
      launch.access_token = *token;
    }
    else if (arg == "--access-token-file") access_token_file = value;
    else if (arg == "--lan-first") launch.lan_first = value == "1";
    else if (arg == "--host-version") launch.host_version = value;
    else if (arg == "--host-os") launch.host_os = value;
    else if (arg == "--host-os-detail") launch.host_os_detail = value;
    else if (arg == "--pipe") launch.pipe_suffix = value;
    else if (arg == "--status-file") status_file = value;
    else if (arg == "--usb-helper" && !value.empty() && value.front() == '/') usb_helper = value;
    else if (arg == "--signal") signal_kind = value;
    else if (arg == "--name") {
      new_name = value;
      have_name = true;
    }
    else return Usage();
  }
  if (!signal_kind.empty()) {
    if (data.empty() || data.front() != '/') return Usage();
    platform::ipc::LinuxIpc ipc;
    std::string error;
    const std::string folder = data.back() == '/' ? data : data + "/";
    if (signal_kind == "rename") {
      if (!have_name) return Usage();
      if (!launcher::WriteRenamedHostDesc(folder + "HostDesc.ini", launch.host_mac, new_name, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
      }
    }
    if (!launcher::SignalLauncherEvent(ipc, folder + "ZAVSettings.ini", signal_kind, launch.host_desc, launch.host_mac,
                                       error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    return 0;
  }
  if (viewer.empty() || viewer.front() != '/' || data.empty() || data.front() != '/' || key_file.empty())
    return Usage();
  // Said now: the viewer's start would fail only into the log.
  struct stat viewer_st {};
  if (::stat(viewer.c_str(), &viewer_st) != 0 || !S_ISREG(viewer_st.st_mode) || ::access(viewer.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "--viewer %s is not a program that can be run\n", viewer.c_str());
    return Usage();
  }
  std::string error;
  if (!launcher::ReadKeyFile(key_file, launch.host_key, error) ||
      (!access_token_file.empty() &&
       !launcher::ReadSecretFile(access_token_file, "access token file", launch.access_token, error))) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  // The token is sent as it is, a field of its own: a blank would move every field behind it.
  if (launch.access_token.find_first_of(" \t") != std::string::npos) {
    std::fprintf(stderr, "the access token holds a blank\n");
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

  platform::ipc::LinuxIpc ipc;
  peers::NoticeShower notices(peers::OwnProgramPath(argv[0]));
  launcher::LauncherRequests requests(ipc, data + "/ZAVSettings.ini", launch.host_desc, launch.host_mac,
                                      [&notices](const std::string& text) { notices.Show(text); });
  std::unique_ptr<launcher::StatusPipe> status_pipe;
  if (!launch.pipe_suffix.empty())
    status_pipe = std::make_unique<launcher::StatusPipe>(
        ipc, launch.pipe_suffix, status_file.empty() ? data + "/launcher_status.txt" : status_file,
        [&requests](const std::string& message) { requests.OnStatus(message); });

  std::unique_ptr<launcher::UsbHelperService> usb_service;
  if (!usb_helper.empty())
    usb_service = std::make_unique<launcher::UsbHelperService>(ipc, data + "/ZAVSettings.ini", usb_helper);

  auto& processes = platform::process::GetProcesses();
  platform::process::StartOptions start_options;
  start_options.secrets = launcher::ViewerSecrets(launch);
  const auto started = processes.Start(viewer, launcher::BuildViewerArguments(launch), start_options);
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
