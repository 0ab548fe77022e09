// The USB Redirection dialog on a real X server: its picture as xwd grabs it (the lists' rows, the
// grey and the blue arrows, the shared device under the host's header), and the user's clicks through
// xdotool reaching the dialog's rules: select a device, share it, take it back.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/event.h"
#include "platform/ui/list_box.h"
#include "platform/ui/ui.h"
#include "platform/ui/x11_backend.h"
#include "tests/support/child_process.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xvfb_server.h"
#include "tests/support/xwd_image.h"
#include "tests/x11/support/ui_thread.h"
#include "viewer/commands/viewer_resources.h"
#include "viewer/app/ui_message_loop.h"
#include "viewer/input/usb/usb_redirect_window.h"

// Last: the X headers define macros that clash with GoogleTest's names.
#include <X11/Xlib.h>

namespace {

using viewer::usb::RedirectDeviceRecord;

class RecordingCallback final : public viewer::usb::UsbDialogCallback {
 public:
  void SaveAutoRedirectDevice(const std::string& bus_id) override { Add("auto " + bus_id); }
  std::vector<RedirectDeviceRecord> GetSharedDeviceList() override {
    std::lock_guard<std::mutex> g(mu_);
    return held;
  }
  void SetHeld(std::vector<RedirectDeviceRecord> devices) {
    std::lock_guard<std::mutex> g(mu_);
    held = std::move(devices);
  }
  void StartBinding(const std::string& bus_id) override { Add("bind " + bus_id); }
  void StartUnbinding(const std::string& bus_id) override { Add("unbind " + bus_id); }
  void FetchSharedDevices() override {}
  std::string GetHostDescription() override { return "Office PC"; }
  void OnDialogClosed() override { Add("closed"); }
  std::vector<std::string> calls() {
    std::lock_guard<std::mutex> g(mu_);
    return calls_;
  }

 private:
  void Add(std::string s) {
    std::lock_guard<std::mutex> g(mu_);
    calls_.push_back(std::move(s));
  }
  std::mutex mu_;
  std::vector<std::string> calls_;
  std::vector<RedirectDeviceRecord> held;
};

ui::LRESULT HolderProc(ui::HWND h, ui::UINT msg, ui::WPARAM wp, ui::LPARAM lp) {
  if (zvtest::UiThread::Run(msg, lp)) return 0;
  return ui::DefWindowProc(h, msg, wp, lp);
}

struct Rgb {
  int r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

class UsbRedirectWindowX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xwd", "xdotool", "ffmpeg"})
      if (!zvtest::HaveProgram(tool)) GTEST_SKIP() << tool << " is missing";
    ASSERT_TRUE(xvfb_.ok());
    ui::SetBackendFactory(ui::X11Backend::Factory(xvfb_.display()));
    rules_.Init("");
    rules_.SetLocalDevices({{"1-18", "046d", "c52b", "Unifying Receiver", "Logitech, Inc.", ""},
                            {"1-40", "0781", "5567", "Cruzer Blade", "SanDisk Corp.", ""}});
    rules_.SetCallback(callback_);
    ui_.Start(
        [this] {
          ui::WNDCLASS wc;
          wc.lpszClassName = "UsbWindowHolder";
          wc.lpfnWndProc = HolderProc;
          ui::RegisterClass(wc);
          holder_ = ui::CreateWindowEx(0, "UsbWindowHolder", "", ui::WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr);
          window_ = std::make_unique<viewer::usb::UsbRedirectWindow>(
              rules_, &viewer::ViewerResources(), nullptr, [](int n) { return n == 198 ? std::string("USB (library)") : std::string(); });
          return holder_;
        },
        [this] { window_.reset(); });
    ASSERT_NE(window_->window(), nullptr);
    ui_.OnUi([this] {
      ui::GetWindowRect(window_->window(), &frame_);
      ui::POINT origin{0, 0};
      ui::ClientToScreen(window_->window(), &origin);
      client_ = origin;
      share_ = window_->share_arrow();
      unshare_ = window_->unshare_arrow();
      ui::RECT l, r;
      ui::GetWindowRect(ui::GetDlgItem(window_->window(), viewer::usb::kUsbLocalList), &l);
      ui::GetWindowRect(ui::GetDlgItem(window_->window(), viewer::usb::kUsbRemoteList), &r);
      local_ = l;
      remote_ = r;
    });
  }
  void TearDown() override {
    ui_.Stop();
    ui::SetBackendFactory(nullptr);
  }

