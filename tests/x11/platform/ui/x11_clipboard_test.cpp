// The X11 clipboard against xclip, a third-party owner and requestor.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <fstream>

#include "platform/ui/clipboard.h"
#include "tests/support/child_process.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xvfb_server.h"

// Last: the X headers define macros that clash with GoogleTest's names.
#include <X11/Xlib.h>

namespace {

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

struct Rig {
  zvtest::XvfbServer x;
  zvtest::TempDir dir;
  // xclip -o reading the clipboard as `target`.
  zvtest::CommandResult Paste(const std::string& target) {
    return zvtest::RunCommand({"env", "DISPLAY=" + x.display(), "xclip", "-o", "-selection", "clipboard", "-t", target});
  }
  // xclip owning the clipboard with the file's bytes as `target`, in the foreground until it loses it.
  std::unique_ptr<zvtest::ChildProcess> Copy(const std::string& target, const std::string& bytes) {
    const std::string file = dir.File("copy-" + std::to_string(++n));
    std::ofstream(file, std::ios::binary) << bytes;
    zvtest::ChildOptions o;
    o.env = {{"DISPLAY", x.display()}};
    o.output_file = dir.File("xclip.log");
    return std::make_unique<zvtest::ChildProcess>(
        std::vector<std::string>{"/usr/bin/xclip", "-i", "-quiet", "-selection", "clipboard", "-t", target, file}, o);
  }
  int n = 0;
};

// A format's number is the atom the X server registered its name under, as xlsatoms lists it.
TEST(X11Clipboard, FormatNumbersAreTheServersAtoms) {
  if (!zvtest::HaveProgram("xlsatoms")) GTEST_SKIP() << "xlsatoms missing";
  Rig r;
  ASSERT_TRUE(r.x.ok());
  auto cb = ui::CreateX11Clipboard(r.x.display());
  ASSERT_TRUE(cb);
  for (const auto& [format, name] : {std::pair{ui::ClipFormat::kRtf, "text/rtf"}, {ui::ClipFormat::kHtml, "text/html"},
                                     {ui::ClipFormat::kText, "UTF8_STRING"}}) {
    SCOPED_TRACE(name);
    const auto listed = zvtest::RunCommand({"xlsatoms", "-display", r.x.display(), "-name", name});
    ASSERT_EQ(listed.exit_code, 0) << listed.out;
    EXPECT_EQ(listed.out, std::to_string(cb->FormatNumber(format)) + "\t" + name + "\n");
    EXPECT_NE(cb->FormatNumber(format), 0u);
  }
}

TEST(X11Clipboard, XclipReadsWhatWeSetIncludingIncrSizes) {
  if (!zvtest::HaveProgram("xclip")) GTEST_SKIP() << "xclip missing";
  Rig r;
  ASSERT_TRUE(r.x.ok());
  auto cb = ui::CreateX11Clipboard(r.x.display());
  ASSERT_TRUE(cb);
  std::string big(3'000'000, 'a');
  for (size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>('b' + i % 20);
  struct Case {
    ui::ClipFormat format;
    std::string target, bytes;
  };
  const Case cases[] = {
      {ui::ClipFormat::kText, "UTF8_STRING", "Grüße 世界"},
      {ui::ClipFormat::kHtml, "text/html", "<b>x</b>"},
      {ui::ClipFormat::kRtf, "text/rtf", "{\\rtf1 hi}"},
      {ui::ClipFormat::kText, "UTF8_STRING", big},  // served in INCR pieces
  };
  std::atomic<int> changes{0};
  cb->SetChangeHandler([&] { ++changes; });
  for (const auto& c : cases) {
    ASSERT_TRUE(cb->Set({{c.format, Bytes(c.bytes)}}));
    const auto out = r.Paste(c.target);
    EXPECT_EQ(out.exit_code, 0) << c.target;
    EXPECT_TRUE(out.out == c.bytes) << c.target << " " << out.out.size();
  }
  // Our own ownership is never reported as a change.
  EXPECT_EQ(changes.load(), 0);
}

TEST(X11Clipboard, ReadsXclipsCopiesAndHearsOfEach) {
  if (!zvtest::HaveProgram("xclip")) GTEST_SKIP() << "xclip missing";
  Rig r;
  ASSERT_TRUE(r.x.ok());
  auto cb = ui::CreateX11Clipboard(r.x.display());
  ASSERT_TRUE(cb);
  std::atomic<int> changes{0};
  cb->SetChangeHandler([&] { ++changes; });
  std::string big(2'000'000, 'z');
  for (size_t i = 0; i < big.size(); i += 5) big[i] = static_cast<char>('0' + i % 10);
  struct Case {
    ui::ClipFormat format;
    std::string target, bytes;
  };
  const Case cases[] = {
      {ui::ClipFormat::kText, "UTF8_STRING", "Привет"},
      {ui::ClipFormat::kHtml, "text/html", "<i>y</i>"},
      {ui::ClipFormat::kText, "UTF8_STRING", big},  // xclip answers large items with INCR
  };
  int expected = 0;
  for (const auto& c : cases) {
    auto xclip = r.Copy(c.target, c.bytes);
    ++expected;
    ASSERT_TRUE(zvtest::WaitUntil([&] { return changes.load() >= expected; }, 10'000)) << c.target;
    const auto formats = cb->Formats();
    EXPECT_NE(std::find(formats.begin(), formats.end(), c.format), formats.end()) << c.target;
    std::vector<uint8_t> got;
    ASSERT_TRUE(cb->Read(c.format, got)) << c.target;
    EXPECT_TRUE(got == Bytes(c.bytes)) << c.target << " " << got.size();
    // Taking the clipboard back ends xclip.
    ASSERT_TRUE(cb->Empty());
    EXPECT_GE(xclip->Wait(10'000), 0);
  }
  EXPECT_TRUE(cb->Formats().empty());
}

// Emptying our own clipboard earns us a SelectionClear; a copy set right after it must outlive that
// late event, as when the host's copy replaces the old one and its first item follows at once.
TEST(X11Clipboard, ACopySetRightAfterEmptyingIsStillOffered) {
  if (!zvtest::HaveProgram("xclip")) GTEST_SKIP() << "xclip missing";
  Rig r;
  ASSERT_TRUE(r.x.ok());
  auto cb = ui::CreateX11Clipboard(r.x.display());
  ASSERT_TRUE(cb);
  for (int i = 0; i < 40; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(cb->Set({{ui::ClipFormat::kText, Bytes("old " + std::to_string(i))}}));
    ASSERT_TRUE(cb->Empty());
    const std::string html = "<p>new " + std::to_string(i) + "</p>";
    ASSERT_TRUE(cb->Set({{ui::ClipFormat::kHtml, Bytes(html)}}));
    const auto out = r.Paste("text/html");
    ASSERT_EQ(out.exit_code, 0) << "the new copy is not offered";
    ASSERT_EQ(out.out, html);
    EXPECT_NE(r.Paste("UTF8_STRING").exit_code, 0) << "the old text is still offered";
  }
}

// Each set is one copy: xclip's TARGETS lists what it carries and nothing of the copy before.
TEST(X11Clipboard, ASetOffersItsOwnFormatsOnly) {
  if (!zvtest::HaveProgram("xclip")) GTEST_SKIP() << "xclip missing";
  Rig r;
  ASSERT_TRUE(r.x.ok());
  auto cb = ui::CreateX11Clipboard(r.x.display());
  ASSERT_TRUE(cb);
  using F = ui::ClipFormat;
  struct Step {
    ui::ClipboardContent copy;
    std::vector<std::string> offered, gone;
  } steps[] = {
      {{{F::kText, Bytes("t")}, {F::kHtml, Bytes("<p>h</p>")}}, {"UTF8_STRING", "text/html"}, {"image/png"}},
      {{{F::kPng, Bytes("\x89PNG")}}, {"image/png"}, {"UTF8_STRING", "STRING", "TEXT", "text/html"}},
      {{{F::kRtf, Bytes("{\\rtf1 r}")}, {F::kPng, Bytes("\x89PNG")}}, {"text/rtf", "image/png"}, {"UTF8_STRING", "text/html"}},
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(cb->Set(steps[i].copy));
    const auto targets = r.Paste("TARGETS");
    ASSERT_EQ(targets.exit_code, 0);
    std::vector<std::string> lines;
    for (size_t at = 0, nl; at < targets.out.size(); at = nl + 1) {
      nl = std::min(targets.out.find('\n', at), targets.out.size());
      lines.push_back(targets.out.substr(at, nl - at));
    }
    for (const auto& t : steps[i].offered)
      EXPECT_NE(std::find(lines.begin(), lines.end(), t), lines.end()) << t << " not offered:\n" << targets.out;
    for (const auto& t : steps[i].gone)
      EXPECT_EQ(std::find(lines.begin(), lines.end(), t), lines.end()) << t << " still offered:\n" << targets.out;
  }
}

// A requestor that asks for a large item, takes the first INCR piece and goes away: the owner must
// drop that transfer and keep serving others.
TEST(X11Clipboard, ARequestorLeavingAnIncrTransferDoesNotStopTheOwner) {
  if (!zvtest::HaveProgram("xclip")) GTEST_SKIP() << "xclip missing";
  Rig r;
  ASSERT_TRUE(r.x.ok());
  auto cb = ui::CreateX11Clipboard(r.x.display());
  ASSERT_TRUE(cb);
  std::string big(2'000'000, 'k');
  for (size_t i = 0; i < big.size(); i += 11) big[i] = static_cast<char>('a' + i % 17);
  ASSERT_TRUE(cb->Set({{ui::ClipFormat::kText, Bytes(big)}}));

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    Display* d = XOpenDisplay(r.x.display().c_str());
    ASSERT_TRUE(d);
    const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(d, w, PropertyChangeMask);
    const Atom prop = XInternAtom(d, "ZV_TEST_ANSWER", False), incr = XInternAtom(d, "INCR", False);
    XConvertSelection(d, XInternAtom(d, "CLIPBOARD", False), XInternAtom(d, "UTF8_STRING", False), prop, w,
                      CurrentTime);
    XFlush(d);
    XEvent ev;
    ASSERT_TRUE(zvtest::WaitUntil([&] { return XCheckTypedWindowEvent(d, w, SelectionNotify, &ev) == True; }));
    while (XCheckTypedWindowEvent(d, w, PropertyNotify, &ev)) {
    }
    Atom type = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    ASSERT_EQ(XGetWindowProperty(d, w, prop, 0, 16, True, AnyPropertyType, &type, &format, &n, &after, &data), Success);
    if (data) XFree(data);
    EXPECT_EQ(type, incr);
    XFlush(d);
    // The first piece arrives; the requestor deletes it, which asks for the next, and is gone before
    // the owner can answer.
    EXPECT_TRUE(zvtest::WaitUntil([&] {
      return XCheckTypedWindowEvent(d, w, PropertyNotify, &ev) == True && ev.xproperty.state == PropertyNewValue;
    }));
    XDeleteProperty(d, w, prop);
    XDestroyWindow(d, w);
    XCloseDisplay(d);

    const auto out = r.Paste("UTF8_STRING");
    EXPECT_EQ(out.exit_code, 0);
    EXPECT_TRUE(out.out == big) << out.out.size();
  }
}

// A requestor of the test's own on a connection of its own.
struct Requestor {
  Display* d = nullptr;
  Window w = None;
  Atom clipboard = None, utf8 = None, incr = None;
  explicit Requestor(const std::string& display) {
    d = XOpenDisplay(display.c_str());
    if (!d) return;
    w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(d, w, PropertyChangeMask);
    clipboard = XInternAtom(d, "CLIPBOARD", False);
    utf8 = XInternAtom(d, "UTF8_STRING", False);
    incr = XInternAtom(d, "INCR", False);
  }
  ~Requestor() {
    if (d) XCloseDisplay(d);
  }
  // Destroys its window, then goes.
  void Leave() {
    if (!d) return;
    XDestroyWindow(d, w);
    XCloseDisplay(d);
    d = nullptr;
  }
  bool WaitFor(int type, Atom prop) {
    return zvtest::WaitUntil([&] {
      XEvent ev;
      while (XPending(d) > 0) {
        XNextEvent(d, &ev);
        if (ev.type == type && type == SelectionNotify && ev.xselection.property == prop) return true;
        if (ev.type == type && type == PropertyNotify && ev.xproperty.atom == prop &&
            ev.xproperty.state == PropertyNewValue)
          return true;
      }
      return false;
    });
  }
  // Takes the property whole and deletes it, which asks the owner for the next piece.
  std::string Take(Atom prop, Atom* type) {
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    std::string out;
    *type = None;
    if (XGetWindowProperty(d, w, prop, 0, LONG_MAX / 4, True, AnyPropertyType, type, &format, &n, &after, &data) ==
            Success &&
        data) {
      out.assign(reinterpret_cast<char*>(data), n * static_cast<unsigned long>(format / 8));
      XFree(data);
    }
    XFlush(d);
    return out;
  }
};

// One requestor window taking two INCR answers at once, on two properties (as ICCCM allows): the end of
// one must not stop the owner hearing the other's deletes. A requestor that leaves mid-answer without
// deleting anything is forgotten, and the next paste still gets the whole text.
TEST(X11Clipboard, TwoAnswersToOneWindowBothFinishAndALeaverIsForgotten) {
  if (!zvtest::HaveProgram("xclip")) GTEST_SKIP() << "xclip missing";
  Rig r;
  ASSERT_TRUE(r.x.ok());
  auto cb = ui::CreateX11Clipboard(r.x.display());
  ASSERT_TRUE(cb);
  std::string big(1'500'000, 'q');
  for (size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>('a' + i % 23);
  ASSERT_TRUE(cb->Set({{ui::ClipFormat::kText, Bytes(big)}}));

  Requestor req(r.x.display());
  ASSERT_TRUE(req.d);
  Display* d = req.d;
  const Window w = req.w;
  const Atom clipboard = req.clipboard, utf8 = req.utf8, incr = req.incr;
  const Atom props[2] = {XInternAtom(d, "ZV_TEST_A", False), XInternAtom(d, "ZV_TEST_B", False)};
  std::string got[2];
  bool started[2] = {false, false}, done[2] = {false, false};
  for (Atom p : props) XConvertSelection(d, clipboard, utf8, p, w, CurrentTime);
  XFlush(d);
  const bool finished = zvtest::WaitUntil([&] {
    XEvent ev;
    while (XPending(d) > 0) {
      XNextEvent(d, &ev);
      for (int i = 0; i < 2; ++i) {
        Atom type = None;
        if (ev.type == SelectionNotify && ev.xselection.property == props[i] && !started[i]) {
          started[i] = true;
          req.Take(props[i], &type);
          EXPECT_EQ(type, incr);
        } else if (ev.type == PropertyNotify && ev.xproperty.atom == props[i] && started[i] && !done[i] &&
                   ev.xproperty.state == PropertyNewValue) {
          const std::string piece = req.Take(props[i], &type);
          if (piece.empty()) done[i] = true;
          got[i] += piece;
        }
      }
    }
    return done[0] && done[1];
  }, 30'000);
  EXPECT_TRUE(finished) << "answers done: " << done[0] << done[1];
  EXPECT_TRUE(got[0] == big) << got[0].size();
  EXPECT_TRUE(got[1] == big) << got[1].size();

  // Leaves after the INCR notice, deleting nothing: the owner waits for a delete that never comes.
  XConvertSelection(d, clipboard, utf8, props[0], w, CurrentTime);
  XFlush(d);
  XEvent ev;
  ASSERT_TRUE(zvtest::WaitUntil([&] { return XCheckTypedWindowEvent(d, w, SelectionNotify, &ev) == True; }));
  req.Leave();
  for (int round = 0; round < 3; ++round) {
    const auto out = r.Paste("UTF8_STRING");
    EXPECT_EQ(out.exit_code, 0);
    EXPECT_TRUE(out.out == big) << out.out.size();
  }
}


// The server hands a departed client's window id to the next client. A requestor that leaves mid-answer
// and a new one asking on the same window id and property: the new one gets the whole answer, none of
// the old one's pieces and no stall.
TEST(X11Clipboard, ANewRequestorOnALeaversWindowIdAndPropertyGetsTheWholeAnswer) {
  Rig r;
  ASSERT_TRUE(r.x.ok());
  auto cb = ui::CreateX11Clipboard(r.x.display());
  ASSERT_TRUE(cb);
  std::string big(1'200'000, 'm');
  for (size_t i = 0; i < big.size(); i += 13) big[i] = static_cast<char>('a' + i % 19);
  ASSERT_TRUE(cb->Set({{ui::ClipFormat::kText, Bytes(big)}}));
  Display* probe = XOpenDisplay(r.x.display().c_str());
  ASSERT_TRUE(probe);

  Window first = None;
  Atom prop = None;
  {
    Requestor a(r.x.display());
    ASSERT_TRUE(a.d);
    first = a.w;
    prop = XInternAtom(a.d, "ZV_TEST_REUSED", False);
    XConvertSelection(a.d, a.clipboard, a.utf8, prop, a.w, CurrentTime);
    XFlush(a.d);
    ASSERT_TRUE(a.WaitFor(SelectionNotify, prop));
    Atom type = None;
    a.Take(prop, &type);
    ASSERT_EQ(type, a.incr);
    // The first piece arrives and stays unread: the owner waits for its delete when the window goes.
    ASSERT_TRUE(a.WaitFor(PropertyNotify, prop));
  }
  // Gone from the tree means the server has closed that client and freed its ids.
  ASSERT_TRUE(zvtest::WaitUntil([&] {
    Window root = None, parent = None, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(probe, DefaultRootWindow(probe), &root, &parent, &children, &n)) return false;
    const bool there = std::find(children, children + n, first) != children + n;
    if (children) XFree(children);
    return !there;
  }));

  Requestor b(r.x.display());
  ASSERT_TRUE(b.d);
  ASSERT_EQ(b.w, first) << "the server did not hand out the window id again";
  XConvertSelection(b.d, b.clipboard, b.utf8, prop, b.w, CurrentTime);
  XFlush(b.d);
  ASSERT_TRUE(b.WaitFor(SelectionNotify, prop));
  Atom type = None;
  b.Take(prop, &type);
  ASSERT_EQ(type, b.incr);
  std::string got;
  for (;;) {
    ASSERT_TRUE(b.WaitFor(PropertyNotify, prop)) << "stalled after " << got.size() << " bytes";
    const std::string piece = b.Take(prop, &type);
    if (piece.empty()) break;
    got += piece;
  }
  EXPECT_TRUE(got == big) << got.size();
  XCloseDisplay(probe);

  // The owner still serves a third-party requestor.
  const auto out = r.Paste("UTF8_STRING");
  EXPECT_EQ(out.exit_code, 0);
  EXPECT_TRUE(out.out == big) << out.out.size();
}

}  // namespace

// The hidden window carries the name it was given, as the host's clipboard watcher names its own.
TEST(X11Clipboard, TheHiddenWindowTakesTheGivenNameAndClass) {
  if (!zvtest::HaveProgram("xwininfo")) GTEST_SKIP() << "xwininfo missing";
  Rig r;
  ASSERT_TRUE(r.x.ok());
  auto cb = ui::CreateX11Clipboard(r.x.display(), "ZAVClipboardWindow");
  ASSERT_TRUE(cb);
  const auto tree = zvtest::RunCommand({"xwininfo", "-display", r.x.display(), "-root", "-tree"});
  EXPECT_NE(tree.out.find("\"ZAVClipboardWindow\": (\"ZAVClipboardWindow\" \"ZAVClipboardWindow\")"), std::string::npos)
      << tree.out;
}
