#pragma once
// The session's view and monitor commands: best fit and original size, every monitor in one window or
// each in a window of its own, one monitor, the host resolution asked for, the frame's step to the next
// or previous monitor, and the hardware renderer a monitor switch left to go later; the quality the
// user chose; and the flags these steps keep (a switch the host has not answered yet, a view change
// waiting for the cropped picture, the remembered one-window-per-monitor view, the minimise asked).
//
// Threads: the commands come from the toolbar's and the frame's (main) thread; the message handler's
// readers and decode path clear the switch flag, lay out a view change that waited, enter the
// remembered view at the first picture and ask whether a quality may be sent. Every flag is an atomic
// of its own and the part holds no lock; ReleasePendingDirectX and OriginalView take the render
// mutex through the session, and DeleteRendererIfPending runs with it held. The session object owns the part, forwards
// its view, monitor and quality overrides here, and other parts (the monitor windows, the audio player) reach it
// through the session's parts().
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/ui_types.h"

namespace viewer {

class RenderPath;
class SessionAudioPlayer;
class SessionHostResolutions;
class SessionMenus;
class SessionRecording;
class SessionWindows;
class ZAVMsgHandler;
struct SessionContext;

// The road a view or monitor command came by: the toolbar, the frame's own (logged as the frame's),
// or the view the host was last shown in, entered at the first picture.
enum class CommandSource { kToolbar, kFrame, kRemembered };

// What the part asks of the session it belongs to.
class ISessionViewCommandsHost {
 public:
  virtual ~ISessionViewCommandsHost() = default;
  virtual std::shared_ptr<ZAVMsgHandler> GetHandler() = 0;
  // A write's result: a failed one reports the loss.
  virtual bool SendOrDisconnect(int result) = 0;
  virtual int32_t GetRenderType() = 0;
  virtual void SetRenderType(int32_t type) = 0;
  // The render thread's lock: true waits for it (false when the wait ran out), false lets go.
  virtual bool LockRenderMutex(bool lock) = 0;
  // Null until the session's constructor made it.
  virtual RenderPath* render_path() = 0;
  virtual std::string HostSection() const = 0;
  virtual bool IsViewOnlyPolicy() = 0;
  // The view-only box, over the frame or over the toolbar.
  virtual void ShowViewOnlyBox(bool over_frame) = 0;
  virtual void DeleteAllMonitorWindows() = 0;
  // The monitor windows come up without the CONNECTING overlay.
  virtual void StopMonitorWindowOverlays() = 0;
  virtual bool OnFrameCommand(int id) = 0;
  virtual int32_t ProtocolMajorVersion() const = 0;
  virtual int32_t ProtocolMinorVersion() const = 0;
};

class SessionViewCommands {
 public:
  // Every reference outlives the part; the constructor only keeps them.
  SessionViewCommands(SessionContext& ctx, ISessionViewCommandsHost& session, SessionWindows& windows,
                      SessionHostResolutions& host_resolutions, SessionMenus& menus, SessionRecording& recording,
                      SessionAudioPlayer& audio_player);
  SessionViewCommands(const SessionViewCommands&) = delete;
  SessionViewCommands& operator=(const SessionViewCommands&) = delete;

  void BestFitView(CommandSource source);
  void OriginalView(CommandSource source);
  void AllMonitorsinOne(int32_t menu_id, CommandSource source);
  void AllMonitorsMultipleWindow(CommandSource source);
  void SelectResolution(int32_t index, CommandSource source);
  // The frame's switch to the next or previous monitor, through its own command.
  void StepMonitor(bool next);
  // A monitor switch from the frame left the Direct3D renderer to go at the next original-size view:
  // it goes now, under the render mutex, with the deletion line of `step`.
  void ReleasePendingDirectX(int step);
  // Render mutex held: after a change to the original size the hardware renderer goes when a monitor
  // switch left it pending and `type` (the render type before the change) is the hardware one.
  void DeleteRendererIfPending(int32_t type, const char* deletion_line);
  // The frame is laid out for a view change that waited for the cropped picture's size.
  void ApplyPendingViewChange();

  void OnQualityMenu(int32_t menu_id);
  // The menu set-up's quality checks: a host without automatic quality takes the speed or quality
  // preference; otherwise the choice already made stays, else automatic.
  void SetInitialQuality(ui::HMENU view, bool auto_quality_host, bool prefer_speed);
  // Before either quality message: nothing without a connection, the view-only host's notice at every
  // change, and nothing more unless the user left the quality to the viewer.
  bool QualityMayBeSent();
  bool IsBetterSpeed() const { return better_speed_.load(); }
  bool IsBetterQuality() const { return better_quality_.load(); }
  bool IsAutoQuality() const { return auto_quality_.load(); }

  void OnMinimize();
  void SetMinimizeRequested(bool requested) { minimize_requested_.store(requested); }
  bool IsMinimizeRequested() const { return minimize_requested_.load(); }
  // A monitor switch was sent and the host has not answered yet.
  bool IsMonitorSwitchInProgress() const { return monitor_switch_in_progress_.load(); }
  void ClearMonitorSwitchInProgress() { monitor_switch_in_progress_.store(false); }
  // The set-up turned the remembered one-window-per-monitor view on; the first picture still enters it.
  void MarkRememberedSplitViewPending() { remembered_split_view_pending_.store(true); }
  bool TakeRememberedSplitViewPending() { return remembered_split_view_pending_.exchange(false); }
  void NoteVideoFrameHandled() { video_frame_handled_.store(true); }

 private:
  // While the decode path crops a large host screen on the GPU, the frame is laid out anew only once
  // the listener has the cropped picture's size: the change waits for ApplyPendingViewChange.
  bool DeferViewChangeForGpuCrop();

  SessionContext& ctx_;
  ISessionViewCommandsHost& session_;
  SessionWindows& windows_;
  SessionHostResolutions& host_resolutions_;
  SessionMenus& menus_;
  SessionRecording& recording_;
  SessionAudioPlayer& audio_player_;

  std::atomic<bool> pending_view_change_{false};
  std::atomic<bool> monitor_state_changed_{false};
  std::atomic<bool> all_in_one_view_{false}, resize_pending_{false};
  std::atomic<int32_t> current_monitor_number_{1};
  std::atomic<bool> minimize_requested_{false};
  std::atomic<bool> monitor_switch_in_progress_{false};
  // A monitor switch of the frame left the hardware renderer to go at the next change to the
  // original size, or on leaving full screen into it.
  std::atomic<bool> directx_delete_pending_{false};
  std::atomic<bool> remembered_split_view_pending_{false};
  std::atomic<bool> better_speed_{false}, better_quality_{false}, auto_quality_{true};
  std::atomic<bool> video_frame_handled_{false};
};

}  // namespace viewer
