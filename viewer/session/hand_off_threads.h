#pragma once
// The hand-offs of transfers to the helper programs: a short message tells the host that a transfer
// is coming, then a helper is started with what it needs to reach the host itself. Each request runs
// on a short thread of its own; the multiple-drag and host-to-viewer copy requests allow one thread at
// a time (a second request while one runs is logged and dropped). Every thread is joined by Join or
// the destructor; their pauses go through the clock.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/event.h"
#include "platform/ui/ui_thread.h"
#include "viewer/ports/clipboard_kind.h"

namespace viewer {

class HelperLaunches;

// The host as the hand-off rules see it.
struct HandOffHost {
  int32_t negotiated_os = 0;  // from the version exchange (1 Windows, 2 Mac, 3 iOS, 4 Android, 6 Linux)
  int32_t os = 1;             // the host OS code
  int32_t build = 0;          // the host's build number
  int32_t win_major = 0, win_minor = 0;
};

// A host of the newer kind for copy and paste (the utility with numbered operations).
bool IsNewerCopyPasteHost(const HandOffHost& host);
// A host that answers the file-transfer request (251) before the viewer starts its helper.
bool IsNewerFileTransferHost(const HandOffHost& host);

// What the threads need of the session.
class IHandOffSession {
 public:
  virtual ~IHandOffSession() = default;
  virtual bool HasHandler() = 0;
  // Written with the peer-to-peer wish on; negative on failure.
  virtual int SendMessage(uint8_t type, std::string_view body) = 0;
  virtual void OnWebSocketClose(int32_t channel_kind) = 0;
  virtual HandOffHost Host() = 0;
  virtual std::string HostAddress() = 0;
  virtual int32_t Port() = 0;
  virtual int32_t ConnectionType() = 0;  // 1 direct LAN, 2 websocket relay, else 0
  virtual std::string DroppedPaths() = 0;
  virtual std::string V2HCopiedFilePaths() = 0;
  virtual std::string BestProxy() = 0;
  virtual void SetH2HPastedEvent() = 0;
  // The not-logged-in box; answers the box's result (1 for OK).
  virtual int ShowNotLoggedInBox() = 0;
  // The clipboard policy for a copy of `kind` (3: files from the host).
  virtual bool GetClipboardPermission(ClipboardKind kind, bool viewer_to_host) = 0;
};

// The host-to-host record of a paste, as JSON (values escaped).
struct H2HRecord {
  std::string bestproxy, host_desc, host_mac_id, host_os, host_zav_version, index_number, viewer_mac_id;
};
std::string BuildH2HRecord(const H2HRecord& record);

class HandOffThreads {
 public:
  HandOffThreads(IHandOffSession& session, HelperLaunches& launches, std::string settings_path,
                 base::Clock* clock = nullptr);
  ~HandOffThreads();
  HandOffThreads(const HandOffThreads&) = delete;
  HandOffThreads& operator=(const HandOffThreads&) = delete;

  // Host messages and window requests; each returns at once.
  void StartRemotePrintThread();
  void OnCopyPasteUtility();
  void StartCopyFilesToHostThread();
  void StartPasteToHostThread();
  void StartMultiDragDropThread();
  void StartDragDropThread();
  void StartFileTransferHandOff();
  void StartFileTransferLaunchThread(int32_t allowed);
  void StartDropToFileTransferThread();
  // A drop on the display: 117 with the drag index, the drag-drop helper, then the next index.
  void StartDropUploadThread();
  bool v2h_drag_started() const { return v2h_drag_started_.load(); }
  // A drop on the display of a host that takes no drag index: 114 and the drag-drop helper.
  void StartDropTransferThread();
  bool legacy_drag_started() const { return legacy_drag_started_.load(); }

  // The wait for the clipboard utility's copy-paste event, for the life of the session (until Stop).
  void StartH2VCopyPasteEventThread();

  // The announcements.
  void SendFtMsgToHost(uint8_t value);
  void SendFtLockStatusMsg();
  void SendDndMsgToHost(uint8_t type);

  uint32_t hand_off_index() const { return index_.load(); }
  void set_hand_off_index(uint32_t index) { index_.store(index); }
  // The drop target advances the index after its own message 117.
  uint32_t AdvanceHandOffIndex() { return index_.fetch_add(1); }
  void set_h2h_flag(bool v) { h2h_.store(v); }
  bool ft_allowed() const { return ft_allowed_.load(); }
  // Threads that have not finished their work yet.
  int active_threads() const { return active_.load(); }
  // Waits for every thread started so far.
  void Join();
  // Ends the event thread and joins every thread.
  void Stop();

 private:
  void DropUploadThread();
  void DropUploadThreadLegacy();
  base::Clock& clock() const { return clock_ ? *clock_ : base::GetClock(); }
  void Spawn(std::function<void()> body);
  int32_t RouteKind();
  void SendIndexed(uint8_t type, uint32_t index);
  void PasteToHost();
  void NewStyleCopy();
  void OldStyleCopy();
  void MultiDragDrop();
  void SingleDragDrop();
  void FileTransferHandOffThread();
  void FileTransferLaunchThread();
  void DropToFileTransferThread();
  void H2VCopyPasteEventThread();

  IHandOffSession& session_;
  HelperLaunches& launches_;
  const std::string settings_path_;
  base::Clock* clock_;
  std::atomic<uint32_t> index_{1};
  std::atomic<bool> drag_running_{false};
  std::atomic<bool> copy_running_{false};
  std::atomic<bool> h2h_{false};
  std::atomic<bool> v2h_drag_started_{false};
  std::atomic<bool> legacy_drag_started_{false};
  std::atomic<bool> ft_allowed_{true};
  std::atomic<int32_t> not_logged_in_state_{-1};
  std::atomic<int> active_{0};
  std::atomic<bool> stop_{false};
  std::mutex threads_mu_;
  std::vector<ui::WorkerThread> threads_;
};

}  // namespace viewer
