// Recording and screenshots of the session: the record command and the boxes that say why a recording
// ended, the decoded pictures handed to the writer, the screenshot of the latest decoded picture and
// the launcher's print-screen requests.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <thread>

#include "base/ini.h"
#include "base/logger.h"
#include "base/paths.h"
#include "platform/input/local_keys.h"
#include "platform/ipc/ipc.h"
#include "platform/system/user_folders.h"
#include "platform/ui/menu.h"
#include "platform/ui/message_box.h"
#include "platform/ui/ui.h"
#include "viewer/app/language_library.h"
#include "viewer/commands/menu_edit.h"
#include "viewer/commands/menu_ids.h"
#include "viewer/commands/launcher_requests.h"
#include "viewer/input/keyboard_hook.h"
#include "viewer/session/zav_client_connection.h"
#include "viewer/session/zav_msg_handler.h"
#include "viewer/transfer/print_screen.h"
#include "viewer/transfer/session_recording_control.h"
#include "viewer/video/cpu_crop.h"

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace viewer {
namespace {

constexpr int kStopRecordingText = 102, kStartRecordingText = 178, kRecordingsSavedText = 115, kDiskFullText = 169,
              kRecordingStoppedText = 170;
constexpr int64_t kDecodeLockWaitMs = 2000;
constexpr int64_t kPrintScreenPollMs = 50;  // how soon the watcher sees the session stop
// How long the hand-off waits for its local keys to pass the frame's hook, and how often it looks.
constexpr int64_t kLocalKeyPassMs = 1000;
constexpr int64_t kLocalKeyPollMs = 5;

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

// ---- Recording ----

std::shared_ptr<SessionRecordingControl> ZAVClientConnection::RecordingControl() {
  std::lock_guard<std::mutex> lock(recording_mu_);
  if (recording_control_) return recording_control_;
  RecordingControlDeps d;
  const std::string user = UserSection();
  d.configured_folder = base::ReadIniString(ctx_.facts.host_desc_ini_path, user, "RecFilePath", "", 512);
  base::WriteLog(1, "RECORDING :  PATH from HostDesc.ini file ---> %s", d.configured_folder.c_str());
  d.web_launch = ctx_.facts.web_launch;
  d.documents = platform::system::GetUserFolder(platform::system::UserFolder::kDocuments);
  d.host_description = ctx_.facts.host_desc;
  d.now = LocalNow;
  d.folder_facts.is_directory = IsDirectory;
  d.folder_facts.create_directories = CreateDirectories;
  d.folder_facts.exists = [](const std::string& path) { return ::access(path.c_str(), F_OK) == 0; };
  d.free_bytes = platform::system::FreeBytes;
  // The box must not hold the recording up: the writer is open and frames are coming.
  d.show_path_box = [this](const std::string& text) {
    ShowBoxAside(ctx_.frame_window.load(), text, "Zovizuvo");
  };
  d.on_must_stop = [this] {
    StartThread("RecordingMustStop", [this] {
      if (recording_on_.load()) OnRecordNow();
    });
  };
  d.clock = &clock();
  recording_control_ = std::make_shared<SessionRecordingControl>(std::move(d));
  return recording_control_;
}

void ZAVClientConnection::SetRecordItemText(bool recording) {
  const std::string text = GetUiTextTable().TextUtf8(recording ? kStopRecordingText : kStartRecordingText);
  ForEachToolBar([&](ToolBar& bar) {
    ui::HMENU menu = bar.utilities_menu();
    if (!menu) return;
    // Without the language's text the menu keeps the caption it was built with.
    if (!text.empty())
      ui::ModifyMenu(menu, menu::kStartRecording, ui::MF_BYCOMMAND | ui::MF_STRING, menu::kStartRecording, text);
    if (!recording) CheckItem(menu, menu::kStartRecording, false);
  });
}

void ZAVClientConnection::ApplyRecordingPolicyAfterConnect() {
  const SessionFacts& f = ctx_.facts;
  const std::string& ini = f.settings_path;
  const std::string user = UserSection();
  const std::string s = base::ReadIniString(ini, user, "session_recording", "", 256);
  const int r = std::atoi(base::ReadIniString(ini, user, "RecordingAutomatically", "", 256).c_str());
  const std::string a =
      base::ReadIniString(ini, f.web_launch ? std::string("WebLauncher") : user, "autostart_session_recording", "", 10);
  base::WriteLog(1, "WEB SETTINGS : Auto Recording: autostart_session_recording : %s", a.c_str());
  auto start_recording = [this] {
    if (stop_.Wait(1000)) return;
    OnRecordNow();
  };
  if (!recording_on_.load()) {
    SetRecordItemText(false);
    const std::string allowed =
        base::ReadIniString(ini, f.web_launch ? std::string("WebLauncher") : user, "session_recording", "", 10);
    if (allowed == "0") {
      base::WriteLog(1, "START CONNECTION THREAD: Disabling Recording for Subuser");
      permissions_.recording_allowed().store(false);
      recording_on_.store(false);
      recording_paused_.store(false);
      ForEachToolBar([](ToolBar& bar) {
        if (ui::HMENU m = bar.utilities_menu()) {
          EnableItem(m, menu::kStartRecording, false);
          EnableItem(m, menu::kPauseRecording, false);
        }
      });
      // A web launch forbids it in [WebLauncher] while S comes from the user's section: no automatic
      // start may override the ban.
      UpdatePauseRecordingMenu();
      return;
    }
  } else if (s != "0") {
    // Running before the loss: the file so far is finished without the "saved" box (the resume flag)
    // and a new one starts over the new connection.
    base::WriteLog(1, "start connection thread, recording after reconnection");
    if (stop_.Wait(1000)) return;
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

void ZAVClientConnection::OnRecordNow() {
  base::WriteLog(1, "Recording event recieved");
  std::lock_guard<std::mutex> command(record_command_mu_);
  if (!recording_on_.load() && recording_restart_pending_.exchange(false)) {
    // Stopped by the user while the view was changing: the menu still read Stop Recording.
    base::WriteLog(1, "RECORDING :stop recording.. (during a change of view)");
    SetRecordItemText(false);
    UpdatePauseRecordingMenu();
    base::WriteIniString(ctx_.facts.settings_path, HostSection(), "RememberRecording", "0");
    return;
  }
  if (recording_on_.load()) {
    SetRecordItemText(false);
    base::WriteLog(1, "RECORDING :stop recording..");
    recording_on_.store(false);
    recording_paused_.store(false);
    UpdatePauseRecordingMenu();
    // Finishing runs ffmpeg over the file: not on the window thread.
    StartThread("SessionRecordingStop", [this, control = RecordingControl()] { FinishRecordingStop(*control); });
    return;
  }
  base::WriteLog(1, "RECORDING :start recording");
  const std::string policy = base::ReadIniString(ctx_.facts.settings_path, ctx_.facts.web_launch ? "WebLauncher" : UserSection(),
                                                 "stop_pause_session_recording", "", 10);
  base::WriteLog(1, "WEB SETTINGS : Pause Recording : policy_pauserecord : %s", policy.c_str());
  SetRecordItemText(true);
  if (policy == "0") {
    base::WriteIniString(ctx_.facts.settings_path, "General Settings", "PauseRecordPolicy", "1");
    ForEachToolBar([](ToolBar& bar) {
      EnableItem(bar.utilities_menu(), menu::kStartRecording, false);
      EnableItem(bar.utilities_menu(), menu::kPauseRecording, false);
    });
  }
  recording_on_.store(true);
  UpdatePauseRecordingMenu();
  StartThread("SessionRecordingThread", [this, control = RecordingControl()] {
    std::lock_guard<std::mutex> turn(recording_turn_mu_);
    if (!recording_on_.load()) return;
    if (!StartRecordingWriters(*control)) {
      base::WriteLog(1, "RECORDING : no recording of the %dx%d picture", ctx_.remote_width.load(), ctx_.remote_height.load());
      clock().SleepMs(100);
      if (recording_on_.load()) OnRecordNow();  // switches it off again
      return;
    }
    base::WriteIniString(ctx_.facts.settings_path, HostSection(), "RememberRecording", "1");
  });
}

void ZAVClientConnection::FinishRecordingStop(SessionRecordingControl& control) {
  std::lock_guard<std::mutex> turn(recording_turn_mu_);
  if (recording_on_.load()) return;  // switched on again meanwhile: that start finished this one
  const std::vector<std::string> saved =
      control.Stop(recording_stopped_on_close_.load() ? RecordingStopReason::kClosing : RecordingStopReason::kNormal);
  base::WriteIniString(ctx_.facts.settings_path, HostSection(), "RememberRecording", "0");
  if (control.disk_full()) {
    base::WriteLog(1, "RECORDING : StopRecording, as disk space is full!");
    ShowRecordingDiskFullPopup();
  } else if (control.encode_failed()) {
    base::WriteLog(1, "RECORDING : StopRecording, as Pendrive ejected!");
    ShowRecordingStoppedPopup();
  } else if (!recording_stopped_on_close_.load() && !recording_restarting_.load() && !saved.empty()) {
    ShowRecordingSavedPopup(control.saved_folder());
  }
}

void ZAVClientConnection::ShowRecordingSavedPopup(const std::string& folder) {
  base::WriteLog(1, "RECORDING: showing recording saved popup!");
  ShowBoxAside(ctx_.frame_window.load(), GetUiTextTable().TextUtf8(kRecordingsSavedText) + folder,
               "Zovizuvo\u2122 - Recording Complete");
}

void ZAVClientConnection::ShowRecordingDiskFullPopup() {
  base::WriteLog(1, "RECORDING: Disk full, stopping recording!");
  ShowBoxAside(ctx_.frame_window.load(), GetUiTextTable().TextUtf8(kDiskFullText), "Zovizuvo\u2122");
}

void ZAVClientConnection::ShowRecordingStoppedPopup() {
  base::WriteLog(1, "RECORDING: pendrive removed!");
  ShowBoxAside(ctx_.frame_window.load(), GetUiTextTable().TextUtf8(kRecordingStoppedText), "Zovizuvo\u2122");
}

bool ZAVClientConnection::StartRecordingWriters(SessionRecordingControl& control) {
  auto h = GetHandler();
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
    width = GetSelectedResolutionWidth();
    height = GetSelectedResolutionHeight();
  }
  return width >= 1 && height >= 1 && control.Start(width, height);
}

void ZAVClientConnection::RestartRecordingForViewChange() {
  std::lock_guard<std::mutex> command(record_command_mu_);
  if (!recording_on_.load()) return;
  auto h = GetHandler();
  // Reset before the view request goes out: the answer to look for is the one to this request.
  if (h) h->monitor_change_event().Reset();
  recording_restart_pending_.store(true);
  recording_on_.store(false);
  recording_paused_.store(false);
  UpdatePauseRecordingMenu();
  StartThread("SessionRecordingRestart", [this, h, control = RecordingControl()] {
    {
      std::lock_guard<std::mutex> turn(recording_turn_mu_);
      control->Stop(RecordingStopReason::kMonitorSwitch);
    }
    // Until the host has answered with the new view, the session ends, or the user stops recording.
    while (recording_restart_pending_.load() && h && !h->monitor_change_event().Wait(200))
      if (stop_.Wait(0)) return;
    // The monitor windows and their areas follow the answer.
    if (ctx_.multiple_window_mode.load()) clock().SleepMs(2000);
    if (stop_.Wait(0)) return;
    if (recording_restart_pending_.exchange(false)) OnRecordNow();
  });
}

void ZAVClientConnection::RestartRecordingAfterReconnection() {
  {
    std::lock_guard<std::mutex> command(record_command_mu_);
    if (!recording_on_.load()) return;
    base::WriteLog(1, "RECORDING : restarting the recording after the reconnection");
    recording_restarting_.store(true);
    recording_restart_pending_.store(true);
    recording_on_.store(false);
    recording_paused_.store(false);
    UpdatePauseRecordingMenu();
  }
  StartThread("SessionRecordingReconnectRestart", [this, control = RecordingControl()] {
    FinishRecordingStop(*control);
    recording_restarting_.store(false);
    if (stop_.Wait(0)) return;
    // Unless the user stopped recording meanwhile.
    if (recording_restart_pending_.exchange(false)) OnRecordNow();
  });
}

void ZAVClientConnection::OnPauseRecording() {
  if (recording_on_.load()) {
    const bool paused = !recording_paused_.load();
    recording_paused_.store(paused);
    RecordingControl()->SetPaused(paused);
  }
  UpdatePauseRecordingMenu();
}

void ZAVClientConnection::UpdatePauseRecordingMenu() {
  const bool on = recording_on_.load();
  if (!on) recording_paused_.store(false);
  const bool paused = recording_paused_.load();
  ForEachToolBar([&](ToolBar& bar) {
    ui::HMENU menu = bar.utilities_menu();
    EnableItem(menu, menu::kPauseRecording, on);
    CheckItem(menu, menu::kPauseRecording, on && paused);
  });
}

bool ZAVClientConnection::IsRecording() { return recording_on_.load(); }

int64_t ZAVClientConnection::RecordedPictures() {
  std::shared_ptr<SessionRecordingControl> control;
  {
    std::lock_guard<std::mutex> lock(recording_mu_);
    control = recording_control_;
  }
  if (!control || !control->recording()) return 0;
  const auto counts = control->frames_encoded();
  return counts.empty() ? 0 : counts.front();
}

void ZAVClientConnection::CopyDataForRecording(const AVFrame& frame) {
  if (!recording_on_.load()) return;
  std::shared_ptr<SessionRecordingControl> control;
  {
    std::lock_guard<std::mutex> lock(recording_mu_);
    control = recording_control_;
  }
  if (!control) return;
  const bool gpu = IsHardwareRendering();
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

// ---- Screenshots ----

bool ZAVClientConnection::IsScreenshotRequested() { return screenshot_requested_.load(); }

void ZAVClientConnection::SaveScreenshot(int32_t kind) { TakeScreenshot(kind == 1); }

std::string ZAVClientConnection::TakeScreenshot(bool from_launcher) {
  screenshot_requested_.store(false);
  PRINTSCREEN::Context c;
  c.host_section = HostSection();
  c.launcher_folder = base::ReadIniString(ctx_.facts.settings_path, c.host_section, "PrintScreenFilePath", "", 260);
  c.desktop = platform::system::GetUserFolder(platform::system::UserFolder::kDesktop);
  c.exe_dir = ctx_.facts.exe_folder;
  // The per-user counterpart of the common application-data folder.
  c.program_data = std::filesystem::path(base::GetProductDataFolder()).parent_path().string();
  c.host_description = ctx_.facts.host_desc;
  c.local = LocalNow();
  if (ctx_.pipe) {
    c.send_saved_path = [this](const std::string& description, const std::string& path) {
      ctx_.pipe->SendPipeMessageWithArgs(PRINTSCREEN::kSavedPathMessage, description, path);
    };
  }
  auto h = GetHandler();
  if (!h) return print_screen_->TakeScreenshot(from_launcher, c);
  // The decoder's picture is read where the decoder is not writing it (the decode path already holds
  // this lock when it serves a pending request).
  base::TimedRecursiveMutex& decode_lock = h->video().decode_lock();
  if (!decode_lock.TryLockFor(kDecodeLockWaitMs)) {
    base::WriteLog(1, "PRINTSCREEN : decoder busy, no screenshot");
    return "";
  }
  std::lock_guard<base::TimedRecursiveMutex> lock(decode_lock, std::adopt_lock);
  c.frame = h->video().decoder().decoded_frame();
  if (c.frame && !c.frame->data[0]) c.frame = nullptr;
  return print_screen_->TakeScreenshot(from_launcher, c);
}

void ZAVClientConnection::StartPrintScreenWatcher() {
  if (print_screen_watcher_started_.exchange(true)) return;
  const std::string prefix = base::ReadIniString(ctx_.facts.settings_path, "General Settings", "EventPrefix", "", 10);
  const std::string name = "Global\\" + ctx_.facts.host_mac_id + "_" + prefix + "PrintScreen";
  std::shared_ptr<platform::ipc::NamedEvent> event(
      platform::ipc::GetIpc().CreateEvent(name, platform::ipc::ResetKind::kManual, false).release());
  if (!event) {
    base::WriteLog(1, "PRINTSCREEN : cannot create event %s", name.c_str());
    return;
  }
  base::WriteLog(1, "PRINTSCREEN : Created Event for ZovizuvoPrintScreen = %s", name.c_str());
  StartThread("PrintScreenEventThread", [this, event] {
    while (!stop_.Wait(0)) {
      const platform::ipc::WaitResult r = event->Wait(kPrintScreenPollMs);
      if (r == platform::ipc::WaitResult::kTimeout) continue;
      if (r != platform::ipc::WaitResult::kSignaled) return;
      OnPrintScreenEvent();
      event->Reset();
    }
  });
}

void ZAVClientConnection::MakeLocalPrintScreenKeys(std::initializer_list<bool> downs) {
  auto keys = platform::input::GetLocalKeySynthesiser();
  if (!keys) {
    base::WriteLog(1, "PRINTSCREEN : no local keyboard, no local key made");
    return;
  }
  // Only when the frame is active do the keys come back to this process's hook.
  const bool to_hook = HookFrameActive();
  const uint64_t seen = SuitePrintScreenKeysSeen();
  uint64_t made = 0;
  for (bool down : downs) made += keys->SendLocalKey(static_cast<uint8_t>(ui::VK_SNAPSHOT), down) ? 1 : 0;
  if (!to_hook || !made) return;
  const int64_t deadline = clock().NowMs() + kLocalKeyPassMs;
  while (SuitePrintScreenKeysSeen() < seen + made && clock().NowMs() < deadline && !stop_.Wait(0))
    clock().SleepMs(kLocalKeyPollMs);
}

void ZAVClientConnection::OnPrintScreenEvent() {
  std::atomic<bool>& active = SuitePrintScreenActive();
  std::atomic<bool>& swallow = SuitePrintScreenSwallow();
  active = true;
  const std::string type = base::ReadIniString(ctx_.facts.settings_path, HostSection(), "PrintScreenType", "", 8);
  base::WriteLog(1, "PRINTSCREEN : Received event from suite : type = %s", type.c_str());
  if (type == "1" || type == "4") {
    // A Print Screen the local user may still hold must not reach the local desktop.
    swallow = true;
    MakeLocalPrintScreenKeys({false});
    SendPrintScreenKeysToHost(type);
  } else if (type == "2") {
    // The local desktop takes its own screenshot; the hook lets the key through to it.
    swallow = false;
    MakeLocalPrintScreenKeys({true, false});
  } else if (type == "3") {
    active = false;
    swallow = false;
    screenshot_requested_.store(true);
    auto h = GetHandler();
    if (h && h->video().decoder_type() == 0) TakeScreenshot(true);
  }
  active = false;
  swallow = false;
}

void ZAVClientConnection::SendPrintScreenKeysToHost(const std::string& type) {
  // Types 1 and 4: the screenshot is the remote computer's own, taken by its own keys; every press is
  // followed by its release, so no key stays down on the host.
  // This runs on the event's thread: the window thread may replace the sender meanwhile.
  std::lock_guard lock(input_sender_mu_);
  if (!input_sender_) {
    base::WriteLog(1, "PRINTSCREEN : no connection, no keys sent");
    return;
  }
  for (const KeyStroke& k : PrintScreenKeys(type, GetHostOSType()))
    input_sender_->SendKeyEventWithVk(k.keysym, k.down, static_cast<uint16_t>(k.keysym & 0xFFFF));
}

}  // namespace viewer