  bool Grab(zvtest::XwdImage* out) {
    const std::string path = dir_.File("screen.xwd");
    if (zvtest::RunCommand({"xwd", "-display", xvfb_.display(), "-root", "-silent", "-out", path}).exit_code != 0)
      return false;
    auto image = zvtest::ParseXwd(zvtest::ReadFileBytes(path));
    if (!image) return false;
    *out = std::move(*image);
    return true;
  }
  // The pixel at (x, y) of the screen.
  Rgb At(const zvtest::XwdImage& img, int x, int y) {
    const uint8_t* p = img.at(x, y);
    return Rgb{p[2], p[1], p[0]};
  }
  void Click(int x, int y) {
    ASSERT_EQ(zvtest::RunCommand({"env", "DISPLAY=" + xvfb_.display(), "xdotool", "mousemove", "--sync",
                                  std::to_string(x), std::to_string(y), "click", "1"})
                  .exit_code,
              0);
  }
  // Waits until the screen satisfies `want`, giving the last grab.
  bool WaitForScreen(const std::function<bool(const zvtest::XwdImage&)>& want, zvtest::XwdImage* last) {
    return zvtest::WaitUntil([&] { return Grab(last) && want(*last); }, 15'000);
  }
  // The middle of the share arrow's shaft, and of a row's name area, on the screen.
  int ArrowX(const ui::RECT& a) const { return client_.x + a.left + 20; }
  int ArrowY(const ui::RECT& a) const { return client_.y + a.top + 20; }
  int RowY(int row) const { return local_.top + row * viewer::usb::UsbRedirectDialog::RowHeight(96) + 4; }

  zvtest::XvfbServer xvfb_{1024, 768};
  zvtest::TempDir dir_;
  RecordingCallback callback_;
  viewer::usb::UsbRedirectDialog rules_;
  zvtest::UiThread ui_;
  ui::HWND holder_ = nullptr;
  std::unique_ptr<viewer::usb::UsbRedirectWindow> window_;
  ui::RECT frame_, share_, unshare_, local_, remote_;
  ui::POINT client_;
};

constexpr Rgb kWhite{255, 255, 255}, kSelectedRow{229, 242, 255}, kBlue{0, 120, 215};

bool IsGrey(const Rgb& c) { return c.r == c.g && c.g == c.b && c.r < 200; }

TEST_F(UsbRedirectWindowX11Test, ShowsTheDevicesAndSharesAndTakesBackWhatTheUserClicks) {
  zvtest::XwdImage img;
  // Both devices listed with nothing chosen: white rows with text in them, both arrows grey.
  // Waits for both lists to be painted, not only the arrows: X shows a window black until then.
  ASSERT_TRUE(WaitForScreen([&](const zvtest::XwdImage& i) {
    return IsGrey(At(i, ArrowX(share_), ArrowY(share_))) &&
           At(i, (remote_.left + remote_.right) / 2, (remote_.top + remote_.bottom) / 2) == kWhite &&
           At(i, (local_.left + local_.right) / 2, local_.bottom - 5) == kWhite;
  }, &img));
  EXPECT_TRUE(IsGrey(At(img, ArrowX(unshare_) + 10, ArrowY(unshare_))));
  EXPECT_EQ(At(img, local_.right - 5, RowY(0)), kWhite);
  auto dark_in = [&](const zvtest::XwdImage& i, int left, int top, int right, int bottom) {
    int n = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x) n += At(i, x, y).r < 160;  // black text, or the grey of a greyed list
    return n;
  };
  const int row_h = viewer::usb::UsbRedirectDialog::RowHeight(96);
  EXPECT_GT(dark_in(img, local_.left + 40, local_.top, local_.left + 200, local_.top + row_h), 20) << "no text in row 0";
  EXPECT_GT(dark_in(img, local_.left + 40, local_.top + row_h, local_.left + 200, local_.top + 2 * row_h), 20);
  EXPECT_EQ(dark_in(img, local_.left + 40, local_.top + 2 * row_h, local_.right - 2, local_.bottom - 2), 0);
  EXPECT_EQ(dark_in(img, remote_.left + 2, remote_.top + 2, remote_.right - 2, remote_.bottom - 2), 0);

