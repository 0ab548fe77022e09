// The display's drop target by host and session state, what a drag out offers, and when it ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/ini.h"
#include "base/text.h"
#include "platform/ui/ui.h"
#include "tests/support/temp_dir.h"
#include "viewer/input/my_data_object.h"
#include "viewer/input/my_drop_source.h"
#include "viewer/input/my_drop_target.h"

namespace viewer {
namespace {

using namespace ui;

// Everything the target did, in order, as one line.
struct FakeSession final : IDropTargetSession {
  bool IsClipboardAllowed(ClipboardKind kind, bool local_to_remote) override {
    EXPECT_EQ(static_cast<int32_t>(kind), 2);
    EXPECT_FALSE(local_to_remote);
    return clipboard;
  }
  bool IsFTAllowed() override { return ft; }
  bool IsConnected() override { return connected; }
  bool HostDragActive() override { return host_drag; }
  bool OutgoingDragActive() override { return outgoing; }
  int32_t HostOS() override { return os; }
  int32_t HostBuild() override { return build; }
  int SendMessage(uint8_t type, std::string_view body) override {
    // The wire bytes: the type byte (none for type 0) and the body.
    std::string wire = type ? std::to_string(type) : "";
    for (char c : body) wire += (wire.empty() ? "" : ",") + std::to_string(static_cast<uint8_t>(c));
    log += "send " + wire + "; ";
    return fail_sends ? -1 : 1;
  }
  void SetDroppedPaths(std::string paths) override { dropped = std::move(paths); }
  void SetDragOver(bool over) override { drag_over += over ? "over " : "gone "; }
  void StartDropUpload() override { log += "upload; "; }
  void StartDropUploadLegacy() override { log += "legacy; "; }

  bool clipboard = true, ft = true, connected = true, host_drag = false, outgoing = false, fail_sends = false;
  int32_t os = 1, build = 7700;
  std::string log, dropped, drag_over;
};

std::string g_moves;

LRESULT Proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_MOUSEMOVE || msg == WM_LBUTTONUP)
    g_moves += std::string(msg == WM_MOUSEMOVE ? "move " : "up ") + std::to_string(wp) + "@" +
               std::to_string(GET_X_LPARAM(lp)) + "," + std::to_string(GET_Y_LPARAM(lp)) + "; ";
  return DefWindowProc(h, msg, wp, lp);
}

class DropTargetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WNDCLASS wc;
    wc.lpszClassName = "ZvDropTargetTest";
    wc.lpfnWndProc = Proc;
    RegisterClass(wc);
    window_ = CreateWindowEx(0, wc.lpszClassName, "display", WS_POPUP, 100, 50, 400, 300, nullptr, nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
    g_moves.clear();
  }
  void TearDown() override { DestroyWindow(window_); }
  std::string Ini() const { return dir_.File("HostDesc.ini"); }

  zvtest::TempDir dir_;
  HWND window_ = nullptr;
};

const DragData kTwoFiles{std::vector<std::string>{"/home/u/a.txt", "/home/u/b c.png"}};

