#include "viewer/session/helper_launches.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "base/base64.h"
#include "base/ini.h"
#include "base/logger.h"
#include "platform/process/process.h"
#include "platform/system/system.h"

namespace viewer {

namespace {

std::mutex g_h2v_mu;
std::string g_h2v_paths;

std::string B64(const std::string& text) { return base::Base64EncodeString(text.c_str()); }

void Log(const std::string& line) { base::WriteLog(1, "%s", line.c_str()); }

// Console-session texts of a member: "<prefix>GetActive Console SessionId for <op>: %d" and its
// missing-token line.
struct ConsoleTexts {
  std::string session, token;
};
ConsoleTexts Texts(const std::string& session_prefix, const std::string& token_prefix, const std::string& op,
                   const std::string& token_op) {
  return {session_prefix + "GetActive Console SessionId for " + op + ": %d",
          token_prefix + "WTSQueryUserToken failed for " + token_op + " Operation."};
}

// Word indexes (after the file name) that hold the host key, the access token and the host password.
const std::vector<size_t> kSecretStandardWords = {7, 11, 15};

// The names under which those words travel beside the helper's command line.
constexpr char kHostKeySecret[] = "HostKey";
constexpr char kAccessTokenSecret[] = "AccessToken";
constexpr char kHostOsPasswordSecret[] = "HostOsPassword";

// A secret word's place on the line: its marker, or an empty word for an empty value.
std::string Marked(const std::string& word, const char* secret) {
  return word.empty() ? std::string() : platform::process::SecretMarker(secret);
}

}  // namespace

void SetH2VCopiedFilePaths(std::string paths) {
  std::lock_guard<std::mutex> g(g_h2v_mu);
  g_h2v_paths = std::move(paths);
}

std::string GetH2VCopiedFilePaths() {
  std::lock_guard<std::mutex> g(g_h2v_mu);
  return g_h2v_paths;
}

HelperLaunches::HelperLaunches(HelperSessionFacts facts, HelperSessionState state, base::Clock* clock)
    : facts_(std::move(facts)), state_(std::move(state)), clock_(clock), stop_reaping_(base::ResetKind::kManual, false, clock) {}

HelperLaunches::~HelperLaunches() {
  stop_reaping_.Set();
  std::lock_guard<std::mutex> g(reapers_mu_);
  for (auto& t : reapers_) t.join();
}

void HelperLaunches::ReapWhenEnded(int pid) {
  // Waits on this one pid only: another child's status is never taken from its own waiter. A program
  // still running when we end is left to the session's endings.
  std::lock_guard<std::mutex> g(reapers_mu_);
  reapers_.emplace_back([this, pid] {
    constexpr int64_t kCheckMs = 250;
    auto& processes = platform::process::GetProcesses();
    for (;;) {
      const auto exit = processes.WaitForExit(pid, 0);
      if (exit.ended) {
        base::WriteLog(1, "FILE_TRANSFER : the file-transfer viewer %d ended : code %d, signal %d", pid, exit.code,
                       exit.signal);
        return;
      }
      if (stop_reaping_.Wait(kCheckMs)) return;
    }
  });
}

std::string HelperLaunches::BestProxyWordSource() const {
  const std::string received = state_.best_proxy ? state_.best_proxy() : std::string();
  if (!received.empty()) return received;
  const std::string dp = base::ReadIniString(facts_.settings_path, "General Settings", "DP", "", 64);
  if (!dp.empty()) return dp;
  return base::ReadIniString(facts_.settings_path, "WebLauncher", "DefaultProxyHost", kDefaultBestProxyHost, 256);
}

std::string HelperLaunches::OperationWord(const OperationCodes& op) const {
  const int32_t os = state_.negotiated_host_os ? state_.negotiated_host_os() : 0;
  return os == 1 ? op.windows : op.other;
}

std::string HelperLaunches::ListWord(const std::string& paths) const {
  std::string word = B64(paths);
  if (word.size() > kHelperListWordMax) word.resize(kHelperListWordMax);
  return word;
}

std::vector<std::string> HelperLaunches::StandardWords(const StandardWordsRequest& r) const {
  std::vector<std::string> w;
  w.push_back(B64(r.host_address.empty() ? "0" : r.host_address));
  w.push_back(B64(std::to_string(r.port)));
  w.push_back(B64(OperationWord(r.op)));
  w.push_back(B64(std::to_string(r.kind)));
  w.push_back(B64(facts_.ProxyTopic));
  w.push_back(B64(facts_.HostMacID));
  w.push_back(r.host_desc_plain ? facts_.HostDesc : B64(facts_.HostDesc));
  w.push_back(Marked(B64(facts_.HostKey), kHostKeySecret));
  w.push_back(B64(facts_.hostVersion));
  w.push_back(B64(facts_.UdpServerAddress));
  w.push_back(B64(facts_.scriptHostDesc));
  w.push_back(Marked(facts_.AccessToken, kAccessTokenSecret));
  w.push_back(B64(BestProxyWordSource()));
  if (r.has_list_word) w.push_back(r.list_word);
  if (r.index > 0) {
    w.push_back(B64(std::to_string(r.index)));
    w.push_back(std::to_string(state_.host_os_type ? state_.host_os_type() : 0));
  } else {
    w.push_back(B64(facts_.HostOsUsername));
    w.push_back(Marked(B64(facts_.CommandTail), kHostOsPasswordSecret));
  }
  return w;
}

std::vector<std::string> HelperLaunches::FTViewerWords(const std::string& host_address, int32_t port,
                                                       int32_t kind) const {
  StandardWordsRequest r;
  r.host_address = host_address;
  r.port = port;
  r.op = {"0", "2"};
  r.kind = kind;
  r.host_desc_plain = facts_.IsHostDescUnicode;
  r.has_list_word = false;
  return StandardWords(r);
}

std::vector<std::string> HelperLaunches::DragDropHelperWords(const std::string& host_address, int32_t port,
                                                             int32_t kind, int32_t index,
                                                             const std::string& dropped_paths) const {
  StandardWordsRequest r;
  r.host_address = host_address;
  r.port = port;
  r.op = {"3", "4"};
  r.kind = kind;
  r.list_word = ListWord(dropped_paths);
  r.index = index;
  return StandardWords(r);
}

void HelperLaunches::WriteWebEntries() {
  if (!facts_.IsFromWeb) return;
  const std::string owner = base::ReadIniString(facts_.settings_path, facts_.desc_section, "TokenOwner", "", 256);
  base::WriteIniString(facts_.settings_path, "ZAVAppLauncher", "TokenOwner", owner);
  base::WriteIniString(facts_.settings_path, "ZAVAppLauncher", "LaunchedFromWeb", "TRUE");
}

std::vector<platform::process::ChildSecret> HelperLaunches::SecretsForWords(const std::vector<std::string>& words) const {
  const std::pair<const char*, std::string> known[] = {{kHostKeySecret, B64(facts_.HostKey)},
                                                       {kAccessTokenSecret, facts_.AccessToken},
                                                       {kHostOsPasswordSecret, B64(facts_.CommandTail)}};
  std::vector<platform::process::ChildSecret> secrets;
  for (const auto& [name, text] : known) {
    const std::string marker = platform::process::SecretMarker(name);
    if (std::find(words.begin(), words.end(), marker) != words.end()) secrets.push_back({name, text});
  }
  return secrets;
}

HelperStartResult HelperLaunches::Start(const std::string& file_name, std::vector<std::string> words, bool raise,
                                        const std::string& console_log, const std::string& no_token_log,
                                        bool hidden) {
  HelperStart s;
  s.program_folder = facts_.program_folder;
  s.file_name = file_name;
  s.words = std::move(words);
  s.raise_window = raise;
  s.hidden = hidden;
  s.console_log = console_log;
  s.no_token_log = no_token_log;
  s.secrets = SecretsForWords(s.words);
  return StartHelperProgram(s);
}

bool HelperLaunches::LaunchDragDropUtility(const std::string& host_address, int32_t port, int32_t kind, int32_t index) {
  const bool numbered = index > 0;
  StandardWordsRequest r;
  r.host_address = host_address;
  r.port = port;
  r.op = {"9", "10"};
  r.kind = kind;
  r.host_desc_plain = facts_.IsHostDescUnicode;
  r.list_word = "1";
  r.index = index;
  std::vector<std::string> words = StandardWords(r);
  if (numbered) utility_launched_.store(true);
  const ConsoleTexts t = Texts("DRAGDROP : ", "DRAGDROP : ", "H2VDD", "H2VDD");
  WriteWebEntries();
  const auto res = Start(numbered ? kUtilityViewerProgram : kFTViewerProgram, std::move(words), false, t.session, t.token);
  if (res.started) Log("DRAGDROP : Launched dnd utility successfully.");
  else base::WriteLog(1, "DRAGDROP : Failed to launch dnd utility : Error : %d", res.error);
  return true;
}

bool HelperLaunches::LaunchV2HPasteUtility(const std::string& host_address, int32_t port, int32_t index,
                                           int32_t direction, int32_t connection_type) {
  const bool numbered = index > 0;
  const std::string paths = state_.v2h_copied_paths ? state_.v2h_copied_paths() : std::string();
  StandardWordsRequest r;
  r.host_address = host_address;
  r.port = port;
  r.op = direction == 2 ? OperationCodes{"8", "7"} : OperationCodes{"6", "5"};
  r.kind = connection_type == 1 || connection_type == 2 ? connection_type : 0;
  r.host_desc_plain = facts_.IsHostDescUnicode;
  r.list_word = paths.empty() ? std::string("1") : ListWord(paths);
  r.index = index;
  std::vector<std::string> words = StandardWords(r);
  if (numbered) {
    utility_launched_.store(true);
    base::WriteLog(1, "Coyp-DND: hostOS:%d:Hostversion:%s", state_.host_os_type ? state_.host_os_type() : 0,
                   facts_.hostVersion.c_str());
  }
  const ConsoleTexts t = Texts("FILE_COPYPASTE : ", "FILE_COPYPASTE : ", "V2H Paste", "V2H Paste");
  WriteWebEntries();
  const auto res = Start(numbered ? kUtilityViewerProgram : kFTViewerProgram, std::move(words), false, t.session, t.token);
  if (res.started) Log("FILE_COPYPASTE : Launch file copy paste utility successfully.");
  else base::WriteLog(1, "FILE_COPYPASTE : failed to launch file copy paste utility : Error : %d", res.error);
  return true;
}

bool HelperLaunches::LaunchFTViewerForV2HPaste(const std::string& host_address, int32_t port, int32_t kind) {
  StandardWordsRequest r;
  r.host_address = host_address;
  r.port = port;
  r.op = {"6", "5"};
  r.kind = kind;
  r.list_word = ListWord(state_.v2h_copied_paths ? state_.v2h_copied_paths() : std::string());
  std::vector<std::string> words = StandardWords(r);
  const ConsoleTexts t = Texts("ZAV : ", "", "V2H Paste", "V2H Paste");
  // The helper's name is written "\KVTFTViewer.exe" on this line alone; the program is the same.
  Log("ZAV :2- Launch V2H Paste cmdline - : " +
      HelperCommandLineForLog(std::string("\\") + kFTViewerProgram, words, kSecretStandardWords));
  Log("ZAV : Launch FT exe for V2H Paste Operation : Path: *** " +
      HelperProgramPath(facts_.program_folder, kFTViewerProgram));
  WriteWebEntries();
  const auto res = Start(kFTViewerProgram, std::move(words), false, t.session, t.token);
  Log(res.started ? "ZAV : Launch : Status : success" : "ZAV : Launch : Status : Didn't launch");
  base::WriteLog(1, "ZAV : Launch : Status : %d", res.started ? 1 : 0);
  base::WriteLog(1, "ZAV : Launch FT Exe for Copy-Paste: Success %d", res.error);
  return true;
}

bool HelperLaunches::LaunchH2VCopyPaste(const std::string& host_address, int32_t port, int32_t kind) {
  const std::string paths = GetH2VCopiedFilePaths();
  StandardWordsRequest r;
  r.host_address = host_address;
  r.port = port;
  r.op = {"8", "7"};
  r.kind = kind;
  r.list_word = ListWord(paths);
  std::vector<std::string> words = StandardWords(r);
  const ConsoleTexts t = Texts("ZAV : ", "", "H2V copy", "H2V copy");
  Log("ZAV : Launch H2V H2VCopiedFilePaths - : " + paths);
  Log("ZAV : Launch H2V Copy-Paste cmdline - : " + HelperCommandLineForLog(kFTViewerProgram, words, kSecretStandardWords));
  Log("ZAV : Launch FT exe for H2V Copy : Path: " + HelperProgramPath(facts_.program_folder, kFTViewerProgram));
  WriteWebEntries();
  const auto res = Start(kFTViewerProgram, std::move(words), false, t.session, t.token);
  Log(res.started ? "ZAV : H2V Launch : Status : success" : "ZAV : H2V Launch : Status : Didn't launch");
  base::WriteLog(1, "ZAV : H2V Launch : Status : %d", res.started ? 1 : 0);
  SetH2VCopiedFilePaths("");
  base::WriteLog(1, "ZAV : Launch FT Exe for H2V Copy-Paste: Success %d", res.error);
  return true;
}

bool HelperLaunches::LaunchRemotePrinting(const std::string& host_address, int32_t port, int32_t kind) {
  StandardWordsRequest r;
  r.host_address = host_address;
  r.port = port;
  r.op = {"0", "2"};
  r.kind = kind;
  r.has_list_word = false;
  std::vector<std::string> words = StandardWords(r);
  const ConsoleTexts t = Texts("ZAV : ", "", "Remoteprinting", "Remoteprinting");
  Log("ZAV : Launch : Path: " + HelperProgramPath(facts_.program_folder, kFTViewerProgram));
  WriteWebEntries();
  const auto res = Start(kFTViewerProgram, std::move(words), true, t.session, t.token);
  Log(res.started ? "ZAV : Launch : Status : success" : "ZAV : Launch : Status : Didn't launch");
  base::WriteLog(1, "ZAV : Launch : Status : %d", res.started ? 1 : 0);
  base::WriteLog(1, "ZAV : Launch : Remote Printing: Success %d", res.error);
  return true;
}

bool HelperLaunches::LaunchGAE() {
  const ConsoleTexts t = Texts("ZAV : ", "", "GAE", "GAE");
  Log("ZAV : Launch GAE exe : Path: " + HelperProgramPath(facts_.program_folder, kPasteHelperProgram));
  const auto res = Start(kPasteHelperProgram, {}, false, t.session, t.token, /*hidden=*/true);
  Log(res.started ? "ZAV : H2V GAE Launch : Status : success" : "ZAV : H2V GAE Launch : Status : Didn't launch");
  base::WriteLog(1, "ZAV : H2V GAE Launch : Status : %d", res.started ? 1 : 0);
  base::WriteLog(1, "ZAV : Launch GAE Exe for H2V : Success %d", res.error);
  return true;
}

bool HelperLaunches::LaunchProxyLatency() {
  base::WriteIniString(facts_.settings_path, "RegSettings", "top1proxy",
                       state_.best_proxy ? state_.best_proxy() : std::string());
  const ConsoleTexts t = Texts("ZAV : ", "", "ZAVProxyLatency Launch", "ZAVProxyLatency Launch");
  const auto res = Start(kProxyLatencyProgram, {"2"}, true, t.session, t.token);
  Log(res.started ? "ZAV : ZAVProxyLatency Launch : Status : success" : "ZAV : Launch : Status : Didn't launch");
  base::WriteLog(1, "ZAV : ZAVProxyLatency Launch : Status : %d", res.started ? 1 : 0);
  base::WriteLog(1, "ZAV : Launch : tcping: Success %d", res.error);
  return true;
}

bool HelperLaunches::LaunchAppDNDConsole() {
  CountRunningCoreViewers(kDndConsoleProgram);
  if (facts_.IsFromWeb) CountRunningCoreViewers(kAppDndConsoleProgram);
  std::string program = kDndConsoleProgram;
  const std::string& own = facts_.own_program_path;
  if (own.empty()) {
    base::WriteLog(1, "FILE_COPYPASTE : failed to get GetModuleFileName : Error : %d", ENOENT);
  } else if (own.find("/Temp/Zovizuvo") != std::string::npos || own.find("/Temp/Dovenart") != std::string::npos ||
             own.find("\\Temp\\Zovizuvo") != std::string::npos || own.find("\\Temp\\Dovenart") != std::string::npos) {
    Log("FILE_COPYPASTE : running applauncher from temp path.");
    program = kAppDndConsoleProgram;
  } else {
    Log("FILE_COPYPASTE : not applauncher, launch path : [" + own + "]");
  }
  const std::string path = HelperProgramPath(facts_.program_folder, program);
  Log("LAUNCH : launch path : " + path);
  const auto res = Start(program, {}, false, "", "");
  if (res.started) Log("LAUNCH : launch : success");
  else base::WriteLog(1, "FILE_COPYPASTE : [%s] launch failed : error : %d", path.c_str(), res.error);
  return true;
}

int HelperLaunches::LaunchProgressUI() {
  const std::vector<std::string> first = {B64(facts_.HostDesc)};
  const std::string marker = HelperProgramPath(facts_.program_folder, kProgressUiMarkerProgram);
  struct stat st{};
  if (!marker.empty() && ::stat(marker.c_str(), &st) == 0) {
    clock().SleepMs(6000);
    if (state_.connect_launcher_pipe) state_.connect_launcher_pipe();
    return 1;
  }
  if (CheckForFTExe(kProgressUiProgram)) {
    if (state_.connect_launcher_pipe) state_.connect_launcher_pipe();
    return 1;
  }
  Log("ZAV : Launch : Path: " + HelperProgramPath(facts_.program_folder, kProgressUiProgram));
  const auto ui = Start(kProgressUiProgram, first, false, "", "");
  if (!ui.started) {
    base::WriteLog(1, "ZAV : CreateProcessAsUser Failed for AppLauncherProgress exe %d", ui.error);
    return 0;
  }
  clock().SleepMs(6000);
  if (state_.connect_launcher_pipe) state_.connect_launcher_pipe();
  return Start(kLauncherProgram, {"4"}, false, "", "").started ? 1 : 0;
}

bool HelperLaunches::LaunchFTViewer(const std::string& host_address, int32_t port, int32_t kind) {
  std::vector<std::string> words = FTViewerWords(host_address, port, kind);
  // New pipes for the new viewer; the previous ones are closed first, so the names are free again.
  auto pipes = std::make_unique<FTViewerPipes>(facts_.settings_path, state_.ft_pipe_reader, clock_);
  FTViewerPipes* current = pipes.get();
  {
    std::lock_guard<std::mutex> g(pipes_mu_);
    ft_pipes_.reset();
    ft_pipes_ = std::move(pipes);
  }
  current->CreateFTViewerClientPipeThread(state_.negotiated_host_os ? state_.negotiated_host_os() : 0);
  WriteWebEntries();
  const auto res = Start(kFTViewerProgram, std::move(words), true, "ZAV : GetActive Console SessionId for FT Launch: %d",
                         "WTSQueryUserToken failed for FT Launch Operation.", false);
  current->ConnectFTViewerPipeThread();
  if (res.started) {
    ft_pid_.store(res.pid);
    base::WriteIniString(facts_.settings_path, facts_.host_section, "FtPid", std::to_string(res.pid));
    Log("FILE_TRANSFER : Launched successfully.");
    ReapWhenEnded(res.pid);
  } else {
    base::WriteLog(1, "FILE_TRANSFER : failed to launch : Error : %d", res.error);
  }
  return true;
}

bool HelperLaunches::LaunchDragDropHelper(const std::string& host_address, int32_t port, int32_t kind, int32_t index,
                                          const std::string& dropped_paths) {
  const bool numbered = index >= 1;
  if (numbered) utility_launched_.store(true);
  std::vector<std::string> words = DragDropHelperWords(host_address, port, kind, index, dropped_paths);
  if (numbered)
    base::WriteLog(1, "DRAGDROP : hostOS  :%d , Hostversion : %s", state_.host_os_type ? state_.host_os_type() : 0,
                   facts_.hostVersion.c_str());
  WriteWebEntries();
  const auto res = Start(numbered ? kUtilityViewerProgram : kFTViewerProgram, std::move(words), true,
                         "DRAGDROP : GetActive Console SessionId for V2HDD: %d",
                         "DRAGDROP : WTSQueryUserToken failed for V2HDD Operation.");
  Log(res.started ? "DRAGDROP : Launching :   Successfull." : "DRAGDROP : Launching :   Failed.");
  return true;
}

bool HelperLaunches::CheckForFTViewerExe() {
  Log("ZAV : D2V : CheckForFTExe Start");
  if (!platform::process::GetProcesses().IsProcessRunning(kFTViewerProgram)) return false;
  Log("ZAV : ClientConnection : CheckForFTViewerExe KVTFTViewer ");
  return true;
}

bool HelperLaunches::CheckForDNDExe() {
  Log("ZAV : D2V : CheckForDNDExe Start");
  return platform::process::GetProcesses().IsProcessRunning(kUtilityViewerProgram);
}

bool HelperLaunches::CheckForFTExe(const std::string& name) {
  Log("ZAV : D2V : CheckForFTExe Start");
  return platform::process::GetProcesses().IsProcessRunning(name);
}

bool HelperLaunches::CheckForFTViewerExeAndBringToFront() {
  Log("ZAV : D2V : CheckForFTViewerExeAndBringToFront Start");
  const int32_t setting =
      std::atoi(base::ReadIniString(facts_.settings_path, facts_.host_section, "FtPid", "", 32).c_str());
  const auto running = platform::process::GetProcesses().FindByName(kFTViewerProgram);
  if (running.empty()) return false;
  // Only the first one found is examined, as the product walks its process list.
  const int pid = running.front().pid;
  const int32_t own = ft_pid_.load();
  const bool ours = pid != 0 && (pid == own || pid == setting);
  base::WriteLog(1, "ZAV : ClientConnection : CheckForFTViewerExeAndBringToFront KVTFTViewer PID [%d]  m_FtPid %d ftpid %d",
                 ours ? pid : 0, own, setting);
  if (!ours) return false;
  Log("ZAV : ClientConnection : CheckForFTViewerExeAndBringToFront bringfront");
  platform::system::GetDesktopShell().RaiseWindowOfProcess(pid, true);
  return true;
}

void HelperLaunches::KillSiblingProcesses(const std::string& name) {
  Log("ZAV : D2V : Kill Start");
  auto& processes = platform::process::GetProcesses();
  // The first of our own programs of that name; a stranger of the same name is left alone.
  for (const auto& p : processes.FindByName(name)) {
    if (processes.EndProcess(p.pid)) {
      Log("ZAV : D2S : Kill App Shut");
      break;
    }
  }
  Log("ZAV : D2V : Kill End");
}

void HelperLaunches::KillDragDropConsole(const std::string& name) {
  Log("FILE_COPYPASTE : going to kill console exe.");
  const int ended = platform::process::GetProcesses().EndOwnProgramsNamed(name);
  for (int i = 0; i < ended; ++i) Log("FILE_COPYPASTE : killed " + name + ".");
  Log("ZAV : D2V : Kill DND End");
}

void HelperLaunches::CountRunningCoreViewers(const std::string& name) {
  const size_t viewers = std::min<size_t>(2, platform::process::GetProcesses().FindByName(kCoreViewerProgram).size());
  base::WriteLog(1, "FILE_COPYPASTE : Total no of coreviewer running : %d", static_cast<int>(viewers));
  if (viewers >= 2) {
    Log("FILE_COPYPASTE : Multiple coreviewers are running so dont kill");
    return;
  }
  Log("FILE_COPYPASTE : going to kill console exe.");
  const int ended = platform::process::GetProcesses().EndOwnProgramsNamed(name);
  for (int i = 0; i < ended; ++i) Log("FILE_COPYPASTE : killed " + name + ".");
}

void HelperLaunches::EndTransferHelpers() {
  if (ft_viewer_started_.load()) KillSiblingProcesses(kFTViewerProgram);
  KillDragDropConsole(kUtilityViewerProgram);
}

}  // namespace viewer
