// Drag and drop on a real X server against XDND peers of the test's own: files dragged onto a window
// reach its drop target, and a file dragged out of a window is saved by the drop place through XDS.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/ui/drag_drop.h"
#include "platform/ui/ui.h"
#include "platform/ui/x11_backend.h"
#include "platform/ui/x11_drag_drop.h"
#include "tests/support/child_process.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xdnd_test_peer.h"
#include "tests/support/xvfb_server.h"
#include "tests/x11/support/ui_thread.h"

// Last: the X headers define macros that clash with GoogleTest's names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

using namespace ui;

TEST(XdndUriList, OnlyThisMachinesFilesDecoded) {
  struct Case {
    const char* uri;
    const char* path;
  };
  const Case cases[] = {
      {"file:///tmp/a%20b.txt", "/tmp/a b.txt"},
      {"file://localhost/tmp/x", "/tmp/x"},
      {"file://thishost/tmp/%E4%B8%96", "/tmp/\xE4\xB8\x96"},
      {"FILE:///tmp/up", "/tmp/up"},
      {"file:/tmp/short", "/tmp/short"},
      {"file://otherhost/tmp/x", ""},
      {"http://thishost/tmp/x", ""},
      {"file:///tmp/nul%00x", ""},
      {"file://thishost", ""},
      {"/tmp/plain", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(LocalPathOfFileUri(c.uri, "thishost"), c.path) << c.uri;
  EXPECT_EQ(LocalPathsOfUriList("# comment\r\nfile:///a\r\nfile://far/b\r\n\r\nfile:///c%7Cd", "me"),
            (std::vector<std::string>{"/a", "/c|d"}));
}

TEST(XdsSave, CreatesOnlyANewFileInAnExistingFolder) {
  zvtest::TempDir dir;
  const std::string made = dir.File("marker");
  EXPECT_EQ(SaveDroppedFile(made, ""), "");
  struct stat st {};
  ASSERT_EQ(lstat(made.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_size, 0);
  // Neither again, nor through a link, nor into a folder that is not there.
  EXPECT_NE(SaveDroppedFile(made, "x"), "");
  const std::string aim = dir.File("aim");
  ASSERT_EQ(symlink(aim.c_str(), dir.File("link").c_str()), 0);
  EXPECT_NE(SaveDroppedFile(dir.File("link"), ""), "");
  EXPECT_NE(lstat(aim.c_str(), &st), 0);
  EXPECT_NE(SaveDroppedFile(dir.File("missing/marker"), ""), "");
  EXPECT_NE(SaveDroppedFile("relative/marker", ""), "");
}

// What a target was told, in order.
class RecordingTarget : public DropTarget {
 public:
  HRESULT DragEnter(const DragData& data, DWORD, POINT p, DWORD* effect) override {
    std::lock_guard<std::mutex> g(mu);
    log += "enter(" + Files(data) + ")@" + std::to_string(p.x) + "," + std::to_string(p.y) + " ";
    if (refuse) *effect = DROPEFFECT_NONE;
    return S_OK;
  }
  HRESULT DragOver(DWORD, POINT, DWORD* effect) override {
    std::lock_guard<std::mutex> g(mu);
    log += "over ";
    if (refuse) *effect = DROPEFFECT_NONE;
    return S_OK;
  }
  HRESULT DragLeave() override {
    std::lock_guard<std::mutex> g(mu);
    log += "leave ";
    return S_OK;
  }
  HRESULT Drop(const DragData& data, DWORD, POINT, DWORD* effect) override {
    std::lock_guard<std::mutex> g(mu);
    log += "drop(" + Files(data) + ") ";
    if (refuse) *effect = DROPEFFECT_NONE;
    return S_OK;
  }
  static std::string Files(const DragData& d) {
    if (!d.files) return "none";
    std::string s;
    for (const auto& f : *d.files) s += (s.empty() ? "" : ";") + f;
    return s;
  }
  std::string Log() {
    std::lock_guard<std::mutex> g(mu);
    return log;
  }
  std::mutex mu;
  std::string log;
  bool refuse = false;
};

// Escape cancels; letting go of the buttons drops.
class ButtonSource : public DropSource {
 public:
  HRESULT QueryContinueDrag(bool escape, DWORD keys) override {
    if (escape) return DRAGDROP_S_CANCEL;
    if (!(keys & (MK_LBUTTON | MK_RBUTTON))) return DRAGDROP_S_DROP;
    return S_OK;
  }
  HRESULT GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }
};

// What WM_DROPFILES brought, read as its handler reads it.
std::mutex g_dropped_mu;
std::vector<std::string> g_dropped;

LRESULT Proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (zvtest::UiThread::Run(msg, lp)) return 0;
  if (msg == WM_DROPFILES) {
    HDROP drop = reinterpret_cast<HDROP>(wp);
    std::lock_guard<std::mutex> g(g_dropped_mu);
    for (UINT i = 0; i < DragQueryFile(drop, 0xFFFFFFFFu, nullptr); ++i) {
      std::string path;
      const UINT length = DragQueryFile(drop, i, &path);
      EXPECT_EQ(length, path.size());
      g_dropped.push_back(path);
    }
    EXPECT_EQ(DragQueryFile(drop, 99, nullptr), 0u);
    return 0;
  }
  return DefWindowProc(h, msg, wp, lp);
}

class DragDropX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!zvtest::HaveProgram("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(x_.ok());
    dpy_ = XOpenDisplay(x_.display().c_str());
    ASSERT_TRUE(dpy_);
    SetBackendFactory(X11Backend::Factory(x_.display()));
    ui_.Start(
        [&] {
          WNDCLASS wc;
          wc.lpszClassName = "ZvDnd";
          wc.lpfnWndProc = Proc;
          RegisterClass(wc);
          hwnd_ = CreateWindowEx(0, "ZvDnd", "frame", WS_POPUP | WS_VISIBLE, 20, 20, 300, 200, nullptr, nullptr, nullptr);
          child_ = CreateWindowEx(0, "ZvDnd", "", WS_CHILD | WS_VISIBLE, 0, 50, 300, 150, hwnd_, nullptr, nullptr);
          return hwnd_;
        },
        [&] {
          RevokeDragDrop(child_);
          DestroyWindow(hwnd_);
        });
    // The child is on the screen once the root's window tree has it under the frame.
    ASSERT_TRUE(zvtest::WaitUntil([&] { return Mapped(GetNativeWindow(child_)); }));
  }
  void TearDown() override {
    ui_.Stop();
    SetBackendFactory(nullptr);
    if (dpy_) XCloseDisplay(dpy_);
  }
  bool Mapped(unsigned long w) {
    XWindowAttributes a;
    return w && XGetWindowAttributes(dpy_, w, &a) && a.map_state == IsViewable;
  }
  // Synced, so the server has the pointer where the test put it before the program under test asks.
  void Pointer(int x, int y) {
    XTestFakeMotionEvent(dpy_, -1, x, y, CurrentTime);
    XSync(dpy_, False);
  }
  void Button(bool down) {
    XTestFakeButtonEvent(dpy_, 1, down, CurrentTime);
    XSync(dpy_, False);
  }
  bool Viewable(unsigned long w) {
    XWindowAttributes a{};
    return XGetWindowAttributes(dpy_, w, &a) && a.map_state == IsViewable;
  }

  zvtest::XvfbServer x_{640, 480};
  zvtest::TempDir dir_;
  Display* dpy_ = nullptr;
  zvtest::UiThread ui_;
  HWND hwnd_ = nullptr, child_ = nullptr;
};

