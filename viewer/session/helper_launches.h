#pragma once
// The session's launches of the product's helper programs: the file-transfer viewer, the utility
// viewer, the drag-and-drop consoles, the paste helper, the proxy-latency probe and the progress
// window. Each builds its word list from the session's values (most words base64), writes the settings
// a helper reads, and starts the program from the viewer's program folder (viewer/app/helper_launch.h).
// The checks whether these programs run, and the endings, live here too: counting looks at every
// process of that name, ending touches only programs this viewer started.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/event.h"
#include "viewer/app/helper_launch.h"
#include "viewer/session/ft_viewer_pipes.h"

namespace viewer {

// The helpers' file names.
inline constexpr const char* kFTViewerProgram = "KVTFTViewer.exe";
inline constexpr const char* kUtilityViewerProgram = "ZAVUtilityViewer.exe";
inline constexpr const char* kDndConsoleProgram = "ZavDND_Console.exe";
inline constexpr const char* kAppDndConsoleProgram = "ZavAppDND_Console.exe";
inline constexpr const char* kPasteHelperProgram = "KVTGAE.exe";
inline constexpr const char* kProxyLatencyProgram = "ZAVProxyLatency.exe";
inline constexpr const char* kProgressUiProgram = "ZAVViewerUIU.exe";
inline constexpr const char* kProgressUiMarkerProgram = "ZovizuvoUI.exe";
inline constexpr const char* kLauncherProgram = "ZovizuvoLauncher.exe";
// The viewer's own name, as the count of running viewers looks for it.
inline constexpr const char* kCoreViewerProgram = "ZAVCoreViewer";
// The last fall-back of the best-proxy word: a setting ([WebLauncher] DefaultProxyHost) with this value.
inline constexpr const char* kDefaultBestProxyHost = "relay.zovizuvo.com";
// The list words of the paste and copy launches keep at most this many base64 characters.
inline constexpr size_t kHelperListWordMax = 300;
// The port the copy-paste and drag hand-offs give the helpers.
inline constexpr int32_t kHandOffPort = 6050;

// What the launches read of the session; fixed for the session.
struct HelperSessionFacts {
  std::string ProxyTopic, HostMacID, HostDesc, HostKey, hostVersion, UdpServerAddress, scriptHostDesc, AccessToken,
      HostOsUsername, CommandTail;
  bool IsHostDescUnicode = false;
  bool IsFromWeb = false;
  std::string settings_path;   // ZAVSettings.ini
  std::string program_folder;  // the viewer's own folder
  std::string host_section;    // the settings section named by HostMacID (made safe)
  std::string desc_section;    // the settings section named by HostDesc (made safe)
  std::string own_program_path;  // the viewer's own file, for the console's temp-folder rule
};

// The session values that change while it runs; each launch reads them once.
struct HelperSessionState {
  std::function<std::string()> best_proxy;        // the best proxy received for this host
  std::function<int32_t()> negotiated_host_os;    // from the version exchange; 0 before one
  std::function<int32_t()> host_os_type;          // the host OS code
  std::function<std::string()> v2h_copied_paths;  // files copied on the viewer, "|"-separated
  std::function<void()> connect_launcher_pipe;    // the progress window's pipe
  IFTViewerPipeReader* ft_pipe_reader = nullptr;  // reads the file-transfer viewer's messages
};

// The host's file paths copied to the viewer and waiting to be pasted (process-wide).
void SetH2VCopiedFilePaths(std::string paths);
std::string GetH2VCopiedFilePaths();

// The one-word operation codes of the standard list: the first for a Windows host, else the second.
struct OperationCodes {
  const char* windows;
  const char* other;
};

// The standard helper word list (after the file name) of one launch.
struct StandardWordsRequest {
  std::string host_address;
  int32_t port = 0;
  OperationCodes op{"", ""};
  int32_t kind = 0;
  bool host_desc_plain = false;
  bool has_list_word = true;
  std::string list_word;
  int32_t index = 0;  // above 0: a numbered operation
};

class HelperLaunches {
 public:
  HelperLaunches(HelperSessionFacts facts, HelperSessionState state, base::Clock* clock = nullptr);
  ~HelperLaunches();
  HelperLaunches(const HelperLaunches&) = delete;
  HelperLaunches& operator=(const HelperLaunches&) = delete;