// One drag over the display and out, then one over it and dropped.
TEST_F(DropTargetTest, MessagesAndUploadsByHostAndState) {
  struct Case {
    std::string name;
    FakeSession session;
    DragData data;
    std::string want;
    HRESULT enter_result = S_OK;
  };
  auto with = [](auto change) {
    FakeSession s;
    change(s);
    return s;
  };
  const std::string mine = "/home/u/H2Vkvtdnd0987654321", theirs = "/tmp/V2Hkvtdnd0987654321";
  std::vector<Case> cases = {
      {"windows 7700", FakeSession{}, kTwoFiles, "send 192; send 193; send 192; upload; "},
      {"windows 7613", with([](FakeSession& s) { s.build = 7613; }), kTwoFiles, "send 192; send 193; send 192; upload; "},
      {"mac 769", with([](FakeSession& s) { s.os = 2, s.build = 769; }), kTwoFiles, "send 192; send 193; send 192; upload; "},
      {"windows 7600", with([](FakeSession& s) { s.build = 7600; }), kTwoFiles, "legacy; "},
      {"mac 768", with([](FakeSession& s) { s.os = 2, s.build = 768; }), kTwoFiles, "legacy; "},
      {"linux", with([](FakeSession& s) { s.os = 6, s.build = 7800; }), kTwoFiles, ""},
      {"host drags", with([](FakeSession& s) { s.host_drag = true; }), kTwoFiles, "upload; "},
      {"drag out running", with([](FakeSession& s) { s.outgoing = true; }), kTwoFiles, "upload; "},
      {"not connected", with([](FakeSession& s) { s.connected = false; }), kTwoFiles, "upload; "},
      {"no files", FakeSession{}, DragData{}, "send 193; "},
      {"own marker back", FakeSession{}, DragData{std::vector<std::string>{mine}}, "send 193; "},
      {"host marker", FakeSession{}, DragData{std::vector<std::string>{theirs}}, "send 193; ", S_FALSE},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_moves.clear();
    MyDropTarget target(window_, c.session, Ini());
    DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    EXPECT_EQ(target.DragEnter(c.data, MK_LBUTTON, POINT{110, 60}, &effect), c.enter_result);
    EXPECT_EQ(effect, DROPEFFECT_COPY);
    EXPECT_TRUE(target.drag_over_viewer());
    EXPECT_EQ(target.DragOver(MK_LBUTTON, POINT{150, 80}, &effect), S_OK);
    EXPECT_TRUE(target.drop_in_progress());
    EXPECT_EQ(target.DragLeave(), S_OK);
    EXPECT_FALSE(target.drag_over_viewer());
    EXPECT_EQ(target.DragEnter(c.data, MK_LBUTTON, POINT{110, 60}, &effect), c.enter_result);
    EXPECT_EQ(target.Drop(c.data, 0, POINT{160, 90}, &effect), S_OK);
    EXPECT_EQ(c.session.log, c.want);
    // The host sees a left-button drag over its screen, let go where the files were dropped.
    EXPECT_EQ(g_moves, "move 1@50,30; move 0@60,40; up 0@60,40; ");
  }
}

// The handler takes the host's cursor as a drag cursor only while files are over the display.
TEST_F(DropTargetTest, DragOverFlagFollowsTheDragUntilItLeavesOrDrops) {
  FakeSession session;
  MyDropTarget target(window_, session, Ini());
  DWORD effect = DROPEFFECT_COPY;
  target.DragEnter(kTwoFiles, MK_LBUTTON, POINT{110, 60}, &effect);
  EXPECT_EQ(session.drag_over, "") << "entering alone is not yet a drag over the display";
  target.DragOver(MK_LBUTTON, POINT{150, 80}, &effect);
  target.DragOver(MK_LBUTTON, POINT{151, 80}, &effect);
  target.DragLeave();
  EXPECT_EQ(session.drag_over, "over over gone ");
  session.drag_over.clear();
  target.DragEnter(kTwoFiles, MK_LBUTTON, POINT{110, 60}, &effect);
  target.DragOver(MK_LBUTTON, POINT{150, 80}, &effect);
  target.Drop(kTwoFiles, 0, POINT{160, 90}, &effect);
  EXPECT_EQ(session.drag_over, "over gone ");
  // Refused by policy: the drag never counts as over the display.
  FakeSession refused;
  refused.ft = false;
  MyDropTarget refusing(window_, refused, Ini());
  refusing.DragOver(MK_LBUTTON, POINT{150, 80}, &effect);
  EXPECT_EQ(refused.drag_over, "");
}

TEST_F(DropTargetTest, RefusedByPolicyShowsNoEffectAndSendsNothing) {
  struct Case {
    std::string name;
    bool clipboard, ft;
  };
  for (const Case& c : {Case{"clipboard type 2 refused", false, true}, Case{"FTAllowed off, which type 2 follows", false, false}}) {
    SCOPED_TRACE(c.name);
    g_moves.clear();
    FakeSession session;
    session.clipboard = c.clipboard;
    session.ft = c.ft;
    MyDropTarget target(window_, session, Ini());
    DWORD effect = DROPEFFECT_COPY;
    const HRESULT enter = target.DragEnter(kTwoFiles, MK_LBUTTON, POINT{110, 60}, &effect);
    if (!c.clipboard) {
      EXPECT_EQ(enter, DRAGDROP_S_CANCEL);
      EXPECT_EQ(effect, DROPEFFECT_NONE);
    }
    effect = DROPEFFECT_COPY;
    const HRESULT over = target.DragOver(MK_LBUTTON, POINT{150, 80}, &effect);
    if (!c.ft) {
      EXPECT_EQ(over, DRAGDROP_S_CANCEL);
      EXPECT_EQ(effect, DROPEFFECT_NONE);
      EXPECT_EQ(g_moves, "");
    }
    effect = DROPEFFECT_COPY;
    const HRESULT drop = target.Drop(kTwoFiles, 0, POINT{160, 90}, &effect);
    if (!c.clipboard) {
      EXPECT_EQ(drop, DRAGDROP_S_CANCEL);
      EXPECT_EQ(effect, DROPEFFECT_NONE);
      EXPECT_EQ(session.log, "");
    }
    EXPECT_EQ(session.log.find("upload"), std::string::npos);
  }
}