// A frame that accepts files as the shell hands them: a drop beside its child's target is WM_DROPFILES
// to the frame, one over the child still goes to the child's target; once it no longer accepts them,
// the frame refuses drags again.
TEST_F(DragDropX11Test, FilesDroppedOnAWindowThatAcceptsThemArriveAsDropFiles) {
  {
    std::lock_guard<std::mutex> g(g_dropped_mu);
    g_dropped.clear();
  }
  RecordingTarget target;
  ASSERT_TRUE(RegisterDragDrop(child_, &target));
  ui_.OnUi([&] { DragAcceptFiles(hwnd_, true); });
  zvtest::XdndTestSource source(x_.display(), "file:///tmp/one.txt\r\nfile:///tmp/two%20b\r\n");
  ASSERT_TRUE(source.ok());
  EXPECT_EQ(source.MoveTo(100, 40), std::optional<bool>(true));
  EXPECT_EQ(source.Drop(), std::optional<bool>(true));
  {
    std::lock_guard<std::mutex> g(g_dropped_mu);
    EXPECT_EQ(g_dropped, (std::vector<std::string>{"/tmp/one.txt", "/tmp/two b"}));
  }
  EXPECT_EQ(target.Log(), "");
  zvtest::XdndTestSource again(x_.display(), "file:///tmp/three\r\n");
  EXPECT_EQ(again.MoveTo(100, 100), std::optional<bool>(true));
  EXPECT_EQ(again.Drop(), std::optional<bool>(true));
  EXPECT_EQ(target.Log(), "enter(/tmp/three)@100,100 drop(/tmp/three) ");
  ui_.OnUi([&] { DragAcceptFiles(hwnd_, false); });
  zvtest::XdndTestSource refused(x_.display(), "file:///tmp/four\r\n");
  EXPECT_EQ(refused.MoveTo(100, 40), std::optional<bool>(false));
  std::lock_guard<std::mutex> g(g_dropped_mu);
  EXPECT_EQ(g_dropped.size(), 2u);
}

