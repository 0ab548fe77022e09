// The session's view, monitor and action commands, its state getters and its resolution lists: what
// the toolbar, the frame and the monitor windows reach through IViewerOptionEventHandler.
#include <algorithm>
#include <ctime>
#include <iterator>
#include <string_view>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "base/byte_order.h"
#include "base/ini.h"
#include "base/logger.h"
#include "platform/ui/menu.h"
#include "platform/ui/message_box.h"
#include "platform/ui/ui.h"
#include "viewer/app/language_library.h"
#include "viewer/commands/helper_launcher.h"
#include "viewer/ports/connection_type.h"
#include "viewer/commands/menu_edit.h"
#include "viewer/input/keyboard_hook.h"
#include "viewer/session/session_monitor_windows.h"
#include "viewer/session/hand_off_threads.h"
#include "viewer/session/helper_launches.h"
#include "viewer/commands/menu_ids.h"
#include "viewer/render/view_scale.h"
#include "viewer/session/monitor_state.h"
#include "viewer/session/zav_client_connection.h"
#include "viewer/windows/frame_commands.h"

namespace viewer {
namespace {
constexpr uint8_t kMsgSelectMonitor = 10, kMsgAllMonitorCoordinates = 20, kMsgQuality = 30,
                  kMsgCtrlAltDel = 80, kMsgLockNow = 81, kMsgStickyNote = 113, kMsgPower = 121,
                  kMsgShowRemoteCursor = 127, kMsgRdpSession = 145, kMsgViewMode = 173, kMsgResolution = 200;
constexpr int kPolicyText = 171, kChatNeedsFileTransferClosed = 119;
}  // namespace

// ---- Helpers ----

bool ZAVClientConnection::ReadIsOne(const std::string& section, const char* key, size_t size) const {
  return base::ReadIniString(ctx_.facts.settings_path, section, key, "", size) == "1";
}

bool ZAVClientConnection::SendOrDisconnect(int result) {
  if (result >= 0) return true;
  if (frame_command_depth_ > 0) OnWebSocketClose(0);
  else OnDisconnect();
  return false;
}

int ZAVClientConnection::WriteMsg(std::initializer_list<uint8_t> body, uint8_t type) {
  auto h = GetHandler();
  if (!h) return -1;
  const std::vector<uint8_t> bytes(body);
  return h->WriteExactWithMsg(protocol::ByteView(bytes.data(), bytes.size()), type, true);
}

void ZAVClientConnection::ShowPolicyMessageBox(const char* policy) {
  // The frame's own policy-locked commands ask over the frame; File Transfer asks over the toolbar
  // from either road.
  static constexpr std::string_view kFrameOwned[] = {"BLANKHOSTSCREEN", "REMOTESOUND", "LOCKSCREEN_LOCKONEXIT",
                                                     "BLOCKINPUTS"};
  const bool over_frame =
      frame_command_depth_.load() > 0 && std::find(std::begin(kFrameOwned), std::end(kFrameOwned), policy) != std::end(kFrameOwned);
  ui::HWND__* frame = ctx_.frame_window.load();
  boxes_.ShowPolicyMessageBox(policy, GetUiTextTable().TextUtf8(kPolicyText), over_frame && frame ? frame : ctx_.tool_bar.window(),
                              frame);
}

void ZAVClientConnection::ShowViewOnlyBox() { boxes_.ShowViewOnlyBox(ctx_.tool_bar.window()); }

void ZAVClientConnection::SetHelperLauncher(std::shared_ptr<IHelperLauncher> launcher) { helpers_ = std::move(launcher); }

// ---- View and monitor commands ----

// While the decode path crops a large host screen on the GPU, the frame is laid out anew only once
// the listener has the cropped picture's size: the change waits for ApplyPendingViewChange.
bool ZAVClientConnection::DeferViewChangeForGpuCrop() {
  auto h = GetHandler();
  const bool defer = h && h->video().gpu_crop_in_effect();
  pending_view_change_.store(defer);
  return defer;
}

void ZAVClientConnection::OnBestFitMenu() { BestFitView(CommandSource::kToolbar); }

void ZAVClientConnection::BestFitView(CommandSource source) {
  const bool frame_road = source == CommandSource::kFrame;
  const bool d3d = ctx_.facts.d3d_usable && ctx_.services.render->IsDirectX11Supported();
  if (d3d && frame_road) base::WriteLog(1, "DIRECTX%d : SetRenderHardwareType : at WindProc - 9.", GetRenderType());
  if (d3d) SetRenderType(kRenderDirectX11);
  else base::WriteLog(1, frame_road ? "DIRECTX : WndProc : Skip to set DirectX11." : "DIRECTX : OnBestFitMenu : Skip to set DirectX11.");
  base::WriteIniString(ctx_.facts.settings_path, HostSection(), "BestFitView", "1");
  ui::HWND__* frame = ctx_.frame_window.load();
  if (frame) {
    auto style = static_cast<ui::DWORD>(ui::GetWindowLongPtr(frame, ui::GWL_STYLE));
    style = (style & ~(ui::WS_HSCROLL | ui::WS_VSCROLL)) | ui::WS_MAXIMIZEBOX;
    ui::SetWindowLongPtr(frame, ui::GWL_STYLE, static_cast<intptr_t>(style));
  }
  if (ctx_.view_state.load() == kViewBestFit) return;
  windows_.RememberPreviousViewState();
  ctx_.view_state.store(kViewBestFit);
  if (host_resolutions_.GetHostCapabilities().view_mode_message) SendOrDisconnect(WriteMsg({4}, kMsgViewMode));
  CheckItem(ctx_.tool_bar.view_menu(), menu::kBestFit, true);
  CheckItem(ctx_.tool_bar.view_menu(), menu::kOriginal, false);
  if (!DeferViewChangeForGpuCrop() && frame)
    windows_.DrawFrameForViewMode(frame, ctx_.full_screen.load() ? kViewFullScreen : kViewBestFit);
  if (render_path_ && GetRenderType() == kRenderDirectX11)
    render_path_->SetViewState(kViewBestFit);
  else if (!frame_road)
    base::WriteLog(1, "DIRECTX%d : Change Viewe Mode to BestFit, Rendering with STRETCHBLT.", GetRenderType());
}

void ZAVClientConnection::OnOriginalMenu() { OriginalView(CommandSource::kToolbar); }

void ZAVClientConnection::OriginalView(CommandSource source) {
  const bool frame_road = source == CommandSource::kFrame;
  base::WriteIniString(ctx_.facts.settings_path, HostSection(), "BestFitView", "1");
  if (frame_road) {
    // The switch itself waits for the render mutex below.
    base::WriteLog(1, "DIRECTX%d : SetRenderHardwareType : at WindProc - 10.", GetRenderType());
  } else {
    base::WriteLog(1, "DIRECTX%d : Changed window state to Original Fit : State : %d, Directxreset : %d", GetRenderType(),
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
  if (host_resolutions_.GetHostCapabilities().view_mode_message) SendOrDisconnect(WriteMsg({5}, kMsgViewMode));
  CheckItem(ctx_.tool_bar.view_menu(), menu::kOriginal, true);
  CheckItem(ctx_.tool_bar.view_menu(), menu::kBestFit, false);
  if (!DeferViewChangeForGpuCrop() && frame) {
    windows_.DrawFrameForViewMode(frame, ctx_.full_screen.load() ? kViewFullScreen : kViewOriginal);
    ctx_.tool_bar.PositionToolBar();
  }
  // The original-size view always draws with StretchBlt; a picture being drawn on the hardware road
  // ends first. After the wait runs out the switch is made all the same.
  const bool locked = LockRenderMutex(true);
  const int32_t type = GetRenderType();
  if (type == kRenderDirectX11) SetRenderType(kRenderStretchBlt);
  else if (!frame_road) base::WriteLog(1, "DIRECTX%d : Change Viewe Mode to Original, Rendering with STRETCHBLT.", type);
  if (frame_road) DeleteRendererIfPending(type, "DIRECTX%d : Delete DirectX11 : Step - 11");
  if (locked) LockRenderMutex(false);
}

void ZAVClientConnection::DeleteRendererIfPending(int32_t type, const char* deletion_line) {
  if (!directx_delete_pending_.exchange(false)) return;
  if (!render_path_ || !render_path_->HasRenderer() || type != kRenderDirectX11) return;
  base::WriteLog(1, deletion_line, type);
  render_path_->DeleteRenderer();
}

void ZAVClientConnection::ApplyPendingViewChange() {
  if (!pending_view_change_.exchange(false)) return;
  if (ui::HWND__* frame = ctx_.frame_window.load())
    windows_.DrawFrameForViewMode(frame, ctx_.full_screen.load() ? kViewFullScreen : ctx_.view_state.load());
  ctx_.tool_bar.PositionToolBar();
  base::WriteLog(1, "CHANGE_VIEW : view changed to state %d,  m_FullScreen = %d", ctx_.view_state.load(),
                 ctx_.full_screen.load() ? 1 : 0);
}

void ZAVClientConnection::OnShowRemoteCursor() {
  const bool show = !show_remote_cursor_.load();
  show_remote_cursor_.store(show);
  CheckItem(ctx_.tool_bar.view_menu(), menu::kShowRemoteCursor, show);
  base::WriteIniString(ctx_.facts.settings_path, HostSection(), "ShowRemoteCursor", show ? "1" : "0");
  if (GetHandler()) {
    base::WriteLog(1, "ShowRemoteCursor : Sending : %d", show ? 1 : 0);
    SendOrDisconnect(WriteMsg({kMsgShowRemoteCursor, static_cast<uint8_t>(show ? 1 : 0)}, kMsgShowRemoteCursor));
  }
  menus_.CopyViewChecksToMonitorWindows({menu::kShowRemoteCursor});
}

void ZAVClientConnection::OnQualityMenu(int32_t id) {
  if (ctx_.connected.load()) {
    const HostCapabilities caps = host_resolutions_.GetHostCapabilities();
    ui::HMENU view = ctx_.tool_bar.view_menu();
    auto h = GetHandler();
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
        SendOrDisconnect(WriteMsg({static_cast<uint8_t>(q)}, kMsgQuality));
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
        SendOrDisconnect(WriteMsg({static_cast<uint8_t>(level)}, kMsgQuality));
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
        SendOrDisconnect(WriteMsg({static_cast<uint8_t>(q)}, kMsgQuality));
      }
    }
  }
  menus_.CopyViewChecksToMonitorWindows({menu::kBetterSpeed, menu::kBetterQuality, menu::kAutoQuality});
}

// Pictures wait for the host's display change that answers the request; the recording waits for the
// resolution it brings.
void ZAVClientConnection::MarkMonitorRequestInHandler(ZAVMsgHandler& h) {
  h.monitors().MarkMonitorRequest();
  h.resolution_event().Reset();
}

// The monitor windows stop mapping through the old all-monitor table until the host's answer.
void ZAVClientConnection::MarkViewChangeInHandler(ZAVMsgHandler& h) {
  MonitorState& m = h.monitors();
  m.all_monitor_coordinates.store(false);
  m.all_monitors_known.store(true);
}

void ZAVClientConnection::OnAllMonitorsinOne(int32_t id) { AllMonitorsinOne(id, CommandSource::kToolbar); }

void ZAVClientConnection::AllMonitorsinOne(int32_t id, CommandSource source) {
  const bool frame_road = source == CommandSource::kFrame;
  if (frame_road) base::WriteLog(1, "ZAV : EXTENDED VIEW CLICKED");
  else base::WriteLog(1, "MONITOR : Initiated from : %d", id);
  auto handler = GetHandler();
  if (handler) handler->monitors().display_change.store(false);
  ui::HWND__* frame = ctx_.frame_window.load();
  const PlacementRecord frame_record = windows_.layout().placement(2);
  if (ctx_.multiple_window_mode.load() && frame && frame_record.AnySet()) {
    const bool maximized = ui::IsZoomed(frame);
    for (const auto& [key, value] : PlacementKeys(ctx_.facts.host_desc, frame_record, true, maximized))
      base::WriteIniString(ctx_.facts.settings_path, HostSection(), key, value);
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
    auto h = GetHandler();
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
          if (frame_road) base::WriteLog(1, "DIRECTX%d : SetRenderHardwareType : at WindProc - 4.", GetRenderType());
          else base::WriteLog(1, "DIRECTX%d : SetRenderHardwareType : at All_Monitor_Single_Window.", GetRenderType());
          h->SetCurrentMonitorType(kMonitorTypeAllInOne);
          SetRenderType(kRenderStretchBlt);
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
              !(render_path_ && render_path_->view_state() == kViewMaximized)) {
            base::WriteLog(1, "DIRECTX%d : SetRenderHardwareType : at OnAllMonitorOneWindow - 2.", GetRenderType());
            if (ctx_.facts.d3d_usable && ctx_.services.render->IsDirectX11Supported()) SetRenderType(kRenderDirectX11);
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
        const bool sent = SendOrDisconnect(WriteMsg({kMsgSelectMonitor, 0, hi, lo, hi, lo}, kMsgSelectMonitor));
        if (!frame_road) base::WriteLog(1, sent ? "MONITOR : Sent switch sate to host." : "MONITOR : Failed to Send Switc state to host.");
      }
      // Whatever the id, the monitor windows of the multiple-window mode go.
      DeleteAllMonitorWindows();
      if (frame_road) {
        base::WriteLog(1, "DIRECTX%d : SetRenderHardwareType : at WindProc - 6.", GetRenderType());
        SetRenderType(kRenderStretchBlt);
        directx_delete_pending_.store(true);
        base::WriteLog(1, "ZAV : ID_SWITCHMONITOR SOMEPROBLEM");
      }
    }
  }
}

