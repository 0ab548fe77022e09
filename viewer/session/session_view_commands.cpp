// The session's view, monitor and quality commands, on the toolbar's road and the frame's.
#include "viewer/session/session_view_commands.h"

#include <algorithm>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/byte_order.h"
#include "base/ini.h"
#include "base/logger.h"
#include "common/protocol/channel.h"
#include "platform/ui/menu.h"
#include "platform/ui/message_box.h"
#include "platform/ui/ui.h"
#include "viewer/commands/host_capabilities.h"
#include "viewer/commands/menu_edit.h"
#include "viewer/commands/menu_ids.h"
#include "viewer/commands/resolution_menu.h"
#include "viewer/commands/tool_bar.h"
#include "viewer/ports/render_types.h"
#include "viewer/render/render_path.h"
#include "viewer/render/view_scale.h"
#include "viewer/session/monitor_state.h"
#include "viewer/session/session_audio_player.h"
#include "viewer/session/session_context.h"
#include "viewer/session/session_host_resolutions.h"
#include "viewer/session/session_menus.h"
#include "viewer/session/session_recording.h"
#include "viewer/session/session_view_layout.h"
#include "viewer/session/session_windows.h"
#include "viewer/session/video_frame_processor.h"
#include "viewer/session/zav_msg_handler.h"
#include "viewer/windows/frame_commands.h"

