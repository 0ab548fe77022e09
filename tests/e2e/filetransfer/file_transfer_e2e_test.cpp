// A folder tree with spaces and non-ASCII names and a 200 MB file goes from the viewer's file-transfer
// engine to the real host through the session-service stand-in, and back, arriving byte for byte; a
// connection cut inside the 200 MB file resumes in the next session, each way.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <random>
#include <thread>

#include "base/clock.h"
#include "common/protocol/host_message_reader.h"
#include "peers/session-service/loopback_host_starter.h"
#include "peers/session-service/monitor_text_describer.h"
#include "peers/session-service/session_service.h"
#include "platform/display/fake_display.h"
#include "tests/e2e/filetransfer/loopback_session_service.h"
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
  // The raw viewer's socket has a receive time-out for its handshake; the host may be silent longer
  // while it packs a large folder, so a time-out here is only more waiting (shutdown still ends it).
  long Receive(std::span<uint8_t> buffer) override {
    for (;;) {
      const long n = ::read(fd_, buffer.data(), buffer.size());
      if (n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return n;
    }
  }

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

// The viewer's engine paces itself through its clock (5 + 100 ms a block, 50 ms a tick: near 80 KiB/s).
// This clock reads real time but passes each of those sleeps in a thousandth, so that hundreds of
// megabytes cross in seconds while every step still happens in its order.
class HurriedClock final : public base::Clock {
 public:
  int64_t NowMs() override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  void SleepMs(int64_t ms) override {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::microseconds(ms));
  }
  void WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, int64_t deadline_ms) override {
    cv.wait_for(lock, std::chrono::milliseconds(std::max<int64_t>(0, deadline_ms - NowMs())));
  }
};
HurriedClock g_viewer_clock;

std::string Sha256(const std::string& path) { return zvtest::RunCommand({"sha256sum", path}).out.substr(0, 64); }

// The waits are hang guards. Under ThreadSanitizer a loaded machine moved 200 MB and started the host
// several times slower than they allow; there they stretch as the preset's time limits do. Under
// AddressSanitizer a loaded machine had moved 87% of a 97 MB folder back when the 300 s ran out.
#ifdef __SANITIZE_THREAD__
constexpr int kGuardScale = 4;
#elif defined(__SANITIZE_ADDRESS__)
constexpr int kGuardScale = 2;
#else
constexpr int kGuardScale = 1;
#endif

bool WaitFor(const std::function<bool()>& done, int seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds * kGuardScale);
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

// Whether the engine is on and the host's first listing has ended, as a user would see it: panes
// set before that are overwritten by the listing (its folder, the reselection at its end).
bool ReadyForTransfers(viewer::FileTransfer& ft, viewer::FileTransferWindow& window) {
  bool ready = false;
  window.RunOnWindowThread([&] {
    const auto& p = ft.panes();
    ready = ft.enabled() && !p.remote_path.empty() && !p.remote_count.empty() &&
            p.remote_count != "Fetching the contents...";
  });
  return ready;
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
  // The host, with no path file beside it, keeps its log and settings in the user's product folder:
  // here one of this test's own. The block pause is lowered.
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  const std::string host_data = zvtest::HostDataFolder(dir);
  zvtest::WriteFileBytes(host_data + "ZAVSettings.ini", "[Advanced Settings]\nFileTransferBlockPauseMs=0\n");

  const std::string tree = "Mein Ordner \xc3\xbc";  // "Mein Ordner ü"
  fs::create_directories(dir.File("viewer/" + tree + "/sub dir \xc3\xa7"));
  fs::create_directories(dir.File("hostside"));
  fs::create_directories(dir.File("back"));
  fs::create_directories(dir.File("tmp"));
  const std::vector<std::string> files = {"a b.txt", "\xc3\xbcn\xc3\xaf.bin", "sub dir \xc3\xa7/big file.bin"};
  dir.Write("viewer/" + tree + "/a b.txt", "hello host\n");
  WriteRandom(dir.File("viewer/" + tree + "/" + files[1]), 300'000, 1);
  WriteRandom(dir.File("viewer/" + tree + "/" + files[2]), 200'000'000, 2);

  zvtest::LoopbackSessionService loopback(kKey, ZV_HOST_BINARY, 1280, 720);
  auto& starter = loopback.starter;
  session_service::SessionService& service = *loopback.service;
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
    config.print_folder = dir.File("tmp");
    auto ft = std::make_unique<viewer::FileTransfer>(link, window, g_viewer_clock, std::move(config));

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
    // Ends the reader on every way out of this block, a failed assertion too (a joinable thread's
    // destruction would abort the whole program).
    auto stop_reader = [&] {
      reading = false;
      ::shutdown(raw.data_fd(), SHUT_RDWR);
      if (reader.joinable()) reader.join();
    };
    struct OnExit {
      std::function<void()> run;
      ~OnExit() { run(); }
    } reader_guard{stop_reader};

    window.RunOnWindowThread([&] { ft->SendStart(); });
    // A guard against a hang, not a pass mark: a loaded machine can take long to start the host.
    ASSERT_TRUE(WaitFor([&] { return ReadyForTransfers(*ft, window); }, 120)) << "no start reply or listing from the host";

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
    }, 300);
    EXPECT_TRUE(uploaded) << "the folder did not arrive on the host\n"
                          << Status(*ft, window) << zvtest::RunCommand({"find", dir.File("hostside")}).out
                          << zvtest::ReadFileBytes((host_data + "ZovizuvoDesktop.txt"));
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
    const bool downloaded = uploaded && WaitFor([&] { return !ft->download_running() && fs::exists(back + files[2]); }, 300);
    EXPECT_TRUE(downloaded) << "the folder did not come back\n" << Status(*ft, window);
    for (const auto& f : files) {
      EXPECT_EQ(Sha256(back + f), Sha256(dir.File("viewer/" + tree + "/" + f))) << f;
    }

    stop_reader();
    ft.reset();
  }
  ASSERT_TRUE(WaitFor([&] { return !service.session_live(); }, 30));
  service.Stop();
  WaitFor([&] { return starter.hosts_running() == 0; }, 30);
  ASSERT_EQ(chdir(previous), 0);
  const std::string log = zvtest::ReadFileBytes((host_data + "ZovizuvoDesktop.txt"));
  EXPECT_NE(log.find("ZAV : Desktop : FT Started"), std::string::npos);
  EXPECT_EQ(log.find("Unknown message type"), std::string::npos);
}