TEST_F(DragDropX11Test, FilesDraggedOverTheRegisteredChildReachItsTarget) {
  RecordingTarget target;
  ASSERT_TRUE(RegisterDragDrop(child_, &target));
  zvtest::XdndTestSource source(x_.display(), "file:///tmp/one.txt\r\nfile://elsewhere/x\r\nfile:///tmp/two%20b\r\n");
  ASSERT_TRUE(source.ok());
  // Over the frame but outside the child: the frame takes drags, its part without a target refuses.
  EXPECT_EQ(source.MoveTo(100, 40), std::optional<bool>(false));
  EXPECT_EQ(source.MoveTo(100, 100), std::optional<bool>(true));
  EXPECT_EQ(source.MoveTo(110, 120), std::optional<bool>(true));
  EXPECT_EQ(source.MoveTo(100, 40), std::optional<bool>(false));
  EXPECT_EQ(source.MoveTo(500, 400), std::nullopt);  // the bare root takes no drags
  EXPECT_EQ(source.MoveTo(100, 100), std::optional<bool>(true));
  EXPECT_EQ(source.Drop(), std::optional<bool>(true));
  const std::string files = "/tmp/one.txt;/tmp/two b";
  EXPECT_EQ(target.Log(), "enter(" + files + ")@100,100 over leave enter(" + files + ")@100,100 drop(" + files + ") ");
  // The list was read once for each drag over the frame.
  EXPECT_EQ(source.data_requests(), 2);
}

TEST_F(DragDropX11Test, ARefusingTargetShowsRefusalAndFinishesUnaccepted) {
  RecordingTarget target;
  target.refuse = true;
  ASSERT_TRUE(RegisterDragDrop(child_, &target));
  zvtest::XdndTestSource source(x_.display(), "file:///tmp/one.txt\r\n");
  EXPECT_EQ(source.MoveTo(100, 100), std::optional<bool>(false));
  EXPECT_EQ(source.Drop(), std::optional<bool>(false));
  EXPECT_EQ(target.Log(), "enter(/tmp/one.txt)@100,100 drop(/tmp/one.txt) ");
}

