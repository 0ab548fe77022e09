// Text copied on an X screen with xclip reaches the viewer's side as message 111 through the
// watcher and the sender, once per copy; the viewer's own text and a text over the cap do not.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>

#include "base/byte_order.h"
#include "host/encoding/encoding_host.h"
#include "host/encoding/zav_video_encoding.h"
#include "host/services/clipboard_watcher.h"
#include "platform/capture/capture.h"
#include "platform/ui/clipboard.h"
#include "tests/support/child_process.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xvfb_server.h"
#include "tests/x11/capture/collecting_sink.h"

namespace {

class CollectingServiceLink final : public host::IServiceLink {
 public:
  bool SendMsgWithDataToService(uint8_t type, const void* data, size_t size) override {
    if (type != 111) return true;
    std::lock_guard<std::mutex> g(mu_);
    bodies_.emplace_back(static_cast<const char*>(data), size);
    return true;
  }
  std::vector<std::string> Bodies() {
    std::lock_guard<std::mutex> g(mu_);
    return bodies_;
  }
  // Waits until at least `n` messages 111 went out.
  bool WaitFor(size_t n) {
    for (int i = 0; i < 30000; ++i) {
      if (Bodies().size() >= n) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> bodies_;
};

std::string Message111Body(const std::string& text) {
  std::string body(4, '\0');
  base::WriteLE32(body.data(), static_cast<uint32_t>(text.size()));
  return body + text;
}

TEST(ClipboardWatcherX11, EachHostCopyCrossesOnceAndNeitherTheViewersTextNorAnOversizedOneDoes) {
  if (!zvtest::HaveProgram("xclip")) GTEST_SKIP() << "xclip missing";
  zvtest::XvfbServer x(320, 240);
  ASSERT_TRUE(x.ok());
  zvtest::TempDir dir;
  zvtest::CollectingSink frames;
  CollectingServiceLink service;
  host::EncodingDeps deps;
  deps.capture = platform::CreateX11ScreenCapture(x.display());
  ASSERT_NE(deps.capture, nullptr);
  deps.frame_sink = &frames;
  deps.service = &service;
  deps.settings_path = dir.File("ZAVSettings.ini");
  host::ZAVVideoEncoding encoding(std::move(deps), 11, 1);
  frames.set_encoding(&encoding);
  host::EncodingInitArgs args;
  args.connection_type = 1;
  args.viewer_resolution = "1280*720";
  ASSERT_TRUE(encoding.init(args));

  std::mutex flags_mu;
  bool set_by_viewer = false;
  host::ClipboardWatcherDeps d;
  d.take_set_by_viewer = [&] {
    std::lock_guard<std::mutex> g(flags_mu);
    return std::exchange(set_by_viewer, false);
  };
  std::atomic<int> stored{0};
  d.store_outgoing_text = [&](std::string text) {
    encoding.SetOutgoingClipboardText(std::move(text));
    ++stored;
  };
  auto watcher = host::ClipboardWatcher::Start(ui::CreateX11Clipboard(x.display()), 0, std::move(d));
  ASSERT_TRUE(watcher);
  ASSERT_TRUE(watcher->listening());

  int n = 0;
  std::vector<std::unique_ptr<zvtest::ChildProcess>> owners;
  auto xclip_copy = [&](const std::string& text) {
    const std::string file = dir.File("copy-" + std::to_string(++n));
    std::ofstream(file, std::ios::binary) << text;
    zvtest::ChildOptions o;
    o.env = {{"DISPLAY", x.display()}};
    o.output_file = dir.File("xclip.log");
    owners.push_back(std::make_unique<zvtest::ChildProcess>(
        std::vector<std::string>{"/usr/bin/xclip", "-i", "-quiet", "-selection", "clipboard", "-t", "UTF8_STRING", file}, o));
  };

  xclip_copy("Grüße aus Köln, 東京");
  ASSERT_TRUE(service.WaitFor(1));
  xclip_copy("second copy");
  ASSERT_TRUE(service.WaitFor(2));

  // The receiver puts the viewer's text on the host clipboard, as another client of the display.
  auto host_system = ui::CreateX11Clipboard(x.display());
  ASSERT_TRUE(host_system);
  {
    std::lock_guard<std::mutex> g(flags_mu);
    set_by_viewer = true;
  }
  const std::string from_viewer = "from the viewer";
  ASSERT_TRUE(host_system->Set({{ui::ClipFormat::kText, {from_viewer.begin(), from_viewer.end()}}}));
  for (int i = 0; i < 30000; ++i) {
    std::lock_guard<std::mutex> g(flags_mu);
    if (!set_by_viewer) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  xclip_copy(std::string(1'000'001, 'x'));
  for (int i = 0; i < 30000 && stored.load() < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(stored.load(), 3);  // the watcher took it; the sender is what keeps it back
  xclip_copy("after");
  ASSERT_TRUE(service.WaitFor(3));

  const std::vector<std::string> want = {Message111Body("Grüße aus Köln, 東京"), Message111Body("second copy"),
                                         Message111Body("after")};
  EXPECT_EQ(service.Bodies(), want);
  watcher.reset();
  encoding.Shutdown();
}

}  // namespace
