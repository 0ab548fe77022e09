#include "host/app/host_helper_launches.h"

#include <unistd.h>

#include <cerrno>
#include <exception>
#include <thread>

#include "base/byte_order.h"
#include "base/ini.h"
#include "base/logger.h"
#include "base/paths.h"
#include "base/text.h"
#include "platform/process/process.h"

namespace host {

using base::WriteLog;

namespace {

bool StartWithOwnPid(const std::string& path, const char* tag, const char* name) {
  const std::string pid = std::to_string(::getpid());
  WriteLog(0, "%s : cmd : %s %s", tag, name, pid.c_str());
  platform::process::StartOptions options;
  options.hidden = true;
  const auto r = platform::process::GetProcesses().Start(path, {pid}, options);
  WriteLog(0, "%s : Launch %.*s : Status : %s", tag, static_cast<int>(std::string_view(name).size() - 4), name,
           r.started ? "Success" : "Failed");
  return r.started;
}

}  // namespace

bool KillProcessByName(const std::string& name) {
  WriteLog(0, "BHS: Inside KillProcessByName for BHS API");
  const int ended = platform::process::GetProcesses().EndOwnProgramsNamed(name);
  if (ended > 0) WriteLog(0, "BHS: KillProcessByName SUCCESS - %d instance(s) killed", ended);
  else WriteLog(0, "BHS: KillProcessByName - No matching exe found");
  return ended > 0;
}

bool LaunchBlankHostScreenHelper(const std::string& program_dir) {
  // The older release starts another copy beside one that already runs.
  if (!CurrentEdition().older_release) KillProcessByName(kBlankScreenHelper);
  const std::string path = program_dir + "/" + kBlankScreenHelper;
  WriteLog(0, "BHS : ZovizuvoBHS Launch : Path : %s", path.c_str());
  return StartWithOwnPid(path, "BHS", kBlankScreenHelper);
}

bool LaunchDnDLauncher(const std::string& folder) {
  const std::string path = folder + kDnDLauncherProgram;
  WriteLog(0, "DRAGDROP : ZovizuvoDnDLauncher Launch : Path : %s", path.c_str());
  if (folder.empty() || folder[0] != '/') {
    WriteLog(0, "DRAGDROP : Launch ZovizuvoDnDLauncher : Status : Failed");
    return false;
  }
  return StartWithOwnPid(path, "DRAGDROP", kDnDLauncherProgram);
}

void LaunchDnDLauncherFromPathFile(const std::string& program_dir, std::string_view path_file) {
  const std::string ini = program_dir + "/" + std::string(path_file);
  const std::string folder = base::ReadIniString(ini, "Path", "DnDAppPath", "", 256);
  if (!folder.empty()) LaunchDnDLauncher(folder);
}

bool LaunchRemotePrinterServer(const std::string& program_dir, std::string_view relative_path) {
  const std::string path = program_dir + "/" + std::string(relative_path);
  WriteLog(0, "ZAV : ZAVPrintServer.exe Launch : Path: %s", path.c_str());
  // Every host counts as a Windows above major 5 (it announces 10.0).
  platform::process::StartOptions options;
  options.hidden = true;
  const auto r = platform::process::GetProcesses().Start(path, {}, options);
  WriteLog(0, "ZAV : Launch ZAVPrintServer : Status : %s", r.started ? "Success" : "Failed");
  if (!r.started) return false;
  // Nothing waits for it but this reaper, so an ended server leaves no zombie.
  std::thread([pid = r.pid] { platform::process::GetProcesses().WaitForExit(pid, -1); }).detach();
  return true;
}

void LaunchDnDConsoleExe(const std::string& program_dir, const EditionPolicy& edition) {
  try {
    if (edition.dnd_launcher_beside_program) {
      LaunchDnDLauncher(program_dir + "/");
    } else {
      LaunchDnDLauncherFromPathFile(program_dir, edition.path_file);
    }
  } catch (const std::exception&) {
    WriteLog(0, "Exception in LaunchDnDConsoleExe");
  }
  if (!edition.starts_print_server) return;
  try {
    WriteLog(0, "Launching RemotePrinterServer");
    LaunchRemotePrinterServer(program_dir, edition.print_server);
  } catch (const std::exception&) {
    WriteLog(0, "Exception in LaunchRemotePrinterServer");
  }
}

DesktopHelperThreads StartDesktopHelperThreads(std::function<void()> appearance, std::function<void()> dnd_launch,
                                               base::Clock& clock) {
  DesktopHelperThreads t;
  t.appearance = std::thread(std::move(appearance));
  // The pause runs on the launch's thread: the caller goes on to the receive loop, where the viewer's
  // frame acknowledgements are read.
  t.dnd_launch = std::thread([launch = std::move(dnd_launch), &clock] {
    clock.SleepMs(100);
    launch();
  });
  return t;
}

std::vector<uint8_t> PathMessageBody(std::string_view text) {
  std::vector<uint8_t> body(4 + text.size());
  base::WriteLE32(body.data(), static_cast<uint32_t>(text.size()));
  std::copy(text.begin(), text.end(), body.begin() + 4);
  return body;
}

void SendH2VCopiedFilePath(const std::string& settings_path, int viewer_type, IViewerP2PRoute& route,
                           const std::function<void(uint8_t)>& send_service_byte) {
  // As read: a "%" is part of a file name, not something to strip.
  const std::string path = base::ReadIniString(settings_path, "General Settings", "H2VCopiedFilePath", "", 4000);
  if (path.empty()) return;
  if (send_service_byte) send_service_byte(kCopiedPathNotice);
  if (viewer_type == 11 || viewer_type == 12 || viewer_type == 15 || viewer_type == 16) {
    const auto body = PathMessageBody(path);
    route.WriteMessage(kCopiedPathMessage, protocol::ByteView(body.data(), body.size()));
  }
}

void SendDragPathToViewer(const std::string& host_desc_ini_path, int viewer_type, IViewerP2PRoute& route) {
  WriteLog(0, "p2p==========protocol=======120");
  const std::u16string wide = base::ReadIniStringWide(host_desc_ini_path, "DragAndDrop", "DragPath", u"", 7800);
  std::string text = base::WideToUtf8(wide);
  if (text.empty()) {
    WriteLog(0, "p2p==========dnd drag path empty");
    return;
  }
  if (text.size() > kDragPathMax) text.resize(kDragPathMax);
  if (viewer_type == 13 || viewer_type == 14 || viewer_type == 16) {
    WriteLog(0, "p2p==========dnd not supported for this viewer type=%d", viewer_type);
    return;
  }
  if (!route.IsMainChannelActive()) return;
  const auto body = PathMessageBody(text);
  route.WriteMessage(kDragPathMessage, protocol::ByteView(body.data(), body.size()));
}

}  // namespace host
