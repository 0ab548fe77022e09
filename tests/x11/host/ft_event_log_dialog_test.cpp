// The "File Transfer Eventlog" window on a real X server: it stays open while a transfer runs, its
// button stops the transfer (each press), and after the viewer closes its side the button closes it.
#include "host/services/ft_event_log_dialog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <regex>
#include <thread>

#include "host/app/edition_policy.h"
#include "host/app/host_resources.h"
#include "platform/ui/image_resources.h"
#include "platform/ui/ui.h"
#include "platform/ui/x11_backend.h"
#include "tests/support/child_process.h"
#include "tests/support/run_command.h"
#include "tests/support/xvfb_server.h"
#include "tests/support/xwd_image.h"
#include "tests/x11/host/window_icon.h"

// Last: Xlib's macros (None, Status) would clash with the names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace host {
namespace {

// Whether the X server has a window of that name, as xwininfo lists the tree.
bool XWindowNamed(const std::string& display, const std::string& name) {
  return zvtest::RunCommand({"xwininfo", "-display", display, "-root", "-tree"}).out.find("\"" + name + "\"") !=
         std::string::npos;
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(FileTransferLogWindow, TheStopMessageAnnouncesALengthOfOneWithoutABody) {
  // The message byte, then the header: type 7, content type 2, parameter 12 little-endian, size 0, length 1.
  const std::vector<uint8_t> wire = FileTransferStopMessage().Serialize();
  EXPECT_EQ(wire, (std::vector<uint8_t>{7, 7, 2, 12, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
}

TEST(FileTransferLogWindow, StopsTheTransferUntilTheViewerClosesThenCloses) {
  zvtest::XvfbServer x(1024, 768);
  ASSERT_TRUE(x.ok());
  ui::SetBackendFactory(ui::X11Backend::Factory(x.display()));
  std::atomic<int> stops{0};
  {
    FTEventLogDialog log([&] { ++stops; });
    EXPECT_FALSE(log.IsShown());
    log.Show();
    log.AppendLogLine("File Transfer in progress..", kFileTransferLogStampColour);
    ASSERT_TRUE(log.IsShown());
    const ui::HWND dialog = log.hwnd();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(zvtest::WaitUntil([&] { return XWindowNamed(x.display(), "File Transfer Eventlog"); }));
    const ui::HWND button = ui::GetDlgItem(dialog, kFileTransferLogButton);
    EXPECT_EQ(ui::GetWindowText(button), "Stop File Transfer");
    EXPECT_TRUE(std::regex_search(log.text(), std::regex(R"(^<\d\d:\d\d>: File Transfer in progress\.\.\n$)")))
        << log.text();

    // The stamp is blue and the event black, as the window draws them.
    const ui::HWND text_box = ui::GetDlgItem(dialog, kFileTransferLogText);
    int blue = 0, black = 0;
    ASSERT_TRUE(zvtest::WaitUntil([&] {
      const auto grab = zvtest::ParseXwd(zvtest::RunCommand({"xwd", "-display", x.display(), "-silent", "-id",
                                                             std::to_string(ui::GetNativeWindow(text_box))}).out);
      if (!grab) return false;
      blue = black = 0;
      for (size_t at = 0; at + 3 < grab->pixels.size(); at += 4) {
        const uint8_t b = grab->pixels[at], g = grab->pixels[at + 1], r = grab->pixels[at + 2];
        if (b > r + 100 && b > g + 100) ++blue;
        if (b < 60 && g < 60 && r < 60) ++black;
      }
      return blue > 15 && black > 15;
    })) << blue << " blue, " << black << " black pixels";

    // A log that outgrows the buffer loses its oldest lines, and the window shows what is kept.
    for (int i = 0; i < 400; ++i) log.AppendLogLine("Uploading file \"part " + std::to_string(i) + ".bin\" from location \"/srv/data\"", kFileTransferLogStampColour);
    const std::string kept = log.text();
    EXPECT_LE(kept.size(), kFileTransferLogCapacity);
    EXPECT_TRUE(std::regex_search(kept, std::regex(R"(^<\d\d:\d\d>: Uploading file "part \d+\.bin")"))) << kept.substr(0, 80);
    EXPECT_NE(kept.find("part 399.bin"), std::string::npos);
    EXPECT_EQ(ui::GetWindowText(text_box), kept);

    // While the transfer runs the window does not close.
    ui::SendMessage(dialog, ui::WM_CLOSE, 0, 0);
    EXPECT_TRUE(log.IsShown());

    // Each press of the button stops the transfer again, as the user clicks it.
    ui::RECT r;
    ASSERT_TRUE(ui::GetWindowRect(button, &r));
    const std::string cx = std::to_string(r.left + r.Width() / 2), cy = std::to_string(r.top + r.Height() / 2);
    for (int press = 1; press <= 2; ++press) {
      ASSERT_EQ(zvtest::RunCommand({"env", "DISPLAY=" + x.display(), "xdotool", "mousemove", cx, cy, "click", "1"}).exit_code, 0);
      ASSERT_TRUE(zvtest::WaitUntil([&] { return stops == press; })) << "press " << press;
    }
    ASSERT_TRUE(zvtest::WaitUntil([&] { return Count(log.text(), "File Transfer has been aborted.") == 2; })) << log.text();
    EXPECT_TRUE(log.IsShown());

    // A new transfer keeps it open; the viewer's close turns the button into Close.
    log.SetStopState();
    log.AppendLogLine("File Transfer has been closed from viewer end..", kFileTransferLogStampColour);
    log.SetCloseState();
    EXPECT_EQ(ui::GetWindowText(button), "Close");
    ASSERT_EQ(zvtest::RunCommand({"env", "DISPLAY=" + x.display(), "xdotool", "mousemove", cx, cy, "click", "1"}).exit_code, 0);
    ASSERT_TRUE(zvtest::WaitUntil([&] { return !log.IsShown(); }));
    EXPECT_EQ(stops, 2);
    ASSERT_TRUE(zvtest::WaitUntil([&] { return !XWindowNamed(x.display(), "File Transfer Eventlog"); }));

    // The next transfer opens it again, with the stop button and a fresh log.
    log.Show();
    ASSERT_TRUE(log.IsShown());
    EXPECT_EQ(ui::GetWindowText(ui::GetDlgItem(log.hwnd(), kFileTransferLogButton)), "Stop File Transfer");
    EXPECT_EQ(log.text(), "");
  }  // the window closes with its owner
  ui::SetBackendFactory(nullptr);
}

// The stamp takes the colour its caller gives, and no other: a line's text stays black.
TEST(FileTransferLogWindow, DrawsEachStampInTheCallersColour) {
  zvtest::XvfbServer x(640, 480);
  ASSERT_TRUE(x.ok());
  ui::SetBackendFactory(ui::X11Backend::Factory(x.display()));
  struct Case {
    const char* name;
    uint32_t colour;  // 0x00BBGGRR
    int channel;      // the channel that leads in the drawn stamp: 0 blue, 1 green, 2 red (xwd's BGRA)
  };
  const Case cases[] = {{"blue", 0xFF0000, 0}, {"green", 0x00FF00, 1}, {"red", 0x0000FF, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FTEventLogDialog log([] {});
    log.Show();
    ASSERT_TRUE(log.IsShown());
    log.AppendLogLine("File Transfer in progress..", c.colour);
    const ui::HWND text_box = ui::GetDlgItem(log.hwnd(), kFileTransferLogText);
    int lead[3] = {0, 0, 0}, black = 0;
    ASSERT_TRUE(zvtest::WaitUntil([&] {
      const auto grab = zvtest::ParseXwd(zvtest::RunCommand({"xwd", "-display", x.display(), "-silent", "-id",
                                                             std::to_string(ui::GetNativeWindow(text_box))}).out);
      if (!grab) return false;
      lead[0] = lead[1] = lead[2] = black = 0;
      for (size_t at = 0; at + 3 < grab->pixels.size(); at += 4) {
        const int v[3] = {grab->pixels[at], grab->pixels[at + 1], grab->pixels[at + 2]};
        for (int ch = 0; ch < 3; ++ch)
          if (v[ch] > v[(ch + 1) % 3] + 100 && v[ch] > v[(ch + 2) % 3] + 100) ++lead[ch];
        if (v[0] < 60 && v[1] < 60 && v[2] < 60) ++black;
      }
      return lead[c.channel] > 15 && black > 15;
    })) << lead[0] << " blue, " << lead[1] << " green, " << lead[2] << " red, " << black << " black pixels";
    for (int ch = 0; ch < 3; ++ch) {
      if (ch == c.channel) continue;
      EXPECT_EQ(lead[ch], 0) << "channel " << ch;
    }
  }
  ui::SetBackendFactory(nullptr);
}

// The window's small icon is the edition's: 35696 in the Rodiru edition, 102 in the standard one.
TEST(FileTransferLogWindow, CarriesTheEditionsSmallIcon) {
  zvtest::XvfbServer x(640, 480);
  ASSERT_TRUE(x.ok());
  ui::SetBackendFactory(ui::X11Backend::Factory(x.display()));
  const std::vector<uint32_t> rodiru = ExpectedIcon(35696), standard = ExpectedIcon(102);
  ASSERT_EQ(rodiru.size(), 2u + 16 * 16);
  ASSERT_EQ(standard.size(), 2u + 16 * 16);
  ASSERT_NE(rodiru, standard);
  struct Case {
    const EditionPolicy* edition;
    const std::vector<uint32_t>* want;
  };
  for (const Case& c : {Case{&kRodiruEdition, &rodiru}, Case{&kStandardEdition, &standard}}) {
    SCOPED_TRACE(std::string(c.edition->name));
    FTEventLogDialog log([] {});
    log.SetSmallIcon(c.edition->ft_log_small_icon, &HostResources());
    log.Show();
    ASSERT_TRUE(log.IsShown());
    std::vector<uint32_t> icon;
    EXPECT_TRUE(zvtest::WaitUntil([&] { return (icon = IconProperty(x.display(), log.hwnd())) == *c.want; }));
  }
  ui::SetBackendFactory(nullptr);
}

}  // namespace
}  // namespace host
