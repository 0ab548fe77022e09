// The Print Progress window (dialog 122) on a real X server: the window carries the program's small
// icon for the window manager (_NET_WM_ICON, pixel for pixel) and shows the dialog's light blue.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/image_resources.h"
#include "platform/ui/ui.h"
#include "platform/ui/x11_backend.h"
#include "tests/support/child_process.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xvfb_server.h"
#include "tests/support/xwd_image.h"
#include "tests/unit/viewer/transfer/file_transfer_fakes.h"
#include "viewer/commands/viewer_resources.h"
#include "viewer/transfer/print_progress_dialog.h"

// Last: Xlib's macros (None, Status) would clash with the names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace viewer {
namespace {

// The top-level window called `name`; 0 when there is none.
::Window FindTopLevel(Display* dpy, const std::string& name) {
  ::Window root = 0, parent = 0, *children = nullptr, found = 0;
  unsigned count = 0;
  if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &count)) return 0;
  for (unsigned i = 0; i < count && !found; ++i) {
    char* title = nullptr;
    if (XFetchName(dpy, children[i], &title) && title && name == title) found = children[i];
    if (title) XFree(title);
  }
  if (children) XFree(children);
  return found;
}

// _NET_WM_ICON as its CARDINALs: width, height, then ARGB pixels.
std::vector<uint32_t> IconProperty(Display* dpy, ::Window w) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<uint32_t> out;
  if (XGetWindowProperty(dpy, w, XInternAtom(dpy, "_NET_WM_ICON", False), 0, 1 << 16, False, XA_CARDINAL, &type,
                         &format, &count, &after, &data) == Success &&
      data && format == 32) {
    const auto* longs = reinterpret_cast<const unsigned long*>(data);
    for (unsigned long i = 0; i < count; ++i) out.push_back(static_cast<uint32_t>(longs[i]));
  }
  if (data) XFree(data);
  return out;
}

TEST(PrintProgressX11, CarriesTheProgramsSmallIconAndShowsItsLightBlue) {
  for (const char* tool : {"Xvfb", "xwd"})
    if (!zvtest::HaveProgram(tool)) GTEST_SKIP() << tool << " is missing";
  zvtest::XvfbServer xvfb;
  ASSERT_TRUE(xvfb.ok());
  ui::SetBackendFactory(ui::X11Backend::Factory(xvfb.display()));
  zvtest::TempDir dir;
  testing::FakeLink link;
  PrintProgressWindow window;
  base::RealClock clock;
  FileTransferConfig c;
  c.print_folder = dir.path();
  FileTransfer engine(link, window, clock, std::move(c));
  std::atomic<bool> returned{false};
  std::thread ui_thread([&] {
    ShowPrintProgressDialog(engine, window, &ViewerResources());
    returned = true;
  });
  // The job is asked for a second after the window opens: by then it is up.
  ASSERT_TRUE(zvtest::WaitUntil([&] { return !link.Peek().empty(); }, 30'000));

  Display* dpy = XOpenDisplay(xvfb.display().c_str());
  ASSERT_NE(dpy, nullptr);
  ::Window w = 0;
  ASSERT_TRUE(zvtest::WaitUntil([&] { return (w = FindTopLevel(dpy, "Print Progress")) != 0; }, 10'000));

  // The icon is the program's icon 101 as it decodes, each pixel as ARGB.
  const auto expected = ui::LoadPngResource(kPrintProgressIcon, "ICON", ViewerResources());
  ASSERT_NE(expected, nullptr);
  ASSERT_EQ(expected->width(), 16);
  std::vector<uint32_t> want{16, static_cast<uint32_t>(expected->height())};
  for (int y = 0; y < expected->height(); ++y)
    for (int x = 0; x < expected->width(); ++x) {
      const uint8_t* p = expected->Row(y) + x * 4;
      want.push_back((uint32_t{p[3]} << 24) | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0]);
    }
  const std::vector<uint32_t> icon = IconProperty(dpy, w);
  ASSERT_EQ(icon.size(), want.size());
  EXPECT_EQ(icon, want);
  // Not one flat colour: the white screen on the blue tile, clear corners.
  EXPECT_EQ(icon[2 + 7 * 16 + 8], 0xFFFFFFFFu);
  EXPECT_EQ(icon[2] >> 24, 0u);
  EXPECT_EQ(icon[2 + 13 * 16 + 3], 0xFF0078D7u);

  // The client area, outside its controls, is the dialog's light blue (173, 216, 230).
  int x = 0, y = 0;
  ::Window child = 0;
  ASSERT_TRUE(XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), 0, 0, &x, &y, &child));
  XCloseDisplay(dpy);
  const std::string path = dir.File("screen.xwd");
  std::optional<zvtest::XwdImage> shot;
  ASSERT_TRUE(zvtest::WaitUntil([&] {
    if (zvtest::RunCommand({"xwd", "-display", xvfb.display(), "-root", "-silent", "-out", path}).exit_code != 0)
      return false;
    shot = zvtest::ParseXwd(zvtest::ReadFileBytes(path));
    if (!shot) return false;
    const uint8_t* p = shot->at(x + 3, y + 3);
    return p[2] == 173 && p[1] == 216 && p[0] == 230;
  }, 10'000)) << "the corner of the client area is not the dialog's light blue";

  ui::PostMessage(window.hwnd(), ui::WM_CLOSE, 0, 0);
  ui_thread.join();
  EXPECT_TRUE(returned);
  ui::SetBackendFactory(nullptr);
}

}  // namespace
}  // namespace viewer
