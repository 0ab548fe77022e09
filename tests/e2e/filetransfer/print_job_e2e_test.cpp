// A print job announced on the host's print listener reaches the viewer through a whole session (the
// real host on a display of its own, the session-service stand-in) and comes out of the viewer's print
// path page by page, while the host shows its file-transfer log window.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <regex>
#include <thread>

#include "base/byte_order.h"
#include "common/protocol/host_message_reader.h"
#include "peers/session-service/loopback_host_starter.h"
#include "peers/session-service/monitor_text_describer.h"
#include "peers/session-service/session_service.h"
#include "platform/display/fake_display.h"
#include "platform/print/fake_print_system.h"
#include "platform/ui/ui.h"
#include "tests/e2e/filetransfer/loopback_session_service.h"
#include "tests/support/private_network.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xvfb_server.h"
#include "tests/unit/peers/session-service/viewer_client.h"
#include "tests/unit/platform/ui/ui_test_support.h"
#include "viewer/transfer/file_transfer_session.h"

namespace {

namespace fs = std::filesystem;
using session_service::testing::RawViewer;

constexpr char kKey[] = "print-e2e-key";
constexpr uint16_t kPrintListenerPort = 25099;

class FdStream final : public protocol::ByteStream {
 public:
  explicit FdStream(int fd) : fd_(fd) {}
  long Send(protocol::ByteView data) override { return ::write(fd_, data.data(), data.size()); }
  long Receive(std::span<uint8_t> buffer) override { return ::read(fd_, buffer.data(), buffer.size()); }

 private:
  int fd_;
};

// The session's connection as the viewer's file transfer uses it: whole messages on the data socket.
class SocketSessionLink final : public viewer::FileTransferSessionLink {
 public:
  explicit SocketSessionLink(RawViewer& v) : viewer_(v) {}
  int Send(const filetransfer::Message& m) override { return Write(m.Serialize()); }
  void SetOldProtocol(bool) override {}
  int SendFileTransferRunning(bool running) override {
    running_messages.push_back(running ? '1' : '0');
    return Write({14, static_cast<uint8_t>(running ? '1' : '0')});
  }
  void SetReceiveTimeout(int) override {}
  int Write(const protocol::Bytes& bytes) {
    std::lock_guard<std::mutex> g(mu_);
    return viewer_.Send(bytes) ? static_cast<int>(bytes.size()) : -1;
  }
  std::string running_messages;  // the window thread's