namespace viewer {
namespace {
constexpr uint8_t kMsgSelectMonitor = 10, kMsgAllMonitorCoordinates = 20, kMsgQuality = 30, kMsgViewMode = 173,
                  kMsgResolution = 200;

// Pictures wait for the host's display change that answers the request; the recording waits for the
// resolution it brings.
void MarkMonitorRequestInHandler(ZAVMsgHandler& h) {
  h.monitors().MarkMonitorRequest();
  h.resolution_event().Reset();
}

// The monitor windows stop mapping through the old all-monitor table until the host's answer.
void MarkViewChangeInHandler(ZAVMsgHandler& h) {
  MonitorState& m = h.monitors();
  m.all_monitor_coordinates.store(false);
  m.all_monitors_known.store(true);
}
}  // namespace

SessionViewCommands::SessionViewCommands(SessionContext& ctx, ISessionViewCommandsHost& session, SessionWindows& windows,
                                         SessionHostResolutions& host_resolutions, SessionMenus& menus,
                                         SessionRecording& recording, SessionAudioPlayer& audio_player)
    : ctx_(ctx),
      session_(session),
      windows_(windows),
      host_resolutions_(host_resolutions),
      menus_(menus),
      recording_(recording),
      audio_player_(audio_player) {}

bool SessionViewCommands::DeferViewChangeForGpuCrop() {
  auto h = session_.GetHandler();
  const bool defer = h && h->video().gpu_crop_in_effect();
  pending_view_change_.store(defer);
  return defer;
}

void SessionViewCommands::BestFitView(CommandSource source) {
  const bool frame_road = source == CommandSource::kFrame;
  const bool d3d = ctx_.facts.d3d_usable && ctx_.services.render->IsDirectX11Supported();
  if (d3d && frame_road) base::WriteLog(1, "DIRECTX%d : SetRenderHardwareType : at WindProc - 9.", session_.GetRenderType());
  if (d3d) session_.SetRenderType(kRenderDirectX11);
  else base::WriteLog(1, frame_road ? "DIRECTX : WndProc : Skip to set DirectX11." : "DIRECTX : OnBestFitMenu : Skip to set DirectX11.");
  base::WriteIniString(ctx_.facts.settings_path, session_.HostSection(), "BestFitView", "1");
  ui::HWND__* frame = ctx_.frame_window.load();
  if (frame) {
    auto style = static_cast<ui::DWORD>(ui::GetWindowLongPtr(frame, ui::GWL_STYLE));
    style = (style & ~(ui::WS_HSCROLL | ui::WS_VSCROLL)) | ui::WS_MAXIMIZEBOX;
    ui::SetWindowLongPtr(frame, ui::GWL_STYLE, static_cast<intptr_t>(style));
  }
  if (ctx_.view_state.load() == kViewBestFit) return;
  windows_.RememberPreviousViewState();
  ctx_.view_state.store(kViewBestFit);
  if (host_resolutions_.GetHostCapabilities().view_mode_message) session_.SendOrDisconnect(ctx_.WriteMsg({4}, kMsgViewMode));
  CheckItem(ctx_.tool_bar.view_menu(), menu::kBestFit, true);
  CheckItem(ctx_.tool_bar.view_menu(), menu::kOriginal, false);
  if (!DeferViewChangeForGpuCrop() && frame)
    windows_.DrawFrameForViewMode(frame, ctx_.full_screen.load() ? kViewFullScreen : kViewBestFit);
  RenderPath* render_path = session_.render_path();
  if (render_path && session_.GetRenderType() == kRenderDirectX11)
    render_path->SetViewState(kViewBestFit);
  else if (!frame_road)
    base::WriteLog(1, "DIRECTX%d : Change Viewe Mode to BestFit, Rendering with STRETCHBLT.", session_.GetRenderType());
}

void SessionViewCommands::OriginalView(CommandSource source) {
  const bool frame_road = source == CommandSource::kFrame;
  base::WriteIniString(ctx_.facts.settings_path, session_.HostSection(), "BestFitView", "1");
  if (frame_road) {
    // The switch itself waits for the render mutex below.
    base::WriteLog(1, "DIRECTX%d : SetRenderHardwareType : at WindProc - 10.", session_.GetRenderType());
  } else {
    base::WriteLog(1, "DIRECTX%d : Changed window state to Original Fit : State : %d, Directxreset : %d", session_.GetRenderType(),
                   ctx_.view_state.load(), 0);
  }
  ui::HWND__* frame = ctx_.frame_window.load();
  if (frame) {
    auto style = static_cast<ui::DWORD>(ui::GetWindowLongPtr(frame, ui::GWL_STYLE));
    ui::SetWindowLongPtr(frame, ui::GWL_STYLE, static_cast<intptr_t>(style & ~ui::WS_MAXIMIZEBOX));
  }
  if (ctx_.view_state.load() == kViewOriginal) return;
  windows_.RememberPreviousViewState();
  ctx_.view_state.store(kViewOriginal);
  if (host_resolutions_.GetHostCapabilities().view_mode_message) session_.SendOrDisconnect(ctx_.WriteMsg({5}, kMsgViewMode));
  CheckItem(ctx_.tool_bar.view_menu(), menu::kOriginal, true);
  CheckItem(ctx_.tool_bar.view_menu(), menu::kBestFit, false);
  if (!DeferViewChangeForGpuCrop() && frame) {
    windows_.DrawFrameForViewMode(frame, ctx_.full_screen.load() ? kViewFullScreen : kViewOriginal);
    ctx_.tool_bar.PositionToolBar();
  }
  // The original-size view always draws with StretchBlt; a picture being drawn on the hardware road
  // ends first. After the wait runs out the switch is made all the same.
  const bool locked = session_.LockRenderMutex(true);
  const int32_t type = session_.GetRenderType();
  if (type == kRenderDirectX11) session_.SetRenderType(kRenderStretchBlt);
  else if (!frame_road) base::WriteLog(1, "DIRECTX%d : Change Viewe Mode to Original, Rendering with STRETCHBLT.", type);
  if (frame_road) DeleteRendererIfPending(type, "DIRECTX%d : Delete DirectX11 : Step - 11");
  if (locked) session_.LockRenderMutex(false);
}

void SessionViewCommands::DeleteRendererIfPending(int32_t type, const char* deletion_line) {
  if (!directx_delete_pending_.exchange(false)) return;
  RenderPath* render_path = session_.render_path();
  if (!render_path || !render_path->HasRenderer() || type != kRenderDirectX11) return;
  base::WriteLog(1, deletion_line, type);
  render_path->DeleteRenderer();
}

void SessionViewCommands::ApplyPendingViewChange() {
  if (!pending_view_change_.exchange(false)) return;
  if (ui::HWND__* frame = ctx_.frame_window.load())
    windows_.DrawFrameForViewMode(frame, ctx_.full_screen.load() ? kViewFullScreen : ctx_.view_state.load());
  ctx_.tool_bar.PositionToolBar();
  base::WriteLog(1, "CHANGE_VIEW : view changed to state %d,  m_FullScreen = %d", ctx_.view_state.load(),
                 ctx_.full_screen.load() ? 1 : 0);
}

void SessionViewCommands::OnQualityMenu(int32_t id) {
  if (ctx_.connected.load()) {
    const HostCapabilities caps = host_resolutions_.GetHostCapabilities();
    ui::HMENU view = ctx_.tool_bar.view_menu();
    auto h = session_.GetHandler();
    if (caps.old_quality_host) {
      auto_quality_.store(false);
      if (h) {
        char q = '1';
        if (id == menu::kBetterSpeed) {
          CheckItem(view, menu::kBetterSpeed, true);
          CheckItem(view, menu::kBetterQuality, false);
        } else if (id == menu::kBetterQuality) {
          q = '0';
          CheckItem(view, menu::kBetterQuality, true);
          CheckItem(view, menu::kBetterSpeed, false);
        }
        session_.SendOrDisconnect(ctx_.WriteMsg({static_cast<uint8_t>(q)}, kMsgQuality));
      }
    } else if (h) {
      if (id == menu::kAutoQuality) {
        auto_quality_.store(true);
        better_speed_.store(false);
        better_quality_.store(false);
        CheckItem(view, menu::kAutoQuality, true);
        CheckItem(view, menu::kBetterSpeed, false);
        CheckItem(view, menu::kBetterQuality, false);
        const char level = h->GetAutoQualityLevel();
        session_.SendOrDisconnect(ctx_.WriteMsg({static_cast<uint8_t>(level)}, kMsgQuality));
        base::WriteLog(1, "ZAV : Auto, msg : sent %d", level);
      } else {
        auto_quality_.store(false);
        CheckItem(view, menu::kAutoQuality, false);
        char q = '6';
        if (id == menu::kBetterSpeed) {
          q = '0';
          better_speed_.store(true);
          better_quality_.store(false);
          CheckItem(view, menu::kBetterSpeed, true);
          CheckItem(view, menu::kBetterQuality, false);
        } else if (id == menu::kBetterQuality) {
          q = caps.quality_level_7 ? '7' : '6';
          better_quality_.store(true);
          better_speed_.store(false);
          CheckItem(view, menu::kBetterQuality, true);
          CheckItem(view, menu::kBetterSpeed, false);
        }
        session_.SendOrDisconnect(ctx_.WriteMsg({static_cast<uint8_t>(q)}, kMsgQuality));
      }
    }
  }
  menus_.CopyViewChecksToMonitorWindows({menu::kBetterSpeed, menu::kBetterQuality, menu::kAutoQuality});
}

void SessionViewCommands::AllMonitorsinOne(int32_t id, CommandSource source) {
  const bool frame_road = source == CommandSource::kFrame;
  if (frame_road) base::WriteLog(1, "ZAV : EXTENDED VIEW CLICKED");
  else base::WriteLog(1, "MONITOR : Initiated from : %d", id);
  auto handler = session_.GetHandler();
  if (handler) handler->monitors().display_change.store(false);
  ui::HWND__* frame = ctx_.frame_window.load();
  const PlacementRecord frame_record = windows_.layout().placement(2);
  if (ctx_.multiple_window_mode.load() && frame && frame_record.AnySet()) {
    const bool maximized = ui::IsZoomed(frame);
    // A maximised frame keeps the edges the user last gave it as a normal window.
    const auto keys = PlacementKeys(ctx_.facts.host_desc, frame_record, true, maximized);
    for (size_t i = 0; i < (maximized ? std::min<size_t>(1, keys.size()) : keys.size()); ++i)
      base::WriteIniString(ctx_.facts.settings_path, session_.HostSection(), keys[i].first, keys[i].second);
  }
  if (handler) MarkViewChangeInHandler(*handler);
  menus_.SetFrameTitle();
  const int switching = monitor_switch_in_progress_.load() ? 1 : 0, dual = ctx_.multi_monitor_host.load() ? 1 : 0;
  if (frame_road) base::WriteLog(1, "  thisClass->m_isMonitorSwitching %d DUAL DISPLAY %d", switching, dual);
  else base::WriteLog(1, "MONITOR : Switch Monitor State : %d, Dual Display State : %d", switching, dual);
  if (!ctx_.connected.load() || switching || !dual) {
    if (frame_road)
      base::WriteLog(1, "Switch Monitor Ignored: connected %d, Has dual %d, monitor switching", ctx_.connected.load() ? 1 : 0, dual);
    return;
  }
  {
    auto h = session_.GetHandler();
    if (!h) {
      base::WriteLog(1, frame_road ? "Msg Handler NULL" : "MONITOR : Msg Handler NULL");
      return;
    }
    if (host_resolutions_.GetHostCapabilities().monitor_protocol) {
      const int32_t count = h->monitors().monitor_count.load();
      if (id >= menu::kAllMonitorsOneWindow && id <= menu::kAllMonitorsOneWindow + count) {
        if (frame_road) base::WriteLog(1, "ID_SWITCHMONITOR_EXTENDED 11111 ");
        recording_.RestartRecordingForViewChange();
        uint16_t n = 0;
        if (id == menu::kAllMonitorsOneWindow) {
          if (frame_road) base::WriteLog(1, "DIRECTX%d : SetRenderHardwareType : at WindProc - 4.", session_.GetRenderType());
          else base::WriteLog(1, "DIRECTX%d : SetRenderHardwareType : at All_Monitor_Single_Window.", session_.GetRenderType());
          h->SetCurrentMonitorType(kMonitorTypeAllInOne);
          session_.SetRenderType(kRenderStretchBlt);
          all_in_one_view_.store(true);
          if (ctx_.facts.host_os == kHostMac) EnableItem(ctx_.tool_bar.view_menu(), menu::kShowRemoteCursor, false);
          if (frame) ctx_.services.input->InstallKeyboardHook(frame);
          ctx_.multiple_window_mode.store(false);
        } else {
          n = static_cast<uint16_t>(id - menu::kAllMonitorsOneWindow);
          if (all_in_one_view_.exchange(false)) resize_pending_.store(true);
          // One monitor in a best-fit window goes back to the hardware road the all-in-one view left.
          const bool gpu_preferred = ctx_.facts.hardware_enabled || windows_.hardware_enabled_mark();
          if (gpu_preferred && IsMenuItemChecked(ctx_.tool_bar.view_menu(), menu::kBestFit) &&
              !(session_.render_path() && session_.render_path()->view_state() == kViewMaximized)) {
            base::WriteLog(1, "DIRECTX%d : SetRenderHardwareType : at OnAllMonitorOneWindow - 2.", session_.GetRenderType());
            if (ctx_.facts.d3d_usable && ctx_.services.render->IsDirectX11Supported()) session_.SetRenderType(kRenderDirectX11);
            else base::WriteLog(1, "DIRECTX : OnAllMonitorsinOne : Skip to set DirectX11.");
          }
          ctx_.multiple_window_mode.store(false);
          current_monitor_number_.store(n);
          if (frame_road) base::WriteLog(1, "MonitorNo Sent %d", n);
          if (frame) ctx_.services.input->InstallKeyboardHook(frame);
          if (frame_road) base::WriteLog(1, "DEBUG_LOG: ID_SWITCHMONITOR_PRIMARY = %d", menu::kAllMonitorsOneWindow + 1);
          h->SetCurrentMonitorType(n);
          if (ctx_.facts.host_os == kHostMac) EnableItem(ctx_.tool_bar.view_menu(), menu::kShowRemoteCursor, true);
        }
        monitor_state_changed_.store(true);
        MarkMonitorRequestInHandler(*h);
        monitor_switch_in_progress_.store(true);
        audio_player_.RequestPictureReallocation();
        // The View menu's checks follow the monitor now asked for.
        ctx_.tool_bar.UpdateMonitorMenuChecks();
        const uint8_t hi = static_cast<uint8_t>(n >> 8), lo = static_cast<uint8_t>(n & 0xFF);
        if (frame_road) base::WriteLog(1, "switch monitor");
        const bool sent = session_.SendOrDisconnect(ctx_.WriteMsg({kMsgSelectMonitor, 0, hi, lo, hi, lo}, kMsgSelectMonitor));
        if (!frame_road) base::WriteLog(1, sent ? "MONITOR : Sent switch sate to host." : "MONITOR : Failed to Send Switc state to host.");
      }
      // Whatever the id, the monitor windows of the multiple-window mode go.
      session_.DeleteAllMonitorWindows();
      if (frame_road) {
        base::WriteLog(1, "DIRECTX%d : SetRenderHardwareType : at WindProc - 6.", session_.GetRenderType());
        session_.SetRenderType(kRenderStretchBlt);
        directx_delete_pending_.store(true);
        base::WriteLog(1, "ZAV : ID_SWITCHMONITOR SOMEPROBLEM");
      }
    }
  }
}

void SessionViewCommands::AllMonitorsMultipleWindow(CommandSource source) {
  // The remembered view has its flag from the set-up, and is entered all the same.
  if (ctx_.multiple_window_mode.load() && source != CommandSource::kRemembered) return;
  recording_.RestartRecordingForViewChange();
  // The three quality bytes kept for this mode are never filled, so the flags are cleared.
  better_speed_.store(false);
  better_quality_.store(false);
  auto_quality_.store(false);
  // The frame's line names the render type and the processor road it turns to.
  if (source == CommandSource::kFrame)
    base::WriteLog(1, "DIRECTX%d%d : SetRenderHardwareType : at WindProc - 4.", session_.GetRenderType(), kRenderStretchBlt);
  else
    base::WriteLog(1, "DIRECTX%d : SetRenderHardwareType : at All_Monitor_Multiple_Window.", session_.GetRenderType());
  auto h = session_.GetHandler();
  // The type before the road, as the monitor windows' start sets them.
  if (h) {
    h->SetCurrentMonitorType(kMonitorTypeSplitView);
    MarkViewChangeInHandler(*h);
  }
  session_.SetRenderType(kRenderStretchBlt);
  ui::HWND__* frame = ctx_.frame_window.load();
  base::WriteIniString(ctx_.facts.settings_path, session_.HostSection(), ctx_.facts.host_desc + "-isMaximized-1",
                       frame && ui::IsZoomed(frame) ? "1" : "0");
  // Entered from the menu: the monitor windows come up without the CONNECTING overlay.
  session_.StopMonitorWindowOverlays();
  ctx_.multiple_window_mode.store(true);
  ctx_.tool_bar.UpdateMonitorMenuChecks();
  session_.DeleteAllMonitorWindows();
  if (ctx_.facts.host_os == kHostMac) EnableItem(ctx_.tool_bar.view_menu(), menu::kShowRemoteCursor, false);
  monitor_state_changed_.store(true);
  if (h) MarkMonitorRequestInHandler(*h);
  monitor_switch_in_progress_.store(true);
  audio_player_.RequestPictureReallocation();
  // The multiple-window request names no monitor: value 0.
  session_.SendOrDisconnect(ctx_.WriteMsg({kMsgSelectMonitor, 0, 0, 0, 0, 0}, kMsgSelectMonitor));
  // The single byte 20, written raw, whatever became of the request: its own line says if it went.
  if (ctx_.WriteMsg({kMsgAllMonitorCoordinates}, 0) >= 0)
    base::WriteLog(1, "ZAV : send and get all monitor coordinate : 20");
  else
    base::WriteLog(1, "ZAV : send and get all monitor coordinate : 20: failed");
}

void SessionViewCommands::SelectResolution(int32_t index, CommandSource source) {
  const bool frame_road = source == CommandSource::kFrame;
  if (session_.IsViewOnlyPolicy()) {
    // The frame's own command asks over the frame, the toolbar's over the toolbar.
    session_.ShowViewOnlyBox(frame_road);
    return;
  }
  auto h = session_.GetHandler();
  if (!ctx_.connected.load() || monitor_switch_in_progress_.load() || !h) {
    base::WriteLog(1, "Ignoring Resolution change %d, %d", ctx_.connected.load() ? 1 : 0,
                   monitor_switch_in_progress_.load() ? 1 : 0);
    return;
  }
  const HostCapabilities caps = host_resolutions_.GetHostCapabilities();
  HostResolution e;
  if (frame_road && !caps.monitor_protocol) {
    // An older host's entries are numbered in the per-screen list it sent after its screen record.
    const std::vector<HostResolution> older = host_resolutions_.PerScreenResolutionList();
    if (index < 0 || static_cast<size_t>(index) >= older.size()) return;
    e = older[static_cast<size_t>(index)];
  } else {
    const std::vector<std::string> entries = host_resolutions_.GetLongResolutionList();
    if (index < 0 || static_cast<size_t>(index) >= entries.size()) {
      base::WriteLog(1, "Ignoring Resolution change : no entry %d", index);
      return;
    }
    const std::vector<HostResolution> parsed = ParseHostResolutionTable(entries[static_cast<size_t>(index)]);
    if (parsed.empty()) return;
    e = parsed.front();
  }
  const std::string wh = std::to_string(e.width) + "*" + std::to_string(e.height);
  std::string text = wh + "*" + std::to_string(e.third) + "*" + std::to_string(e.screen);
  uint8_t header[8];
  const int length = static_cast<int>(text.size());
  if (!caps.monitor_protocol) {
    if (frame_road) {
      base::WriteLog(1, "ZAV : Selected Supported Resolution Data type: %d, length: %d.", kMsgResolution, length);
    } else {
      base::WriteLog(1, "Old host");
      base::WriteLog(1, "ZAV : Selected] toolbar Supported Resolution Data Copied.");
    }
    MarkMonitorRequestInHandler(*h);
    base::WriteBE32(&header[0], static_cast<uint32_t>(text.size()));
    base::WriteLE32(&header[4], kMsgResolution);
    if (!session_.SendOrDisconnect(h->WriteExactWithMsg(protocol::ByteView(header, 8), kMsgResolution, true))) return;
    if (frame_road) base::WriteLog(1, "ZAV : Selected Supported Resolution Data length: %d.", length);
    if (!session_.SendOrDisconnect(h->WriteExactWithMsg(protocol::ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size()), 0, true)))
      return;
    if (frame_road)
      base::WriteLog(1, "ZAV : Selected Supported Resolution Data sending successful. Sent Data: Width = %d, Height = %d, length = %d. \n",
                     e.width, e.height, length);
    else
      base::WriteLog(1, "ZAV : Resolution sent %d * %d, length %d", e.width, e.height, length);
    if (e.screen != 1 && e.screen != 2) base::WriteLog(1, frame_road ? "Wrong screen Number %d" : "Wrong Toolbar screen Number %d", e.screen);
    return;
  }
  const int current = viewer::GetCurrentMonitorType();
  if (current == 1 || current == 2) base::WriteIniString(ctx_.facts.settings_path, session_.HostSection(), "HostRes", wh);
  if (caps.view_mode_message) text += "*" + host_resolutions_.EncText();
  // The text goes whole with its own length, whatever the length of the "enc" field.
  if (frame_road) {
    base::WriteLog(1, "ZAV :Resolution string %s", text.c_str());
    base::WriteLog(1, "ZAV : Selected Supported Resolution Data type: %d, length: %d.", kMsgResolution,
                   static_cast<int>(text.size()));
  } else {
    base::WriteLog(1, "ZAV :Resolution string toolbar %s", text.c_str());
  }
  h->monitors().display_change.store(false);
  MarkMonitorRequestInHandler(*h);
  base::WriteBE32(&header[0], static_cast<uint32_t>(text.size()));
  base::WriteLE32(&header[4], kMsgResolution);
  if (!session_.SendOrDisconnect(h->WriteExactWithTwoParts(protocol::ByteView(header, 8), kMsgResolution,
                                                  protocol::ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size()), true)))
    return;
  if (frame_road) {
    base::WriteLog(1, "ZAV : string sent: %s", text.c_str());
    base::WriteLog(1, "ZAV : Selected Supported Resolution Data length: %d.", static_cast<int>(text.size()));
    base::WriteLog(1,
                   "ZAV : Selected Supported Resolution Data sending successful. Sent Data: Width = %d, Height = %d, length = %d, "
                   "screen Number %d. \n",
                   e.width, e.height, static_cast<int>(text.size()), e.screen);
  } else {
    base::WriteLog(1, "ZAV : Resolution sent %s, length %d", text.c_str(), static_cast<int>(text.size()));
  }
  ctx_.remote_width.store(e.width);
  ctx_.remote_height.store(e.height);
}

