// The keyboard hook in a whole session. A probe on the viewer's display holds a passive grab on
// Alt+Tab as a window manager does; a window on the host's display records the keys the host injects.
// With system shortcuts on the desktop keeps Alt+Tab; with them off the session's frame holds the
// keyboard and the host receives Tab pressed and released with Alt held; keys typed into another
// window of the viewer's display stay there.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/live/live_session.h"
#include "tests/support/child_process.h"
#include "tests/support/private_network.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"

// Last: the X headers define macros that clash with GoogleTest's names.
#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>

namespace zvtest {
namespace {

constexpr char kHostSection[] = "00-00-00-00-00-00";  // the launcher stand-in's host MAC

struct Key {
  bool press;
  KeySym sym;
  unsigned state;
  bool operator==(const Key&) const = default;
};
void PrintTo(const Key& k, std::ostream* os) {
  const char* name = XKeysymToString(k.sym);
  *os << (k.press ? "press " : "release ") << (name ? name : "?") << " state 0x" << std::hex << k.state;
}

// A client of one display that records the key events it is given.
class KeyRecorder {
 public:
  explicit KeyRecorder(const std::string& display) : dpy_(XOpenDisplay(display.c_str())) {}
  ~KeyRecorder() {
    if (dpy_) XCloseDisplay(dpy_);
  }
  bool ok() const { return dpy_ != nullptr; }
  Display* dpy() const { return dpy_; }
  // A window of its own, mapped over the screen and given the focus.
  ::Window OpenFocusedWindow(int width, int height) {
    XSetWindowAttributes a{};
    a.background_pixel = WhitePixel(dpy_, DefaultScreen(dpy_));
    a.event_mask = KeyPressMask | KeyReleaseMask | StructureNotifyMask;
    const ::Window w = XCreateWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, static_cast<unsigned>(width),
                                     static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                                     CWBackPixel | CWEventMask, &a);
    XMapRaised(dpy_, w);
    XSync(dpy_, False);
    WaitUntil([&] {
      XWindowAttributes wa;
      return XGetWindowAttributes(dpy_, w, &wa) && wa.map_state == IsViewable;
    }, 5'000);
    XSetInputFocus(dpy_, w, RevertToParent, CurrentTime);
    XSync(dpy_, False);
    return w;
  }
  // The desktop's shortcut: Alt+Tab grabbed on the root window.
  void GrabAltTab() {
    XGrabKey(dpy_, XKeysymToKeycode(dpy_, XK_Tab), Mod1Mask, DefaultRootWindow(dpy_), True, GrabModeAsync,
             GrabModeAsync);
    XSync(dpy_, False);
  }
  // True while another client holds the keyboard.
  bool KeyboardHeldElsewhere() {
    const int r = XGrabKeyboard(dpy_, DefaultRootWindow(dpy_), False, GrabModeAsync, GrabModeAsync, CurrentTime);
    if (r == GrabSuccess) XUngrabKeyboard(dpy_, CurrentTime);
    XSync(dpy_, False);
    return r == AlreadyGrabbed;
  }
  const std::vector<Key>& Keys() {
    while (XPending(dpy_)) {
      XEvent ev;
      XNextEvent(dpy_, &ev);
      // The host types characters on spare key codes it maps as it goes.
      if (ev.type == MappingNotify) XRefreshKeyboardMapping(&ev.xmapping);
      if (ev.type != KeyPress && ev.type != KeyRelease) continue;
      // Xlib may still hold the map from before a change it has not fetched yet (a key code the host
      // lends a character to for the first time): the server says what the key carries now.
      auto from_server = [&] {
        int per = 0;
        KeySym* syms = XGetKeyboardMapping(dpy_, static_cast<KeyCode>(ev.xkey.keycode), 1, &per);
        const KeySym sym = syms && per > 0 ? syms[0] : NoSymbol;
        if (syms) XFree(syms);
        return sym;
      };
      KeySym unshifted = XLookupKeysym(&ev.xkey, 0);
      if (unshifted == NoSymbol) unshifted = from_server();
      keys_.push_back({ev.type == KeyPress, unshifted, ev.xkey.state & (ShiftMask | ControlMask | Mod1Mask)});
      if (ev.type == KeyPress) {
        char buf[16];
        KeySym sym = NoSymbol;
        XLookupString(&ev.xkey, buf, sizeof buf, &sym, nullptr);
        if (sym == NoSymbol) sym = from_server();
        if (const uint32_t ch = xkb_keysym_to_utf32(static_cast<xkb_keysym_t>(sym)); ch >= 0x20) typed_ += static_cast<char32_t>(ch);
      }
    }
    return keys_;
  }
  // The characters the presses typed, with the modifiers held.
  std::u32string Typed() {
    Keys();
    return typed_;
  }
  bool WaitForPress(KeySym sym, int ms) { return WaitFor(true, sym, ms); }
  bool WaitForRelease(KeySym sym, int ms) { return WaitFor(false, sym, ms); }
  // The keys up to the first press of `sym`.
  std::vector<Key> KeysBefore(KeySym sym) {
    std::vector<Key> out;
    for (const Key& k : Keys()) {
      if (k.press && k.sym == sym) break;
      out.push_back(k);
    }
    return out;
  }
  void Forget() {
    Keys();
    keys_.clear();
    typed_.clear();
  }