// One session of the viewer's engine over a raw viewer connection; Kill cuts the connection.
class EngineSession {
 public:
  EngineSession(const session_service::ServicePorts& ports, const std::string& temp)
      : raw_(ports.data, ports.usb, ports.sound), link_(raw_) {
    ok_ = raw_.connected() && raw_.SendInitialInformation() && raw_.Handshake(kKey) == 0;
    if (!ok_) return;
    raw_.ReceiveLengthText();
    raw_.ReceiveLengthText();
    viewer::FileTransferConfig config;
    config.temp_root = temp;
    config.print_folder = temp;
    ft_ = std::make_unique<viewer::FileTransfer>(link_, window_, g_viewer_clock, std::move(config));
    reader_ = std::thread([this] {
      FdStream stream(raw_.data_fd());
      protocol::StreamPieceSource source(stream);
      protocol::HostMessageReader host_reader(protocol::kProductHost);
      for (;;) {
        protocol::HostMessage m;
        if (host_reader.ReadMessage(source, m) != protocol::ReadStatus::kOk) break;
        if (m.type == 7) window_.RunOnWindowThread([&] { ft_->HandleFileTransferMessage(m); });
      }
      window_.RunOnWindowThread([&] { ft_->OnSessionLost(); });
    });
    window_.RunOnWindowThread([&] { ft_->SendStart(); });
    ok_ = WaitFor([&] { return ReadyForTransfers(*ft_, window_); }, 30);
  }
  ~EngineSession() { Kill(); }
  bool ok() const { return ok_; }
  void Kill() {
    ::shutdown(raw_.data_fd(), SHUT_RDWR);
    if (reader_.joinable()) reader_.join();
    ft_.reset();
  }
  void Run(const std::function<void(viewer::FileTransfer&)>& fn) { window_.RunOnWindowThread([&] { fn(*ft_); }); }
  viewer::FileTransfer& ft() { return *ft_; }
  std::string StatusText() { return Status(*ft_, window_); }

 private:
  RawViewer raw_;
  SocketLink link_;
  Window window_;
  std::unique_ptr<viewer::FileTransfer> ft_;
  std::thread reader_;
  bool ok_ = false;
};