  // The first device chosen: its row turns light blue and the share arrow blue.
  Click(local_.left + 100, RowY(0) + 10);
  ASSERT_TRUE(WaitForScreen([&](const zvtest::XwdImage& i) { return At(i, ArrowX(share_), ArrowY(share_)) == kBlue; },
                            &img))
      << "the share arrow stayed grey";
  EXPECT_EQ(At(img, local_.right - 5, RowY(0)), kSelectedRow);
  EXPECT_EQ(rules_.local_selection(), 0);

  // Shared: the rules start the binding; the device moves under the host's header on the right.
  Click(ArrowX(share_), ArrowY(share_));
  ASSERT_TRUE(zvtest::WaitUntil([&] { return !callback_.calls().empty(); }, 10'000));
  EXPECT_EQ(callback_.calls().front(), "bind 1-18");
  ASSERT_TRUE(WaitForScreen([&](const zvtest::XwdImage& i) {
    return dark_in(i, remote_.left + 40, remote_.top + row_h, remote_.left + 200, remote_.top + 2 * row_h) > 20;
  }, &img)) << "the shared device is not on the right";
  EXPECT_GT(dark_in(img, remote_.left + 8, remote_.top, remote_.left + 150, remote_.top + row_h), 10) << "no header";
  EXPECT_TRUE(IsGrey(At(img, ArrowX(share_), ArrowY(share_))));
  // The screenshot kept: the dialog's frame as a PNG beside the test's output.
  const std::string png = std::string(::testing::TempDir()) + "usb_redirect_dialog.png";
  const std::string shot = dir_.File("screen.xwd");
  EXPECT_EQ(zvtest::RunCommand({"ffmpeg", "-v", "error", "-y", "-i", shot, "-vf",
                                "crop=" + std::to_string(frame_.Width()) + ":" + std::to_string(frame_.Height()) + ":" +
                                    std::to_string(frame_.left) + ":" + std::to_string(frame_.top),
                                png})
                .exit_code,
            0);
  RecordProperty("screenshot", png);

  // Taken back: the shared row chosen, the blue take-back arrow clicked, the rules unbind it.
  Click(remote_.left + 100, remote_.top + row_h + row_h / 2);
  ASSERT_TRUE(WaitForScreen([&](const zvtest::XwdImage& i) {
    return At(i, ArrowX(unshare_) + 10, ArrowY(unshare_)) == kBlue;
  }, &img)) << "the take-back arrow stayed grey";
  Click(ArrowX(unshare_) + 10, ArrowY(unshare_));
  ASSERT_TRUE(zvtest::WaitUntil([&] { return callback_.calls().size() >= 2; }, 10'000));
  EXPECT_EQ(callback_.calls()[1], "unbind 1-18");
  EXPECT_EQ(rules_.local_row_records().size(), 2u);
}

// Header icons and the library's title, the automatic-redirection toggle with its tooltip, the loader
// while a binding runs, and the box of devices other viewers hold pushing the remote list down.
TEST_F(UsbRedirectWindowX11Test, HeadersToggleTooltipLoaderAndTheBoxOfHeldDevices) {
  std::string title;
  ui_.OnUi([&] { title = ui::GetWindowText(window_->window()); });
  EXPECT_EQ(title, "USB (library)");
  zvtest::XwdImage img;
  // The header icons: blue screens left of each list's title, in the band above the list.
  const int band_mid = client_.y + (local_.top - client_.y) / 2;
  ASSERT_TRUE(WaitForScreen([&](const zvtest::XwdImage& i) {
    return At(i, local_.left + 24, band_mid) == kBlue && At(i, remote_.left + 24, band_mid) == (Rgb{16, 64, 122});
  }, &img)) << "no header icons";

  // Shared, then the pointer over the toggle: the tooltip offers to turn automatic redirection on; a
  // click turns it on and saves the device as the automatic choice.
  rules_.SelectLocal(0);
  rules_.ClickShareArrow();
  ui::RECT toggle{};
  ASSERT_TRUE(zvtest::WaitUntil([&] {
    ui_.OnUi([&] {
      window_->Refresh();
      toggle = window_->toggle_rect();
    });
    return toggle.right > toggle.left;
  }, 10'000));
  const int tx = remote_.left + (toggle.left + toggle.right) / 2, ty = remote_.top + (toggle.top + toggle.bottom) / 2;
  auto tip = [&] {
    std::string t;
    ui_.OnUi([&] { t = window_->tooltip_text(); });
    return t;
  };
  ASSERT_EQ(zvtest::RunCommand({"env", "DISPLAY=" + xvfb_.display(), "xdotool", "mousemove", "--sync",
                                std::to_string(tx - 1), std::to_string(ty)}).exit_code, 0);
  ASSERT_EQ(zvtest::RunCommand({"env", "DISPLAY=" + xvfb_.display(), "xdotool", "mousemove", "--sync",
                                std::to_string(tx), std::to_string(ty)}).exit_code, 0);
  EXPECT_TRUE(zvtest::WaitUntil([&] { return tip() == "Enable Auto Redirect"; }, 10'000)) << tip();
  Click(tx, ty);
  EXPECT_TRUE(zvtest::WaitUntil([&] { return rules_.auto_redirect_on(); }, 10'000));
  EXPECT_TRUE(zvtest::WaitUntil([&] { return tip() == "Disable Auto Redirect"; }, 10'000)) << tip();
  const auto calls = callback_.calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "auto 1-18"), calls.end());
  // Off the toggle the tooltip has nothing to say.
  ASSERT_EQ(zvtest::RunCommand({"env", "DISPLAY=" + xvfb_.display(), "xdotool", "mousemove", "--sync",
                                std::to_string(remote_.left + 60), std::to_string(ty)}).exit_code, 0);
  EXPECT_TRUE(zvtest::WaitUntil([&] { return tip().empty(); }, 10'000));

  // The loader over the remote list while the binding runs, the window taking no input meanwhile.
  rules_.ShowLoader();
  auto loader_up = [&] {
    bool up = false;
    ui_.OnUi([&] { up = window_->loader() != nullptr && !ui::IsWindowEnabled(window_->window()); });
    return up;
  };
  EXPECT_TRUE(zvtest::WaitUntil(loader_up, 10'000));
  rules_.HideLoader();
  EXPECT_TRUE(zvtest::WaitUntil([&] {
    bool gone = false;
    ui_.OnUi([&] { gone = window_->loader() == nullptr && ui::IsWindowEnabled(window_->window()); });
    return gone;
  }, 10'000));

  // A device another viewer holds: a framed box of two rows, the remote list below it.
  callback_.SetHeld({{"1-7", "04f2", "b604", "Integrated Camera", "Chicony", "OTHER-HOST"}});
  ui::RECT box{}, list{};
  auto read = [&] {
    ui_.OnUi([&] {
      box = window_->held_box();
      ui::HWND remote = ui::GetDlgItem(window_->window(), viewer::usb::kUsbRemoteList);
      ui::GetWindowRect(remote, &list);
    });
  };
  const int row_h = viewer::usb::UsbRedirectDialog::RowHeight(96);
  ASSERT_TRUE(zvtest::WaitUntil([&] {
    read();
    return box.Height() == 2 * row_h + 1;
  }, 10'000));
  EXPECT_EQ(list.top, remote_.top + box.Height() - 1);
  ASSERT_TRUE(WaitForScreen([&](const zvtest::XwdImage& i) {
    return At(i, client_.x + box.left, client_.y + box.top + row_h) == (Rgb{131, 136, 145});
  }, &img)) << "no frame around the held devices";
  const std::string png = std::string(::testing::TempDir()) + "usb_redirect_dialog_held.png";
  EXPECT_EQ(zvtest::RunCommand({"ffmpeg", "-v", "error", "-y", "-i", dir_.File("screen.xwd"), "-vf",
                                "crop=" + std::to_string(frame_.Width()) + ":" + std::to_string(frame_.Height()) + ":" +
                                    std::to_string(frame_.left) + ":" + std::to_string(frame_.top),
                                png}).exit_code, 0);
  RecordProperty("screenshot_held", png);
  // Released: the list goes back to its place.
  callback_.SetHeld({});
  ASSERT_TRUE(zvtest::WaitUntil([&] {
    read();
    return box.Height() == 0 && list.top == remote_.top;
  }, 10'000));
}

// More devices than the local list shows: the wheel brings the lower ones into view.
TEST_F(UsbRedirectWindowX11Test, TheWheelScrollsALongDeviceList) {
  std::vector<RedirectDeviceRecord> many;
  for (int i = 0; i < 14; ++i)
    many.push_back({"1-" + std::to_string(i), "0781", "5567", "Drive " + std::to_string(i), "SanDisk Corp.", ""});
  rules_.SetLocalDevices(many);
  rules_.DeviceChanged();
  ui::HWND local = nullptr;
  ASSERT_TRUE(zvtest::WaitUntil([&] {
    int rows = 0;
    ui_.OnUi([&] {
      window_->Refresh();
      local = ui::GetDlgItem(window_->window(), viewer::usb::kUsbLocalList);
      rows = static_cast<int>(ui::SendMessage(local, ui::LB_GETCOUNT, 0, 0));
    });
    return rows == 14;
  }, 10'000));
  ASSERT_EQ(zvtest::RunCommand({"env", "DISPLAY=" + xvfb_.display(), "xdotool", "mousemove", "--sync",
                                std::to_string(local_.left + 60), std::to_string(local_.top + 40), "click", "5"}).exit_code, 0);
  int top = 0;
  EXPECT_TRUE(zvtest::WaitUntil([&] {
    ui_.OnUi([&] { top = static_cast<int>(ui::SendMessage(local, ui::LB_GETTOPINDEX, 0, 0)); });
    return top == 3;
  }, 10'000)) << top;
  // A click now lands on the row shown there.
  Click(local_.left + 100, RowY(0) + 10);
  EXPECT_TRUE(zvtest::WaitUntil([&] { return rules_.local_selection() == 3; }, 10'000)) << rules_.local_selection();
}


// The dialog as the viewer serves it: on the thread that runs the viewer's own message loop, with no
// window manager, so Escape and the close request a window manager would send are the only ways out.
class UsbRedirectWindowInViewerLoopX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xdotool"})
      if (!zvtest::HaveProgram(tool)) GTEST_SKIP() << tool << " is missing";
    ASSERT_TRUE(xvfb_.ok());
    ui::SetBackendFactory(ui::X11Backend::Factory(xvfb_.display()));
    rules_.Init("");
    rules_.SetLocalDevices({{"1-18", "046d", "c52b", "Unifying Receiver", "Logitech, Inc.", ""}});
    rules_.SetCallback(callback_);
    base::Event ready;
    loop_thread_ = std::thread([&] {
      viewer::UiMessageLoop loop;
      ui::WNDCLASS wc;
      wc.lpszClassName = "UsbLoopHolder";
      wc.lpfnWndProc = HolderProc;
      ui::RegisterClass(wc);
      holder_ = ui::CreateWindowEx(0, "UsbLoopHolder", "", ui::WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr);
      window_ = std::make_unique<viewer::usb::UsbRedirectWindow>(rules_, &viewer::ViewerResources(), nullptr,
                                                                 [](int) { return std::string(); });
      loop_tid_ = ui::GetCurrentThreadId();
      ready.Set();
      loop.Run(nullptr);
      window_.reset();
      ui::DestroyWindow(holder_);
    });
    ready.Wait();
    ASSERT_NE(window_->window(), nullptr);
  }
  void TearDown() override {
    if (loop_thread_.joinable()) {
      ui::PostThreadMessage(loop_tid_, ui::WM_QUIT, 0, 0);
      loop_thread_.join();
    }
    ui::SetBackendFactory(nullptr);
  }
  void OnUi(std::function<void()> fn) {
    ui::SendMessage(holder_, zvtest::UiThread::kRun, 0, reinterpret_cast<ui::LPARAM>(&fn));
  }
  bool Shown() {
    bool v = false;
    OnUi([&] { v = ui::IsWindowVisible(window_->window()); });
    return v;
  }
  void Xdo(std::vector<std::string> args) {
    args.insert(args.begin(), {"env", "DISPLAY=" + xvfb_.display(), "xdotool"});
    ASSERT_EQ(zvtest::RunCommand(args).exit_code, 0);
  }
  // What a window manager sends when the user closes a window.
  void SendDeleteWindow() {
    Display* dpy = XOpenDisplay(xvfb_.display().c_str());
    ASSERT_NE(dpy, nullptr);
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = static_cast<::Window>(ui::GetNativeWindow(window_->window()));
    ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, ev.xclient.window, False, NoEventMask, &ev);
    XCloseDisplay(dpy);
  }
  int Closes() {
    const auto calls = callback_.calls();
    return static_cast<int>(std::count(calls.begin(), calls.end(), "closed"));
  }

  zvtest::XvfbServer xvfb_{1024, 768};
  RecordingCallback callback_;
  viewer::usb::UsbRedirectDialog rules_;
  std::thread loop_thread_;
  std::atomic<ui::DWORD> loop_tid_{0};
  ui::HWND holder_ = nullptr;
  std::unique_ptr<viewer::usb::UsbRedirectWindow> window_;
};

TEST_F(UsbRedirectWindowInViewerLoopX11Test, EscapeAndTheWindowsCloseRequestHideIt) {
  ASSERT_TRUE(zvtest::WaitUntil([&] { return Shown(); }, 10'000));
  // The user clicks a device, so the focus is in the list, a control of the dialog; then presses Escape.
  ui::RECT local{};
  OnUi([&] { ui::GetWindowRect(ui::GetDlgItem(window_->window(), viewer::usb::kUsbLocalList), &local); });
  Xdo({"mousemove", "--sync", std::to_string(local.left + 100), std::to_string(local.top + 10), "click", "1"});
  ASSERT_TRUE(zvtest::WaitUntil([&] { return rules_.local_selection() == 0; }, 10'000)) << "the click did not land";
  Xdo({"key", "Escape"});
  EXPECT_TRUE(zvtest::WaitUntil([&] { return !Shown(); }, 10'000)) << "Escape left the dialog open";
  EXPECT_FALSE(rules_.visible());
  EXPECT_EQ(Closes(), 1);

  // Opened again, then closed as a window manager's close box closes it.
  OnUi([&] {
    rules_.SetCallback(callback_);
    ui::ShowWindow(window_->window(), ui::SW_SHOW);
  });
  ASSERT_TRUE(zvtest::WaitUntil([&] { return Shown() && rules_.visible(); }, 10'000));
  SendDeleteWindow();
  EXPECT_TRUE(zvtest::WaitUntil([&] { return !Shown(); }, 10'000)) << "the close request left the dialog open";
  EXPECT_FALSE(rules_.visible());
  EXPECT_EQ(Closes(), 2);
}

}  // namespace
