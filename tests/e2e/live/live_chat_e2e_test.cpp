// Chat both ways in a whole session. The launcher announces a host of version 7.6.8.8, for which the
// viewer opens its own chat dialog; the host's user opening the chat at the service (SIGUSR1 to the
// stand-in) sends the viewer the chat-open code. Lines typed with xdotool on either side show in the
// other side's history under the sender's label colour; closing either window closes the other.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ui/ui_constants.h"
#include "platform/ui/window_geometry.h"
#include "tests/e2e/live/live_session.h"
#include "tests/support/private_network.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"

// Last: the X headers define macros that clash with GoogleTest's names.
#include <X11/Xlib.h>

namespace zvtest {
namespace {

constexpr char kViewerChat[] = "Live host - Chat";
constexpr char kHostChat[] = ".+ - Chat";
// Caption, system menu and minimise box in a modal frame, as both chat templates have it.
constexpr ui::DWORD kChatWindowStyle = ui::DS_MODALFRAME | ui::WS_POPUP | ui::WS_CAPTION | ui::WS_SYSMENU | ui::WS_MINIMIZEBOX;

// Pixels of the window's upper part (its history; the typing label lies lower) in a label colour:
// green like the viewer's label (34, 162, 120), or orange like the host's (212, 126, 4), antialiased
// over white as the glyphs are.
int LabelPixels(const Picture& p, bool green) {
  int n = 0;
  for (int y = 0; y < p.height * 3 / 5; ++y) {
    for (int x = 0; x < p.width; ++x) {
      const uint8_t* px = &p.bgr[(static_cast<size_t>(y) * p.width + x) * 3];
      const int b = px[0], g = px[1], r = px[2];
      if (green ? (g > r + 50 && g > b + 20) : (r > g + 40 && g > b + 40)) ++n;
    }
  }
  return n;
}

class LiveChat : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xdotool", "xwininfo", "xwd", "ffmpeg"})
      if (!HaveProgram(tool)) GTEST_SKIP() << tool << " is missing";
    RecordProperty("network", EnterPrivateNetwork() ? "private" : "shared");
    session_ = std::make_unique<LiveSession>(1024, 640);
    ASSERT_TRUE(session_->displays_ok());
    session_->SetLaunchedHostVersion("7.6.8.8");
    ASSERT_TRUE(session_->StartService()) << session_->LogsForFailure();
    events_ = session_->host_folder() + "/events.txt";
    desktop_ = std::make_unique<ChildProcess>(std::vector<std::string>{
        ZV_DEMO_DESKTOP, "--display", session_->host_x().display(), "--scene", "static", "--events", events_});
    ASSERT_TRUE(WaitForFileText(events_, "ready ", 10'000));
    ASSERT_NO_FATAL_FAILURE(BeforeViewer());
    if (IsSkipped()) return;
    ASSERT_TRUE(session_->StartViewer());
    ASSERT_GE(session_->WaitForHostPicture(60'000), LiveSession::kSamePictureDb) << session_->LogsForFailure();
  }

  // What the viewer's display needs before the viewer opens it.
  virtual void BeforeViewer() {}

  std::string ViewerDisplay() const { return session_->viewer_x().display(); }
  std::string HostDisplay() const { return session_->host_x().display(); }
  std::optional<WindowGeometry> WaitForWindow(const std::string& display, const std::string& name) {
    std::optional<WindowGeometry> w;
    WaitUntil([&] { return (w = FindWindowByName(display, name)).has_value(); }, 30'000);
    return w;
  }
  bool Gone(const std::string& display, const std::string& name) {
    return WaitUntil([&] { return !FindWindowByName(display, name).has_value(); }, 30'000);
  }
  // Opens both windows as the host's user does from the service.
  void OpenFromTheHost(std::optional<WindowGeometry>* viewer, std::optional<WindowGeometry>* host) {
    // The host's window is titled with the viewer's machine name, which comes a little after the first
    // picture (message 90); the host's user opens the chat once it is there.
    ASSERT_TRUE(WaitUntil([&] { return session_->HostLog().find("ZAV : strViewerName received...") != std::string::npos; },
                          30'000)) << session_->LogsForFailure();
    ASSERT_EQ(kill(session_->service()->pid(), SIGUSR1), 0);
    *viewer = WaitForWindow(ViewerDisplay(), kViewerChat);
    ASSERT_TRUE(viewer->has_value()) << "no chat on the viewer" << session_->LogsForFailure();
    *host = WaitForWindow(HostDisplay(), kHostChat);
    ASSERT_TRUE(host->has_value()) << "no chat on the host" << session_->LogsForFailure();
  }
  // A chat window's history as its user copies it: a click in it, Ctrl+A, Ctrl+C, and xclip's paste.
  std::string History(const std::string& display, const WindowGeometry& w) {
    Xdotool(display, {"mousemove", "--sync", std::to_string(w.x + w.width / 2), std::to_string(w.y + w.height / 3)});
    Xdotool(display, {"click", "1"});
    Xdotool(display, {"key", "ctrl+a"});
    Xdotool(display, {"key", "ctrl+c"});
    const auto r = RunCommand({"env", "DISPLAY=" + display, "xclip", "-o", "-selection", "clipboard", "-t",
                               "UTF8_STRING"});
    return r.exit_code == 0 ? r.out : std::string();
  }
  // Clicks into a chat window's typing box; on the viewer, until the session's frame lets the keyboard go.
  void ClickIntoTheBox(const std::string& display, const WindowGeometry& w) {
    ASSERT_TRUE(Xdotool(display, {"mousemove", "--sync", std::to_string(w.x + w.width / 2),
                                  std::to_string(w.y + w.height * 72 / 100)}));
    ASSERT_TRUE(Xdotool(display, {"click", "1"}));
    Display* d = XOpenDisplay(display.c_str());
    ASSERT_NE(d, nullptr);
    const bool free = WaitUntil([&] {
      const bool ours = XGrabKeyboard(d, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync, CurrentTime) ==
                        GrabSuccess;
      if (ours) XUngrabKeyboard(d, CurrentTime);
      XSync(d, False);
      return ours;
    }, 20'000);
    XCloseDisplay(d);
    ASSERT_TRUE(free) << "the keyboard is held" << session_->LogsForFailure();
  }
  int LabelPixelsIn(const std::string& display, const WindowGeometry& w, bool green, const std::string& name) {
    return LabelPixels(GrabWindow(display, w.id, session_->host_folder() + "/" + name + ".xwd"), green);
  }

  std::unique_ptr<LiveSession> session_;
  std::unique_ptr<ChildProcess> desktop_;
  std::string events_;
};

TEST_F(LiveChat, LinesGoBothWaysAndEitherSideClosesBoth) {
  std::optional<WindowGeometry> viewer, host;
  ASSERT_NO_FATAL_FAILURE(OpenFromTheHost(&viewer, &host));
  // The host's window, with its frame, sits at the top right of its screen (the X window is its
  // client area, inside the frame this program draws).
  const ui::RECT insets = ui::FrameInsets(kChatWindowStyle, 0, false);
  EXPECT_EQ(host->x + host->width + insets.right, LiveSession::kHostWidth);
  EXPECT_EQ(host->y - insets.top, 0);
  EXPECT_EQ(LabelPixelsIn(HostDisplay(), *host, true, "host0"), 0);
  EXPECT_EQ(LabelPixelsIn(ViewerDisplay(), *viewer, false, "viewer0"), 0);

  // Typed on the viewer: the host's history shows the line under the viewer's green label.
  ASSERT_TRUE(Xdotool(ViewerDisplay(), {"mousemove", "--sync", std::to_string(viewer->x + viewer->width / 2),
                                        std::to_string(viewer->y + viewer->height / 2)}));
  ASSERT_TRUE(Xdotool(ViewerDisplay(), {"type", "--delay", "60", "hello host"}));
  ASSERT_TRUE(Xdotool(ViewerDisplay(), {"key", "Return"}));
  EXPECT_TRUE(WaitUntil([&] { return LabelPixelsIn(HostDisplay(), *host, true, "host1") > 10; }, 30'000))
      << session_->LogsForFailure();

  // Typed on the host: the viewer's history shows it under the host's orange label.
  ASSERT_TRUE(Xdotool(HostDisplay(), {"mousemove", "--sync", std::to_string(host->x + host->width / 2),
                                      std::to_string(host->y + host->height / 2)}));
  ASSERT_TRUE(Xdotool(HostDisplay(), {"type", "--delay", "60", "hello viewer"}));
  ASSERT_TRUE(Xdotool(HostDisplay(), {"key", "Return"}));
  EXPECT_TRUE(WaitUntil([&] { return LabelPixelsIn(ViewerDisplay(), *viewer, false, "viewer1") > 10; }, 30'000))
      << session_->LogsForFailure();

  // Escape closes the viewer's chat; the host's goes with it.
  ASSERT_TRUE(Xdotool(ViewerDisplay(), {"mousemove", "--sync", std::to_string(viewer->x + viewer->width / 2),
                                        std::to_string(viewer->y + viewer->height / 2)}));
  ASSERT_TRUE(Xdotool(ViewerDisplay(), {"key", "Escape"}));
  EXPECT_TRUE(Gone(ViewerDisplay(), kViewerChat));
  EXPECT_TRUE(Gone(HostDisplay(), kHostChat)) << session_->LogsForFailure();

  // Opened again, and closed from the host this time.
  ASSERT_NO_FATAL_FAILURE(OpenFromTheHost(&viewer, &host));
  ASSERT_TRUE(Xdotool(HostDisplay(), {"mousemove", "--sync", std::to_string(host->x + host->width / 2),
                                      std::to_string(host->y + host->height / 2)}));
  ASSERT_TRUE(Xdotool(HostDisplay(), {"key", "Escape"}));
  EXPECT_TRUE(Gone(HostDisplay(), kHostChat));
  EXPECT_TRUE(Gone(ViewerDisplay(), kViewerChat)) << session_->LogsForFailure();
}

// Ctrl+V pastes into the typing box on either side what the CLIPBOARD of that side holds (another
// program's, xclip's); the line sent with Return shows in the other side's history.
TEST_F(LiveChat, CtrlVPastesIntoTheBoxOnEitherSide) {
  if (!HaveProgram("xclip")) GTEST_SKIP() << "xclip is missing";
  std::optional<WindowGeometry> viewer, host;
  ASSERT_NO_FATAL_FAILURE(OpenFromTheHost(&viewer, &host));
  TempDir dir;
  struct Side {
    std::string display;
    WindowGeometry from, to;
    std::string line;
  };
  const Side sides[] = {{ViewerDisplay(), *viewer, *host, "pasted on the viewer"},
                        {HostDisplay(), *host, *viewer, "pasted on the host"}};
  for (const Side& side : sides) {
    SCOPED_TRACE(side.line);
    const std::string file = dir.File(std::to_string(&side - sides));
    WriteFileBytes(file, side.line);
    ChildOptions o;
    o.env = {{"DISPLAY", side.display}};
    o.output_file = file + ".log";
    ChildProcess owner({"/usr/bin/xclip", "-i", "-quiet", "-selection", "clipboard", "-t", "UTF8_STRING", file}, o);
    ASSERT_TRUE(WaitUntil([&] {
      return RunCommand({"env", "DISPLAY=" + side.display, "xclip", "-o", "-selection", "clipboard", "-t", "UTF8_STRING"})
                 .out == side.line;
    }, 20'000));
    ASSERT_NO_FATAL_FAILURE(ClickIntoTheBox(side.display, side.from));
    ASSERT_TRUE(Xdotool(side.display, {"key", "ctrl+v"}));
    ASSERT_TRUE(Xdotool(side.display, {"key", "Return"}));
    const std::string other = &side == &sides[0] ? HostDisplay() : ViewerDisplay();
    std::string history;
    // Under a sender's label ("name (time): "): the CLIPBOARD, which the session shares, holds the bare line.
    EXPECT_TRUE(WaitUntil([&] {
      history = History(other, side.to);
      const size_t at = history.find(side.line);
      return at != std::string::npos && history.rfind("): ", at) != std::string::npos;
    }, 30'000))
        << "the other side's history holds \"" << history << "\"" << session_->LogsForFailure();
  }
}

// The viewer's user types through a real input method: uim's XIM server with its Hangul engine, in a
// Korean UTF-8 locale compiled for the test, and letters with accents from keys of their own (as a
// layout that has them gives). The line reaches the host's history whole.
class LiveChatThroughAnInputMethod : public LiveChat {
 protected:
  void BeforeViewer() override {
    for (const char* tool : {"uim-xim", "localedef", "xmodmap", "xclip"})
      if (!HaveProgram(tool)) GTEST_SKIP() << tool << " is missing";
    const std::string locale = "ko_KR.UTF-8";
    ASSERT_EQ(RunCommand({"localedef", "-i", "ko_KR", "-f", "UTF-8", locales_.File(locale)}).exit_code, 0);
    // Every accented letter on a spare keycode before anyone reads the keymap: xdotool's own remapping
    // of a missing keysym races with its revert on a loaded machine.
    const auto keymap = RunCommand({"xmodmap", "-display", ViewerDisplay(), "-pke"});
    ASSERT_EQ(keymap.exit_code, 0);
    std::vector<std::string> spare;
    std::istringstream lines(keymap.out);
    for (std::string line; std::getline(lines, line);) {
      std::istringstream words(line);
      std::string word, code, eq, more;
      if (words >> word >> code >> eq && word == "keycode" && eq == "=" && !(words >> more)) spare.push_back(code);
    }
    const std::vector<std::string> keysyms = {"udiaeresis", "ssharp", "eacute"};
    ASSERT_GE(spare.size(), keysyms.size());
    for (size_t i = 0; i < keysyms.size(); ++i)
      ASSERT_EQ(RunCommand({"xmodmap", "-display", ViewerDisplay(), "-e", "keycode " + spare[i] + " = " + keysyms[i]})
                    .exit_code,
                0);

    ChildOptions o;
    o.env = {{"LOCPATH", locales_.path()}, {"LC_ALL", locale}, {"DISPLAY", ViewerDisplay()}};
    o.output_file = locales_.File("uim-xim.log");
    xim_ = std::make_unique<ChildProcess>(std::vector<std::string>{"uim-xim", "--engine=byeoru"}, o);
    ASSERT_TRUE(xim_->ok());
    // The server takes its selection once its engine is loaded; only then can a client open it.
    Display* d = XOpenDisplay(ViewerDisplay().c_str());
    ASSERT_NE(d, nullptr);
    const Atom server = XInternAtom(d, "@server=uim", False);
    const bool up = WaitUntil([&] { return XGetSelectionOwner(d, server) != None; }, 20'000);
    XCloseDisplay(d);
    ASSERT_TRUE(up) << ReadFileBytes(locales_.File("uim-xim.log"));
    // Korean characters for the input method; the viewer's words stay English (its language follows
    // the messages' locale), so its windows keep the names the test looks for.
    session_->SetViewerEnvironment({{"LOCPATH", locales_.path()},
                                    {"LC_ALL", ""},
                                    {"LC_CTYPE", locale},
                                    {"LC_MESSAGES", "en_US.UTF-8"},
                                    {"XMODIFIERS", "@im=uim"}});
  }
  void TearDown() override {
    if (xim_) xim_->Stop();
  }

  TempDir locales_;
  std::unique_ptr<ChildProcess> xim_;
};

TEST_F(LiveChatThroughAnInputMethod, ALineWithHangulAndAccentsArrivesWhole) {
  std::optional<WindowGeometry> viewer, host;
  ASSERT_NO_FATAL_FAILURE(OpenFromTheHost(&viewer, &host));
  // The user clicks into the box to type in: the chat window is active, and the session's frame lets
  // the keyboard go (while it holds it, keys go to the host).
  ASSERT_TRUE(Xdotool(ViewerDisplay(), {"mousemove", "--sync", std::to_string(viewer->x + viewer->width / 2),
                                        std::to_string(viewer->y + viewer->height * 72 / 100)}));
  ASSERT_TRUE(Xdotool(ViewerDisplay(), {"click", "1"}));
  Display* d = XOpenDisplay(ViewerDisplay().c_str());
  ASSERT_NE(d, nullptr);
  const bool free = WaitUntil([&] {
    const bool ours = XGrabKeyboard(d, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync, CurrentTime) ==
                      GrabSuccess;
    if (ours) XUngrabKeyboard(d, CurrentTime);
    XSync(d, False);
    return ours;
  }, 20'000);
  XCloseDisplay(d);
  ASSERT_TRUE(free) << "the viewer still holds the keyboard" << session_->LogsForFailure();
  // Shift+Space turns the Hangul engine on; g k s compose 한 (U+D55C); Space commits it; Shift+Space
  // turns the engine off again, and the accented letters pass through it.
  // Keys come at a typist's pace: every one makes a round trip through the input method's server, and
  // on two loaded cores keys 60 ms apart were seen to overtake one another there.
  for (const char* k : {"shift+space", "g", "k", "s", "space", "shift+space"})
    ASSERT_TRUE(Xdotool(ViewerDisplay(), {"key", "--delay", "150", k}));
  ASSERT_TRUE(Xdotool(ViewerDisplay(), {"type", "--delay", "150", "Grüße café"}));
  ASSERT_TRUE(Xdotool(ViewerDisplay(), {"key", "Return"}));
  // Under the viewer's label: the line came through the viewer's chat, not as keys into the host's.
  const std::string line = "한 Grüße café";
  std::string history;
  EXPECT_TRUE(WaitUntil([&] {
    history = History(HostDisplay(), *host);
    const size_t at = history.find(line);
    return at != std::string::npos && history.rfind("You (", at) == std::string::npos;
  }, 30'000)) << "the host's history holds \"" << history << "\"\n"
              << ReadFileBytes(locales_.File("uim-xim.log")) << session_->LogsForFailure();
  std::printf("host's history: %s\n", history.c_str());
}

}  // namespace
}  // namespace zvtest