TEST_F(DragDropX11Test, AFileDraggedOutIsSavedByTheDropPlaceOnlyWhereItIsNew) {
  const std::string folder = dir_.File("drop");
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  zvtest::XdsTestTarget place(x_.display(), 400, 250, 150, 150, folder);
  ASSERT_TRUE(place.ok());
  const Atom selection = XInternAtom(dpy_, "XdndSelection", False);
  const unsigned long frame = GetNativeWindow(hwnd_);
  // The drag grabs the pointer on the frame, which the server allows only once the frame is shown.
  ASSERT_TRUE(zvtest::WaitUntil([&] { return Viewable(frame); }));
  struct Case {
    const char* what;
    bool escape;
    const char* answer;
    HRESULT result;
    int status_delay_ms;  // the place answers each position this late; the button goes up before that
  };
  const Case cases[] = {
      {"saved", false, "S", DRAGDROP_S_DROP, 0},
      {"already there", false, "E", DRAGDROP_S_DROP, 0},
      {"already there, answered after the button went up", false, "E", DRAGDROP_S_DROP, 700},
      {"escaped", true, "E", DRAGDROP_S_CANCEL, 0},
  };
  int drops = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    place.set_status_delay_ms(c.status_delay_ms);
    HRESULT result = E_FAIL;
    DWORD effect = 99;
    std::atomic<bool> ended{false};
    std::thread drag;
    // Whatever happens, the button goes up and the drag's thread is joined before the next case.
    struct Finish {
      std::function<void()> button_up;
      std::thread& drag;
      ~Finish() {
        button_up();
        if (drag.joinable()) drag.join();
      }
    } finish{[this] { Button(false); }, drag};
    // On a busy machine the drag can start before the server has the button down or the frame
    // grabbable and end at once, as a user's would; it is started again.
    for (int attempt = 0; attempt < 5; ++attempt) {
      Pointer(100, 100);
      Button(true);
      ended = false;
      drag = std::thread([&] {
        ui_.OnUi([&] {
          ButtonSource source;
          result = DoDragDrop(child_, DraggedFile{"marker-file", ""}, source, DROPEFFECT_COPY | DROPEFFECT_LINK, &effect);
          ended = true;
        });
      });
      ASSERT_TRUE(zvtest::WaitUntil([&] { return ended || XGetSelectionOwner(dpy_, selection) == frame; }));
      if (!ended) break;
      drag.join();
      Button(false);
    }
    ASSERT_FALSE(ended) << "the drag never held the pointer";
    const int enters = place.enters();
    Pointer(450, 300);
    ASSERT_TRUE(zvtest::WaitUntil([&] { return place.enters() > enters; }));
    if (c.escape) {
      XTestFakeKeyEvent(dpy_, XKeysymToKeycode(dpy_, 0xff1b), True, CurrentTime);
      XTestFakeKeyEvent(dpy_, XKeysymToKeycode(dpy_, 0xff1b), False, CurrentTime);
      XFlush(dpy_);
    }
    Button(false);
    drag.join();
    EXPECT_EQ(result, c.result);
    if (!c.escape) {
      ++drops;
      EXPECT_EQ(effect, c.answer == std::string("S") ? DROPEFFECT_COPY : DROPEFFECT_NONE);
      EXPECT_EQ(place.offered_name(), "marker-file");
      EXPECT_EQ(place.answer(), c.answer);
    } else {
      EXPECT_EQ(effect, DROPEFFECT_NONE);
    }
    EXPECT_EQ(place.drops(), drops);
    // The drag is over: the selection is given up.
    EXPECT_NE(XGetSelectionOwner(dpy_, selection), frame);
  }
  struct stat st {};
  ASSERT_EQ(lstat((folder + "/marker-file").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);
}

}  // namespace