void ZAVClientConnection::OnAllMonitorsMultipleWindow() { AllMonitorsMultipleWindow(CommandSource::kToolbar); }

void ZAVClientConnection::AllMonitorsMultipleWindow(CommandSource source) {
  // The remembered view has its flag from the set-up, and is entered all the same.
  if (ctx_.multiple_window_mode.load() && source != CommandSource::kRemembered) return;
  recording_.RestartRecordingForViewChange();
  // The three quality bytes kept for this mode are never filled, so the flags are cleared.
  better_speed_.store(false);
  better_quality_.store(false);
  auto_quality_.store(false);
  // The frame's line names the render type and the processor road it turns to.
  if (source == CommandSource::kFrame)
    base::WriteLog(1, "DIRECTX%d%d : SetRenderHardwareType : at WindProc - 4.", GetRenderType(), kRenderStretchBlt);
  else
    base::WriteLog(1, "DIRECTX%d : SetRenderHardwareType : at All_Monitor_Multiple_Window.", GetRenderType());
  auto h = GetHandler();
  // The type before the road, as the monitor windows' start sets them.
  if (h) {
    h->SetCurrentMonitorType(kMonitorTypeSplitView);
    MarkViewChangeInHandler(*h);
  }
  SetRenderType(kRenderStretchBlt);
  ui::HWND__* frame = ctx_.frame_window.load();
  base::WriteIniString(ctx_.facts.settings_path, HostSection(), ctx_.facts.host_desc + "-isMaximized-1",
                       frame && ui::IsZoomed(frame) ? "1" : "0");
  // Entered from the menu: the monitor windows come up without the CONNECTING overlay.
  if (monitor_windows_) monitor_windows_->StopUsingOverlays();
  ctx_.multiple_window_mode.store(true);
  ctx_.tool_bar.UpdateMonitorMenuChecks();
  DeleteAllMonitorWindows();
  if (ctx_.facts.host_os == kHostMac) EnableItem(ctx_.tool_bar.view_menu(), menu::kShowRemoteCursor, false);
  monitor_state_changed_.store(true);
  if (h) MarkMonitorRequestInHandler(*h);
  monitor_switch_in_progress_.store(true);
  audio_player_.RequestPictureReallocation();
  // The multiple-window request names no monitor: value 0.
  if (!SendOrDisconnect(WriteMsg({kMsgSelectMonitor, 0, 0, 0, 0, 0}, kMsgSelectMonitor))) return;
  // The single byte 20, written raw.
  if (WriteMsg({kMsgAllMonitorCoordinates}, 0) >= 0)
    base::WriteLog(1, "ZAV : send and get all monitor coordinate : 20");
  else
    base::WriteLog(1, "ZAV : send and get all monitor coordinate : 20: failed");
}

