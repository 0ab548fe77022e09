// What a monitor window does itself rather than hand to the session frame: the chat and connection
// details opened over it, the pointer's shape, and the print job handed to the session's one
// file-transfer window.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

#include "base/clock.h"
#include "base/ini.h"
#include "platform/ui/dialog.h"
#include "platform/ui/drag_drop.h"
#include "platform/ui/gdi.h"
#include "platform/ui/menu.h"
#include "platform/ui/message_box.h"
#include "platform/ui/surface.h"
#include "tests/unit/host/input/log_capture.h"
#include "tests/unit/viewer/windows/monitor_frame_fixture.h"
#include "viewer/commands/chat_dlg.h"
#include "viewer/commands/menu_edit.h"

namespace viewer {
namespace {

using namespace ui;

// Polls `done` from a helper thread; false after a minute.
bool WaitForCommands(const std::function<bool()>& done) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

class MonitorFrameCommands : public MonitorFrameFixture {
 protected:
  void SetUp() override {
    MonitorFrameFixture::SetUp();
    SetMessageBoxService(&boxes_);
  }
  void TearDown() override {
    SetMessageBoxService(nullptr);
    MonitorFrameFixture::TearDown();
  }
  ScriptedMessageBoxes boxes_;
};

TEST_F(MonitorFrameCommands, ChatOpensTheSessionsDialogUnlessAFileTransferRunsOrThereIsNone) {
  auto shared_chat = std::make_shared<ChatDlg>(ChatDlg::Sender{}, session_.settings_path, 7800, 1, 10, 0);
  ChatDlg& chat = *shared_chat;
  struct Case {
    const char* name;
    bool has_chat, transfer_running, box;
  } cases[] = {
      {"chat dialog, no transfer", true, false, false},
      {"file transfer running", true, true, true},
      {"no chat dialog", false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    session_.chat = c.has_chat ? shared_chat : nullptr;
    session_.file_transfer_running = c.transfer_running;
    const size_t boxes_before = boxes_.shown().size();
    std::atomic<bool> opened{false};
    // The dialog runs modally on this window's thread; a helper ends it once it is up.
    std::thread closer([&] {
      if (!c.box && WaitForCommands([&] { return chat.window() != nullptr; })) {
        opened = true;
        chat.CloseChatDlg();
      }
    });
    SendMessage(window_->frame(), WM_COMMAND, 40013, 0);
    closer.join();
    EXPECT_EQ(opened.load(), !c.box);
    const auto shown = boxes_.shown();
    ASSERT_EQ(shown.size() - boxes_before, c.box ? 1u : 0u);
    if (c.box) {
      EXPECT_EQ(shown.back().text, "Close file transfer window before opening chat window");
      EXPECT_EQ(shown.back().caption, "Zovizuvo");
    }
    // Nothing went to the session frame.
    EXPECT_TRUE(Posted().empty());
  }
}

TEST_F(MonitorFrameCommands, ConnectionInfoIsThisWindowsDialogModalToTheSessionFrame) {
  session_.connection_info.record = MakeConnectionInfoRecord("UDP CONNECTION", 1920, 1080, 0, 0, 65, "");
  session_.connection_info.host_desc = "Host";
  std::atomic<bool> frame_disabled{false};
  std::string resolution, duration, route, codec;
  std::atomic<bool> fps_shown{false};
  std::thread closer([&] {
    ZAVConnectionTypeDlg& dlg = window_->connection_info_dialog();
    // The route is the last field the dialog fills as it opens.
    if (!WaitForCommands([&] {
          const HWND d = dlg.dialog();
          return d && !GetDlgItemText(d, ZAVConnectionTypeDlg::kRoute).empty();
        }))
      return;
    frame_disabled = !IsWindowEnabled(session_.frame);
    resolution = GetDlgItemText(dlg.dialog(), ZAVConnectionTypeDlg::kResolution);
    duration = GetDlgItemText(dlg.dialog(), ZAVConnectionTypeDlg::kDuration);
    route = GetDlgItemText(dlg.dialog(), ZAVConnectionTypeDlg::kRoute);
    codec = GetDlgItemText(dlg.dialog(), ZAVConnectionTypeDlg::kCodec);
    // The session's frame-rate notice reaches this window's dialog while it is open.
    window_->UpdateFPSToDlg(31);
    fps_shown = WaitForCommands([&] { return GetDlgItemText(dlg.dialog(), ZAVConnectionTypeDlg::kFps) == "31"; });
    dlg.CloseConnectionInfoDialog();
  });
  session_.Clear();
  SendMessage(window_->frame(), WM_COMMAND, 40019, 0);
  closer.join();
  const auto calls = session_.calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front(), "ConnectionInfo");  // the session's dialog closed first
  EXPECT_TRUE(frame_disabled.load());
  EXPECT_TRUE(IsWindowEnabled(session_.frame));
  EXPECT_EQ(resolution, "1920*1080");
  EXPECT_EQ(duration, "00:01:05");
  EXPECT_EQ(route, ZAVConnectionTypeDlg::RouteText("UDP CONNECTION"));
  EXPECT_EQ(codec, "H265");  // built without the codec text, which the dialog shows as not H264
  EXPECT_TRUE(fps_shown.load());
  EXPECT_TRUE(Posted().empty());
}

TEST_F(MonitorFrameCommands, CursorIsTheHostsOverThePictureAndSizingArrowsOnTheBorderInBestFit) {
  const HCURSOR remote = CreateCursorFromPicture(Surface(4, 4), POINT{0, 0});
  ASSERT_NE(remote, nullptr);
  const HCURSOR arrow = LoadCursor(nullptr, IDC_ARROW);
  struct Case {
    const char* name;
    bool remote_shown, best_fit;
    int hit;
    HCURSOR expected;
  } cases[] = {
      {"host's shape over the picture", true, false, HTCLIENT, remote},
      {"no host shape", false, false, HTCLIENT, arrow},
      {"left border in Best Fit", true, true, HTLEFT, LoadCursor(nullptr, IDC_SIZEWE)},
      {"top border in Best Fit", false, true, HTTOP, LoadCursor(nullptr, IDC_SIZENS)},
      {"top-right corner in Best Fit", false, true, HTTOPRIGHT, LoadCursor(nullptr, IDC_SIZENESW)},
      {"bottom-right corner in Best Fit", false, true, HTBOTTOMRIGHT, LoadCursor(nullptr, IDC_SIZENWSE)},
      {"left border otherwise", false, false, HTLEFT, arrow},
  };
  ASSERT_NE(window_->tool_bar().view_menu(), nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    session_.remote_cursor = c.remote_shown ? remote : nullptr;
    CheckItem(window_->tool_bar().view_menu(), 40024, c.best_fit);
    SetCursor(nullptr);
    EXPECT_EQ(SendMessage(window_->frame(), WM_SETCURSOR, reinterpret_cast<WPARAM>(window_->frame()),
                          MAKELPARAM(c.hit, WM_MOUSEMOVE)),
              1);
    EXPECT_EQ(GetCursor(), c.expected);
  }
  // Over the view the frame decides as well.
  session_.remote_cursor = remote;
  SetCursor(nullptr);
  SendMessage(window_->view(), WM_SETCURSOR, reinterpret_cast<WPARAM>(window_->view()), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  EXPECT_EQ(GetCursor(), remote);
  DestroyCursor(remote);
}

TEST_F(MonitorFrameCommands, APrintJobOpensInTheSessionsFileTransferWindow) {
  SendMessage(window_->frame(), WM_SYSCOMMAND, 50300, 0);
  EXPECT_EQ(Posted(), (std::vector<WPARAM>{50300}));
}

TEST_F(MonitorFrameCommands, RightAndMiddleClicksWaitForTheFileTransferLeftClicksDoNot) {
  auto click = [&](UINT msg, WPARAM buttons) {
    const size_t before = link_.Messages().size();
    SendMessage(window_->view(), msg, buttons, MAKELPARAM(10, 10));
    return link_.Messages().size() - before;
  };
  session_.file_transfer_running = true;
  EXPECT_EQ(click(WM_RBUTTONDOWN, MK_RBUTTON), 0u);
  EXPECT_EQ(click(WM_MBUTTONDOWN, MK_MBUTTON), 0u);
  EXPECT_EQ(click(WM_LBUTTONDOWN, MK_LBUTTON), 1u);
  EXPECT_EQ(click(WM_LBUTTONUP, 0), 1u);
  session_.file_transfer_running = false;
  EXPECT_EQ(click(WM_RBUTTONDOWN, MK_RBUTTON), 1u);
}

// A click handed to the host counts as input for the session's inactivity check; a move does not,
// nor does a click that is not sent.
TEST_F(MonitorFrameCommands, ClicksHandedToTheHostAreTheSessionsLastInput) {
  struct Case {
    const char* name;
    UINT msg;
    WPARAM buttons;
    bool connected, transfer_running;
    int inputs;
    bool reconnecting = false;
  } cases[] = {
      {"left down", WM_LBUTTONDOWN, MK_LBUTTON, true, false, 1},
      {"left up", WM_LBUTTONUP, 0, true, false, 1},
      {"right down", WM_RBUTTONDOWN, MK_RBUTTON, true, false, 1},
      {"middle up", WM_MBUTTONUP, 0, true, false, 1},
      {"right down during a file transfer", WM_RBUTTONDOWN, MK_RBUTTON, true, true, 0},
      {"left down while not connected", WM_LBUTTONDOWN, MK_LBUTTON, false, false, 0},
      {"move", WM_MOUSEMOVE, 0, true, false, 0},
      {"left down while reconnecting", WM_LBUTTONDOWN, MK_LBUTTON, true, false, 0, true},
      {"right up while reconnecting", WM_RBUTTONUP, 0, true, false, 0, true},
      {"move while reconnecting", WM_MOUSEMOVE, 0, true, false, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    session_.connected = c.connected;
    session_.reconnecting = c.reconnecting;
    session_.file_transfer_running = c.transfer_running;
    const int before = session_.inputs.load();
    const size_t sent = link_.Messages().size();
    SendMessage(window_->view(), c.msg, c.buttons, MAKELPARAM(10, 10));
    EXPECT_EQ(session_.inputs.load() - before, c.inputs);
    // Nothing reaches the host while the connection is being made again.
    if (c.reconnecting) {
      EXPECT_EQ(link_.Messages().size(), sent);
    }
  }
}

// Older hosts: the session display's held button reaching a monitor view's side edge while the host
// has armed its drag starts the drag into the viewer (Escape to the host first); Mac hosts on the
// LAN route are left out.
TEST_F(MonitorFrameCommands, AHeldButtonAtTheViewsEdgeStartsTheHostsDragForOlderHosts) {
  RECT c;
  GetClientRect(window_->view(), &c);
  const int w = c.Width();
  ASSERT_GT(w, 40);
  struct Case {
    const char* name;
    MonitorDragFacts facts;
    bool armed, held;
    int x;
    bool started, ignored_mac;
  } cases[] = {
      {"Windows 7500 at the left edge", {1, 7500, 1, 10, 0, false}, true, true, 0, true, false},
      {"Windows 7500 at the right edge", {1, 7500, 1, 10, 0, false}, true, true, w - 1, true, false},
      {"Windows 7500 in the middle", {1, 7500, 1, 10, 0, false}, true, true, w / 2, false, false},
      {"Windows 7613", {1, 7613, 1, 10, 0, false}, true, true, 0, false, false},
      {"Windows 6.0", {1, 7500, 1, 6, 0, false}, true, true, 0, false, false},
      {"Windows 6.1", {1, 7500, 1, 6, 1, false}, true, true, 0, true, false},
      {"Linux", {6, 100, 6, 10, 0, false}, true, true, 0, false, false},
      {"Android", {4, 100, 4, 10, 0, false}, true, true, 0, true, false},
      {"Mac 700 by relay", {2, 700, 2, 0, 0, false}, true, true, 0, true, false},
      {"Mac 700 on the LAN", {2, 700, 2, 0, 0, true}, true, true, 0, false, true},
      {"not armed", {1, 7500, 1, 10, 0, false}, false, true, 0, false, false},
      {"display button not held", {1, 7500, 1, 10, 0, false}, true, false, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zvtest::LogCapture logs;
    session_.drag_facts = c.facts;
    session_.host_drag_armed = c.armed;
    session_.display_left_held = c.held;
    session_.Clear();
    const size_t before = link_.Messages().size();
    SendMessage(window_->view(), WM_MOUSEMOVE, 0, MAKELPARAM(c.x, 10));
    const auto calls = session_.calls();
    const bool started = std::count(calls.begin(), calls.end(), "StartDragDropThread") == 1;
    EXPECT_EQ(started, c.started);
    const bool acted = c.started || c.ignored_mac;
    EXPECT_EQ(session_.host_drag_armed, c.armed && !acted);
    EXPECT_EQ(logs.Count("After InitiateHostToViewerDD"), acted ? 1u : 0u);
    EXPECT_EQ(logs.Count("Ignoring Drag and drop for MAC LAN Connection"), c.ignored_mac ? 1u : 0u);
    // Escape down and up; the move itself may fall within the pointer's 20 ms and stay unsent.
    const size_t sent = link_.Messages().size() - before;
    if (acted) {
      EXPECT_GE(sent, 2u);
    } else {
      EXPECT_LE(sent, 1u);
    }
  }
  session_.display_left_held = false;
}

TEST_F(MonitorFrameCommands, ThePointerLeavingTheViewLogsTheDragFlags) {
  struct Case {
    bool host_drag, display_held;
    const char* line;
  } cases[] = {{false, false, "ZAV : ProcessMouseEvents, MOUSE LEAVE : 0,0"},
               {true, false, "ZAV : ProcessMouseEvents, MOUSE LEAVE : 1,0"},
               {false, true, "ZAV : ProcessMouseEvents, MOUSE LEAVE : 0,1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    zvtest::LogCapture logs;
    session_.host_dragging = c.host_drag;
    session_.display_left_held = c.display_held;
    EXPECT_EQ(SendMessage(window_->view(), WM_MOUSELEAVE, 0, 0), 0);
    EXPECT_EQ(logs.Count(c.line), 1u) << logs.Text();
  }
  session_.host_dragging = false;
}

TEST_F(MonitorFrameCommands, ALeftReleaseInsideTheFrameIsLoggedAndSent) {
  zvtest::LogCapture logs;
  session_.host_drag_armed = true;
  const size_t before = link_.Messages().size();
  SendMessage(window_->view(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
  EXPECT_TRUE(session_.host_drag_armed);
  SendMessage(window_->view(), WM_LBUTTONUP, 0, MAKELPARAM(10, 10));
  EXPECT_FALSE(session_.host_drag_armed);  // a release here ends what the host armed
  EXPECT_EQ(link_.Messages().size() - before, 2u);
  for (const char* line : {"** MOUSE UP MouseDownOnViewer WINDOWFRAME", "** MOUSE UP inside MouseDownOnViewer WINDOWFRAME",
                           "ZAV : WM_LBUTTONUP WINDOWFRAME"})
    EXPECT_EQ(logs.Count(line), 1u) << line << "\n" << logs.Text();
}

// What another window is handed when the button pressed in this view comes up or moves over it.
struct Handed {
  HWND to;
  UINT msg;
  WPARAM wp;
  POINT at;
};
std::vector<Handed>& HandedOn() {
  static std::vector<Handed> seen;
  return seen;
}
LRESULT RecordHanded(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_LBUTTONUP || msg == WM_MOUSEMOVE)
    HandedOn().push_back({hwnd, msg, wp, POINT{static_cast<int16_t>(LOWORD(lp)), static_cast<int16_t>(HIWORD(lp))}});
  return DefWindowProc(hwnd, msg, wp, lp);
}

TEST_F(MonitorFrameCommands, AButtonReleasedOverAnotherWindowComesUpThereNotAtTheHost) {
  WNDCLASS wc;
  wc.lpszClassName = "ZvMonitorCarriedButton";
  wc.lpfnWndProc = &RecordHanded;
  RegisterClass(wc);
  HWND other = CreateWindowEx(0, wc.lpszClassName, "monitor 3", WS_OVERLAPPEDWINDOW, 900, 40, 320, 240, nullptr, nullptr, nullptr);
  HWND display = CreateWindowEx(0, wc.lpszClassName, "display", WS_OVERLAPPEDWINDOW, 20, 300, 320, 240, nullptr, nullptr, nullptr);
  ASSERT_NE(other, nullptr);
  ASSERT_NE(display, nullptr);
  session_.display = display;
  window_->SetSiblings([&] { return std::vector<HWND>{window_->view(), other}; });
  // Where a point of this view lies in `to`'s client area, through the screen.
  auto in = [&](HWND to, POINT p) {
    ClientToScreen(window_->view(), &p);
    ScreenToClient(to, &p);
    return p;
  };
  struct Case {
    const char* name;
    bool pressed_here;
    POINT release;
    size_t to_host;
    bool handed;
    LRESULT result;
  } cases[] = {
      {"pressed here, released left of the frame", true, POINT{-40, 12}, 0, true, 0},
      {"pressed here, released below the frame", true, POINT{30, 4000}, 0, true, 0},
      {"pressed here, released inside", true, POINT{30, 12}, 1, false, 1},
      {"not pressed here, released outside", false, POINT{-40, 12}, 0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zvtest::LogCapture logs;
    if (c.pressed_here) SendMessage(window_->view(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
    HandedOn().clear();
    const size_t before = link_.Messages().size();
    const LRESULT r = SendMessage(window_->view(), WM_LBUTTONUP, MK_SHIFT, MAKELPARAM(c.release.x, c.release.y));
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(link_.Messages().size() - before, c.to_host);
    if (!c.handed) {
      EXPECT_TRUE(HandedOn().empty());
      continue;
    }
    // The other monitor's view, then the session's display, each at the point under the pointer.
    ASSERT_EQ(HandedOn().size(), 2u);
    EXPECT_EQ(HandedOn()[0].to, other);
    EXPECT_EQ(HandedOn()[1].to, display);
    for (const Handed& h : HandedOn()) {
      EXPECT_EQ(h.msg, static_cast<UINT>(WM_LBUTTONUP));
      EXPECT_EQ(h.wp, static_cast<WPARAM>(MK_SHIFT));
      const POINT want = in(h.to, c.release);
      EXPECT_EQ(h.at.x, want.x);
      EXPECT_EQ(h.at.y, want.y);
    }
    const POINT o = in(other, c.release);
    char line[96];
    std::snprintf(line, sizeof line, "ZAV : INLOOP %d  %d  %d %d", static_cast<int>(c.release.x),
                  static_cast<int>(c.release.y), static_cast<int>(o.x), static_cast<int>(o.y));
    EXPECT_EQ(logs.Count(line), 1u) << logs.Text();
    // The button is up: the next release here is this window's own again.
    HandedOn().clear();
    SendMessage(window_->view(), WM_LBUTTONUP, 0, MAKELPARAM(c.release.x, c.release.y));
    EXPECT_TRUE(HandedOn().empty());
  }
  // A move with the button held out of this frame goes to the session's display, not to the host.
  SendMessage(window_->view(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
  HandedOn().clear();
  const size_t before = link_.Messages().size();
  EXPECT_EQ(SendMessage(window_->view(), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(-40, 12)), 0);
  EXPECT_EQ(link_.Messages().size(), before);
  ASSERT_FALSE(HandedOn().empty());
  EXPECT_EQ(HandedOn().back().to, display);
  EXPECT_EQ(HandedOn().back().msg, static_cast<UINT>(WM_MOUSEMOVE));
  SendMessage(window_->view(), WM_LBUTTONUP, 0, MAKELPARAM(10, 10));
  session_.display = nullptr;
  DestroyWindow(other);
  DestroyWindow(display);
}

TEST_F(MonitorFrameCommands, ALeftButtonMoveCarriesTheHostsDragOutOfTheView) {
  struct Case {
    const char* name;
    bool host_dragging, button_down;
    WPARAM move_buttons;
    size_t drags;
  } cases[] = {
      {"the host drags", true, true, MK_LBUTTON, 1},
      {"the host does not drag", false, true, MK_LBUTTON, 0},
      {"no button went down in the view", true, false, MK_LBUTTON, 0},
      {"the button is no longer held", true, true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    session_.host_dragging = c.host_dragging;
    session_.dragged_from.clear();
    if (c.button_down) SendMessage(window_->view(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
    session_.host_drag_armed = true;
    SendMessage(window_->view(), WM_MOUSEMOVE, c.move_buttons, MAKELPARAM(20, 12));
    EXPECT_EQ(session_.dragged_from.size(), c.drags);
    // A drag carried out ends what the host armed, as the session display's does.
    EXPECT_EQ(session_.host_drag_armed, c.drags == 0);
    if (c.drags) {
      EXPECT_EQ(session_.dragged_from.front(), window_->view());
    }
    SendMessage(window_->view(), WM_LBUTTONUP, 0, MAKELPARAM(20, 12));
  }
  // The drag took the release: a later move with the button held is pointer motion again.
  session_.host_dragging = true;
  session_.dragged_from.clear();
  SendMessage(window_->view(), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(21, 12));
  EXPECT_TRUE(session_.dragged_from.empty());
}

// A pen over a monitor view lands where the view's clicks land: the monitor's place moved by the
// offsets, plus the view pixel scaled to the monitor's size.
TEST_F(MonitorFrameCommands, PenPlacementGoesThroughTheMonitorsOriginAndScale) {
  struct Case {
    const char* name;
    MonitorArea monitor;
    POINT offsets;
  } cases[] = {
      {"right of the primary, small: scaled up", {640, 0, 640, 480, "B"}, {0, 0}},
      {"left of and above the primary", {-1920, -200, 1920, 1080, "A"}, {1920, 200}},
      {"below the primary, 1366 wide", {0, 1080, 1366, 768, "C"}, {0, 0}},
      {"too large for the screen: scaled down", {3840, 0, 3840, 2160, "D"}, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowFrameHandler w(session_, "Host", 2, c.monitor, 0, 0, c.offsets);
    ASSERT_TRUE(w.CreateMonitorWindows());
    RECT v;
    GetClientRect(w.view(), &v);
    ASSERT_GT(v.right, 0);
    const int ox = c.monitor.left + c.offsets.x, oy = c.monitor.top + c.offsets.y;
    const int step = c.monitor.width / v.right + 1;  // one view pixel covers this many host pixels
    struct Spot {
      int x, y, want_x, want_y;
    } spots[] = {
        {0, 0, ox, oy},
        {v.right / 2, v.bottom / 2, ox + c.monitor.width / 2, oy + c.monitor.height / 2},
        {v.right - 1, v.bottom - 1, ox + c.monitor.width - 1, oy + c.monitor.height - 1},
    };
    for (const Spot& p : spots) {
      int hx = -1, hy = -1;
      ASSERT_TRUE(w.ViewToHost(p.x, p.y, &hx, &hy));
      EXPECT_NEAR(hx, p.want_x, step) << p.x << "," << p.y;
      EXPECT_NEAR(hy, p.want_y, step) << p.x << "," << p.y;
    }
  }
  // No pen reader is opened before the session's stylus takes pen input.
  SendMessage(window_->view(), WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
  EXPECT_FALSE(window_->ReadsPen());
}

}  // namespace
}  // namespace viewer

namespace viewer {
namespace {

// Files dropped on a monitor frame the older way: only hosts that do not hear of drags take them, the
// viewer's and the host's markers stop there, and the file-transfer viewer being open holds them back.
TEST_F(MonitorFrameCommands, FilesDroppedOnTheFrameGoToHostsThatTakeThemTheOlderWay) {
  struct Case {
    const char* name;
    int32_t os, build;
    std::vector<std::string> paths;
    bool ft_viewer;
    std::vector<std::string> calls;
  };
  const std::string long_name = "/tmp/" + std::string(260, 'x');
  const Case cases[] = {
      {"windows 7612", 1, 7612, {"/tmp/a.txt", "/tmp/b c"}, false, {"HandOverDroppedFiles(/tmp/a.txt|/tmp/b c)"}},
      {"mac 768", 2, 768, {"/tmp/a.txt"}, false, {"HandOverDroppedFiles(/tmp/a.txt)"}},
      {"windows 7613 takes drags instead", 1, 7613, {"/tmp/a.txt"}, false, {}},
      {"mac 769 takes drags instead", 2, 769, {"/tmp/a.txt"}, false, {}},
      {"linux takes drags instead", 6, 100, {"/tmp/a.txt"}, false, {}},
      {"viewer's marker", 1, 7600, {"/home/u/H2Vkvtdnd0987654321"}, false, {}},
      {"host's marker", 1, 7600, {"/tmp/V2Hkvtdnd0987654321"}, false, {}},
      {"file-transfer viewer open", 1, 7600, {"/tmp/a.txt"}, true, {}},
      {"names that cannot travel are left out", 1, 7600, {long_name, "/tmp/a|b", "/tmp/ok"}, false,
       {"HandOverDroppedFiles(/tmp/ok)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    session_.Clear();
    session_.host_os = c.os;
    session_.host_build = c.build;
    session_.ft_viewer_running = c.ft_viewer;
    DropFiles drop{c.paths};
    SendMessage(window_->frame(), WM_DROPFILES, reinterpret_cast<WPARAM>(&drop), 0);
    std::vector<std::string> calls;
    for (const std::string& call : session_.calls())
      if (call.rfind("HandOver", 0) == 0) calls.push_back(call);
    EXPECT_EQ(calls, c.calls);
  }
}

// Files dropped over a monitor's picture, for hosts that take them the older way: the view takes them
// itself, as the display window's rule has it (only the viewer's own drag marker stops there), and the
// shell hands a drop over the picture to the view, not to the frame around it.
TEST_F(MonitorFrameCommands, FilesDroppedOnTheViewGoToHostsThatTakeThemTheOlderWay) {
  struct Case {
    const char* name;
    int32_t os, build;
    std::vector<std::string> paths;
    bool ft_viewer;
    std::vector<std::string> calls;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"windows 7612", 1, 7612, {"/tmp/a.txt", "/tmp/b c"}, false, {"HandOverDroppedFiles(/tmp/a.txt|/tmp/b c)"},
       {"Msg in WndProchwnd: DropFiles 563", "ZAV: Dropped file list: /tmp/a.txt|/tmp/b c",
        "6-ZAV : ID_UTILITIES_FILETRANSFER start for DRAG"}},
      {"android host", 4, 100, {"/tmp/a.txt"}, false, {"HandOverDroppedFiles(/tmp/a.txt)"}, {}},
      {"windows 7613 takes drags instead", 1, 7613, {"/tmp/a.txt"}, false, {}, {}},
      {"linux takes drags instead", 6, 100, {"/tmp/a.txt"}, false, {}, {}},
      {"the viewer's own drag", 1, 7600, {"/tmp/V2Hkvtdnd0987654321"}, false, {},
       {"ZAV: Dropped file list: /tmp/V2Hkvtdnd0987654321"}},
      {"file-transfer viewer open", 1, 7600, {"/tmp/a.txt"}, true, {},
       {"ZAV : File Transfer Running: - Try again after Closing FT"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zvtest::LogCapture logs;
    session_.Clear();
    session_.host_os = c.os;
    session_.host_build = c.build;
    session_.ft_viewer_running = c.ft_viewer;
    DropFiles drop{c.paths};
    SendMessage(window_->view(), WM_DROPFILES, reinterpret_cast<WPARAM>(&drop), 0);
    std::vector<std::string> calls;
    for (const std::string& call : session_.calls())
      if (call.rfind("HandOver", 0) == 0) calls.push_back(call);
    EXPECT_EQ(calls, c.calls);
    for (const std::string& line : c.lines) {
      EXPECT_EQ(logs.Count(line), 1u) << line << "\n" << logs.Text();
    }
    EXPECT_EQ(logs.Count("5-ZAV"), 0u);  // the frame's own rule did not run
    if (c.calls.empty()) {
      EXPECT_EQ(logs.Count("6-ZAV"), 0u);
    }
  }
  // The shell's drop over the picture reaches the view's rule.
  session_.Clear();
  session_.host_os = 1;
  session_.host_build = 7600;
  session_.ft_viewer_running = false;
  zvtest::LogCapture logs;
  DropTarget* target = DropTargetOf(window_->view());
  ASSERT_NE(target, nullptr);
  DragData data;
  data.files = std::vector<std::string>{"/tmp/c.txt"};
  DWORD effect = DROPEFFECT_NONE;
  ASSERT_EQ(target->DragEnter(data, 0, POINT{5, 5}, &effect), S_OK);
  target->Drop(data, 0, POINT{5, 5}, &effect);
  EXPECT_EQ(logs.Count("6-ZAV : ID_UTILITIES_FILETRANSFER start for DRAG"), 1u) << logs.Text();
  EXPECT_EQ(logs.Count("5-ZAV"), 0u);
}

// The pointer leaving the frame past its lower edge shows the host's taskbar, for Windows hosts of
// build 7620 or later while connected.
TEST_F(MonitorFrameCommands, LeavingPastTheLowerEdgeShowsTheHostsTaskbar) {
  RECT r{};
  GetWindowRect(window_->frame(), &r);
  struct Case {
    const char* name;
    int32_t os, build;
    bool connected;
    int cursor_y;
    bool sends;
  };
  const Case cases[] = {
      {"below the frame's height", 1, 7620, true, r.Height(), true},
      {"above it", 1, 7620, true, r.Height() - 1, false},
      {"older build", 1, 7619, true, r.Height() + 5, false},
      {"mac host", 2, 7800, true, r.Height() + 5, false},
      {"not connected", 1, 7700, false, r.Height() + 5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    session_.Clear();
    session_.host_os = c.os;
    session_.host_build = c.build;
    session_.connected = c.connected;
    ASSERT_TRUE(SetCursorPos(r.left + 5, c.cursor_y));
    SendMessage(window_->frame(), WM_NCMOUSELEAVE, 0, 0);
    const auto calls = session_.calls();
    const bool sent = std::find(calls.begin(), calls.end(), "WriteOneByte(130)") != calls.end();
    EXPECT_EQ(sent, c.sends);
  }
}

// A paste of the files the host copied: the copy program starts, and after its start-up the session's
// copy-paste utility runs; nothing happens without a copied list or for other formats.
TEST_F(MonitorFrameCommands, FileListRenderStartsTheCopyProgramThenPastes) {
  struct Case {
    const char* name;
    WPARAM format;
    bool list;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"file list", 15, true, {"LaunchCopyProgram", "PasteHostCopyList"}},
      {"nothing copied", 15, false, {}},
      {"text", 1, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    session_.Clear();
    session_.host_copy_list = c.list;
    SendMessage(window_->frame(), WM_RENDERFORMAT, c.format, 0);
    std::vector<std::string> calls;
    for (const std::string& call : session_.calls())
      if (call == "LaunchCopyProgram" || call == "PasteHostCopyList") calls.push_back(call);
    EXPECT_EQ(calls, c.calls);
  }
}

// Full screen takes the frame's sizing border and dialog frame away and gives them back; the scale
// follows the view that was chosen (640 x 480 fits in 1.25 outside full screen).
TEST_F(MonitorFrameCommands, FullScreenTogglesTheFramesBorderAndTheButtonAndKeepsTheChosenView) {
  // As in a running session: the session's bar is up, so a move has shown this window's own bar,
  // whose full-screen button a move no longer resets.
  session_bar_.InitializeToolBar(nullptr, session_.frame, session_.frame);
  session_bar_.ShowToolBar();
  SendMessage(window_->frame(), WM_MOVE, 0, 0);
  const int W = AvailableWidth(1920, GetSystemMetrics(SM_CXFRAME));
  struct Case {
    const char* name;
    bool original;
    Scale in_full_screen, after;
    bool scaled_centred_in_full_screen;
  };
  const Case cases[] = {
      {"best fit", false, {W, 640}, {1250, 1000}, false},
      {"original", true, {1, 1}, {1, 1}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.original) window_->OnOriginalMenu();
    else window_->OnBestFitMenu();
    const HWND frame = window_->frame();
    auto style = [&] { return static_cast<DWORD>(GetWindowLongPtr(frame, GWL_STYLE)); };
    EXPECT_EQ((style() & WS_MAXIMIZEBOX) != 0, !c.original);
    window_->ChangeView();
    EXPECT_TRUE(window_->IsFullScreen());
    EXPECT_TRUE(window_->tool_bar().full_screen.load());
    EXPECT_FALSE(window_->tool_bar().collapsed.load());
    EXPECT_EQ(style() & (WS_THICKFRAME | WS_DLGFRAME), 0u);
    EXPECT_EQ(window_->scale(), c.in_full_screen);
    EXPECT_EQ(window_->centred(), c.scaled_centred_in_full_screen);
    window_->ChangeView();
    EXPECT_FALSE(window_->IsFullScreen());
    EXPECT_FALSE(window_->tool_bar().full_screen.load());
    EXPECT_EQ(style() & (WS_THICKFRAME | WS_DLGFRAME), WS_THICKFRAME | WS_DLGFRAME);
    EXPECT_EQ(window_->scale(), c.after);
    EXPECT_FALSE(window_->centred());  // 640 x 480 fits the local monitor
  }
}

// Scale to fit inside full screen shows a monitor larger than the local one by the local monitor's
// height; a smaller one 1:1.
TEST_F(MonitorFrameCommands, ScaleToFitInFullScreenGoesByTheLocalMonitorsHeight) {
  struct Case {
    int width, height;
    Scale expected;
  };
  const Case cases[] = {{3000, 2000, {1080 * 10000 / 2000, 10000}}, {640, 480, {1, 1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    WindowFrameHandler w(session_, "Host", 3, MonitorArea{1280, 0, c.width, c.height, "C"}, 0, 0, POINT{0, 0});
    ASSERT_TRUE(w.CreateMonitorWindows());
    w.ChangeView();
    ASSERT_TRUE(w.IsFullScreen());
    w.SizeWindow(4);
    EXPECT_EQ(w.scale(), c.expected);
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtr(w.frame(), GWL_STYLE)) & WS_THICKFRAME, 0u);
  }
}

// The frame, its toolbar host and its view take dropped files only while the session allows file
// transfer; the title carries the host's new name once the session has taken one over.
TEST_F(MonitorFrameCommands, CreationFollowsTheSessionsFileTransferRightAndTheHostsNewName) {
  struct Case {
    bool drops;
    std::string renamed, title;
  };
  const Case cases[] = {{true, "", "Host - Monitor 3 - C"}, {false, "Renamed", "Renamed - Monitor 3 - C"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    session_.file_drops_allowed = c.drops;
    session_.renamed_host_desc = c.renamed;
    WindowFrameHandler w(session_, "Host", 3, MonitorArea{1280, 0, 640, 480, "C"}, 0, 0, POINT{0, 0});
    ASSERT_TRUE(w.CreateMonitorWindows());
    EXPECT_EQ(DropTargetOf(w.frame()) != nullptr, c.drops);
    for (HWND hwnd : {w.frame(), w.view()})
      EXPECT_EQ((static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_EXSTYLE)) & WS_EX_ACCEPTFILES) != 0, c.drops);
    EXPECT_EQ(w.title(), c.title);
    EXPECT_EQ(GetWindowText(w.frame()), c.title);
  }
}

// The host description is kept in 255 bytes (cut before a character, never inside one).
TEST_F(MonitorFrameCommands, TheTitleKeepsAtMost255BytesOfTheHostDescription) {
  struct Case {
    std::string desc, kept;
  };
  const Case cases[] = {
      {std::string(255, 'x'), std::string(255, 'x')},
      {std::string(300, 'x'), std::string(255, 'x')},
      {std::string(254, 'x') + "\xC3\xA9", std::string(254, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.desc.size());
    WindowFrameHandler w(session_, c.desc, 3, MonitorArea{1280, 0, 640, 480, "C"}, 0, 0, POINT{0, 0});
    ASSERT_TRUE(w.CreateMonitorWindows());
    EXPECT_EQ(w.title(), c.kept + " - Monitor 3 - C");
  }
}

// A mouse going away disables Show Remote Cursor without greying it; its coming back enables it.
TEST_F(MonitorFrameCommands, AMouseGoingAwayDisablesShowRemoteCursor) {
  HMENU view = window_->tool_bar().view_menu();
  ASSERT_NE(view, nullptr);
  // This stand-in host is one whose View menu loses the item: it is given back for the test.
  if (GetMenuState(view, 40122, MF_BYCOMMAND) == kMenuQueryFailed) AppendMenu(view, MF_STRING, 40122, "Show Remote Cursor");
  constexpr UINT kBits = MF_GRAYED | MF_DISABLED;
  window_->SetMouseConnected(false);
  EXPECT_EQ(GetMenuState(view, 40122, MF_BYCOMMAND) & kBits, MF_DISABLED);
  window_->SetMouseConnected(true);
  EXPECT_EQ(GetMenuState(view, 40122, MF_BYCOMMAND) & kBits, 0u);
}

// Commands the session frame carries out for the whole session, each with the monitor window's own
// line; lock on session end only while connected.
TEST_F(MonitorFrameCommands, SessionCommandsGoToTheSessionFrameWithTheirLines) {
  struct Case {
    WPARAM command;
    bool connected;
    std::vector<WPARAM> posted;
    const char* line;  // "" for none
  } cases[] = {
      {40163, true, {40163}, "secondary monitor: post message ID_ACTIONS_RECONNECTASADMIN"},
      {40050, true, {40050}, "ZAV :ID_RECORD_STARTRECORDING CLICKED"},
      {40012, true, {40012}, "FT_VIEWER : calling to primary window."},
      {40080, true, {40080}, ""},
      {40080, false, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.command) + (c.connected ? " connected" : " not connected"));
    zvtest::LogCapture logs;
    session_.connected = c.connected;
    SendMessage(window_->frame(), WM_COMMAND, c.command, 0);
    EXPECT_EQ(Posted(), c.posted);
    if (*c.line) {
      EXPECT_EQ(logs.Count(c.line), 1u) << logs.Text();
    }
  }
}

// The window's own toolbar shows at a move once the session's toolbar is shown, and not before.
TEST_F(MonitorFrameCommands, TheWindowsToolbarFollowsTheSessionsOnAMove) {
  session_bar_.InitializeToolBar(nullptr, session_.frame, session_.frame);
  ASSERT_NE(session_bar_.main_bar(), nullptr);
  HWND own = window_->tool_bar().main_bar();
  ASSERT_NE(own, nullptr);
  session_bar_.HideToolBar();
  SendMessage(window_->frame(), WM_MOVE, 0, 0);
  EXPECT_FALSE(IsWindowVisible(own));
  session_bar_.ShowToolBar();
  ASSERT_TRUE(IsWindowVisible(session_bar_.main_bar()));
  SendMessage(window_->frame(), WM_MOVE, 0, 0);
  EXPECT_TRUE(IsWindowVisible(own));
}

// A restored or maximised monitor window draws through the CPU road; a minimised one leaves it.
TEST_F(MonitorFrameCommands, SizingToAShownWindowSetsTheCpuRenderType) {
  struct Case {
    WPARAM kind;
    int32_t after;
  } cases[] = {{SIZE_RESTORED, 0}, {SIZE_MAXIMIZED, 0}, {SIZE_MINIMIZED, 11}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    zvtest::LogCapture logs;
    session_.render_type = 11;
    SendMessage(window_->frame(), WM_SIZE, c.kind, MAKELPARAM(640, 480));
    EXPECT_EQ(session_.render_type.load(), c.after);
    EXPECT_EQ(logs.Count("DIRECTX : SetRenderHardwareType : at WM_Size."), c.after == 0 ? 1u : 0u);
  }
}

// What the view paints by the session's state: nothing before the split view has a picture, the
// picture while connected or reconnecting (then under the render mutex), otherwise the status bands
// with the session's status line between them.
TEST_F(MonitorFrameCommands, TheViewPaintsByTheSessionsState) {
  struct Case {
    const char* name;
    bool paintable, connected, reconnecting;
    bool top_band, picture;
    int render_locks;
  } cases[] = {
      {"no split-view picture yet", false, true, false, false, false, 0},
      {"connected", true, true, false, false, true, 0},
      {"reconnecting", true, false, true, false, true, 1},
      {"not connected", true, false, false, true, false, 0},
  };
  constexpr uint32_t kMarker = 0xFF010203, kBand = 0xFFF5FFFF;
  session_.status_text = "Searching best connection to : Host...";
  HWND view = window_->view();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    session_.split_view_paintable = c.paintable;
    session_.connected = c.connected;
    session_.reconnecting = c.reconnecting;
    session_.render_locks = 0;
    HDC dc = GetDC(view);
    auto shown = GetDCSurface(dc);
    ASSERT_TRUE(shown);
    FillRect(dc, RECT{0, 0, shown->width(), shown->height()}, RGB(1, 2, 3));
    ReleaseDC(view, dc);
    ASSERT_EQ(shown->Pixel(5, 5), kMarker);
    const uint32_t picture = window_->SurfaceCopy().Pixel(0, 0);
    ASSERT_NE(picture, kMarker);
    InvalidateRect(view, nullptr, false);
    UpdateWindow(view);
    EXPECT_EQ(shown->Pixel(5, 5), c.top_band ? kBand : c.picture ? picture : kMarker);
    // Between the bands the last paint stays, but for the session's status line.
    EXPECT_EQ(shown->Pixel(5, 200), c.picture ? picture : kMarker);
    if (!c.picture) {
      int black = 0;
      for (int y = 250; y < 290; ++y)
        for (int x = 250; x < std::min(700, shown->width()); ++x) black += (shown->Pixel(x, y) & 0xFFFFFF) == 0;
      EXPECT_EQ(black > 0, c.top_band) << black;
    }
    EXPECT_EQ(session_.render_locks.load(), c.render_locks);
  }
}

// A frame made smaller than its picture: the unscaled view fills it and takes scroll bars, best fit
// letterboxes the picture and stays without them.
TEST_F(MonitorFrameCommands, ASmallerFrameScrollsOnlyTheUnscaledView) {
  struct Case {
    WPARAM view_command;
    bool bars, fills;
  } cases[] = {{40101, true, true}, {40024, false, false}};
  HWND frame = window_->frame();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.view_command);
    SendMessage(frame, WM_COMMAND, c.view_command, 0);
    SetWindowPos(frame, nullptr, 0, 0, 700, 300, SWP_NOMOVE | SWP_NOZORDER);
    SendMessage(frame, WM_SIZE, SIZE_RESTORED, 0);
    const auto style = static_cast<DWORD>(GetWindowLongPtr(frame, GWL_STYLE));
    EXPECT_EQ((style & (WS_HSCROLL | WS_VSCROLL)) != 0, c.bars);
    RECT fc, vr;
    GetClientRect(frame, &fc);
    GetWindowRect(window_->view(), &vr);
    EXPECT_EQ(vr.Width() == fc.Width() && vr.Height() == fc.Height(), c.fills);
  }
}

// Best fit may be maximised and has no scroll bars; the unscaled view may not be maximised and
// draws through the CPU road.
TEST_F(MonitorFrameCommands, BestFitAndOriginalSetTheFramesStyle) {
  HWND frame = window_->frame();
  auto style = [&] { return static_cast<DWORD>(GetWindowLongPtr(frame, GWL_STYLE)); };
  SetWindowLongPtr(frame, GWL_STYLE, static_cast<intptr_t>(style() | WS_HSCROLL | WS_VSCROLL));
  SendMessage(frame, WM_COMMAND, 40101, 0);
  EXPECT_EQ(style() & WS_MAXIMIZEBOX, 0u);
  {
    zvtest::LogCapture logs;
    session_.render_type = 11;
    SendMessage(frame, WM_COMMAND, 40024, 0);
    EXPECT_NE(style() & WS_MAXIMIZEBOX, 0u);
    EXPECT_EQ(style() & (WS_HSCROLL | WS_VSCROLL), 0u);
    SendMessage(frame, WM_COMMAND, 40101, 0);
    EXPECT_EQ(style() & WS_MAXIMIZEBOX, 0u);
    EXPECT_EQ(session_.render_type.load(), 0);
    EXPECT_EQ(logs.Count("DIRECTX : SetRenderHardwareType : at ID_VIEW_ORIGINAL."), 1u) << logs.Text();
  }
}

// This window's full screen from the frame's command: entered from any view, left to best fit or
// the unscaled view, and kept in the normal view.
TEST_F(MonitorFrameCommands, FullScreenCommandIsKeptInTheNormalView) {
  struct Case {
    WPARAM view_command;
    bool left;
  } cases[] = {{40024, true}, {40101, true}, {40026, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.view_command);
    SendMessage(window_->frame(), WM_COMMAND, c.view_command, 0);
    SendMessage(window_->frame(), WM_COMMAND, 40022, 0);
    ASSERT_TRUE(window_->IsFullScreen());
    SendMessage(window_->frame(), WM_COMMAND, 40022, 0);
    EXPECT_EQ(window_->IsFullScreen(), !c.left);
    if (window_->IsFullScreen()) window_->ChangeView();  // back to a window for the next case
  }
}

// A monitor window's last normal place is written under its monitor's name and number in the host's
// section when the window set goes, and the next window set of that monitor opens there: maximised
// again at 80 % of it, or not at all when its corner is off every local monitor.
TEST_F(MonitorFrameCommands, TheLastPlaceIsRememberedPerMonitorAndComesBack) {
  const std::string ini = session_.settings_path;
  {
    WindowFrameHandler w(session_, "Host", 3, MonitorArea{1280, 0, 640, 480, "M"}, 0, 0, POINT{0, 0});
    ASSERT_TRUE(w.CreateMonitorWindows());
    SetWindowPos(w.frame(), nullptr, 100, 100, 1000, 700, SWP_NOZORDER);
    SendMessage(w.frame(), WM_MOVE, 0, 0);
  }
  const std::pair<const char*, const char*> written[] = {
      {"M-Left-3", "100"}, {"M-Right-3", "1100"}, {"M-Top-3", "100"}, {"M-Bottom-3", "800"}, {"M-isMaximized-3", "0"}};
  for (const auto& [key, value] : written) EXPECT_EQ(base::ReadIniString(ini, "HostSection", key, "", 100), value) << key;

  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> keys;
    bool restored, maximised;
    RECT normal;  // the frame's normal rectangle when restored
  } cases[] = {
      {"normal", {}, true, false, RECT{100, 100, 1100, 800}},
      {"maximised", {{"M-isMaximized-3", "1"}}, true, true, RECT{200, 170, 1000, 730}},
      {"corner off every monitor", {{"M-Left-3", "-5000"}, {"M-Right-3", "-4000"}}, false, false, RECT{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [key, value] : written) base::WriteIniString(ini, "HostSection", key, value);
    for (const auto& [key, value] : c.keys) base::WriteIniString(ini, "HostSection", key, value);
    WindowFrameHandler w(session_, "Host", 3, MonitorArea{1280, 0, 640, 480, "M"}, 0, 0, POINT{0, 0});
    ASSERT_TRUE(w.CreateMonitorWindows());
    EXPECT_EQ(w.placement_restored(), c.restored);
    EXPECT_EQ(IsZoomed(w.frame()), c.maximised);
    WINDOWPLACEMENT wp;
    ASSERT_TRUE(GetWindowPlacement(w.frame(), &wp));
    if (c.restored) {
      EXPECT_EQ(wp.rcNormalPosition, c.normal);
    } else {
      EXPECT_GE(wp.rcNormalPosition.left, 0);  // where the sizing put it
    }
  }
}

// The title shows the monitor as the host names it; only the placement keys, which an ini line could
// not hold otherwise, take the name with its brackets and separators replaced.
TEST_F(MonitorFrameCommands, TheTitleNamesTheMonitorAsTheHostDoesAndTheKeysASafeForm) {
  const std::string ini = session_.settings_path;
  {
    WindowFrameHandler w(session_, "Host", 3, MonitorArea{1280, 0, 640, 480, "DELL [U2415]=A;B"}, 0, 0, POINT{0, 0});
    ASSERT_TRUE(w.CreateMonitorWindows());
    EXPECT_EQ(w.title(), "Host - Monitor 3 - DELL [U2415]=A;B");
    EXPECT_EQ(GetWindowText(w.frame()), "Host - Monitor 3 - DELL [U2415]=A;B");
    SetWindowPos(w.frame(), nullptr, 100, 100, 1000, 700, SWP_NOZORDER);
    SendMessage(w.frame(), WM_MOVE, 0, 0);
  }
  EXPECT_EQ(base::ReadIniString(ini, "HostSection", "DELL _U2415__A_B-Left-3", "", 100), "100");
  EXPECT_EQ(base::ReadIniString(ini, "HostSection", "DELL _U2415__A_B-isMaximized-3", "", 100), "0");
}

// Sound from a monitor window's bar: the session toggles it, and the Sound button of the session's own
// bar is drawn again.
TEST_F(MonitorFrameCommands, SoundFromAMonitorWindowRedrawsTheSessionsSoundButton) {
  session_bar_.InitializeToolBar(nullptr, session_.frame, session_.frame);
  HWND button = session_bar_.sound_button().window;
  ASSERT_NE(button, nullptr);
  ValidateRect(button, nullptr);
  ValidateRect(session_bar_.main_bar(), nullptr);
  RECT dirty;
  ASSERT_FALSE(GetUpdateRect(button, &dirty, false));
  session_.Clear();
  window_->OnEnableSound();
  EXPECT_EQ(session_.calls(), (std::vector<std::string>{"OnEnableSound"}));
  EXPECT_TRUE(GetUpdateRect(button, &dirty, false));
}

// The frame's creation is logged, though its window set is attached only afterwards.
TEST_F(MonitorFrameCommands, CreatingAFrameLogsIt) {
  for (const bool ft_allowed : {true, false}) {
    SCOPED_TRACE(ft_allowed ? "file transfer allowed" : "file transfer blocked");
    session_.ft_allowed = ft_allowed;
    zvtest::LogCapture logs;
    WindowFrameHandler other(session_, "Host", 3, MonitorArea{1280, 0, 640, 480, "C"}, 0, 0, POINT{0, 0});
    ASSERT_TRUE(other.CreateMonitorWindows());
    EXPECT_EQ(logs.Count("ZAV: WndProc: Create"), 1u) << logs.Text();
    EXPECT_EQ(logs.Count("ZAV : RegisterDragDrop WndProchwnd:"), 1u);
    // No drop target here: the host hears of no drags.
    EXPECT_EQ(logs.Count("ZAV: Register Drag drop result : -> -1 "), ft_allowed ? 1u : 0u) << logs.Text();
  }
}

}  // namespace
}  // namespace viewer
