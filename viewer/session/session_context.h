#pragma once
// What the session's parts share: the launch's facts, the environment and services, the clock, the
// launcher pipe, the two windows, the report texts and the few flags most parts read. The session
// object owns it and hands it to each part by reference.
//
// Threads: the facts are settled by the constructor and read by any thread afterwards; the windows
// are made and destroyed on the main thread and read by any; the report texts are read and written
// by any thread under text_mu; the flags are atomics. The toolbar (the menus part's) and the window
// state (the session's) are reached here on the main (window) thread only.
#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>

#include "base/clock.h"
#include "platform/gpu/video_output.h"
#include "platform/input/key_layout.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/ui_types.h"
#include "platform/usb/usb.h"
#include "viewer/app/pipe_client.h"
#include "viewer/ports/session_services.h"
#include "viewer/render/render_path.h"
#include "viewer/session/session_facts.h"
#include "viewer/session/stopwatch.h"
#include "viewer/video/hardware_video.h"

namespace viewer {

class ToolBar;
class ZAVMsgHandler;
struct SessionWindowState;

// Where the session finds its files and neighbours; empty members take the process's own.
struct SessionEnvironment {
  std::string exe_dir;  // the folder that holds Path.ini
  // The local keyboard's layout, which key records are typed with: the display's own as it changes,
  // else the xkb layout and variant named here.
  std::function<std::unique_ptr<platform::input::KeyLayout>()> make_key_layout;
  std::string keyboard_layout = "us", keyboard_variant;
  SessionServices services;
  base::Clock* clock = nullptr;
  // The Intel decoder of this build; default CreateIntelDecoder.
  std::function<std::unique_ptr<IntelDecoder>()> make_intel_decoder;
  // The hardware renderer of this build; default: the one that reports it cannot run.
  HardwareRendererFactory make_hardware_renderer;
  // Without one: the video output device of the display window (by its native id), from which the
  // session builds its hardware renderer; neither: the renderer that reports it cannot run.
  std::function<std::unique_ptr<gpu::VideoOutput>(uint64_t native_window)> make_video_output;
  // The computer's clipboard; without one the session has no clipboard monitor.
  std::function<std::unique_ptr<ui::Clipboard>()> make_clipboard;
  // The local USB devices and their stub; default: sysfs. Outlives the session.
  platform::usb::UsbBackend* usb_backend = nullptr;
};

struct SessionContext {
  SessionContext(SessionEnvironment environment, ToolBar& bar, SessionWindowState& state);
  SessionContext(const SessionContext&) = delete;
  SessionContext& operator=(const SessionContext&) = delete;

  // The clock the environment names, else the process's.
  base::Clock& clock() const { return injected_clock ? *injected_clock : base::GetClock(); }

  // One message to the host through the current connection's handler; -1 when there is none, else
  // the write's result (negative: it failed, and the caller reports the loss its own way).
  int WriteMsg(std::initializer_list<uint8_t> body, uint8_t type);
  // Tells the display window's thread; nothing before the windows exist.
  void PostToDisplay(ui::UINT msg, ui::WPARAM wp = 0);
  // m_ConnectionType: the command line's route label until a route succeeds, then that route's
  // ("LAN CONNECTION" or "TCP CONNECTION"); the connection-information dialog names it when the
  // peer-to-peer channel is not connected. Under text_mu.
  std::string ConnectionTypeText();
  void SetConnectionTypeText(const std::string& text);

  SessionEnvironment env;
  SessionServices services;
  base::Clock* injected_clock;  // null: the process's clock
  SessionFacts facts;
  std::unique_ptr<PipeClient> pipe;
  Stopwatch stopwatch;

  // Made and destroyed on the main thread; read by any.
  std::atomic<ui::HWND__*> frame_window{nullptr};
  std::atomic<ui::HWND__*> display_window{nullptr};
  ToolBar& tool_bar;
  SessionWindowState& window_state;
  // The current connection's handler (null between connections); the session sets it before it
  // starts any thread.
  std::function<std::shared_ptr<ZAVMsgHandler>()> handler;

  std::atomic<bool> connected{false};
  std::atomic<bool> first_frame_received{false};
  // A picture was shown in this process, set as its first picture's steps end: unlike the connection's
  // mark above, a loss does not clear it, so the attempts after a lost session are spaced for a host
  // that may be restarting, the schedule's defaults are not applied again and a viewer launched from
  // the web goes on naming itself by its temporary id.
  std::atomic<bool> video_shown{false};
  std::atomic<bool> view_only{false};
  std::atomic<bool> full_screen{false};
  std::atomic<bool> multiple_window_mode{false};
  std::atomic<bool> multi_monitor_host{false};
  std::atomic<int32_t> view_state{3};
  std::atomic<int32_t> remote_width{0}, remote_height{0};

  // Texts that several threads read and write.
  std::mutex text_mu;
  std::string reason_text = "DEFAULT_UNKNOWN_REASON_15";
  std::string reason_code = "15";
  std::string reconnection_reason = "Reconnection for unknown reason. Mostly firewall blocking or network issue";
  std::string reconnection_count_text = "1";
  std::string best_proxy;
  std::string access_token;
  std::string status_text;
  std::string connection_code, connection_time_text;
  std::string connection_type_text;
};

}  // namespace viewer
