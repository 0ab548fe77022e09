// Text typed into an edit control on a real X server: every character X delivers, whatever keysym
// carries it; the editing shortcuts work with the CLIPBOARD as xclip holds and reads it. The letters are put on spare keycodes first, as a user's own layout would; xdotool's
// own remapping of a missing letter races with its revert (Xlib fetches the keymap lazily), so a
// loaded machine loses letters no client could have read.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ui/clipboard.h"
#include "platform/ui/dialog.h"
#include "platform/ui/rich_edit.h"
#include "platform/ui/ui.h"
#include "platform/ui/x11_backend.h"
#include "tests/support/run_command.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xvfb_server.h"
#include "tests/x11/platform/ui/dialog_on_thread.h"

// Last: its macros (None, Bool) would rename what the headers above declare.
#include <X11/Xlib.h>

namespace {

using namespace ui;

constexpr int kEntryEdit = 9;

INT_PTR EntryDialogProc(HWND, UINT msg, WPARAM, LPARAM) { return msg == WM_INITDIALOG ? 1 : 0; }

// A dialog of one multi-line edit control on an X server of its own.
class EditTextEntryX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!zvtest::HaveProgram("Xvfb") || !zvtest::HaveProgram("xdotool")) GTEST_SKIP() << "Xvfb or xdotool missing";
    ASSERT_TRUE(x.ok());
    SetBackendFactory(X11Backend::Factory(x.display()));
    SetControlClipboardFactory([d = x.display()] { return CreateX11Clipboard(d); });
  }
  void TearDown() override {
    dialog_.reset();  // its thread ends before the backend goes
    SetControlClipboardFactory(nullptr);
    SetBackendFactory(nullptr);
  }
  HWND Open(const char* title = "") {
    DialogTemplate t;
    t.style = WS_POPUP | WS_VISIBLE;
    t.title = title;
    t.x = 20, t.y = 20, t.cx = 220, t.cy = 60;
    DialogItemTemplate edit;
    edit.class_ordinal = 0x81;
    edit.style = WS_VISIBLE | WS_TABSTOP | ES_MULTILINE;
    edit.x = 10, edit.y = 10, edit.cx = 200, edit.cy = 30;
    edit.id = kEntryEdit;
    t.items = {edit};
    dialog_ = std::make_unique<zvtest::DialogOnThread>(t, EntryDialogProc);
    return dialog_->dialog() ? GetDlgItem(dialog_->dialog(), kEntryEdit) : nullptr;
  }

  zvtest::XvfbServer x;
  std::unique_ptr<zvtest::DialogOnThread> dialog_;
};

