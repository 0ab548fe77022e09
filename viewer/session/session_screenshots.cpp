// The session's screenshots: the screenshot of the latest decoded picture and the launcher's
// print-screen requests.
#include "viewer/session/session_screenshots.h"

#include <ctime>
#include <filesystem>

#include "base/clock.h"
#include "base/event.h"
#include "base/ini.h"
#include "base/logger.h"
#include "base/paths.h"
#include "platform/input/local_keys.h"
#include "platform/ipc/ipc.h"
#include "platform/system/user_folders.h"
#include "platform/ui/ui_constants.h"
#include "viewer/commands/launcher_requests.h"
#include "viewer/input/input_event_sender.h"
#include "viewer/input/keyboard_hook.h"
#include "viewer/session/session_context.h"
#include "viewer/session/session_threads.h"
#include "viewer/session/zav_client_connection.h"
#include "viewer/session/zav_msg_handler.h"
#include "viewer/transfer/print_screen.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace viewer {
namespace {

constexpr int64_t kDecodeLockWaitMs = 2000;
constexpr int64_t kPrintScreenPollMs = 50;  // how soon the watcher sees the session stop
// How long the hand-off waits for its local keys to pass the frame's hook, and how often it looks.
constexpr int64_t kLocalKeyPassMs = 1000;
constexpr int64_t kLocalKeyPollMs = 5;

std::tm ScreenshotLocalTime() {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  return local;
}

}  // namespace

SessionScreenshots::SessionScreenshots(SessionContext& ctx, ZAVClientConnection& session, SessionThreads& threads)
    : ctx_(ctx), session_(session), threads_(threads), print_screen_(std::make_unique<PRINTSCREEN>()) {}

SessionScreenshots::~SessionScreenshots() = default;

std::string SessionScreenshots::TakeScreenshot(bool from_launcher) {
  requested_.store(false);
  PRINTSCREEN::Context c;
  c.host_section = session_.HostSection();
  c.launcher_path = base::ReadIniString(ctx_.facts.settings_path, c.host_section, "PrintScreenFilePath", "", 260);
  c.desktop = platform::system::GetUserFolder(platform::system::UserFolder::kDesktop);
  c.exe_dir = ctx_.facts.exe_folder;
  // The per-user counterpart of the common application-data folder.
  c.program_data = std::filesystem::path(base::GetProductDataFolder()).parent_path().string();
  c.host_description = ctx_.facts.host_desc;
  c.local = ScreenshotLocalTime();
  if (ctx_.pipe) {
    c.send_saved_path = [this](const std::string& description, const std::string& path) {
      ctx_.pipe->SendPipeMessageWithArgs(PRINTSCREEN::kSavedPathMessage, description, path);
    };
  }
  auto h = session_.GetHandler();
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

void SessionScreenshots::StartPrintScreenWatcher() {
  if (watcher_started_.exchange(true)) return;
  const std::string prefix = base::ReadIniString(ctx_.facts.settings_path, "General Settings", "EventPrefix", "", 10);
  const std::string name = "Global\\" + ctx_.facts.host_mac_id + "_" + prefix + "PrintScreen";
  std::shared_ptr<platform::ipc::NamedEvent> event(
      platform::ipc::GetIpc().CreateEvent(name, platform::ipc::ResetKind::kManual, false).release());
  if (!event) {
    base::WriteLog(1, "PRINTSCREEN : cannot create event %s", name.c_str());
    return;
  }
  base::WriteLog(1, "PRINTSCREEN : Created Event for ZovizuvoPrintScreen = %s", name.c_str());
  // The watcher belongs to the connection: the disconnect ends it, the next connection starts its own.
  auto halt = std::make_shared<std::atomic<bool>>(false);
  {
    std::lock_guard<std::mutex> lock(watcher_mu_);
    halt_ = halt;
  }
  watchers_.fetch_add(1);
  threads_.Start("PrintScreenEventThread", [this, event, halt] {
    while (!session_.stop_event().Wait(0) && !halt->load()) {
      const platform::ipc::WaitResult r = event->Wait(kPrintScreenPollMs);
      if (r == platform::ipc::WaitResult::kTimeout) continue;
      if (r != platform::ipc::WaitResult::kSignaled) break;
      OnPrintScreenEvent();
      event->Reset();
    }
    watchers_.fetch_sub(1);
  });
}

void SessionScreenshots::StopPrintScreenWatcher() {
  std::lock_guard<std::mutex> lock(watcher_mu_);
  if (halt_) halt_->store(true);
  halt_.reset();
  watcher_started_.store(false);
}

void SessionScreenshots::MakeLocalPrintScreenKeys(std::initializer_list<bool> downs) {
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
  base::Clock& clock = ctx_.clock();
  const int64_t deadline = clock.NowMs() + kLocalKeyPassMs;
  while (SuitePrintScreenKeysSeen() < seen + made && clock.NowMs() < deadline && !session_.stop_event().Wait(0))
    clock.SleepMs(kLocalKeyPollMs);
}

void SessionScreenshots::OnPrintScreenEvent() {
  std::atomic<bool>& active = SuitePrintScreenActive();
  std::atomic<bool>& swallow = SuitePrintScreenSwallow();
  active = true;
  const std::string type =
      base::ReadIniString(ctx_.facts.settings_path, session_.HostSection(), "PrintScreenType", "", 8);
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
    requested_.store(true);
    auto h = session_.GetHandler();
    if (h && h->video().decoder_type() == 0) TakeScreenshot(true);
  }
  active = false;
  swallow = false;
}

void SessionScreenshots::SendPrintScreenKeysToHost(const std::string& type) {
  // Types 1 and 4: the screenshot is the remote computer's own, taken by its own keys; every press is
  // followed by its release, so no key stays down on the host.
  // This runs on the event's thread: the window thread may replace the sender meanwhile, so the keys go
  // under the sender's lock.
  bool sent = false;
  session_.parts().input.WithInputSender([&](InputEventSender& sender) {
    sent = true;
    for (const KeyStroke& k : PrintScreenKeys(type, session_.GetHostOSType()))
      sender.SendKeyEventWithVk(k.keysym, k.down, static_cast<uint16_t>(k.keysym & 0xFFFF));
    return 0;
  });
  if (!sent) base::WriteLog(1, "PRINTSCREEN : no connection, no keys sent");
}

}  // namespace viewer