void SessionViewCommands::OnMinimize() {
  minimize_requested_.store(true);
  if (ui::HWND__* frame = ctx_.frame_window.load()) ui::ShowWindow(frame, ui::SW_MINIMIZE);
}

void SessionViewCommands::StepMonitor(bool next) {
  auto h = session_.GetHandler();
  const int count = h ? h->monitors().monitor_count.load() : 0;
  const int current = all_in_one_view_.load() ? 0 : current_monitor_number_.load();
  if (const std::optional<int> id = MonitorStepCommand(next, current, count)) session_.OnFrameCommand(*id);
}

void SessionViewCommands::ReleasePendingDirectX(int step) {
  // After the wait runs out the release goes ahead all the same.
  const bool locked = session_.LockRenderMutex(true);
  RenderPath* render_path = session_.render_path();
  if (directx_delete_pending_.exchange(false) && render_path->HasRenderer() && render_path->hardware_rendering() &&
      session_.GetRenderType() == kRenderDirectX11) {
    base::WriteLog(1, "DIRECTX%d : Delete DirectX11 : Step - %d", session_.GetRenderType(), step);
    render_path->DeleteRenderer();
  }
  if (locked) session_.LockRenderMutex(false);
}

bool SessionViewCommands::QualityMayBeSent() {
  if (!ctx_.connected.load()) return false;
  if (session_.ProtocolMajorVersion() == 4 && session_.ProtocolMinorVersion() == 37) {
    // The host's reader goes on while the box waits for the user on a thread of its own.
    std::thread([owner = ctx_.frame_window.load()] {
      ui::MessageBox(owner, " Remote device supports view-only access and does not allow remote control", "Virivezaz",
                     ui::MB_OK);
    }).detach();
  }
  return auto_quality_.load();
}

void SessionViewCommands::SetInitialQuality(ui::HMENU view, bool auto_quality_host, bool prefer_speed) {
  auto check_only = [&](int id) {
    for (int q : {menu::kBetterSpeed, menu::kBetterQuality, menu::kAutoQuality}) CheckItem(view, q, q == id);
  };
  if (!auto_quality_host) {
    better_speed_.store(prefer_speed);
    better_quality_.store(!prefer_speed);
    auto_quality_.store(false);
    CheckItem(view, menu::kAutoQuality, false);
    EnableItem(view, menu::kAutoQuality, false);
    CheckItem(view, menu::kBetterSpeed, prefer_speed);
    CheckItem(view, menu::kBetterQuality, !prefer_speed);
  } else if (better_quality_.load()) {
    check_only(menu::kBetterQuality);
  } else if (better_speed_.load()) {
    check_only(menu::kBetterSpeed);
  } else {
    auto_quality_.store(true);
    check_only(menu::kAutoQuality);
  }
}

}  // namespace viewer
