#pragma once
// A recording stand-in for the session behind the frame and display windows: a real message handler
// on a recorded LAN socket (the fake host end), a real input sender with a US layout, and a log of
// every session operation the windows call.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include "platform/input/key_layout.h"
#include "tests/unit/viewer/input/recording_host.h"
#include "viewer/input/input_event_sender.h"
#include "viewer/windows/session_window_host.h"

namespace zvtest {

class FakeSessionWindowHost : public viewer::ISessionWindowHost {
 public:
  explicit FakeSessionWindowHost(viewer::ILocalKeyboard* keyboard = nullptr)
      : layout_(platform::input::CreateXkbKeyLayout("us")),
        sender_(std::make_unique<viewer::InputEventSender>(&link.handler, layout_.get(), keyboard)) {
    state.connected = true;
    SetHost(1, 7800);
  }
  void SetHost(int32_t os, int32_t build) {
    state.host_os = os;
    state.host_build = build;
    state.host_kind = os;
    protocol::HostIdentity id;
    id.os = static_cast<protocol::HostOs>(os);
    id.build = build;
    link.handler.SetHostVersionInfo(id);
    sender_->SetHostInfo(build, os);
    sender_->SetMacHostMode(os);
  }
  viewer::InputEventSender& sender() { return *sender_; }