TEST_F(DropTargetTest, DroppedListSkipsNamesThatWouldSplitAndGoesToHostDesc) {
  FakeSession session;
  MyDropTarget target(window_, session, Ini());
  base::WriteIniString(Ini(), "DragAndDrop", "DragPath", "old");
  const std::string long_name = "/tmp/" + std::string(1300, 'x');
  const DragData data{std::vector<std::string>{"/home/u/a.txt", "/home/u/x|y", "/home/u/line\nbreak", long_name,
                                               "/home/u/\xEC\x95\x88.txt"}};
  const std::string want = "/home/u/a.txt|/home/u/\xEC\x95\x88.txt";
  EXPECT_EQ(target.ReadDropFileList(data), want);
  EXPECT_EQ(session.dropped, want);
  EXPECT_EQ(base::WideToUtf8(base::ReadIniStringWide(Ini(), "DragAndDrop", "DragPath", u"", 4096)), want);
  // A drag without files clears the session's list and leaves the file alone.
  EXPECT_EQ(target.ReadDropFileList(DragData{}), "");
  EXPECT_EQ(session.dropped, "");
  EXPECT_EQ(base::WideToUtf8(base::ReadIniStringWide(Ini(), "DragAndDrop", "DragPath", u"", 4096)), want);
}

TEST(DragOut, MarkerNamesByMode) {
  const char* const names[] = {"",
                               "H2Vkvtdnd0987654321",
                               "V2Hkvtdnd0987654321",
                               "V2HCopyPaste0987654321",
                               "H2VCopyPaste0987654321",
                               "H2VDarezodoveCCkvtdnd0987654321",
                               "V2HDarezodoveCCkvtdnd0987654321",
                               "V2HDarezodoveCCCopyPaste0987654321",
                               "H2VDarezodoveCCCopyPaste0987654321",
                               ""};
  for (int mode = 0; mode <= 9; ++mode) {
    const DragDropLibrary::myDataObject data(mode);
    EXPECT_EQ(data.FileName(), names[mode]) << mode;
    EXPECT_EQ(data.File().contents, "");
  }
}

TEST(DragOut, SourceEndsOnEscapeOrWhenTheButtonsAreUp) {
  struct Case {
    bool escape;
    DWORD keys;
    HRESULT want;
  };
  const Case cases[] = {
      {false, MK_LBUTTON, S_OK},
      {false, MK_RBUTTON | MK_SHIFT, S_OK},
      {false, 0, DRAGDROP_S_DROP},
      {false, MK_SHIFT | MK_MBUTTON, DRAGDROP_S_DROP},
      {true, MK_LBUTTON, DRAGDROP_S_CANCEL},
      {true, 0, DRAGDROP_S_CANCEL},
  };
  MyDropSource source;
  for (const Case& c : cases) EXPECT_EQ(source.QueryContinueDrag(c.escape, c.keys), c.want) << c.escape << " " << c.keys;
  EXPECT_EQ(source.GiveFeedback(DROPEFFECT_COPY), DRAGDROP_S_USEDEFAULTCURSORS);
}

TEST(DragOut, HostsThatHearOfDrags) {
  struct Case {
    int32_t os, build;
    bool want;
  };
  const Case cases[] = {{1, 7613, true}, {1, 7612, false}, {1, 7800, true}, {2, 769, true},
                        {2, 768, false}, {6, 9000, false}, {4, 9000, false}};
  for (const Case& c : cases) EXPECT_EQ(HostTakesDragMessages(c.os, c.build), c.want) << c.os << " " << c.build;
}

}  // namespace
}  // namespace viewer