  // The words as the helpers read them (exposed for the launch table's tests). The host key, the access
  // token and the host password are never among them: their words hold secret markers
  // (platform/process/secret_channel.h), and each start passes what the markers stand for beside them.
  std::vector<std::string> StandardWords(const StandardWordsRequest& request) const;
  std::string BestProxyWordSource() const;
  std::vector<std::string> FTViewerWords(const std::string& host_address, int32_t port, int32_t kind) const;
  std::vector<std::string> DragDropHelperWords(const std::string& host_address, int32_t port, int32_t kind,
                                               int32_t index, const std::string& dropped_paths) const;

  // The standard list's launches; each answers true.
  bool LaunchDragDropUtility(const std::string& host_address, int32_t port, int32_t kind, int32_t index);
  bool LaunchV2HPasteUtility(const std::string& host_address, int32_t port, int32_t index, int32_t direction,
                             int32_t connection_type);
  bool LaunchFTViewerForV2HPaste(const std::string& host_address, int32_t port, int32_t kind);
  bool LaunchH2VCopyPaste(const std::string& host_address, int32_t port, int32_t kind);
  bool LaunchRemotePrinting(const std::string& host_address, int32_t port, int32_t kind);
  // The other launches.
  bool LaunchGAE();
  bool LaunchProxyLatency();
  bool LaunchAppDNDConsole();
  // 1 when nothing had to be started, 0 when the progress window did not start, else whether the
  // launcher started.
  int LaunchProgressUI();
  // The file-transfer viewer and the drag-and-drop helper of the hand-offs; both answer true.
  bool LaunchFTViewer(const std::string& host_address, int32_t port, int32_t kind);
  bool LaunchDragDropHelper(const std::string& host_address, int32_t port, int32_t kind, int32_t index,
                            const std::string& dropped_paths);

  // Presence checks and endings.
  bool CheckForFTViewerExe();
  bool CheckForDNDExe();
  bool CheckForFTExe(const std::string& name);
  // A file-transfer viewer of this session (its pid is ours or the host's FtPid) is raised: true.
  bool CheckForFTViewerExeAndBringToFront();
  void KillSiblingProcesses(const std::string& name);
  void KillDragDropConsole(const std::string& name);
  void CountRunningCoreViewers(const std::string& name);
  // The endings of a closing or abandoned session: the file-transfer viewer while it was started
  // here, then every utility viewer.
  void EndTransferHelpers();

  const HelperSessionFacts& facts() const { return facts_; }
  bool ft_viewer_started() const { return ft_viewer_started_.load(); }
  void set_ft_viewer_started(bool v) { ft_viewer_started_.store(v); }
  bool utility_launched() const { return utility_launched_.load(); }
  void set_utility_launched(bool v) { utility_launched_.store(v); }
  int32_t ft_pid() const { return ft_pid_.load(); }
  // The pipes of the last file-transfer viewer started (null before one).
  FTViewerPipes* ft_pipes() {
    std::lock_guard<std::mutex> g(pipes_mu_);
    return ft_pipes_.get();
  }

 private:
  base::Clock& clock() const { return clock_ ? *clock_ : base::GetClock(); }
  // The secrets whose markers `words` hold: each word's text as it would have stood on the line.
  std::vector<platform::process::ChildSecret> SecretsForWords(const std::vector<std::string>& words) const;
  HelperStartResult Start(const std::string& file_name, std::vector<std::string> words, bool raise,
                          const std::string& console_log, const std::string& no_token_log, bool hidden = false);
  void WriteWebEntries();
  // A file-transfer viewer that ends by itself is reaped at once, not left a zombie until we end.
  void ReapWhenEnded(int pid);
  std::string OperationWord(const OperationCodes& op) const;
  std::string ListWord(const std::string& paths) const;

  const HelperSessionFacts facts_;
  const HelperSessionState state_;
  base::Clock* clock_;
  std::atomic<bool> ft_viewer_started_{false};
  std::atomic<bool> utility_launched_{false};
  std::atomic<int32_t> ft_pid_{0};
  std::mutex pipes_mu_;
  std::unique_ptr<FTViewerPipes> ft_pipes_;
  base::Event stop_reaping_;
  std::mutex reapers_mu_;
  std::vector<std::thread> reapers_;
};

}  // namespace viewer
