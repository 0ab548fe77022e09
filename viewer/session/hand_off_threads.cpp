#include "viewer/session/hand_off_threads.h"

#include <nlohmann/json.hpp>

#include "base/base64.h"
#include "base/ini.h"
#include "base/logger.h"
#include "viewer/app/viewer_events.h"
#include "viewer/session/helper_launches.h"

namespace viewer {

namespace {
constexpr int64_t kDragPauseMs = 500;
constexpr int64_t kCopyPauseMs = 200;
}  // namespace

bool IsNewerCopyPasteHost(const HandOffHost& h) {
  const bool windows_above_60 = h.win_major > 6 || (h.win_major == 6 && h.win_minor > 0);
  return (h.os == 1 && h.build >= 7615 && windows_above_60) || (h.os == 2 && h.build >= 770) ||
         (h.os == 6 && h.build >= 4120);
}

bool IsNewerFileTransferHost(const HandOffHost& h) {
  const bool windows_above_60 = h.win_major > 6 || (h.win_major == 6 && h.win_minor > 0);
  return (h.os == 1 && h.build >= 7638 && windows_above_60) || (h.os == 2 && h.build >= 7626) ||
         (h.os == 6 && h.build >= 450) || h.os == 4;
}

std::string BuildH2HRecord(const H2HRecord& r) {
  const std::pair<const char*, const std::string*> entries[] = {
      {"bestproxy", &r.bestproxy},        {"host_desc", &r.host_desc},
      {"host_mac_id", &r.host_mac_id},    {"host_os", &r.host_os},
      {"host_zav_version", &r.host_zav_version}, {"index_number", &r.index_number},
      {"viewer_mac_id", &r.viewer_mac_id}};
  std::string out = "{";
  bool first = true;
  for (const auto& [key, value] : entries) {
    if (!first) out += ", ";
    first = false;
    out += nlohmann::json(key).dump() + ": ";
    // Escaped, so a value holding a quote cannot end its string early; invalid UTF-8 is replaced.
    out += nlohmann::json(*value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  return out + "}";
}

HandOffThreads::HandOffThreads(IHandOffSession& session, HelperLaunches& launches, std::string settings_path,
                               base::Clock* clock)
    : session_(session), launches_(launches), settings_path_(std::move(settings_path)), clock_(clock) {}

HandOffThreads::~HandOffThreads() { Stop(); }

void HandOffThreads::Stop() {
  stop_.store(true);
  Join();
}

void HandOffThreads::Join() {
  for (;;) {
    std::vector<ui::WorkerThread> threads;
    {
      std::lock_guard<std::mutex> g(threads_mu_);
      threads.swap(threads_);
    }
    if (threads.empty()) return;
    for (auto& t : threads) t.join();
  }
}

void HandOffThreads::Spawn(std::function<void()> body) {
  std::lock_guard<std::mutex> g(threads_mu_);
  active_.fetch_add(1);
  threads_.emplace_back([this, body = std::move(body)] {
    body();
    active_.fetch_sub(1);
  });
}

int32_t HandOffThreads::RouteKind() {
  const int32_t t = session_.ConnectionType();
  return t == 1 || t == 2 ? t : 0;
}

void HandOffThreads::SendIndexed(uint8_t type, uint32_t index) {
  const char body = static_cast<char>(index & 0xFF);
  if (session_.HasHandler() && session_.SendMessage(type, std::string_view(&body, 1)) < 0) session_.OnWebSocketClose(0);
}

// ---- Announcements ----
void HandOffThreads::SendFtMsgToHost(uint8_t value) {
  if (session_.HasHandler()) {
    const char body = static_cast<char>(value);
    session_.SendMessage(14, std::string_view(&body, 1));
    base::WriteLog(1, "ZAV : General : actual Ft msg %d send success.", value);
  } else {
    base::WriteLog(1, "ZAV : General : actual Ft msg %d send failed.", value);
  }
  base::WriteLog(1, "ZAV : General : actual Ft msg sent");
}

void HandOffThreads::SendFtLockStatusMsg() {
  if (!session_.HasHandler()) return;
  session_.SendMessage(251, {});
  base::WriteLog(1, "ZAV : General : zavFtLockStatusMsg:%d", 251);
}

void HandOffThreads::SendDndMsgToHost(uint8_t type) {
  if (session_.HasHandler()) {
    session_.SendMessage(type, {});
    base::WriteLog(1, "ZAV : General : actual DND msg %d send success.", type);
  } else {
    base::WriteLog(1, "ZAV : General : actual DND msg %d send failed.", type);
  }
  base::WriteLog(1, "ZAV : General : actual  DND  msg sent");
}

// ---- Print, copy and paste ----
void HandOffThreads::StartRemotePrintThread() {
  Spawn([this] { launches_.LaunchRemotePrinting(session_.HostAddress(), session_.Port(), 5); });
}

void HandOffThreads::OnCopyPasteUtility() {
  if (GetH2VCopiedFilePaths().empty()) {
    base::WriteLog(1, "FILE_COPYPASTE : Host to viewer copy list null - Ignoring to launch FTViewer");
    return;
  }
  const HandOffHost host = session_.Host();
  const bool newer = IsNewerCopyPasteHost(host);
  if (!newer && host.os == 6) return;  // an older Linux host has no copy to the viewer
  const char* running = newer ? "FILE_COPYPASTE : CopyPaste utility already running ignore second call."
                              : "FILE_COPYPASTE : other : CopyPaste utility already running ignore second call.";
  if (copy_running_.exchange(true)) {
    base::WriteLog(1, "%s", running);
    return;
  }
  if (newer) Spawn([this] { NewStyleCopy(); });
  else Spawn([this] { OldStyleCopy(); });
  base::WriteLog(1, "%s", newer ? "FILE_COPYPASTE : CopyPaste utility calling" : "FILE_COPYPASTE : other : CopyPaste utility calling");
}

void HandOffThreads::NewStyleCopy() {
  const std::string address = session_.HostAddress();
  const uint32_t index = index_.load();
  SendIndexed(118, index);
  launches_.LaunchV2HPasteUtility(address, kHandOffPort, static_cast<int32_t>(index), 2, session_.ConnectionType());
  index_.fetch_add(1);
  clock().SleepMs(kCopyPauseMs);
  copy_running_.store(false);
}

void HandOffThreads::OldStyleCopy() {
  const std::string address = session_.HostAddress();
  const uint8_t type = session_.Host().negotiated_os == 2 ? 168 : 115;
  base::WriteLog(1, "ZAV : sent to host paste num : %d", type);
  if (session_.HasHandler()) session_.SendMessage(type, {});
  launches_.LaunchH2VCopyPaste(address, session_.Port(), 2);
  clock().SleepMs(kCopyPauseMs);
  copy_running_.store(false);
}

void HandOffThreads::StartCopyFilesToHostThread() {
  Spawn([this] {
    const std::string address = session_.HostAddress();
    const int32_t kind = session_.ConnectionType() == 1 ? 1 : 2;
    if (!session_.V2HCopiedFilePaths().empty()) launches_.LaunchFTViewerForV2HPaste(address, session_.Port(), kind);
    else base::WriteLog(1, "copied file list null...ignoring launching FTViewer");
  });
}

void HandOffThreads::StartPasteToHostThread() {
  Spawn([this] { PasteToHost(); });
}

void HandOffThreads::PasteToHost() {
  const std::string address = session_.HostAddress();
  const uint32_t index = index_.load();
  if (h2h_.load()) {
    base::WriteLog(1, "H2H Pasted ZAV : General : V2H M COPY Ft msg");
    const HandOffHost host = session_.Host();
    H2HRecord r;
    r.bestproxy = session_.BestProxy();
    r.host_desc = launches_.facts().HostDesc;
    r.host_mac_id = launches_.facts().HostMacID;
    r.host_os = std::to_string(host.os);
    r.host_zav_version = launches_.facts().hostVersion;
    r.index_number = std::to_string(index);
    r.viewer_mac_id = base::ReadIniString(settings_path_, "General Settings", "ID", "", 256);
    const std::string record = BuildH2HRecord(r);
    base::WriteLog(1, "H2HPasted Current Host Data : %s", record.c_str());
    base::WriteIniString(settings_path_, "General Settings", "H2HPastedMACID", r.host_mac_id);
    base::WriteIniString(settings_path_, launches_.facts().host_section, "H2HPastedHostInfo", base::Base64Encode(record));
    session_.SetH2HPastedEvent();
    SendIndexed(118, index);
    base::WriteLog(1, "H2H Pasted ZAV : General : V2H M COPY Ft msg 118 send success.%d", static_cast<int>(index & 0xFF));
    index_.fetch_add(1);
    return;
  }
  if (!session_.V2HCopiedFilePaths().empty()) {
    SendIndexed(118, index);
    base::WriteLog(1, "ZAV : General : V2H M COPY Ft msg 118 send success.%d", static_cast<int>(index & 0xFF));
    launches_.LaunchV2HPasteUtility(address, kHandOffPort, static_cast<int32_t>(index), 1, session_.ConnectionType());
    index_.fetch_add(1);
    return;
  }
  base::WriteLog(1, "copied file list null===...ignoring launching FTViewer");
}

// ---- Drag and drop ----
void HandOffThreads::StartMultiDragDropThread() {
  if (drag_running_.exchange(true)) {
    base::WriteLog(1, "DragDrop : drag drop thread already running so ignore.");
    return;
  }
  Spawn([this] { MultiDragDrop(); });
  base::WriteLog(1, "DragDrop : Created drag drop thread.");
}

void HandOffThreads::MultiDragDrop() {
  clock().SleepMs(kDragPauseMs);
  // Read once: the message and the helper get the same hand-off.
  const uint32_t index = index_.load();
  if (session_.HasHandler()) {
    SendIndexed(117, index);
    base::WriteLog(1, "DragDrop : General : H2V M DD Ft msg 117 send success.%d", static_cast<int>(index & 0xFF));
  } else {
    base::WriteLog(1, "DragDrop : General : H2V  MDD Ft msg 117 send failed.");
  }
  base::WriteLog(1, "DragDrop : General : actual H2V DND Ft msg sent M");
  launches_.LaunchDragDropUtility(session_.HostAddress(), session_.Port(), RouteKind(), static_cast<int32_t>(index));
  index_.fetch_add(1);
  drag_running_.store(false);
}

void HandOffThreads::StartDragDropThread() {
  Spawn([this] { SingleDragDrop(); });
}

void HandOffThreads::SingleDragDrop() {
  clock().SleepMs(kDragPauseMs);
  const uint8_t type = session_.Host().negotiated_os == 2 ? 114 : 116;
  if (session_.HasHandler()) {
    session_.SendMessage(type, {});
    base::WriteLog(1, "ZAV : General : H2V DD Ft msg %d send success.", type);
  } else {
    base::WriteLog(1, "ZAV : General : H2V DD Ft msg %d send failed.", 114);
  }
  base::WriteLog(1, "ZAV : General : actual H2V DND  Ft msg sent");
  launches_.LaunchDragDropUtility(session_.HostAddress(), session_.Port(), RouteKind(), 0);
}

void HandOffThreads::StartDropToFileTransferThread() {
  Spawn([this] { DropToFileTransferThread(); });
}

void HandOffThreads::DropToFileTransferThread() {
  const std::string address = session_.HostAddress();
  const int32_t kind = RouteKind();
  SendDndMsgToHost(114);
  launches_.LaunchDragDropHelper(address, kHandOffPort, kind, 0, session_.DroppedPaths());
  launches_.set_ft_viewer_started(true);
}

void HandOffThreads::StartDropUploadThread() {
  Spawn([this] { DropUploadThread(); });
}

void HandOffThreads::DropUploadThread() {
  const std::string address = session_.HostAddress();
  const int32_t kind = RouteKind();
  base::WriteLog(1, "13=get_connection returned socket %d in viewer:%d:connType:%d", session_.HasHandler() ? 1 : 0, 0,
                 kind);
  const uint32_t index = index_.load();
  SendIndexed(117, index);
  launches_.LaunchDragDropHelper(address, session_.Port(), kind, static_cast<int32_t>(index), session_.DroppedPaths());
  index_.fetch_add(1);
  v2h_drag_started_.store(true);
}

void HandOffThreads::StartDropTransferThread() {
  Spawn([this] { DropUploadThreadLegacy(); });
}

void HandOffThreads::DropUploadThreadLegacy() {
  const std::string address = session_.HostAddress();
  const int32_t kind = RouteKind();
  base::WriteLog(1, "14-get_connection returned socket %d in viewer", session_.HasHandler() ? 1 : 0);
  SendDndMsgToHost(114);
  launches_.LaunchDragDropHelper(address, session_.Port(), kind, 0, session_.DroppedPaths());
  legacy_drag_started_.store(true);
}

// ---- The clipboard utility's copy-paste event ----
void HandOffThreads::StartH2VCopyPasteEventThread() {
  Spawn([this] { H2VCopyPasteEventThread(); });
}

void HandOffThreads::H2VCopyPasteEventThread() {
  EventSlot event;
  if (!CreateH2VCopyPasteEvent(event) || !event) return;
  while (!stop_.load()) {
    // No limit in effect; the short waits only let Stop be noticed.
    const auto r = event->Wait(200);
    if (r == platform::ipc::WaitResult::kTimeout) continue;
    if (r != platform::ipc::WaitResult::kSignaled) {
      event->Reset();
      return;
    }
    if (!session_.GetClipboardPermission(ClipboardKind::kHostFilePaste, false)) {
      base::WriteLog(1, "FILE_COPYPASTE : blocked");
    } else {
      base::WriteLog(1, "FILE_COPYPASTE : Recieved event from clipboard utility, going to launch file copy paste.");
      if (h2h_.load()) base::WriteLog(1, "Host is in H2H flow So Ignore H2V call.");
      else if (!GetH2VCopiedFilePaths().empty()) OnCopyPasteUtility();
    }
    event->Reset();
  }
}

// ---- File transfer ----
void HandOffThreads::StartFileTransferHandOff() {
  Spawn([this] { FileTransferHandOffThread(); });
}

void HandOffThreads::FileTransferHandOffThread() {
  const std::string address = session_.HostAddress();
  const int32_t kind = RouteKind();
  if (IsNewerFileTransferHost(session_.Host())) {
    SendFtLockStatusMsg();  // the host's answer starts the launch
    return;
  }
  SendFtMsgToHost(1);
  launches_.LaunchFTViewer(address, session_.Port(), kind);
  launches_.set_ft_viewer_started(true);
}

void HandOffThreads::StartFileTransferLaunchThread(int32_t allowed) {
  ft_allowed_.store(allowed != 0);
  Spawn([this] { FileTransferLaunchThread(); });
}

void HandOffThreads::FileTransferLaunchThread() {
  const std::string address = session_.HostAddress();
  int32_t kind = RouteKind();
  if (ft_allowed_.load()) {
    SendFtMsgToHost(1);
    if (session_.Host().os == 4) kind = 2;
    launches_.LaunchFTViewer(address, session_.Port(), kind);
    launches_.set_ft_viewer_started(true);
    return;
  }
  // One box at a time: the thread that finds none showing claims it before showing it.
  int32_t none = -1;
  if (!not_logged_in_state_.compare_exchange_strong(none, 0)) return;
  const int result = session_.ShowNotLoggedInBox();
  not_logged_in_state_.store(result == 1 ? -1 : result);
}

}  // namespace viewer