  viewer::SessionWindowState& WindowState() override { return state; }
  bool whiteboard_open = false;
  viewer::ZAVMsgHandler* MsgHandler() override { return &link.handler; }
  viewer::InputEventSender* InputSender() override { return sender_.get(); }
  void OnWebSocketClose(int code) override { calls.push_back(Join({"OnWebSocketClose ", std::to_string(code)})); }
  void OnDisconnect() override { calls.push_back("OnDisconnect"); }
  bool IsP2PConnected() override { return p2p_connected; }
  std::string ConnectionTypeText() override { return connection_type; }
  bool TakeMainDataReceived() override { return std::exchange(main_data, false); }
  bool TakeP2PDataReceived() override { return std::exchange(p2p_data, false); }
  bool HandlerFirstFrameReceived() override { return first_frame; }
  void StartDragDropThread() override { calls.push_back("StartDragDropThread"); }
  bool IsSessionIdRequested() override { return state.session_id_requested || renderer_reset; }
  void OnAdminPopupCommand(int c) override { calls.push_back(Join({"OnAdminPopupCommand ", std::to_string(c)})); }
  void ApplyStartupDeployments() override { calls.push_back("ApplyStartupDeployments"); }
  void StartPrintScreenWatcher() override { calls.push_back("StartPrintScreenWatcher"); }
  bool SendViewerPairInfoToHost() override {
    calls.push_back("SendViewerPairInfoToHost");
    return true;
  }
  void SetStartupEvent() override { calls.push_back("SetStartupEvent"); }
  void StartViewerProxyPingThread() override { calls.push_back("StartViewerProxyPingThread"); }
  int RunSessionTimeoutDlg() override {
    calls.push_back("RunSessionTimeoutDlg");
    return timeout_dialog_result;
  }
  void CloseSession() override { calls.push_back("CloseSession"); }
  bool HasAutoLoginCredentials() override { return auto_login; }
  bool IsWinLockEnabled() override { return win_lock; }
  int32_t GetRenderType() override { return render_type; }
  void SetRenderType(int32_t t) override {
    render_type = t;
    calls.push_back(Join({"SetRenderType ", std::to_string(t)}));
  }
  bool HasLauncherPipe() override { return has_pipe; }
  void SendLauncherPipe(int code, const std::string& text) override {
    calls.push_back(Join({"pipe ", std::to_string(code), " ", text}));
  }
  bool IsViewMenuItemChecked(int id) override { return checked.count(id) > 0; }
  void UpdateMonitorMenuChecks(int id) override { calls.push_back(Join({"UpdateMonitorMenuChecks ", std::to_string(id)})); }
  void OnAllMonitorsinOne(int id) override { calls.push_back(Join({"OnAllMonitorsinOne ", std::to_string(id)})); }
  void OnFullScreenButton() override { calls.push_back("OnFullScreenButton"); }
  void OnSendClipboardAsKeystrokes() override { calls.push_back("OnSendClipboardAsKeystrokes"); }
  void SendWhiteboardBroadcastSettings() override { calls.push_back("SendWhiteboardBroadcastSettings"); }
  bool IsWhiteboardShortcut() const override { return whiteboard_open; }
  bool RefreshToolBar() override {
    Note("RefreshToolBar");
    return toolbar_placeable;
  }
  bool toolbar_placeable = true;  // false: the toolbar cannot be placed yet
  void OnConnectionChanged(bool up) override { Note(up ? "OnConnectionChanged 1" : "OnConnectionChanged 0"); }
  // The toolbar and connection calls in order, from the windows' thread, read from the test's.
  std::vector<std::string> Sequence() {
    std::lock_guard<std::mutex> lock(sequence_mu_);
    return sequence_;
  }
  void Note(std::string what) {
    std::lock_guard<std::mutex> lock(sequence_mu_);
    sequence_.push_back(std::move(what));
  }
  std::mutex sequence_mu_;
  std::vector<std::string> sequence_;
  void RememberFrameRect() override {}
  void SignalWindowEvent(const std::string& suffix) override { calls.push_back(Join({"event ", suffix})); }
  std::optional<std::u16string> TakeImeResult() override { return std::exchange(ime_result, std::nullopt); }
  void DrawCurrentFrame(ui::HDC, const ui::RECT&) override {}
  bool PenOwnsPointer() override { return pen_owns_pointer && pen_owns_pointer(); }
  bool IsMultipleWindowMode() override { return multiple_window_mode; }
  std::vector<ui::HWND> MonitorViewWindows() override { return monitor_views; }
  bool IsReconnectAsAdminRequested() const override { return reconnect_as_admin; }
  bool HasFileTransfer() override { return has_file_transfer; }
  void OnFileTransferPacket(const void*) override { calls.push_back("OnFileTransferPacket"); }
  void SendFileChunk() override { calls.push_back("SendFileChunk"); }
  void SetViewState(int state) override { calls.push_back(Join({"SetViewState ", std::to_string(state)})); }
  void SetClientWindowSize(int w, int h) override {
    calls.push_back(Join({"SetClientWindowSize ", std::to_string(w), "x", std::to_string(h)}));
  }
  void ShowScrollBarsIfNeeded() override { calls.push_back("ShowScrollBarsIfNeeded"); }
  void ShowAutoLoginWin() override { calls.push_back("ShowAutoLoginWin"); }
  void UpdateRDPConnectDlg() override { calls.push_back("UpdateRDPConnectDlg"); }
  void CenterNetworkReconnectPopup() override { calls.push_back("CenterNetworkReconnectPopup"); }
  void SetFullScreenButtonBeforeViewMenu(bool on) override {
    calls.push_back(Join({"SetFullScreenButtonBeforeViewMenu ", on ? "1" : "0"}));
  }
  void OnPenInput(const std::function<bool(int, int, int*, int*)>& to_host) override {
    if (on_pen_input) on_pen_input(to_host);
  }

  RecordingHostLink link;
  viewer::SessionWindowState state;
  std::vector<std::string> calls;
  std::set<int> checked;
  bool p2p_connected = false, main_data = true, p2p_data = true, first_frame = false, has_pipe = true;
  bool renderer_reset = false;  // a reconnection marked the session id as asked for
  bool multiple_window_mode = false;
  std::vector<ui::HWND> monitor_views;
  bool reconnect_as_admin = false;
  bool has_file_transfer = true;
  int32_t render_type = 2;
  bool auto_login = false, win_lock = false;
  std::string connection_type = "TCP CONNECTION";
  int timeout_dialog_result = 1;
  std::optional<std::u16string> ime_result;
  // The local pen, where a test gives one (set before the windows exist).
  std::function<bool()> pen_owns_pointer;
  std::function<void(const std::function<bool(int, int, int*, int*)>&)> on_pen_input;

 private:
  // Appends piece by piece (GCC 12 warns wrongly about chained string additions).
  static std::string Join(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (std::string_view p : parts) out.append(p);
    return out;
  }
  std::unique_ptr<platform::input::KeyLayout> layout_;
  std::unique_ptr<viewer::InputEventSender> sender_;
};

}  // namespace zvtest