void ZAVClientConnection::OnSwitchMonitor() {
  auto h = GetHandler();
  const int32_t count = h ? h->monitors().monitor_count.load() : 0;
  base::WriteLog(1, "MONITOR : Switch Monitor Initiated : ClickCount : %d, No of Monitor at host : %d", click_count_, count);
  // A maximised window leaves the hardware road before the switch; the next monitor's view keeps it off.
  if (render_path_ && render_path_->view_state() == kViewMaximized && GetRenderType() == kRenderDirectX11)
    SetRenderType(kRenderStretchBlt);
  // The monitor shown, not the View menu's check mark: the current monitor's item is a popup of its
  // resolutions, which a look-up by command id never finds checked.
  const int32_t current = GetCurrentMonitorType();
  if (current >= 1 && current < count) {
    OnAllMonitorsinOne(menu::kAllMonitorsOneWindow + current + 1);
    return;
  }
  OnAllMonitorsinOne(menu::kMonitor1);
}

void ZAVClientConnection::SwitchMonitorIfStarted() {
  if (ctx_.first_frame_received.load()) OnSwitchMonitor();
}

void ZAVClientConnection::OnToolbarResolutionSelected(int32_t index) { SelectResolution(index, CommandSource::kToolbar); }

void ZAVClientConnection::SelectResolution(int32_t index, CommandSource source) {
  const bool frame_road = source == CommandSource::kFrame;
  if (IsViewOnlyPolicy()) {
    // The frame's own command asks over the frame, the toolbar's over the toolbar.
    if (frame_road) boxes_.ShowViewOnlyBox(ctx_.frame_window.load());
    else ShowViewOnlyBox();
    return;
  }
  auto h = GetHandler();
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
    if (!SendOrDisconnect(h->WriteExactWithMsg(protocol::ByteView(header, 8), kMsgResolution, true))) return;
    if (frame_road) base::WriteLog(1, "ZAV : Selected Supported Resolution Data length: %d.", length);
    if (!SendOrDisconnect(h->WriteExactWithMsg(protocol::ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size()), 0, true)))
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
  if (current == 1 || current == 2) base::WriteIniString(ctx_.facts.settings_path, HostSection(), "HostRes", wh);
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
  if (!SendOrDisconnect(h->WriteExactWithTwoParts(protocol::ByteView(header, 8), kMsgResolution,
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
  SetRemoteScreenSize(e.width, e.height);
}

void ZAVClientConnection::SetMouseConnected(bool connected) {
  base::WriteLog(1, connected ? "MOUSE : Connected mouse." : "MOUSE : Disconnected mouse.");
  menus_.ForEachToolBar([&](ToolBar& bar) { EnableItem(bar.view_menu(), menu::kShowRemoteCursor, connected); });
  mouse_connected_.store(connected);
}

void ZAVClientConnection::OnMinimize() {
  minimize_requested_.store(true);
  if (ui::HWND__* frame = ctx_.frame_window.load()) ui::ShowWindow(frame, ui::SW_MINIMIZE);
}

// ---- Action commands ----

void ZAVClientConnection::OnCtrlAltDel() {
  if (IsViewOnlyPolicy()) {
    ShowViewOnlyBox();
    return;
  }
  // One look at the connection: a second one can find it gone in between.
  if (auto h = GetHandler(); ctx_.connected.load() && h) {
    if (SendOrDisconnect(h->WriteOneByteMsg(kMsgCtrlAltDel, true))) base::WriteLog(1, "Ctrl-Atl-Del sent");
  }
}

void ZAVClientConnection::OnStickyNote() {
  if (auto h = GetHandler(); ctx_.connected.load() && h) {
    if (SendOrDisconnect(h->WriteOneByteMsg(kMsgStickyNote, true))) base::WriteLog(1, "Sticky Note Msg Sent");
  }
}

void ZAVClientConnection::OnLockNow() {
  if (!ctx_.connected.load() || !GetHandler()) return;
  // The single byte 81, written raw.
  if (SendOrDisconnect(WriteMsg({kMsgLockNow}, 0))) {
    lock_now_sent_.store(true);
    if (auto h = GetHandler()) h->SetSessionLockWait();
  }
}

void ZAVClientConnection::OnSignOut() {
  if (!GetHandler()) return;
  WriteMsg({'0'}, kMsgPower);
  sign_out_sent_.store(true);
  base::WriteLog(1, "SignOut Sent to Host");
}

void ZAVClientConnection::OnRestart() {
  if (!GetHandler()) return;
  base::WriteLog(1, "MENU : Sending restart (121) protocol to host.");
  WriteMsg({'1'}, kMsgPower);
}

void ZAVClientConnection::OnRestartInSafeMode() {
  if (GetHandler()) WriteMsg({'3'}, kMsgPower);
}

void ZAVClientConnection::OnLockOnSessionEnd() { host_policies_.OnLockOnSessionEnd(); }
void ZAVClientConnection::OnBlankHostScreen() { host_policies_.OnBlankHostScreen(); }
void ZAVClientConnection::OnBlockRemoteInput() { host_policies_.OnBlockRemoteInput(); }

void ZAVClientConnection::OnSendKeyCombinations() {
  const bool now = !ReadIsOne("General Settings", "KeyC", 64);
  menus_.ForEachToolBar([&](ToolBar& bar) { CheckItem(bar.actions_menu(), menu::kSendKeyCombinations, now); });
  ClearHookHeldModifiers();
  window_state_.send_key_combinations = now;
  base::WriteIniString(ctx_.facts.settings_path, "General Settings", "KeyC", now ? "1" : "0");
  permissions_.send_key_combinations().store(now);
  SetHookSendKeyCombinations(now);
}

void ZAVClientConnection::OnFileTransfer() { FileTransferCommand(CommandSource::kToolbar); }

void ZAVClientConnection::FileTransferCommand(CommandSource source) {
  base::WriteLog(1, "ZAV : m_isFileTransfer_policy_set:%d", permissions_.ft_policy().load() ? 1 : 0);
  if (permissions_.ft_policy().load()) {
    ShowPolicyMessageBox("FILETRANSFER");
    return;
  }
  if (IsViewOnlyPolicy()) {
    ShowViewOnlyBox();
    return;
  }
  if (source == CommandSource::kToolbar) base::WriteLog(1, "ZAV : CheckForFTViewerExeAndBringToFront");
  if (helper_launches_->CheckForFTViewerExeAndBringToFront()) {
    base::WriteLog(1, "Another Instance of KVTFTViewer.exe is already Running. Need to close that before launching new one.");
  } else {
    base::WriteLog(1, "ZAV : ID_UTILITIES_FILETRANSFER start");
    hand_offs_->StartFileTransferHandOff();
  }
  clock().SleepMs(1000);
  // Only a direct LAN transfer can be retried by handing the connection over again; a running watcher
  // is replaced so that one signal gives one retry.
  if (CConnection::getInstance()->getConnectionType() == kConnectionLan) StartFileTransferRetryThread();
  base::WriteLog(1, "ZAV : ID_UTILITIES_FILETRANSFER end");
}

void ZAVClientConnection::OnChat() { Chat(CommandSource::kToolbar); }

void ZAVClientConnection::Chat(CommandSource source) {
  std::shared_ptr<ChatDlg> chat = ctx_.services.commands->HasChatDialog() ? nullptr : ChatDialog();
  if (!chat && !ctx_.services.commands->HasChatDialog()) {
    ui::MessageBox(ctx_.display_window.load(), GetUiTextTable().TextUtf8(kChatNeedsFileTransferClosed), "Zovizuvo", ui::MB_OK);
    return;
  }
  const SessionFacts& f = ctx_.facts;
  if (source == CommandSource::kFrame) {
    const FrameChatBox box = ChooseFrameChatBox(f.host_version_number, f.host_os, f.viewer_version_number, f.instant);
    if (box == FrameChatBox::kNew)
      base::WriteLog(1, "ZAV: CHAT: NEW CHAT BOX: host version: %d, GetHostOSType(): %d, m_IsInstant: %d",
                     f.host_version_number, f.host_os, f.instant ? 1 : 0);
    else if (box == FrameChatBox::kNewAttended)
      base::WriteLog(1, "ZAV_ATTENDED: CHAT: NEW CHAT BOX: host version: %d, m_nHostOS: %d, m_IsInstant: %d",
                     f.host_version_number, f.host_os, f.instant ? 1 : 0);
    if (box != FrameChatBox::kOld) {
      if (ctx_.pipe) {
        base::WriteLog(1, "ZAV: SendMessageToPipe - chat 2028");
        ctx_.pipe->SendMessageToPipe(2028, f.host_desc + "|Toolbar");
      }
      return;
    }
  }
  const HostCapabilities caps = host_resolutions_.GetHostCapabilities();
  if (source == CommandSource::kToolbar && caps.new_chat_box) {
    if (ctx_.facts.instant)
      base::WriteLog(1, "ZAV_ATTENDED: CHAT: NEW CHAT BOX: host version: %d, m_nHostOS: %d, m_IsInstant: %d",
                     ctx_.facts.host_version_number, ctx_.facts.host_os, 1);
    else
      base::WriteLog(1, "ZAV: CHAT: NEW CHAT BOX: host version: %d, GetHostOSType(): %d, m_IsInstant: %d",
                     ctx_.facts.host_version_number, ctx_.facts.host_os, 0);
    if (ctx_.pipe) {
      base::WriteLog(1, "ZAV: SendMessageToPipe - chat 2028");
      ctx_.pipe->SendMessageToPipe(2028, ctx_.facts.host_desc + "|Toolbar");
    }
    return;
  }
  base::WriteLog(1, "ZAV: CHAT: OLD CHAT BOX: host version: %d, GetHostOSType(): %d, m_IsInstant: %d",
                 ctx_.facts.host_version_number, ctx_.facts.host_os, ctx_.facts.instant ? 1 : 0);
  if (chat) {
    chat->IntializeChat(nullptr, ctx_.frame_window.load(), ctx_.facts.host_desc);
  } else {
    ctx_.services.commands->OpenChatDialog();
  }
}

void ZAVClientConnection::OnWhiteboard() {
  if (!ctx_.pipe) return;
  auto h = GetHandler();
  if (h && h->IsWinLockEnabled()) {
    base::WriteLog(1, "SendMessageToPipe - whiteboard 2025");
    ctx_.pipe->SendMessageToPipe(2025, ctx_.facts.host_desc);
    return;
  }
  permissions_.whiteboard_shortcut().store(true);
  base::WriteLog(1, "SendMessageToPipe - whiteboard 1020");
  ctx_.pipe->SendMessageToPipe(1020, ctx_.facts.host_desc);
}

void ZAVClientConnection::OnTakeScreenshot() {
  if (!host_resolutions_.GetHostCapabilities().screenshot_through_launcher) {
    screenshots_.Request();
    return;
  }
  if (ctx_.pipe) ctx_.pipe->SendMessageToPipe(2024, ctx_.facts.host_desc + "|2");
}

bool ZAVClientConnection::LaunchAdminConsent() {
  std::string path = ctx_.facts.exe_folder;
  if (!path.empty() && path.back() != '/') path += '/';
  path += kAdminConsentProgram;
  base::WriteLog(1, "UAC : ZAVAdminConsent Launch : Path : %s", path.c_str());
  bool started = false;
  // Windows up to version 5 has no elevation prompt to answer.
  if (static_cast<int>(ctx_.facts.local_windows_version) > 5) {
    const std::string program = kAdminConsentProgram;
    // The command line's buffer holds 1023 characters; the description is what gives way.
    const std::string desc = ctx_.facts.host_desc.substr(0, 1023 - program.size() - 1);
    base::WriteLog(1, "UAC : ZAVAdminConsent cmd : %s", (program + " " + desc).c_str());
    if (!helpers_) helpers_ = MakeProgramFolderLauncher(ctx_.facts.exe_folder);
    started = helpers_->LaunchHelper(program, {desc});
  }
  base::WriteLog(1, started ? "UAC : Launch ZAVAdminConsent : Status : Success" : "UAC : Launch ZAVAdminConsent : Status : Failed");
  return started;
}

void ZAVClientConnection::OnReconnectAsAdmin() {
  if (ctx_.facts.web_launch) {
    base::WriteLog(1, "UAC : Reconnect as a admin for applaincher.");
    LaunchAdminConsent();
  } else {
    const std::string text = HostSection() + "|" + ctx_.facts.user_name;
    if (ctx_.pipe) ctx_.pipe->SendTypedPipeMessage(87983, text);
    base::WriteLog(1, "UAC : Reconnect as a admin for other than applauncher.");
    base::WriteLog(1, "Pipe message 87983 - Reconnect as admin is send to suite with Mac ID and userID %s", text.c_str());
  }
  popups_.SetReconnectAsAdminRequested();
}

void ZAVClientConnection::OnConnectionInfo() { ConnectionInfo(CommandSource::kToolbar); }

void ZAVClientConnection::ConnectionInfo(CommandSource source) {
  const bool frame_road = source == CommandSource::kFrame;
  // One Connection Info at a time: every monitor window's goes, and the toolbar's road closes the
  // session's own too.
  if (monitor_windows_)
    monitor_windows_->windows().ForEach([](WindowFrameHandler& w) { w.connection_info_dialog().CloseConnectionInfoDialog(); });
  if (!frame_road) popups_.CloseConnectionInfoDialog();
  ui::HWND__* frame = ctx_.frame_window.load();
  int32_t frame_width = 0, frame_height = 0;
  if (frame) {
    ui::RECT rc;
    ui::GetWindowRect(frame, &rc);
    frame_width = rc.Width();
    frame_height = rc.Height();
  }
  const int64_t start_ms = session_start_ms_.load();
  const ConnectionInfoRecord r = MakeConnectionInfoRecord(
      IsP2PConnected() ? "UDP CONNECTION" : ConnectionTypeText(), ctx_.remote_width.load(), ctx_.remote_height.load(),
      frame_width, frame_height, start_ms > 0 ? static_cast<double>((clock().NowMs() - start_ms) / 1000) : 0,
      ConnectionInfoCodec(frame_road, IsHEVCProfile(), avcodec_find_decoder(AV_CODEC_ID_HEVC) != nullptr,
                          ctx_.facts.host_os == kHostAndroid));
  popups_.connection_info_dialog().ShowConnectionInfoDialog(nullptr, frame, r, ctx_.facts.host_desc, ctx_.facts.host_desc_unicode);
}

// ---- State getters ----

bool ZAVClientConnection::IsShowRemoteCursor() { return ReadIsOne(HostSection(), "ShowRemoteCursor"); }
bool ZAVClientConnection::IsCliHost() {
  return ctx_.facts.host_os == kHostLinux && ctx_.facts.host_os_detail.find("-cli") != std::string::npos;
}
bool ZAVClientConnection::IsWaylandHost() {
  return ctx_.facts.host_os == kHostLinux && ctx_.facts.host_os_detail.find("-wayland") != std::string::npos;
}
bool ZAVClientConnection::IsBlankHostScreen() { return host_policies_.IsBlankHostScreen(); }
bool ZAVClientConnection::IsBlockRemoteInput() { return host_policies_.IsBlockRemoteInput(); }
bool ZAVClientConnection::IsLockOnSessionEnd() { return host_policies_.IsLockOnSessionEnd(); }
bool ZAVClientConnection::IsBetterSpeed() { return better_speed_.load(); }
bool ZAVClientConnection::IsBetterQuality() { return better_quality_.load(); }
bool ZAVClientConnection::IsAutoQuality() { return auto_quality_.load(); }
bool ZAVClientConnection::IsFullScreen() { return ctx_.full_screen.load(); }
int32_t ZAVClientConnection::GetHostOSType() { return ctx_.facts.host_os; }
int32_t ZAVClientConnection::IsInAdminMode() { return ctx_.facts.admin_mode || popups_.AdminModeFromHost() ? 1 : 0; }
bool ZAVClientConnection::IsMultipleWindowMode() { return ctx_.multiple_window_mode.load(); }

// ---- Resolution lists (SessionHostResolutions) ----

void ZAVClientConnection::SetHostResolutionTable(std::vector<HostResolution> table) {
  host_resolutions_.SetHostResolutionTable(std::move(table));
}
void ZAVClientConnection::SetPerScreenResolutionList(std::vector<HostResolution> list) {
  host_resolutions_.SetPerScreenResolutionList(std::move(list));
}
void ZAVClientConnection::UpdateResolutionMenu() { host_resolutions_.UpdateResolutionMenu(); }
std::vector<std::string> ZAVClientConnection::GetResolutionList() { return host_resolutions_.GetResolutionList(); }
std::string ZAVClientConnection::GetCurrentResolution() { return host_resolutions_.GetCurrentResolution(); }
int32_t ZAVClientConnection::GetCurrentMonitorType() { return GetHandler() ? viewer::GetCurrentMonitorType() : 0; }
void ZAVClientConnection::BuildResolutionMenu() { host_resolutions_.BuildResolutionMenu(); }
void ZAVClientConnection::BuildMonitorMenu() { base::WriteLog(1, "MONITOR : legacy monitor menu"); }
void ZAVClientConnection::ParseResolutionList(const std::string& text, int32_t monitor_count) {
  host_resolutions_.ParseResolutionList(text, monitor_count);
}

}  // namespace viewer
