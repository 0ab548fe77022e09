#pragma once
// The session's recording: the record and pause commands, the writers of the current view made
// through the recording control, the restarts a view change or a reconnection asks, the policies that
// forbid or start a recording, the Utilities menu's two items and the boxes that say how a recording
// ended.
//
// Threads: the commands come from the frame's thread and the connection thread; the decode path
// hands its pictures in on its own thread. command_mu_ lets one record command run at a time;
// turn_mu_ keeps the writers' starts and stops, each on a session thread, in turn; mu_ guards the
// control, made once on first use. The session object owns the part and forwards its recording calls.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "viewer/transfer/session_recording_control.h"

struct AVFrame;

namespace viewer {

class SessionPermissions;
class SessionThreads;
class ZAVClientConnection;
struct SessionContext;

class SessionRecording {
 public:
  // `ctx`, `session`, `threads` and `permissions` outlive the part.
  SessionRecording(SessionContext& ctx, ZAVClientConnection& session, SessionThreads& threads,
                   SessionPermissions& permissions);
  SessionRecording(const SessionRecording&) = delete;
  SessionRecording& operator=(const SessionRecording&) = delete;

  bool IsRecording() const { return on_.load(); }
  bool IsPaused() const { return paused_.load(); }
  // Set as the session closes: the recording then ends without the "saved" box.
  bool StoppedOnClose() const { return stopped_on_close_.load(); }
  // Pictures the running recording has encoded into its first file so far; 0 when none runs.
  int64_t RecordedPictures();
  // Every decoded picture while recording; `gpu` says which road drew it. The writer keeps the newest.
  void CopyDataForRecording(const AVFrame& frame, bool gpu);

  void OnRecordNow();
  // The session frame's record command (the toolbar's slot is `OnRecordNow`).
  void OnFrameRecordNow();
  void OnPauseRecording();
  void UpdatePauseRecordingMenu();
  // The session closes while recording: the files are finished without the "saved" box.
  void StopOnClose();
  // The account forbids recording: a running one is switched off and both menu items greyed.
  void Forbid();
  // The viewer gives up connecting: the recording is marked off (the process ends next).
  void ClearRecordingFlag() { on_.store(false); }

  // The boxes that say how a recording ended: saved (in `folder`), disk full, or stopped.
  void ShowRecordingSavedPopup(const std::string& folder);
  void ShowRecordingDiskFullPopup();
  void ShowRecordingStoppedPopup();
  // The view is changing while recording: the files of the old view are finished and, once the host
  // has answered with the new view, a recording of the new view starts.
  void RestartRecordingForViewChange();
  // A connection came back while recording: the old file is finished without the "saved" box and a new
  // one starts.
  void RestartRecordingAfterReconnection();
  // The recording policy of a connection made (the connection thread's last step): keep a recording
  // going, start one, or forbid it.
  void ApplyRecordingPolicyAfterConnect();

 private:
  std::shared_ptr<SessionRecordingControl> RecordingControl();
  // Starts the writers for the current view: one file per monitor in split view, else one.
  bool StartRecordingWriters(SessionRecordingControl& control);
  // The record command's stop, on a thread of its own: the files are finished and the box that says
  // why the recording ended is shown.
  void FinishRecordingStop(SessionRecordingControl& control, bool closing, bool restarting, bool frame);
  void Toggle(bool frame);
  // Sets the recording flag and starts the writers on a thread of their own.
  void StartRecordingThread();
  void SetRecordItemText(bool recording);

  SessionContext& ctx_;
  ZAVClientConnection& session_;
  SessionThreads& threads_;
  SessionPermissions& permissions_;
  std::mutex mu_;          // guards control_
  std::mutex command_mu_;  // one record command at a time
  std::mutex turn_mu_;     // starts and stops of the writer in turn
  std::shared_ptr<SessionRecordingControl> control_;
  std::atomic<bool> on_{false}, paused_{false};
  std::atomic<bool> restart_pending_{false};  // a view change ended it; it starts again
  std::atomic<bool> restarting_{false};       // the next stop is a reconnection's restart
  std::atomic<bool> stopped_on_close_{false};
};

}  // namespace viewer
