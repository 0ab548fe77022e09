// A folder tree with spaces and non-ASCII names goes from the viewer's file-transfer engine to the
// real host through the session-service stand-in, and back, arriving byte for byte.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <random>
#include <thread>

#include "common/protocol/host_message_reader.h"
#include "peers/session-service/loopback_host_starter.h"
#include "peers/session-service/monitor_text_describer.h"
#include "peers/session-service/session_service.h"
#include "platform/display/fake_display.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/peers/session-service/viewer_client.h"
#include "viewer/transfer/file_transfer.h"

namespace {

namespace fs = std::filesystem;
using session_service::testing::RawViewer;

constexpr char kKey[] = "ft-e2e-key";

class FdStream final : public protocol::ByteStream {
 public:
  explicit FdStream(int fd) : fd_(fd) {}
  long Send(protocol::ByteView data) override { return ::write(fd_, data.data(), data.size()); }
  long Receive(std::span<uint8_t> buffer) override { return ::read(fd_, buffer.data(), buffer.size()); }

 private:
  int fd_;
};

// The engine's connection: whole messages on the raw viewer's data socket.
class SocketLink final : public viewer::FileTransferLink {
 public:
  explicit SocketLink(RawViewer& v) : viewer_(v) {}
  int Send(const filetransfer::Message& m) override {
    const auto bytes = m.Serialize();
    std::lock_guard<std::mutex> g(mu_);
    return viewer_.Send(bytes) ? static_cast<int>(bytes.size()) : -1;
  }
  void SetOldProtocol(bool) override {}

 private:
  RawViewer& viewer_;
  std::mutex mu_;
};

// The window: one lock stands for the window thread.
class Window final : public viewer::FileTransferWindow {
 public:
  void EndDialog() override {}
  void ShowMessageBox(const std::string&) override {}
  void SetRestored(bool) override {}
  bool PumpMessages() override { return true; }
  void Refresh() override {}
  void RunOnWindowThread(const std::function<void()>& fn) override {
    std::lock_guard<std::recursive_mutex> g(mu_);
    fn();
  }

