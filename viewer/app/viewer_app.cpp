#include "viewer/app/viewer_app.h"

#include <cstdio>

#include "base/ini.h"
#include "base/log_files.h"
#include "base/logger.h"
#include "base/paths.h"
#include "base/process_exit.h"
#include "platform/process/process.h"
#include "viewer/app/command_line.h"
#include "viewer/app/h265_probe.h"
#include "viewer/app/language_library.h"
#include "viewer/app/usb_logger.h"
#include "viewer/app/viewer_events.h"
#include "viewer/app/viewer_startup.h"
#include "viewer/commands/viewer_environment.h"

namespace viewer {

ViewerApp::ViewerApp(ViewerAppEnv env) : env_(std::move(env)) {
  if (!env_.clock) env_.clock = &base::GetClock();
}

void ViewerApp::Probe() {
  ZAVViewer(env_.program_path, env_.has_h265_decoder, *env_.clock);
  base::ProcessExit::Exit(0);
}

void ViewerApp::FailedCommandLine() {
  env_.message_box->ShowOk("Unable to connect, please contact Zovizuvo support", "ZAV Viewer");
  // A line that does not parse never yields a host description.
  SetAppLauncherCloseEvent(base::ResolveSettingsIniPath(base::ExeDirectoryOf(env_.program_path)), "");
  env_.loop->PostQuit();
}

bool ViewerApp::StartSession(const LaunchLine& launch, const ViewerCommandLine& fields) {
  const StartupPaths paths = ResolveStartupPaths(env_.program_path);
  const HostDescription desc = HostDescForLogNames(launch, fields, paths);
  if (launch.IsHostDescUnicode) SetUnicodeHostDesc(desc.unicode);
  // Every host gets log files of its own, each bounded in size; their number is bounded here.
  const std::string usb_log = UsbLogFileName(desc.for_file_names), main_log = MainLogFileName(desc.for_file_names);
  // Without a data folder the logs land in whatever folder we run in, which is not ours to tidy.
  if (!paths.data_folder.empty()) {
    base::PruneLogFiles(paths.data_folder, "ZovizuvoUSBViewer_", ".txt", kKeptLogFilesPerKind - 1, usb_log);
    base::PruneLogFiles(paths.data_folder, "ZovizuvoViewer_", ".txt", kKeptLogFilesPerKind - 1, main_log);
  }
  CreateUsbLogger(paths.data_folder + usb_log, env_.echo_stdout);
  base::LoggerConfig log_config;
  log_config.echo_stdout = env_.echo_stdout;
  log_config.program_folder = paths.program_folder;
  base::CreateLogger(main_log, log_config);

  instance_ = TakeSingleInstanceMutex(fields.ProxyTopic, fields.HostMacID);
  if (instance_.already_running) return false;

  for (const std::string& line : StartupLogLines(instance_.name, launch, fields)) WriteLog(0, "%s", line.c_str());

  if (!platform::process::GetProcesses().IsProcessRunning(kUsbHelperProgram)) {
    base::WriteIniString(paths.settings_path, "General Settings", "UsbRedirect", "0");
  }

  const StartupSettings settings = ReadStartupSettings(paths.settings_path);
  stage_times_ = ViewerStageTimes::InstallFromSettings(paths.settings_path);
  if (settings.crash_dumps) {
    crash_dumps_.emplace("viewer_dump", true);
    WriteLog(0, "DEBUG : Enabled Crash Dump.");
  } else {
    WriteLog(0, "DEBUG : Disabled Crash Dump.");
  }

  // Built again now that the log is open, so that the path the session uses is in it.
  const std::string host_desc_ini = GetHostDescIniPath(env_.program_path, [](const std::string& path_ini) {
    const size_t slash = path_ini.rfind('/');
    return base::ReadDataFolder(path_ini.substr(0, slash), path_ini.substr(slash + 1));
  });
  const ViewerSessionArgs args{fields,         launch.IsHostDescUnicode, launch.IsFromWeb, launch.IsInstant,
                               settings.debug, host_desc_ini,            desc.unicode};
  session_ = env_.make_session ? env_.make_session(args) : nullptr;
  if (!session_) {
    WriteLog(0, "MAIN : session could not be created");
    return true;
  }
  env_.loop->SetSession(session_.get());
  session_->StartSession();
  return true;
}

int ViewerApp::Run(std::string_view command_line) {
  product_mutex_ = CreateProductMutex();
  if (IsProbeCommandLine(command_line)) Probe();

  LaunchLine launch = CutMarkerWords(command_line);
  // A line a launcher never writes would only fail later, after the whole connection time-out.
  std::optional<std::string> fault = FindMissingField(launch.line);
  if (!fault) fault = ResolveSecretItems(launch.line, env_.secrets);
  std::optional<ViewerCommandLine> fields;
  if (!fault) {
    fields = ParseCommandLine(launch.line, launch.IsHostDescUnicode);
    fault = fields ? FindCommandLineFault(launch.line, launch.IsHostDescUnicode)
                   : std::optional<std::string>("fewer than five fields");
  }
  if (!fault) {
    if (!StartSession(launch, *fields)) {
      // Another viewer serves this host; it is not told.
      env_.loop->PostQuit();
      return 0;
    }
  } else {
    // No log exists yet: the log's name comes from the line.
    std::fprintf(stderr, "ZAVCoreViewer: unusable command line: %s\n", fault->c_str());
    FailedCommandLine();
  }

  LoadLanguageLibrary(*env_.message_box);
  size_t texts = 0;
  for (uint16_t id = kFirstUiText; id <= kLastUiText; ++id) texts += !GetUiTextTable().Text(id).empty();
  WriteLog(0, "LANGUAGE : %zu texts loaded", texts);

  WriteLog(0, env_.loop->LoadAccelerators() ? "Accelerator is added" : "Failed to load acceleartor");

  {
    common::P2PLibraryScope p2p(base::ExeDirectoryOf(env_.program_path));
    if (session_) session_->StartP2PConnection(0);

    WriteLog(0, "MAIN : message loop started");
    env_.loop->Run(session_.get());
    WriteLog(0, "MAIN : message loop ended");

    // Let the recording thread finish the file that the frame's close stopped.
    if (session_ && session_->RecordingStoppedOnClose()) env_.clock->SleepMs(700);
  }
  return fault ? kExitBadCommandLine : 0;
}

}  // namespace viewer