 private:
  bool WaitFor(bool press, KeySym sym, int ms) {
    return WaitUntil([&] {
      for (const Key& k : Keys())
        if (k.press == press && k.sym == sym) return true;
      return false;
    }, ms);
  }

  Display* dpy_;
  std::vector<Key> keys_;
  std::u32string typed_;
};

class LiveKeyboard : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xdotool", "xwininfo", "xwd", "ffmpeg"})
      if (!HaveProgram(tool)) GTEST_SKIP() << tool << " is missing";
    RecordProperty("network", EnterPrivateNetwork() ? "private" : "shared");
    session_ = std::make_unique<LiveSession>(1024, 640);
    ASSERT_TRUE(session_->displays_ok());
    host_keys_ = std::make_unique<KeyRecorder>(session_->host_x().display());
    ASSERT_TRUE(host_keys_->ok());
    host_keys_->OpenFocusedWindow(LiveSession::kHostWidth, LiveSession::kHostHeight);
    desktop_ = std::make_unique<KeyRecorder>(Display());
    ASSERT_TRUE(desktop_->ok());
    desktop_->GrabAltTab();
    // A loaded server that sees a release late would add repeated presses of its own.
    XAutoRepeatOff(desktop_->dpy());
    XAutoRepeatOff(host_keys_->dpy());
    XSync(desktop_->dpy(), False);
    XSync(host_keys_->dpy(), False);
    ASSERT_TRUE(session_->StartService()) << session_->LogsForFailure();
  }
  void StartViewer(bool system_shortcuts, LiveSession::Environment env = {}) {
    session_->SetViewerEnvironment(std::move(env));
    if (system_shortcuts) {
      ASSERT_TRUE(session_->SetViewerSetting(kHostSection, "EnableSystemShortcuts", "1"));
    }
    ASSERT_TRUE(session_->StartViewer());
    ASSERT_GE(session_->WaitForHostPicture(60'000), LiveSession::kSamePictureDb) << session_->LogsForFailure();
    const auto display = FindWindowByName(Display(), LiveSession::kDisplayWindow);
    ASSERT_TRUE(display.has_value()) << session_->LogsForFailure();
    frame_ = TopLevelOf(Display(), display->id);
    ASSERT_TRUE(frame_.has_value());
    FocusFrame();
  }
  void FocusFrame() { ASSERT_TRUE(Xdotool(Display(), {"windowfocus", "--sync", frame_->id})); }
  std::string Display() const { return session_->viewer_x().display(); }
  void PressOnViewer(const std::string& keys) { ASSERT_TRUE(Xdotool(Display(), {"key", keys})); }
  // Each key pressed and released by its key code, through the display's test extension.
  void PressKeycodesOnViewer(std::initializer_list<unsigned> codes) {
    for (unsigned code : codes) {
      XTestFakeKeyEvent(desktop_->dpy(), code, True, CurrentTime);
      XTestFakeKeyEvent(desktop_->dpy(), code, False, CurrentTime);
    }
    XSync(desktop_->dpy(), False);
  }
  // Alt held around a press and release of Tab, as a user switches windows.
  void AltTabOnViewer() {
    ASSERT_TRUE(Xdotool(Display(), {"keydown", "alt", "keydown", "Tab", "keyup", "Tab", "keyup", "alt"}));
  }
  // A key typed into the session after the keys under test: what the host received before it is all
  // it will receive of them, as the session keeps the order of keys.
  std::vector<Key> HostKeysBeforeMarker() {
    PressOnViewer("z");
    EXPECT_TRUE(host_keys_->WaitForPress(XK_z, 20'000)) << session_->LogsForFailure();
    // Its release too, so that it cannot arrive after the next Forget and lead the next keys.
    EXPECT_TRUE(host_keys_->WaitForRelease(XK_z, 20'000)) << session_->LogsForFailure();
    return host_keys_->KeysBefore(XK_z);
  }
  // `keys` are pressed one after another (xdotool names); `sequence` is one xdotool command after them.
  void TypeOnLayout(const std::string& layout, const std::vector<std::string>& keys, const std::u32string& want,
                    const std::vector<std::string>& sequence = {});
  static bool HasTab(const std::vector<Key>& keys) {
    for (const Key& k : keys)
      if (k.sym == XK_Tab) return true;
    return false;
  }

  std::unique_ptr<LiveSession> session_;
  std::unique_ptr<KeyRecorder> host_keys_, desktop_;
  std::optional<WindowGeometry> frame_;
};

TEST_F(LiveKeyboard, WithSystemShortcutsOnTheDesktopKeepsAltTab) {
  ASSERT_NO_FATAL_FAILURE(StartViewer(true));
  // The frame lets the keyboard go once the saved mode is applied.
  ASSERT_TRUE(WaitUntil([&] { return !desktop_->KeyboardHeldElsewhere(); }, 30'000)) << session_->LogsForFailure();
  host_keys_->Forget();
  AltTabOnViewer();
  EXPECT_TRUE(desktop_->WaitForPress(XK_Tab, 10'000));
  EXPECT_FALSE(HasTab(HostKeysBeforeMarker()));
}

TEST_F(LiveKeyboard, WithSystemShortcutsOffTheHostGetsAltTabAndOtherWindowsKeepTheirKeys) {
  ASSERT_NO_FATAL_FAILURE(StartViewer(false));
  ASSERT_TRUE(WaitUntil([&] { return desktop_->KeyboardHeldElsewhere(); }, 30'000)) << session_->LogsForFailure();
  host_keys_->Forget();
  AltTabOnViewer();
  const std::vector<Key> want = {{true, XK_Alt_L, 0},
                                 {true, XK_Tab, Mod1Mask},
                                 {false, XK_Tab, Mod1Mask},
                                 {false, XK_Alt_L, Mod1Mask}};
  EXPECT_EQ(HostKeysBeforeMarker(), want) << session_->LogsForFailure();
  EXPECT_FALSE(HasTab(desktop_->Keys()));

  // Another window of the viewer's display takes the focus: the keyboard is let go and its keys stay.
  KeyRecorder other(Display());
  ASSERT_TRUE(other.ok());
  other.OpenFocusedWindow(200, 100);
  ASSERT_TRUE(WaitUntil([&] { return !desktop_->KeyboardHeldElsewhere(); }, 10'000)) << session_->LogsForFailure();
  host_keys_->Forget();
  PressOnViewer("q");
  EXPECT_TRUE(other.WaitForPress(XK_q, 10'000));
  AltTabOnViewer();
  EXPECT_TRUE(desktop_->WaitForPress(XK_Tab, 10'000));
  ASSERT_NO_FATAL_FAILURE(FocusFrame());
  EXPECT_EQ(HostKeysBeforeMarker(), std::vector<Key>{}) << session_->LogsForFailure();
}

bool IsModifier(KeySym sym) { return IsModifierKey(sym); }

// The viewer's desktop on another layout than the host's: each key types on the host what it types on
// the viewer, letters, digits, punctuation and the layout's own characters alike.
void LiveKeyboard::TypeOnLayout(const std::string& layout, const std::vector<std::string>& keys,
                                const std::u32string& want, const std::vector<std::string>& sequence) {
  ASSERT_EQ(RunCommand({"setxkbmap", "-display", Display(), layout}).exit_code, 0);
  ASSERT_NO_FATAL_FAILURE(StartViewer(false));
  ASSERT_TRUE(WaitUntil([&] { return desktop_->KeyboardHeldElsewhere(); }, 30'000)) << session_->LogsForFailure();
  host_keys_->Forget();
  for (const std::string& k : keys) {
    if (k[0] != '#') {
      PressOnViewer(k);
      continue;
    }
    // A key by its key code: xdotool would choose the first key with the keysym, at any level.
    PressKeycodesOnViewer({static_cast<unsigned>(std::stoi(k.substr(1)))});
  }
  if (!sequence.empty()) {
    ASSERT_TRUE(Xdotool(Display(), sequence));
  }
  HostKeysBeforeMarker();
  const std::u32string typed = host_keys_->Typed();
  EXPECT_EQ(typed.substr(0, typed.find(U'z')), want) << session_->LogsForFailure();
  // Every key the host was given has been let go.
  char down[32] = {};
  XQueryKeymap(host_keys_->dpy(), down);
  for (int kc = 0; kc < 256; ++kc) {
    EXPECT_FALSE(down[kc / 8] & (1 << (kc % 8))) << "key " << kc << " is held on the host";
  }
}

// AltGr is the layout's third level ('@' on Q); let go before its key, it still types '{' and leaves
// nothing held. The dead keys (^ left of 1, key code 49; ´ left of Backspace) compose with the next
// key, or type themselves before it when they do not.
TEST_F(LiveKeyboard, AGermanKeyboardTypesItsUmlautsDeadKeysAndAltGrCharactersOnTheHost) {
  TypeOnLayout("de",
               {"adiaeresis", "odiaeresis", "udiaeresis", "ssharp", "y", "minus", "numbersign", "shift+2",
                "ISO_Level3_Shift+q", "#49", "e", "dead_acute", "shift+a", "#49", "#49", "dead_acute", "x"},
               U"äöüßy-#\"@êÁ^^´x{", {"keydown", "ISO_Level3_Shift", "keydown", "7", "keyup", "ISO_Level3_Shift", "keyup", "7"});
}

// The host's layout cannot type AltGr characters through Ctrl and Alt as a Windows layout does: they
// arrive as the characters, typed without Ctrl or Alt held, and the modifiers are held again after.
TEST_F(LiveKeyboard, AGermanHostTypesTheAltGrCharactersOfAGermanViewer) {
  ASSERT_EQ(RunCommand({"setxkbmap", "-display", session_->host_x().display(), "de"}).exit_code, 0);
  ASSERT_NO_FATAL_FAILURE(TypeOnLayout("de", {"ISO_Level3_Shift+q", "ISO_Level3_Shift+7", "ISO_Level3_Shift+e", "ISO_Level3_Shift+0"},
                                       U"@{€}"));
  int characters = 0;
  for (const Key& k : host_keys_->Keys()) {
    if (!k.press || (k.sym != XK_at && k.sym != XK_braceleft && k.sym != XK_EuroSign && k.sym != XK_braceright)) continue;
    ++characters;
    EXPECT_EQ(k.state & (ControlMask | Mod1Mask), 0u) << XKeysymToString(k.sym);
  }
  EXPECT_EQ(characters, 4);
}

// A viewer with two layouts types in the one the user switched to.
TEST_F(LiveKeyboard, TheViewersSecondLayoutTypesItsCharactersOnceSwitchedTo) {
  ASSERT_EQ(RunCommand({"setxkbmap", "-display", Display(), "-layout", "us,ru"}).exit_code, 0);
  ASSERT_NO_FATAL_FAILURE(StartViewer(false));
  ASSERT_TRUE(WaitUntil([&] { return desktop_->KeyboardHeldElsewhere(); }, 30'000)) << session_->LogsForFailure();
  host_keys_->Forget();
  PressKeycodesOnViewer({41, 38});  // the F and A keys
  XkbLockGroup(desktop_->dpy(), XkbUseCoreKbd, 1);
  PressKeycodesOnViewer({41, 38});
  XkbLockGroup(desktop_->dpy(), XkbUseCoreKbd, 0);
  PressKeycodesOnViewer({41});
  HostKeysBeforeMarker();
  const std::u32string typed = host_keys_->Typed();
  EXPECT_EQ(typed.substr(0, typed.find(U'z')), U"faафf") << session_->LogsForFailure();
}

// The host's layout changes while the session runs (setxkbmap on its display): characters the host
// typed before on keys it lent them, and those its new layout has, still arrive.
TEST_F(LiveKeyboard, CharactersStillArriveAfterTheHostsLayoutChanges) {
  ASSERT_EQ(RunCommand({"setxkbmap", "-display", Display(), "de"}).exit_code, 0);
  ASSERT_NO_FATAL_FAILURE(StartViewer(false));
  ASSERT_TRUE(WaitUntil([&] { return desktop_->KeyboardHeldElsewhere(); }, 30'000)) << session_->LogsForFailure();
  for (const char* host_layout : {"us", "de", "fr", "us"}) {
    SCOPED_TRACE(host_layout);
    ASSERT_EQ(RunCommand({"setxkbmap", "-display", session_->host_x().display(), host_layout}).exit_code, 0);
    host_keys_->Forget();
    // AltGr+Q and AltGr+E, the dead circumflex (key code 49) before o.
    PressOnViewer("ISO_Level3_Shift+q");
    PressOnViewer("ISO_Level3_Shift+e");
    PressKeycodesOnViewer({49});
    PressOnViewer("o");
    HostKeysBeforeMarker();
    const std::u32string typed = host_keys_->Typed();
    EXPECT_EQ(typed.substr(0, typed.find(U'z')), U"@€ô") << session_->LogsForFailure();
  }
}

// On AZERTY keys the comma is where M is on US keys, '&' and 'é' are the 1 and 2 keys unshifted, 'a' is
// where Q is, and 'ù' and ')' are where the US apostrophe and minus are.
TEST_F(LiveKeyboard, AFrenchKeyboardTypesItsPunctuationAndAccentsOnTheHost) {
  TypeOnLayout("fr", {"comma", "ampersand", "eacute", "a", "apostrophe", "ugrave", "parenright", "shift+ampersand", "m"},
               U",&éa'ù)1m");
}

// The layouts are set on both displays while the session runs, as a user does with setxkbmap: every
// key types on the host what it types on the viewer's new layout, dead keys included. A key is given
// by its key code, "+" before it holding Shift, "<" holding Shift only until the key is down.
struct LayoutCase {
  const char* layout;
  std::vector<std::string> keycodes;
  std::u32string want;
  const char* host_layout = nullptr;  // the same as the viewer's when none
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.layout; }

class LiveKeyboardLayoutSwitch : public LiveKeyboard, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(LiveKeyboardLayoutSwitch, KeysTypeWhatTheLayoutSetDuringTheSessionTypes) {
  const LayoutCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(StartViewer(false));
  ASSERT_TRUE(WaitUntil([&] { return desktop_->KeyboardHeldElsewhere(); }, 30'000)) << session_->LogsForFailure();
  ASSERT_EQ(RunCommand({"setxkbmap", "-display", Display(), c.layout}).exit_code, 0);
  ASSERT_EQ(RunCommand({"setxkbmap", "-display", session_->host_x().display(), c.host_layout ? c.host_layout : c.layout})
                .exit_code,
            0);
  host_keys_->Forget();
  constexpr unsigned kShiftL = 50;
  for (const std::string& k : c.keycodes) {
    const bool shift = k[0] == '+' || k[0] == '<';
    const auto code = static_cast<unsigned>(std::stoi(shift ? k.substr(1) : k));
    if (k[0] == '<') {
      // Shift let go while the key is still down, as a quick typist does.
      XTestFakeKeyEvent(desktop_->dpy(), kShiftL, True, CurrentTime);
      XTestFakeKeyEvent(desktop_->dpy(), code, True, CurrentTime);
      XTestFakeKeyEvent(desktop_->dpy(), kShiftL, False, CurrentTime);
      XTestFakeKeyEvent(desktop_->dpy(), code, False, CurrentTime);
      XSync(desktop_->dpy(), False);
      continue;
    }
    if (shift) XTestFakeKeyEvent(desktop_->dpy(), kShiftL, True, CurrentTime);
    PressKeycodesOnViewer({code});
    if (shift) XTestFakeKeyEvent(desktop_->dpy(), kShiftL, False, CurrentTime);
    XSync(desktop_->dpy(), False);
  }
  // Space after them, which no case types before: the session keeps the order of keys, so once it is
  // let go on the host everything typed before it is there.
  constexpr unsigned kSpace = 65;
  PressKeycodesOnViewer({kSpace});
  EXPECT_TRUE(host_keys_->WaitForRelease(XK_space, 20'000)) << session_->LogsForFailure();
  EXPECT_EQ(host_keys_->Typed(), c.want + U" ") << session_->LogsForFailure();
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, LiveKeyboardLayoutSwitch,
    ::testing::Values(
        // ü ß, the dead acute before e, ä, Shift+ü, and Z and Y where US keys have Y and Z; the dead
        // grave (Shift on the acute's key) let go of Shift first, before a.
        LayoutCase{"de", {"34", "20", "21", "26", "48", "+34", "29", "52", "<21", "38"}, U"üßéäÜzyà"},
        // The dead circumflex before e, its Shift (the dead diaeresis) before u; AZERTY letters,
        // punctuation and the digit row's characters; the dead diaeresis let go of Shift first.
        LayoutCase{"fr", {"34", "26", "+34", "30", "24", "25", "47", "58", "10", "11", "48", "<34", "30"}, U"êüazm,&éùü"},
        // Spanish: the dead acute and diaeresis right of ñ, the dead grave right of P, ç.
        LayoutCase{"es", {"48", "26", "+48", "30", "47", "34", "38", "51"}, U"éüñàç"},
        // US keys into a German host: Y and Z, and the punctuation German keys type with Shift or AltGr.
        LayoutCase{"us", {"29", "52", "34", "+34", "+11", "47", "+47", "61", "20"}, U"yz[{@;:/-", "de"}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) {
      return std::string(info.param.layout) + (info.param.host_layout ? std::string("_to_") + info.param.host_layout : "");
    });

// Notices and dialogs opened from the toolbar and closed again leave the keyboard where it was: the
// session frame on the viewer, the host's focused window on the host. Nothing gives the focus back but
// the programs themselves (there is no window manager).
class LiveKeyboardAfterDialogs : public LiveKeyboard {
 protected:
  int Count(const std::string& what) {
    const std::string log = session_->ViewerLog();
    int n = 0;
    for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
    return n;
  }
  // Opens the Actions menu (the bar's fourth button) and goes `downs` items down to pick one, until the
  // viewer logs `chosen` once more than before.
  void ChooseAction(int downs, const std::string& chosen) {
    const int before = Count(chosen);
    std::vector<std::string> keys{"key", "--delay", "150"};
    for (int i = 0; i < downs; ++i) keys.push_back("Down");
    keys.push_back("Return");
    ASSERT_TRUE(WaitUntil([&] {
      const std::optional<WindowGeometry> bar = SessionToolBar(Display());
      if (!bar) return false;
      const auto buttons = ChildWindows(Display(), bar->id);
      if (buttons.size() < 4) return false;
      const int opened = Count("button clicked");
      const WindowGeometry& b = buttons[3];
      Xdotool(Display(), {"mousemove", std::to_string(b.x + b.width / 2), std::to_string(b.y + b.height / 2),
                          "click", "1"});
      if (!WaitUntil([&] { return Count("button clicked") > opened; }, 10'000)) return false;
      // The menu takes the keyboard once it is up; keys before that go nowhere.
      for (int i = 0; i < 5; ++i) {
        Xdotool(Display(), keys);
        if (WaitUntil([&] { return Count(chosen) > before; }, 3'000)) return true;
      }
      Xdotool(Display(), {"key", "Escape"});
      return false;
    }, 60'000)) << chosen << session_->LogsForFailure();
  }
  // The frame holds the keyboard again, and keys typed with the pointer resting on the toolbar (off the
  // session picture: keys that only follow the pointer would go to the bar) reach the host's window.
  void ExpectKeysReachTheHost(const char* after) {
    EXPECT_TRUE(WaitUntil([&] { return desktop_->KeyboardHeldElsewhere(); }, 20'000))
        << "the session frame does not hold the keyboard after " << after << session_->LogsForFailure();
    const std::optional<WindowGeometry> bar = SessionToolBar(Display());
    ASSERT_TRUE(bar.has_value());
    ASSERT_TRUE(Xdotool(Display(), {"mousemove", "--sync", std::to_string(bar->x + 2), std::to_string(bar->y + 2)}));
    host_keys_->Forget();
    PressOnViewer("q");
    EXPECT_TRUE(host_keys_->WaitForPress(XK_q, 20'000)) << "no key reached the host after " << after
                                                        << session_->LogsForFailure();
  }
  ::Window HostFocus() {
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(host_keys_->dpy(), &focus, &revert);
    return focus;
  }
};

TEST_F(LiveKeyboardAfterDialogs, KeysReachTheHostAfterEachNoticeAndDialogIsClosed) {
  ASSERT_NO_FATAL_FAILURE(StartViewer(false));
  ASSERT_NO_FATAL_FAILURE(ExpectKeysReachTheHost("the start"));
  const ::Window host_window = HostFocus();

  // The stylus notice shows on the host's screen, and its user closes it there.
  ASSERT_NO_FATAL_FAILURE(ChooseAction(9, "ToolBar : Enable Remote Stylus clicked"));
  std::optional<WindowGeometry> notice;
  ASSERT_TRUE(WaitUntil([&] { return (notice = FindWindowByName(session_->host_x().display(), "Zovizuvo session service")).has_value(); },
                        30'000)) << session_->LogsForFailure();
  ASSERT_TRUE(AskWindowToClose(session_->host_x().display(), notice->id));
  ASSERT_TRUE(WaitUntil([&] { return !FindWindowByName(session_->host_x().display(), "Zovizuvo session service"); }, 30'000));
  // The host's window it took the focus from has it back.
  EXPECT_TRUE(WaitUntil([&] { return HostFocus() == host_window; }, 20'000)) << "the host's focus is on 0x" << std::hex << HostFocus();
  ASSERT_NO_FATAL_FAILURE(ExpectKeysReachTheHost("the stylus notice"));

  // The USB Redirection dialog, closed as a window manager closes it.
  ASSERT_NO_FATAL_FAILURE(ChooseAction(8, "ToolBar : Redirect USB clicked"));
  std::optional<WindowGeometry> usb;
  ASSERT_TRUE(WaitUntil([&] { return (usb = FindWindowByName(Display(), "USB Redirection")).has_value(); }, 30'000))
      << session_->LogsForFailure();
  ASSERT_TRUE(AskWindowToClose(Display(), usb->id));
  ASSERT_TRUE(WaitUntil([&] { return !FindWindowByName(Display(), "USB Redirection"); }, 30'000));
  ASSERT_NO_FATAL_FAILURE(ExpectKeysReachTheHost("the USB dialog"));

  // Block Remote Input on, and off again.
  for (const char* state : {"on", "off"}) {
    SCOPED_TRACE(state);
    ASSERT_NO_FATAL_FAILURE(ChooseAction(6, "ToolBar : Block Remote Input clicked"));
    ASSERT_NO_FATAL_FAILURE(ExpectKeysReachTheHost("Block Remote Input"));
  }
}

// A real input method: uim's XIM server with its Hangul engine on the viewer's display, in a Korean
// UTF-8 locale compiled for the test. Typed jamo compose on the viewer; the host receives the
// composed syllable as a character.
TEST_F(LiveKeyboard, ComposedHangulReachesTheHostAsCharacters) {
  for (const char* tool : {"uim-xim", "localedef"})
    if (!HaveProgram(tool)) GTEST_SKIP() << tool << " is missing";
  TempDir locales;
  const std::string locale = "ko_KR.UTF-8";
  ASSERT_EQ(RunCommand({"localedef", "-i", "ko_KR", "-f", "UTF-8", locales.File(locale)}).exit_code, 0);
  const LiveSession::Environment env = {{"LOCPATH", locales.path()}, {"LC_ALL", locale}, {"XMODIFIERS", "@im=uim"}};
  ChildOptions o;
  for (const auto& [k, v] : env) o.env.emplace_back(k, v);
  o.env.emplace_back("DISPLAY", Display());
  o.output_file = locales.File("uim-xim.log");
  ChildProcess xim({"uim-xim", "--engine=byeoru"}, o);
  ASSERT_TRUE(xim.ok());
  // The server takes its selection once its engine is loaded; only then can a client open it.
  const Atom server = XInternAtom(desktop_->dpy(), "@server=uim", False);
  ASSERT_TRUE(WaitUntil([&] { return XGetSelectionOwner(desktop_->dpy(), server) != None; }, 20'000));

  ASSERT_NO_FATAL_FAILURE(StartViewer(false, env));
  ASSERT_TRUE(WaitUntil([&] { return desktop_->KeyboardHeldElsewhere(); }, 30'000)) << session_->LogsForFailure();
  host_keys_->Forget();
  // Shift+Space turns the Hangul engine on; g k s compose 한 (U+D55C); Space commits it and passes.
  PressOnViewer("shift+space");
  for (const char* k : {"g", "k", "s", "space", "shift+space"}) PressOnViewer(k);
  const std::vector<Key> keys = HostKeysBeforeMarker();
  std::vector<KeySym> presses;
  bool released = false;
  for (const Key& k : keys) {
    if (IsModifier(k.sym)) continue;
    if (k.press) presses.push_back(k.sym);
    else released |= k.sym == 0x100D55C;
  }
  EXPECT_EQ(presses, (std::vector<KeySym>{0x100D55C, XK_space})) << ReadFileBytes(locales.File("uim-xim.log"))
                                                                 << session_->LogsForFailure();
  EXPECT_TRUE(released);
  // The input method's server ends while the viewer runs (as when it restarts): the viewer lets go of
  // its input contexts and still closes cleanly.
  xim.Stop();
  ASSERT_TRUE(WaitUntil([&] { return session_->ViewerLog().find("X11: the input method went away") != std::string::npos; },
                        30'000))
      << session_->LogsForFailure();
  ASSERT_TRUE(AskWindowToClose(Display(), frame_->id));
  EXPECT_TRUE(WaitUntil([&] { return session_->ViewerLog().find("MAIN : message loop ended") != std::string::npos; },
                        60'000))
      << session_->LogsForFailure();
}

}  // namespace
}  // namespace zvtest