TEST_F(EditTextEntryX11, KeepsEveryCharacterTypedWhateverItsKeysym) {
  HWND box = Open();
  ASSERT_NE(box, nullptr);
  RECT r{};
  GetWindowRect(box, &r);
  auto xdo = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"env", "DISPLAY=" + x.display(), "xdotool"});
    ASSERT_EQ(zvtest::RunCommand(args).exit_code, 0);
  };
  // Every keysym below on a keycode of its own: Latin-1, beyond it, and one past the 16-bit plane.
  const std::vector<std::string> keysyms = {"udiaeresis", "ssharp", "eacute", "idiaeresis", "EuroSign", "lstroke", "U1D11E"};
  auto keymap = zvtest::RunCommand({"xmodmap", "-display", x.display(), "-pke"});
  ASSERT_EQ(keymap.exit_code, 0);
  std::vector<std::string> spare;
  std::istringstream lines(keymap.out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string word, code, eq, more;
    if (words >> word >> code >> eq && word == "keycode" && eq == "=" && !(words >> more)) spare.push_back(code);
  }
  ASSERT_GE(spare.size(), keysyms.size());
  for (size_t i = 0; i < keysyms.size(); ++i)
    ASSERT_EQ(zvtest::RunCommand({"xmodmap", "-display", x.display(), "-e", "keycode " + spare[i] + " = " + keysyms[i]}).exit_code, 0);
  xdo({"mousemove", "--sync", std::to_string((r.left + r.right) / 2), std::to_string((r.top + r.bottom) / 2)});
  xdo({"click", "1"});
  // Letters with and without a key of the US layout; BackSpace takes a whole character.
  const std::string typed = "Grüße café, Zürich naïve € ł 𝄞x";
  xdo({"type", "--delay", "20", typed});
  xdo({"key", "BackSpace"});
  const std::string expected = "Grüße café, Zürich naïve € ł 𝄞";
  EXPECT_TRUE(zvtest::WaitUntil([&] { return GetWindowText(box) == expected; }, 20'000))
      << "the control holds \"" << GetWindowText(box) << "\"";
}

// A user who types in a dialog, goes to another program's window and comes back types in the same
// control again: the display hands the keys back to the dialog's window, not to the control.
TEST_F(EditTextEntryX11, TheKeysComeBackToTheControlThatHadThem) {
  HWND box = Open("Entry box");
  ASSERT_NE(box, nullptr);

  Display* d = XOpenDisplay(x.display().c_str());
  ASSERT_TRUE(d);
  struct Close {
    Display* d;
    ~Close() { XCloseDisplay(d); }
  } close{d};
  auto named = [&](const char* want) {
    ::Window root = 0, parent = 0, *kids = nullptr;
    unsigned n = 0;
    ::Window found = 0;
    XQueryTree(d, DefaultRootWindow(d), &root, &parent, &kids, &n);
    for (unsigned i = 0; i < n && !found; ++i) {
      char* name = nullptr;
      if (XFetchName(d, kids[i], &name) && name && std::string(name) == want) found = kids[i];
      if (name) XFree(name);
    }
    if (kids) XFree(kids);
    return found;
  };
  ::Window own = 0;
  ASSERT_TRUE(zvtest::WaitUntil([&] { return (own = named("Entry box")) != 0; }));
  ::Window other = XCreateSimpleWindow(d, DefaultRootWindow(d), 400, 300, 100, 80, 0, 0, 0);
  XStoreName(d, other, "another program");
  XMapWindow(d, other);
  XSync(d, False);
  ASSERT_TRUE(zvtest::WaitUntil([&] {
    XWindowAttributes a{};
    return XGetWindowAttributes(d, other, &a) && a.map_state == IsViewable;
  }));
  auto type = [&](const char* text) {
    ASSERT_EQ(zvtest::RunCommand({"env", "DISPLAY=" + x.display(), "xdotool", "type", "--delay", "20", text}).exit_code, 0);
  };
  auto focus = [&](::Window w) {
    XSetInputFocus(d, w, RevertToParent, CurrentTime);
    XSync(d, False);
  };

  focus(own);
  type("ab");
  ASSERT_TRUE(zvtest::WaitUntil([&] { return GetWindowText(box) == "ab"; })) << GetWindowText(box);
  focus(other);
  type("lost");  // the other program's
  focus(own);
  type("cd");
  EXPECT_TRUE(zvtest::WaitUntil([&] { return GetWindowText(box) == "abcd"; })) << "the control holds \"" << GetWindowText(box) << "\"";
}

// Ctrl+V pastes what another program copied, line breaks and all; Ctrl+A selects the whole text, which
// Ctrl+C copies, Ctrl+X cuts and a typed key replaces.
TEST_F(EditTextEntryX11, TheEditingShortcutsWorkWithTheClipboard) {
  if (!zvtest::HaveProgram("xclip")) GTEST_SKIP() << "xclip missing";
  HWND box = Open();
  ASSERT_NE(box, nullptr);
  RECT r{};
  GetWindowRect(box, &r);
  auto xdo = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"env", "DISPLAY=" + x.display(), "xdotool"});
    ASSERT_EQ(zvtest::RunCommand(args).exit_code, 0);
  };
  auto clipboard = [&] {
    return zvtest::RunCommand({"env", "DISPLAY=" + x.display(), "xclip", "-o", "-selection", "clipboard", "-t",
                               "UTF8_STRING"}).out;
  };
  auto holds = [&](const std::string& want) {
    return zvtest::WaitUntil([&] { return GetWindowText(box) == want; }, 20'000);
  };
  zvtest::TempDir dir;
  const std::string copied = "pasted Gr\u00fc\u00dfe\nline two";
  const std::string file = dir.File("copied");
  std::ofstream(file, std::ios::binary) << copied;
  zvtest::ChildOptions o;
  o.env = {{"DISPLAY", x.display()}};
  o.output_file = dir.File("xclip.log");
  zvtest::ChildProcess owner({"/usr/bin/xclip", "-i", "-quiet", "-selection", "clipboard", "-t", "UTF8_STRING", file}, o);
  ASSERT_TRUE(zvtest::WaitUntil([&] { return clipboard() == copied; }, 20'000));

  xdo({"mousemove", "--sync", std::to_string((r.left + r.right) / 2), std::to_string((r.top + r.bottom) / 2)});
  xdo({"click", "1"});
  xdo({"type", "--delay", "20", "ab"});
  ASSERT_TRUE(holds("ab")) << GetWindowText(box);
  xdo({"key", "ctrl+v"});
  EXPECT_TRUE(holds("ab" + copied)) << "the control holds \"" << GetWindowText(box) << "\"";

  xdo({"key", "ctrl+a", "ctrl+c"});
  EXPECT_TRUE(zvtest::WaitUntil([&] { return clipboard() == "ab" + copied; }, 20'000)) << clipboard();
  xdo({"key", "ctrl+x"});
  EXPECT_TRUE(holds("")) << GetWindowText(box);
  EXPECT_EQ(clipboard(), "ab" + copied);

  xdo({"type", "--delay", "20", "one"});
  ASSERT_TRUE(holds("one")) << GetWindowText(box);
  xdo({"key", "ctrl+a"});
  xdo({"type", "--delay", "20", "two"});
  EXPECT_TRUE(holds("two")) << GetWindowText(box);
  xdo({"key", "ctrl+a", "BackSpace"});
  EXPECT_TRUE(holds("")) << GetWindowText(box);
}

}  // namespace
