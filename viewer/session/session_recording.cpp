// The session's recording: the record command, the writers of the current view, their restarts and
// the boxes that say why a recording ended.
#include "viewer/session/session_recording.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <thread>

#include "base/ini.h"
#include "base/logger.h"
#include "platform/system/user_folders.h"
#include "platform/ui/menu.h"
#include "platform/ui/message_box.h"
#include "platform/ui/ui.h"
#include "viewer/app/language_library.h"
#include "viewer/commands/menu_edit.h"
#include "viewer/commands/viewer_environment.h"
#include "viewer/commands/menu_ids.h"
#include "viewer/session/session_context.h"
#include "viewer/session/session_permissions.h"
#include "viewer/session/session_threads.h"
#include "viewer/session/zav_client_connection.h"
#include "viewer/session/zav_msg_handler.h"
#include "viewer/video/cpu_crop.h"

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace viewer {
namespace {

constexpr int kStopRecordingText = 102, kStartRecordingText = 178, kRecordingsSavedText = 115, kDiskFullText = 169,
              kRecordingStoppedText = 170;

std::tm LocalNow() {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  return local;
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreateDirectories(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  return IsDirectory(path);
}

// The recording's boxes wait for the user on a thread of their own, holding only their texts: a box
// left open must not hold up the end of the session.
void ShowBoxAside(ui::HWND__* owner, std::string text, std::string caption) {
  std::thread([owner, text = std::move(text), caption = std::move(caption)] {
    ui::MessageBox(owner, text, caption, ui::MB_OK | ui::MB_TOPMOST);
  }).detach();
}

}  // namespace

SessionRecording::SessionRecording(SessionContext& ctx, ZAVClientConnection& session, SessionThreads& threads,
                                   SessionPermissions& permissions)
    : ctx_(ctx), session_(session), threads_(threads), permissions_(permissions) {}

std::shared_ptr<SessionRecordingControl> SessionRecording::RecordingControl() {
  std::lock_guard<std::mutex> lock(mu_);
  if (control_) return control_;
  RecordingControlDeps d;
  d.configured_folder = [this] {
    const std::string folder =
        base::ReadIniString(ctx_.facts.host_desc_ini_path, session_.UserSection(), "RecFilePath", "", 512);
    base::WriteLog(1, "RECORDING :  PATH from HostDesc.ini file ---> %s", folder.c_str());
    return folder;
  };
  d.web_launch = ctx_.facts.web_launch;
  d.documents = platform::system::GetUserFolder(platform::system::UserFolder::kDocuments);
  d.host_description = ctx_.facts.host_desc;
  d.now = LocalNow;
  d.folder_facts.is_directory = IsDirectory;
  d.folder_facts.create_directories = CreateDirectories;
  d.folder_facts.exists = [](const std::string& path) { return ::access(path.c_str(), F_OK) == 0; };
  d.free_bytes = [](const std::string& folder) { return static_cast<int64_t>(GetDiskFreeMB(folder) << 20); };
  // The box must not hold the recording up: the writer is open and frames are coming.
  d.show_path_box = [this](const std::string& text) {
    ShowBoxAside(ctx_.frame_window.load(), text, "Zovizuvo");
  };
  d.on_must_stop = [this] {
    threads_.Start("RecordingMustStop", [this] {
      if (on_.load()) OnRecordNow();
    });
  };
  d.clock = &ctx_.clock();
  control_ = std::make_shared<SessionRecordingControl>(std::move(d));
  return control_;
}

void SessionRecording::SetRecordItemText(bool recording) {
  const std::string text = GetUiTextTable().TextUtf8(recording ? kStopRecordingText : kStartRecordingText);
  session_.menus().ForEachToolBar([&](ToolBar& bar) {
    ui::HMENU menu = bar.utilities_menu();
    if (!menu) return;
    // Without the language's text the menu keeps the caption it was built with.
    if (!text.empty())
      ui::ModifyMenu(menu, menu::kStartRecording, ui::MF_BYCOMMAND | ui::MF_STRING, menu::kStartRecording, text);
    if (!recording) CheckItem(menu, menu::kStartRecording, false);
  });
}

void SessionRecording::ApplyRecordingPolicyAfterConnect() {
  const SessionFacts& f = ctx_.facts;
  const std::string& ini = f.settings_path;
  const std::string user = session_.UserSection();
  const std::string s = base::ReadIniString(ini, user, "session_recording", "", 256);
  const int r = std::atoi(base::ReadIniString(ini, user, "RecordingAutomatically", "", 256).c_str());
  const std::string a =
      base::ReadIniString(ini, f.web_launch ? std::string("WebLauncher") : user, "autostart_session_recording", "", 10);
  base::WriteLog(1, "WEB SETTINGS : Auto Recording: autostart_session_recording : %s", a.c_str());
  // The connection is back: a stop that the frame's close made is over.
  if (stopped_on_close_.load()) stopped_on_close_.store(false);
  auto start_recording = [this] {
    if (session_.stop_event().Wait(1000)) return;
    OnRecordNow();
  };
  if (!on_.load()) {
    SetRecordItemText(false);
    const std::string allowed =
        base::ReadIniString(ini, f.web_launch ? std::string("WebLauncher") : user, "session_recording", "", 10);
    if (allowed == "0") {
      base::WriteLog(1, "START CONNECTION THREAD: Disabling Recording for Subuser");
      Forbid();
      // A web launch forbids it in [WebLauncher] while S comes from the user's section: no automatic
      // start may override the ban.
      UpdatePauseRecordingMenu();
      return;
    }
  } else if (s != "0") {
    // Running before the loss: the file so far is finished without the "saved" box (the resume flag)
    // and a new one starts over the new connection.
    base::WriteLog(1, "start connection thread, recording after reconnection");
    if (session_.stop_event().Wait(1000)) return;
    RestartRecordingAfterReconnection();
    return;
  }
  if (!f.instant && r == 1 && s != "0" && a != "0") {
    base::WriteLog(1, "start connection thread, recording autorecording");
    start_recording();
    return;
  }
  if (!f.instant && a == "1" && s != "0") {
    base::WriteLog(1, "WEB SETTINGS : start connection thread, recording autorecording - as WEB SETTINGS applied");
    start_recording();
    return;
  }
  UpdatePauseRecordingMenu();
}

void SessionRecording::Forbid() {
  permissions_.recording_allowed().store(false);
  on_.store(false);
  paused_.store(false);
  session_.menus().ForEachToolBar([](ToolBar& bar) {
    if (ui::HMENU m = bar.utilities_menu()) {
      EnableItem(m, menu::kStartRecording, false);
      EnableItem(m, menu::kPauseRecording, false);
    }
  });
}

void SessionRecording::StopOnClose() {
  if (!on_.load()) return;
  // The flag keeps the "saved" box away while the frame goes.
  stopped_on_close_.store(true);
  base::WriteLog(1, "ZAVClientConnection: RECORDING: Stopped recording, during reconnection ");
  OnRecordNow();
}

void SessionRecording::OnRecordNow() { Toggle(false); }

void SessionRecording::OnFrameRecordNow() { Toggle(true); }

// The frame's command stops and starts as the toolbar's slot does, with the frame's own lines and
// waits, and without the toolbar's stop policy.
void SessionRecording::Toggle(bool frame) {
  base::WriteLog(1, "Recording event recieved");
  std::lock_guard<std::mutex> command(command_mu_);
  if (!on_.load() && restart_pending_.exchange(false)) {
    // Stopped by the user while the view was changing: the menu still read Stop Recording.
    base::WriteLog(1, "RECORDING :stop recording.. (during a change of view)");
    SetRecordItemText(false);
    UpdatePauseRecordingMenu();
    base::WriteIniString(ctx_.facts.settings_path, session_.HostSection(), "RememberRecording", "0");
    return;
  }
  if (on_.load()) {
    SetRecordItemText(false);
    base::WriteLog(1, frame ? "RECORDING : Stop recording..." : "RECORDING :stop recording..");
    on_.store(false);
    paused_.store(false);
    UpdatePauseRecordingMenu();
    if (frame) ctx_.clock().SleepMs(50);
    // Finishing runs ffmpeg over the file: not on the window thread.
    // The finishing goes by the flags as they stand at the stop: the connection thread clears them
    // right after it, before the files are finished.
    threads_.Start("SessionRecordingStop", [this, control = RecordingControl(), closing = stopped_on_close_.load(),
                                            restarting = restarting_.load(), frame] {
      FinishRecordingStop(*control, closing, restarting, frame);
    });
    return;
  }
  if (frame) {
    ctx_.clock().SleepMs(100);
    base::WriteLog(1, "RECORDING :start recording");
    SetRecordItemText(true);
    StartRecordingThread();
    ctx_.clock().SleepMs(100);
    return;
  }
  base::WriteLog(1, "RECORDING :start recording");
  const std::string policy = base::ReadIniString(ctx_.facts.settings_path, ctx_.facts.web_launch ? "WebLauncher" : session_.UserSection(),
                                                 "stop_pause_session_recording", "", 10);
  base::WriteLog(1, "WEB SETTINGS : Pause Recording : policy_pauserecord : %s", policy.c_str());
  SetRecordItemText(true);
  if (policy == "0") {
    base::WriteIniString(ctx_.facts.settings_path, "General Settings", "PauseRecordPolicy", "1");
    session_.menus().ForEachToolBar([](ToolBar& bar) {
      if (ui::HMENU m = bar.utilities_menu())
        for (int id : {menu::kStartRecording, menu::kPauseRecording})
          ui::EnableMenuItem(m, static_cast<ui::UINT>(id), ui::MF_BYCOMMAND | ui::MF_DISABLED);
    });
  }
  StartRecordingThread();
}

void SessionRecording::StartRecordingThread() {
  on_.store(true);
  UpdatePauseRecordingMenu();
  if (auto h = session_.GetHandler()) h->SetMonitorInfoValid(true);
  threads_.Start("SessionRecordingThread", [this, control = RecordingControl()] {
    std::lock_guard<std::mutex> turn(turn_mu_);
    if (!on_.load()) return;
    if (!StartRecordingWriters(*control)) {
      base::WriteLog(1, "RECORDING : no recording of the %dx%d picture", ctx_.remote_width.load(), ctx_.remote_height.load());
      ctx_.clock().SleepMs(100);
      if (on_.load()) OnRecordNow();  // switches it off again
      return;
    }
    base::WriteIniString(ctx_.facts.settings_path, session_.HostSection(), "RememberRecording", "1");
  });
}

void SessionRecording::FinishRecordingStop(SessionRecordingControl& control, bool closing, bool restarting,
                                           bool frame) {
  std::lock_guard<std::mutex> turn(turn_mu_);
  if (on_.load()) return;  // switched on again meanwhile: that start finished this one
  const std::vector<std::string> saved =
      control.Stop(closing ? RecordingStopReason::kClosing : RecordingStopReason::kNormal);
  base::WriteIniString(ctx_.facts.settings_path, session_.HostSection(), "RememberRecording", "0");
  if (frame) {
    // The frame's stop has only the "saved" box, and that only once a file was finished.
    if (!closing && !restarting && !saved.empty()) ShowRecordingSavedPopup(control.saved_folder());
  } else if (control.disk_full()) {
    base::WriteLog(1, "RECORDING : StopRecording, as disk space is full!");
    ShowRecordingDiskFullPopup();
  } else if (control.encode_failed()) {
    base::WriteLog(1, "RECORDING : StopRecording, as Pendrive ejected!");
    ShowRecordingStoppedPopup();
  } else if (!closing && !restarting && !saved.empty()) {
    ShowRecordingSavedPopup(control.saved_folder());
  }
}

void SessionRecording::ShowRecordingSavedPopup(const std::string& folder) {
  base::WriteLog(1, "RECORDING: showing recording saved popup!");
  ShowBoxAside(ctx_.frame_window.load(), GetUiTextTable().TextUtf8(kRecordingsSavedText) + folder,
               "Zovizuvo\u2122 - Recording Complete");
}

void SessionRecording::ShowRecordingDiskFullPopup() {
  base::WriteLog(1, "RECORDING: Disk full, stopping recording!");
  ShowBoxAside(ctx_.frame_window.load(), GetUiTextTable().TextUtf8(kDiskFullText), "Zovizuvo\u2122");
}

void SessionRecording::ShowRecordingStoppedPopup() {
  base::WriteLog(1, "RECORDING: pendrive removed!");
  ShowBoxAside(ctx_.frame_window.load(), GetUiTextTable().TextUtf8(kRecordingStoppedText), "Zovizuvo\u2122");
}

bool SessionRecording::StartRecordingWriters(SessionRecordingControl& control) {
  auto h = session_.GetHandler();
  // A view change seen before these writers is not the one a later restart waits for.
  if (h) h->monitor_change_event().Reset();
  if (h && ctx_.multiple_window_mode.load() && ctx_.multi_monitor_host.load()) {
    const MonitorCoordinates coords = h->monitors().Coordinates();
    if (coords.monitors.size() >= 2) {
      std::vector<RecordedMonitor> monitors;
      for (const VirtualSurfaceMonitorInfo& m : coords.monitors) {
        const CropRect r = MonitorCropRect(m.left, m.top, m.width, m.height, coords.shift_left, coords.shift_top);
        monitors.push_back(RecordedMonitor{r.x, r.y, r.width, r.height, m.name});
      }
      return control.StartSplit(monitors);
    }
  }
  int width = ctx_.remote_width.load(), height = ctx_.remote_height.load();
  // Under the GPU crop the pictures handed over have the cropped size, not the remote screen's.
  if (h && h->video().gpu_crop_in_effect()) {
    width = session_.GetSelectedResolutionWidth();
    height = session_.GetSelectedResolutionHeight();
  }
  return width >= 1 && height >= 1 && control.Start(width, height);
}

void SessionRecording::RestartRecordingForViewChange() {
  std::lock_guard<std::mutex> command(command_mu_);
  if (!on_.load()) return;
  auto h = session_.GetHandler();
  // Reset before the view request goes out: the answer to look for is the one to this request.
  if (h) h->monitor_change_event().Reset();
  restart_pending_.store(true);
  on_.store(false);
  paused_.store(false);
  UpdatePauseRecordingMenu();
  threads_.Start("SessionRecordingRestart", [this, h, control = RecordingControl()] {
    {
      std::lock_guard<std::mutex> turn(turn_mu_);
      control->Stop(RecordingStopReason::kMonitorSwitch);
    }
    // Until the host has answered with the new view, the session ends, or the user stops recording.
    while (restart_pending_.load() && h && !h->monitor_change_event().Wait(200))
      if (session_.stop_event().Wait(0)) return;
    // The monitor windows and their areas follow the answer.
    if (ctx_.multiple_window_mode.load()) ctx_.clock().SleepMs(2000);
    if (session_.stop_event().Wait(0)) return;
    if (restart_pending_.exchange(false)) OnRecordNow();
  });
}

void SessionRecording::RestartRecordingAfterReconnection() {
  if (!on_.load()) return;
  base::WriteLog(1, "RECORDING : restarting the recording after the reconnection");
  // The stop finishes the file so far without the "saved" box; the start opens a new one.
  restarting_.store(true);
  OnRecordNow();
  restarting_.store(false);
  OnRecordNow();
}

void SessionRecording::OnPauseRecording() {
  if (on_.load()) {
    const bool paused = !paused_.load();
    paused_.store(paused);
    RecordingControl()->SetPaused(paused);
  }
  UpdatePauseRecordingMenu();
}

void SessionRecording::UpdatePauseRecordingMenu() {
  const bool on = on_.load();
  if (!on) paused_.store(false);
  const bool paused = paused_.load();
  session_.menus().ForEachToolBar([&](ToolBar& bar) {
    ui::HMENU menu = bar.utilities_menu();
    EnableItem(menu, menu::kPauseRecording, on);
    CheckItem(menu, menu::kPauseRecording, on && paused);
  });
}

int64_t SessionRecording::RecordedPictures() {
  std::shared_ptr<SessionRecordingControl> control;
  {
    std::lock_guard<std::mutex> lock(mu_);
    control = control_;
  }
  if (!control || !control->recording()) return 0;
  const auto counts = control->frames_encoded();
  return counts.empty() ? 0 : counts.front();
}

void SessionRecording::CopyDataForRecording(const AVFrame& frame, bool gpu) {
  if (!on_.load()) return;
  std::shared_ptr<SessionRecordingControl> control;
  {
    std::lock_guard<std::mutex> lock(mu_);
    control = control_;
  }
  if (!control) return;
  if (gpu || frame.format == AV_PIX_FMT_BGRA) {
    control->SubmitFrame(frame, gpu ? RecordingPath::kGpu : RecordingPath::kCpu);
    return;
  }
  // The CPU road records what it draws: BGRA. Each producing thread keeps its own conversion.
  thread_local zvff::SwsPtr to_bgra;
  thread_local zvff::FramePtr bgra;
  if (!bgra || bgra->width != frame.width || bgra->height != frame.height) {
    bgra.reset(av_frame_alloc());
    if (!bgra) return;
    bgra->format = AV_PIX_FMT_BGRA;
    bgra->width = frame.width;
    bgra->height = frame.height;
    if (av_frame_get_buffer(bgra.get(), 8) < 0) {
      bgra.reset();
      return;
    }
  }
  to_bgra.reset(sws_getCachedContext(to_bgra.release(), frame.width, frame.height, static_cast<AVPixelFormat>(frame.format),
                                     frame.width, frame.height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr));
  if (!to_bgra) return;
  sws_scale(to_bgra.get(), frame.data, frame.linesize, 0, frame.height, bgra->data, bgra->linesize);
  control->SubmitFrame(*bgra, RecordingPath::kCpu);
}

}  // namespace viewer