 private:
  std::recursive_mutex mu_;
};

std::string Sha256(const std::string& path) { return zvtest::RunCommand({"sha256sum", path}).out.substr(0, 64); }

bool WaitFor(const std::function<bool()>& done, int seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

template <class W>
std::string Status(viewer::FileTransfer& ft, W& window) {
  std::string out;
  window.RunOnWindowThread([&] {
    for (const auto& line : ft.panes().status_texts) out += line + "\n";
  });
  return out;
}

void WriteRandom(const std::string& path, size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = (i / 65536) % 2 ? static_cast<char>(rng()) : static_cast<char>('a' + i % 13);
  zvtest::WriteFileBytes(path, s);
}

TEST(FileTransferThroughASession, FolderTreeGoesToTheHostAndBackUnchanged) {
  zvtest::TempDir dir;
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  // The host keeps its log and settings in the folder it starts in; the block pause is lowered.
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  dir.Write("ZAVSettings.ini", "[Advanced Settings]\nFileTransferBlockPauseMs=0\n");

  const std::string tree = "Mein Ordner \xc3\xbc";  // "Mein Ordner ü"
  fs::create_directories(dir.File("viewer/" + tree + "/sub dir \xc3\xa7"));
  fs::create_directories(dir.File("hostside"));
  fs::create_directories(dir.File("back"));
  fs::create_directories(dir.File("tmp"));
  const std::vector<std::string> files = {"a b.txt", "\xc3\xbcn\xc3\xaf.bin", "sub dir \xc3\xa7/big file.bin"};
  dir.Write("viewer/" + tree + "/a b.txt", "hello host\n");
  WriteRandom(dir.File("viewer/" + tree + "/" + files[1]), 300'000, 1);
  WriteRandom(dir.File("viewer/" + tree + "/" + files[2]), 3'000'000, 2);

  display::FakeDisplaySystem display;
  display.SetMonitors({display::FakeDisplaySystem::MakeMonitor("DISPLAY1", "MONITOR A", 0, 0, 1280, 720,
                                                                {{1280, 720}})});
  host::AdapterStore monitors(&display);
  session_service::ServiceOptions options;
  options.ports = {0, 0, 0};
  options.handshake.key = kKey;
  options.describe_screen = [&] { return session_service::DescribeFromMonitorTexts(monitors); };
  session_service::LoopbackHostStarter starter({ZV_HOST_BINARY});
  session_service::SessionService service(options, starter);
  ASSERT_TRUE(service.Start());
  const auto ports = service.bound_ports();
  {
    RawViewer raw(ports.data, ports.usb, ports.sound);
    ASSERT_TRUE(raw.connected());
    ASSERT_TRUE(raw.SendInitialInformation());
    ASSERT_EQ(raw.Handshake(kKey), 0);
    raw.ReceiveLengthText();
    raw.ReceiveLengthText();

    SocketLink link(raw);
    Window window;
    viewer::FileTransferConfig config;
    config.temp_root = dir.File("tmp");
    // With the receiving prefix on archives too, the engine keeps a received folder as its archive.
    config.prefix_archives = false;
    config.print_folder = dir.File("tmp");
    auto ft = std::make_unique<viewer::FileTransfer>(link, window, base::GetClock(), std::move(config));

    std::atomic<bool> reading{true};
    std::thread reader([&] {
      FdStream stream(raw.data_fd());
      protocol::StreamPieceSource source(stream);
      protocol::HostMessageReader host_reader(protocol::kProductHost);
      while (reading) {
        protocol::HostMessage m;
        if (host_reader.ReadMessage(source, m) != protocol::ReadStatus::kOk) break;
        if (m.type == 7) window.RunOnWindowThread([&] { ft->HandleFileTransferMessage(m); });
      }
    });

    window.RunOnWindowThread([&] { ft->SendStart(); });
    ASSERT_TRUE(WaitFor([&] { return ft->enabled(); }, 30)) << "no start reply from the host";

    // Viewer to host: the folder travels as an archive the host unpacks.
    window.RunOnWindowThread([&] {
      ft->panes().local_path = dir.File("viewer") + "/";
      ft->panes().remote_path = "C:" + dir.File("hostside") + "\\";
      std::replace(ft->panes().remote_path.begin(), ft->panes().remote_path.end(), '/', '\\');
      ft->panes().local.rows = {{"[ " + tree + " ]", "", "", 0}};
      ft->panes().local.selected = {0};
      ft->StartUploadBatch();
    });
    const std::string on_host = dir.File("hostside/" + tree + "/");
    const bool uploaded = WaitFor([&] {
      return !ft->upload_running() && fs::exists(on_host + files[2]) && !fs::exists(dir.File("hostside/!RAHDIR-" + tree + ".zip"));
    }, 120);
    EXPECT_TRUE(uploaded) << "the folder did not arrive on the host\n" << Status(*ft, window);
    for (const auto& f : files) {
      EXPECT_EQ(Sha256(on_host + f), Sha256(dir.File("viewer/" + tree + "/" + f))) << f;
    }

    // Host to viewer: the host packs the folder and sends the archive.
    window.RunOnWindowThread([&] {
      ft->panes().local_path = dir.File("back") + "/";
      ft->panes().remote.rows = {{"[ " + tree + " ]", "", "", 0}};
      ft->panes().remote.selected = {0};
      ft->StartDownloadBatch();
    });
    const std::string back = dir.File("back/" + tree + "/");
    const bool downloaded = uploaded && WaitFor([&] { return !ft->download_running() && fs::exists(back + files[2]); }, 120);
    EXPECT_TRUE(downloaded) << "the folder did not come back\n" << Status(*ft, window);
    for (const auto& f : files) {
      EXPECT_EQ(Sha256(back + f), Sha256(dir.File("viewer/" + tree + "/" + f))) << f;
    }

    reading = false;
    ::shutdown(raw.data_fd(), SHUT_RDWR);
    reader.join();
    ft.reset();
  }
  ASSERT_TRUE(WaitFor([&] { return !service.session_live(); }, 30));
  service.Stop();
  WaitFor([&] { return starter.hosts_running() == 0; }, 30);
  ASSERT_EQ(chdir(previous), 0);
  const std::string log = zvtest::ReadFileBytes(dir.File("ZovizuvoDesktop.txt"));
  EXPECT_NE(log.find("ZAV : Desktop : FT Started"), std::string::npos);
  EXPECT_EQ(log.find("Unknown message type"), std::string::npos);
}

}  // namespace