off_t SizeOf(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

TEST(FileTransferThroughASession, ACutConnectionResumesInTheNextSessionEachWay) {
  zvtest::TempDir dir;
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  const std::string host_data = zvtest::HostDataFolder(dir);
  zvtest::WriteFileBytes(host_data + "ZAVSettings.ini", "[Advanced Settings]\nFileTransferBlockPauseMs=0\n");
  fs::create_directories(dir.File("viewer"));
  fs::create_directories(dir.File("hostside"));
  fs::create_directories(dir.File("tmp"));
  const std::string name = "gro\xc3\x9f file.bin";
  constexpr size_t kSize = 200'000'000;
  WriteRandom(dir.File("viewer/" + name), kSize, 3);
  const std::string want = Sha256(dir.File("viewer/" + name));
  std::string remote = "C:" + dir.File("hostside") + "\\";
  std::replace(remote.begin(), remote.end(), '/', '\\');

  zvtest::LoopbackSessionService loopback(kKey, ZV_HOST_BINARY, 1280, 720);
  auto& starter = loopback.starter;
  session_service::SessionService& service = *loopback.service;
  ASSERT_TRUE(service.Start());
  const auto ports = service.bound_ports();
  auto next_session = [&] {
    EXPECT_TRUE(WaitFor([&] { return !service.session_live() && starter.hosts_running() == 0; }, 60));
    return std::make_unique<EngineSession>(ports, dir.File("tmp"));
  };
  auto upload = [&](EngineSession& s) {
    s.Run([&](viewer::FileTransfer& ft) {
      ft.panes().local_path = dir.File("viewer") + "/";
      ft.panes().remote_path = remote;
      ft.panes().local.rows = {{name, "", "", 3}};
      ft.panes().local.selected = {0};
      ft.StartUploadBatch();
    });
  };
  auto download = [&](EngineSession& s) {
    s.Run([&](viewer::FileTransfer& ft) {
      ft.panes().local_path = dir.File("tmp") + "/";
      ft.panes().remote_path = remote;
      ft.panes().remote.rows = {{name, "", "", 3}};
      ft.panes().remote.selected = {0};
      ft.StartDownloadBatch();
    });
  };

  // Viewer to host, cut a third of the way: the host writes under the marked name, so nothing
  // partial ever stands under the final one.
  const std::string host_partial = dir.File("hostside/!KVTPFT-" + name);
  {
    auto s = std::make_unique<EngineSession>(ports, dir.File("tmp"));
    ASSERT_TRUE(s->ok());
    upload(*s);
    ASSERT_TRUE(WaitFor([&] { return SizeOf(host_partial) > off_t(kSize / 3); }, 300))
        << s->StatusText() << zvtest::ReadFileBytes((host_data + "ZovizuvoDesktop.txt"));
    s->Kill();
  }
  EXPECT_LT(SizeOf(host_partial), off_t(kSize)) << "the upload ended before the cut";
  EXPECT_EQ(SizeOf(dir.File("hostside/" + name)), -1) << "a partial stands under the final name";
  {
    auto s = next_session();
    ASSERT_TRUE(s->ok());
    upload(*s);
    ASSERT_TRUE(WaitFor([&] { return !s->ft().upload_running() && SizeOf(dir.File("hostside/" + name)) == off_t(kSize); }, 300));
  }
  EXPECT_EQ(Sha256(dir.File("hostside/" + name)), want);
  EXPECT_EQ(SizeOf(host_partial), -1) << "the marked copy stayed after the rename";

  // Host to viewer, cut a third of the way: the partial is the receiving copy.
  const std::string partial = dir.File("tmp/!KVTPFT-" + name);
  {
    auto s = next_session();
    ASSERT_TRUE(s->ok());
    download(*s);
    ASSERT_TRUE(WaitFor([&] { return SizeOf(partial) > off_t(kSize / 3); }, 300));
    s->Kill();
  }
  EXPECT_LT(SizeOf(partial), off_t(kSize)) << "the download ended before the cut";
  {
    auto s = next_session();
    ASSERT_TRUE(s->ok());
    download(*s);
    ASSERT_TRUE(WaitFor([&] { return !s->ft().download_running() && SizeOf(dir.File("tmp/" + name)) == off_t(kSize); }, 300));
  }
  EXPECT_EQ(Sha256(dir.File("tmp/" + name)), want);

  WaitFor([&] { return !service.session_live(); }, 30);
  service.Stop();
  WaitFor([&] { return starter.hosts_running() == 0; }, 30);
  ASSERT_EQ(chdir(previous), 0);
  const std::string log = zvtest::ReadFileBytes((host_data + "ZovizuvoDesktop.txt"));
  // The resumed receive kept the blocks of the first session's copy, and the resumed send skipped them.
  const size_t kept = log.rfind("blocks kept from an earlier copy");
  ASSERT_NE(kept, std::string::npos);
  const size_t line = log.rfind("ZAV : FT : received ", kept);
  EXPECT_EQ(log.substr(line, kept - line).find(", 0 blocks kept"), std::string::npos) << log.substr(line, kept - line);
  const size_t sent = log.find("(complete), ");
  ASSERT_NE(sent, std::string::npos);
  EXPECT_NE(log.substr(sent, 20).find_first_of("123456789"), std::string::npos) << log.substr(sent, 40);
}

}  // namespace