 private:
  RawViewer& viewer_;
  std::mutex mu_;
};

bool WaitFor(const std::function<bool()>& done, int seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

// The print component's announcement: LE32 length, then the job's path.
bool Announce(const std::string& path) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(kPrintListenerPort);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  std::string message(4, '\0');
  base::WriteLE32(reinterpret_cast<uint8_t*>(message.data()), static_cast<uint32_t>(path.size()));
  message += path;
  ok = ok && ::write(fd, message.data(), message.size()) == static_cast<ssize_t>(message.size());
  ::close(fd);
  return ok;
}

// Width and height of each page, as tiffinfo reads the file.
std::vector<std::pair<int, int>> TiffPages(const std::string& path) {
  const std::string info = zvtest::RunCommand({"tiffinfo", path}).out;
  std::vector<std::pair<int, int>> pages;
  static const std::regex size(R"(Image Width: (\d+) Image Length: (\d+))");
  for (auto it = std::sregex_iterator(info.begin(), info.end(), size); it != std::sregex_iterator(); ++it)
    pages.emplace_back(std::stoi((*it)[1]), std::stoi((*it)[2]));
  return pages;
}

// Width and height of a picture file, as ffprobe reads it.
std::pair<int, int> PictureSize(const std::string& path) {
  const std::string out = zvtest::RunCommand({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                              "stream=codec_name,width,height", "-of", "csv=p=0", path}).out;
  static const std::regex size(R"(bmp,(\d+),(\d+))");
  std::smatch m;
  if (!std::regex_search(out, m, size)) return {-1, -1};
  return {std::stoi(m[1]), std::stoi(m[2])};
}

TEST(PrintThroughASession, AThreePageJobAnnouncedOnTheHostIsPrintedAsThreePagesByTheViewer) {
  // Every host binds the print listener's fixed port on loopback: in a network of its own this one
  // cannot meet another program's host.
  RecordProperty("network", zvtest::EnterPrivateNetwork() ? "private" : "shared");
  zvtest::XvfbServer xvfb(800, 600);
  ASSERT_TRUE(xvfb.ok());
  ::setenv("DISPLAY", xvfb.display().c_str(), 1);  // the host the stand-in starts captures this display
  zvtest::TempDir dir;
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  // The host, with no path file beside it, keeps its log and settings in the user's product folder
  // (here one of this test's own); its print folder is set in the test's folder.
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  ASSERT_EQ(::mkdir(dir.File("Print").c_str(), 0700), 0);
  const std::string host_data = zvtest::HostDataFolder(dir);
  zvtest::WriteFileBytes(host_data + "ZAVSettings.ini",
                         "[Advanced Settings]\nFileTransferBlockPauseMs=0\nPrintFolder=" + dir.File("Print") + "\n");
  fs::create_directories(dir.File("viewer"));

  // Three pages of different sizes from libtiff's tools: ppm2tiff per page, tiffcp to join them.
  std::vector<std::string> tiffcp = {"tiffcp"};
  for (int i = 0; i < 3; ++i) {
    const int w = 40 + 7 * i, h = 30 + 5 * i;
    std::string ppm = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    for (int k = 0; k < w * h * 3; ++k) ppm.push_back(static_cast<char>(k * (i + 3)));
    const std::string name = "p" + std::to_string(i);
    dir.Write(name + ".ppm", ppm);
    ASSERT_EQ(zvtest::RunCommand({"ppm2tiff", dir.File(name + ".ppm"), dir.File(name + ".tif")}).exit_code, 0);
    tiffcp.push_back(dir.File(name + ".tif"));
  }
  const std::string job = dir.File("Print/job 1.tif");
  tiffcp.push_back(job);
  ASSERT_EQ(zvtest::RunCommand(tiffcp).exit_code, 0);
  const auto source_pages = TiffPages(job);
  ASSERT_EQ(source_pages.size(), 3u) << zvtest::RunCommand({"tiffinfo", job}).out;

  zvtest::LoopbackSessionService loopback(kKey, ZV_HOST_BINARY, 800, 600);
  auto& starter = loopback.starter;
  session_service::SessionService& service = *loopback.service;
  ASSERT_TRUE(service.Start());
  const auto ports = service.bound_ports();
  platform::FakePrintSystem printer;
  {
    RawViewer raw(ports.data, ports.usb, ports.sound);
    ASSERT_TRUE(raw.connected());
    ASSERT_TRUE(raw.SendInitialInformation());
    ASSERT_EQ(raw.Handshake(kKey), 0);
    raw.ReceiveLengthText();
    raw.ReceiveLengthText();

    SocketSessionLink link(raw);
    viewer::FileTransferSession session(link, printer, base::GetClock(), {1, dir.File("viewer"), "", "", ""});

    // The window thread, as the viewer's frame: message 7 goes to the session, the print notice opens
    // the print window, and the thread runs until the connection is gone.
    const ui::UINT deliver = ui::RegisterWindowMessage("zv-test-deliver");
    const ui::UINT open_print = ui::RegisterWindowMessage("zv-test-print-job");
    const ui::UINT done = ui::RegisterWindowMessage("zv-test-done");
    std::atomic<bool> window_closed{false};
    std::atomic<ui::HWND> frame{nullptr};
    std::thread window_thread([&] {
      frame = uitest::MakeWindow([&](ui::HWND h, ui::UINT msg, ui::WPARAM wp, ui::LPARAM lp) -> ui::LRESULT {
        if (msg == deliver) {
          session.OnFileTransferMessage(*reinterpret_cast<const protocol::HostMessage*>(lp));
          return 1;
        }
        if (msg == open_print) {
          session.OpenPrintJobWindow(nullptr);
          window_closed = true;
          return 0;
        }
        if (msg == done) {
          ui::PostQuitMessage(0);
          return 0;
        }
        return ui::DefWindowProc(h, msg, wp, lp);
      });
      ui::MSG msg;
      while (ui::GetMessage(&msg) > 0) ui::DispatchMessage(&msg);
      uitest::ForgetHandler(frame);
    });
    ASSERT_TRUE(WaitFor([&] { return frame.load() != nullptr; }, 30));

    // The viewer's reading side: frames acknowledged as the viewer does, so the host keeps sending.
    std::atomic<int> frames{0}, notices{0}, stray_67{0};
    std::thread reader([&] {
      FdStream stream(raw.data_fd());
      protocol::StreamPieceSource source(stream);
      protocol::HostMessageReader host_reader(protocol::kProductHost);
      for (;;) {
        protocol::HostMessage m;
        if (host_reader.ReadMessage(source, m) != protocol::ReadStatus::kOk) break;
        if (m.type == 64 || m.type == 66) {
          ++frames;
          if (link.Write({68}) < 0) break;
        }
        if (m.type == 67) ++stray_67;
        if (m.type == 66) {
          ++notices;
          ui::PostMessage(frame, open_print, 0, 0);
        }
        if (m.type == 7) ui::SendMessage(frame, deliver, 0, reinterpret_cast<ui::LPARAM>(&m));
      }
      ui::PostMessage(frame, done, 0, 0);
    });
    // A check that ends the test early still ends both threads: the connection's end stops the
    // reader, whose last message ends the window thread.
    struct EndThreads {
      int fd;
      std::thread& reader;
      std::thread& window;
      ~EndThreads() {
        ::shutdown(fd, SHUT_RDWR);
        if (reader.joinable()) reader.join();
        if (window.joinable()) window.join();
      }
    } end_threads{raw.data_fd(), reader, window_thread};

    const std::string host_log = (host_data + "ZovizuvoDesktop.txt");
    ASSERT_TRUE(WaitFor([&] { return frames > 0; }, 60)) << "no frame from the host";
    ASSERT_TRUE(WaitFor([&] { return zvtest::ReadFileBytes(host_log).find("ZAV : Print : Listen : Start") != std::string::npos; }, 30))
        << zvtest::ReadFileBytes(host_log);
    ASSERT_TRUE(Announce(job));

    const bool printed = WaitFor([&] { return printer.jobs().size() >= 3; }, 120);
    EXPECT_TRUE(printed) << "pages printed: " << printer.jobs().size() << ", print notices: " << notices
                         << "\n" << zvtest::ReadFileBytes(host_log);
    EXPECT_TRUE(WaitFor([&] { return window_closed.load(); }, 60)) << "the print window stayed open";
    // The host's user sees the transfer in the host's file-transfer log window.
    EXPECT_TRUE(WaitFor([&] {
      return zvtest::RunCommand({"xwininfo", "-display", xvfb.display(), "-root", "-tree"})
                 .out.find("\"File Transfer Eventlog\"") != std::string::npos;
    }, 30)) << "no file-transfer log window on the host's display";
    ::shutdown(raw.data_fd(), SHUT_RDWR);
    reader.join();
    window_thread.join();
    EXPECT_EQ(notices.load(), 1);
    EXPECT_EQ(stray_67.load(), 0) << "the host's own notice reached the viewer";
    EXPECT_EQ(link.running_messages, "10");
  }  // the session has joined its print thread

  // Each printed document is one page of the job, in order, at its own size.
  const auto jobs = printer.jobs();
  ASSERT_EQ(jobs.size(), 3u);
  for (size_t i = 0; i < jobs.size(); ++i) {
    const std::string page = dir.File("printed_" + std::to_string(i) + ".bmp");
    zvtest::WriteFileBytes(page, jobs[i].bitmap);
    EXPECT_EQ(jobs[i].destination, "Fake Printer");
    EXPECT_EQ(PictureSize(page), source_pages[i]) << "page " << i;
  }
  WaitFor([&] { return !service.session_live(); }, 30);
  service.Stop();
  WaitFor([&] { return starter.hosts_running() == 0; }, 30);
  ASSERT_EQ(chdir(previous), 0);
  const std::string log = zvtest::ReadFileBytes((host_data + "ZovizuvoDesktop.txt"));
  EXPECT_NE(log.find("ZAV : Print : Recved : Tiff"), std::string::npos);
}

}  // namespace
