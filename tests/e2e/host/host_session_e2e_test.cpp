// A whole host session on a display of its own: a scripted session service on loopback starts the real
// ZovizuvoDesktop, acknowledges its video frames and relays a viewer's key, click and input block. The
// stream it receives must be H.264 Baseline at the screen size that matches the screen; the key and
// click must reach an X client on that display; blocked input must reach the input mailslot's reader.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <cmath>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/byte_order.h"
#include "platform/ipc/ipc.h"
#include "tests/support/host_run_folder.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"
#include "tests/x11/capture/test_screen.h"
#include "tests/support/child_process.h"
#include "tests/support/xvfb_server.h"
#include "tests/support/xwd_image.h"

namespace {

constexpr int kW = 640, kH = 480;
constexpr size_t kMaxText = 64 * 1024;
constexpr uint32_t kMaxFrame = 4'000'000;

using Clock = std::chrono::steady_clock;

// A test's own X connection, closed on every way out of the test (a failed ASSERT returns early).
struct DisplayCloser {
  void operator()(Display* dpy) const { XCloseDisplay(dpy); }
};
using DisplayHandle = std::unique_ptr<Display, DisplayCloser>;

int ListenLoopback(uint16_t& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0) return -1;
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return fd;
}

int AcceptWithin(int listen_fd, int ms) {
  pollfd p{listen_fd, POLLIN, 0};
  if (::poll(&p, 1, ms) != 1) return -1;
  return ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
}

bool ReadAll(int fd, void* data, size_t size) {
  auto* p = static_cast<uint8_t*>(data);
  while (size > 0) {
    ssize_t n = ::recv(fd, p, size, 0);
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// The service's end of the main socket: reads what the host sends, acknowledges every frame.
class ScriptedService {
 public:
  explicit ScriptedService(int fd) : fd_(fd), reader_([this] { Read(); }) {}
  ~ScriptedService() {
    ::shutdown(fd_, SHUT_RDWR);
    reader_.join();
    ::close(fd_);
  }
  void Send(const std::string& bytes) { ASSERT_TRUE(Write(bytes)) << "the host closed the main socket"; }
  // The session service's keep-alive (251) while the host sends nothing; false once the host is gone.
  bool KeepAlive() { return Write(std::string(1, char(251))); }
  int frames() {
    std::lock_guard<std::mutex> g(mu_);
    return frames_;
  }
  std::string stream() {
    std::lock_guard<std::mutex> g(mu_);
    return stream_;
  }
  std::vector<std::string> frame_list() {
    std::lock_guard<std::mutex> g(mu_);
    return frame_list_;
  }
  std::set<int> types() {
    std::lock_guard<std::mutex> g(mu_);
    return types_;
  }
  // Bodies of the host's recording messages (240), in order.
  std::vector<std::string> recording() {
    std::lock_guard<std::mutex> g(mu_);
    return recording_;
  }
  std::string error() {
    std::lock_guard<std::mutex> g(mu_);
    return error_;
  }
  // The monitor messages (18 to 21) in the order they came, each with its text and the number of frames
  // that had come before it.
  struct MonitorMessage {
    int type;
    std::string text;
    int frames_before;
  };
  std::vector<MonitorMessage> monitor_messages() {
    std::lock_guard<std::mutex> g(mu_);
    return monitor_messages_;
  }
  bool WaitFrames(int n, int ms) {
    for (auto end = Clock::now() + std::chrono::milliseconds(ms); Clock::now() < end;) {
      if (frames() >= n) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return frames() >= n;
  }

 private:
  bool Write(const std::string& bytes) {
    std::lock_guard<std::mutex> g(write_mu_);
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
  }
  void Fail(const std::string& why) {
    std::lock_guard<std::mutex> g(mu_);
    error_ = why;
  }
  void Read() {
    for (;;) {
      uint8_t type = 0;
      if (!ReadAll(fd_, &type, 1)) return;
      {
        std::lock_guard<std::mutex> g(mu_);
        types_.insert(type);
      }
      switch (type) {
        case 64: {  // form A: LE32 payload size, 4 zero bytes, LE64 time stamp, then the payload
          uint8_t header[16];
          if (!ReadAll(fd_, header, sizeof header)) return;
          const uint32_t size = base::ReadLE32(header);
          if (size > kMaxFrame) return Fail("frame size " + std::to_string(size));
          std::string payload(size, '\0');
          if (!ReadAll(fd_, payload.data(), size)) return;
          {
            std::lock_guard<std::mutex> g(mu_);
            stream_ += payload;
            frame_list_.push_back(payload);
            ++frames_;
          }
          // The viewer keeps up. The host may already have closed the socket after a shutdown
          // request, so a failed acknowledgement ends the reader instead of failing the test.
          if (!Write(std::string(1, 68))) return;
          break;
        }
        case 172:  // the USB controller's installation has ended: no body
          break;
        case 69: case 199: {
          uint8_t byte;
          if (!ReadAll(fd_, &byte, 1)) return;
          break;
        }
        case 93: case 94: case 95: case 98: {
          uint8_t value[4];
          if (!ReadAll(fd_, value, 4)) return;
          break;
        }
        case 17: {
          uint8_t record[12];
          if (!ReadAll(fd_, record, 12)) return;
          break;
        }
        case 240: {  // recording: 0, width, height (size) or the decode time reached (progress)
          uint8_t field[12];
          if (!ReadAll(fd_, field, 4)) return;
          const bool size_message = base::ReadLE32(field) == 0;
          if (size_message && !ReadAll(fd_, field + 4, 8)) return;
          std::lock_guard<std::mutex> g(mu_);
          recording_.emplace_back(reinterpret_cast<char*>(field), size_message ? 12 : 4);
          break;
        }
        case 18: case 19: case 20: case 21: case 76: case 92: {
          uint8_t length[4];
          if (!ReadAll(fd_, length, 4)) return;
          const uint32_t n = base::ReadBE32(length);
          if (n > kMaxText) return Fail("text of " + std::to_string(n) + " bytes in message " + std::to_string(type));
          std::string text(n, '\0');
          if (!ReadAll(fd_, text.data(), n)) return;
          if (type >= 18 && type <= 21) {
            std::lock_guard<std::mutex> g(mu_);
            monitor_messages_.push_back({type, text, frames_});
          }
          break;
        }
        default:
          return Fail("unexpected message " + std::to_string(type));
      }
    }
  }

  const int fd_;
  std::mutex write_mu_;
  std::mutex mu_;
  std::string stream_;
  std::vector<std::string> frame_list_;
  std::vector<std::string> recording_;
  std::vector<MonitorMessage> monitor_messages_;
  int frames_ = 0;
  std::set<int> types_;
  std::string error_;
  std::thread reader_;
};


std::string KeyMessage(uint32_t keysym, bool down) {
  std::string m{char(4), char(4), char(down ? 1 : 0), char(0), char(0)};
  base::AppendBE32(m, keysym);
  return m;
}

std::string PointerMessage(uint8_t mask, uint16_t x, uint16_t y) {
  std::string m{char(5), char(5), char(mask)};  // the type, then the record with its own kind byte
  m.push_back(char(x >> 8));
  m.push_back(char(x & 0xFF));
  m.push_back(char(y >> 8));
  m.push_back(char(y & 0xFF));
  return m;
}

bool HasIdr(const std::string& p) {
  for (size_t i = 0; i + 3 < p.size(); ++i)
    if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1 && (uint8_t(p[i + 3]) & 0x1F) == 5) return true;
  return false;
}

double Psnr(const std::string& a, const std::string& b) {
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const double d = double(uint8_t(a[i])) - double(uint8_t(b[i]));
    sum += d * d;
  }
  const double mse = sum / double(a.size());
  return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// Lines the probe prints until `done` holds for them, or `ms` passes.
template <typename Done>
std::vector<std::string> ProbeLinesUntil(zvtest::ChildProcess& probe, int ms, Done done) {
  std::vector<std::string> lines;
  for (auto end = Clock::now() + std::chrono::milliseconds(ms); Clock::now() < end && !done(lines);) {
    std::string line = probe.ReadLine(50);
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

bool IsClickNear(const std::string& line, int want_x, int want_y) {
  int b = 0, x = 0, y = 0;
  return std::sscanf(line.c_str(), "button %d %d %d", &b, &x, &y) == 3 && b == 1 && std::abs(x - want_x) <= 1 &&
         std::abs(y - want_y) <= 1;
}

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  for (const auto& l : lines)
    if (l == line) return true;
  return false;
}

void ExpectInOrder(const std::string& log, const std::vector<std::string>& lines) {
  size_t at = 0;
  for (const auto& line : lines) {
    const size_t found = log.find(line, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n--- log ---\n" << log;
    at = found + line.size();
  }
}

TEST(HostSessionE2E, VideoInputAndBlockedInputOnARealDisplay) {
  zvtest::XvfbServer xvfb(kW, kH);
  ASSERT_TRUE(xvfb.ok());
  const DisplayHandle display(XOpenDisplay(xvfb.display().c_str()));
  Display* dpy = display.get();
  ASSERT_NE(dpy, nullptr);
  ASSERT_TRUE(zvtest::PaintTestScreen(dpy, kW, kH));

  // The program in a folder of its own, whose path file names the data folder: no wait for a missing
  // path file, and its logs and settings stay in the test's folder.
  zvtest::HostRunFolder host_run(ZV_HOST_BINARY);
  ASSERT_TRUE(host_run.ok());
  const zvtest::TempDir& dir = host_run.dir();
  const std::string& binary = host_run.binary();

  uint16_t main_port = 0, sound_port = 0;
  const int main_listen = ListenLoopback(main_port);
  const int sound_listen = ListenLoopback(sound_port);
  ASSERT_GE(main_listen, 0);
  ASSERT_GE(sound_listen, 0);
  // Field 5 = 1 (frames with the 16-byte header), viewer type 11 build 7800, capture monitor 1 without a
  // resolution change, field 13 = 1 (a LAN connection, as the session service starts the host: every
  // capture of the still screen delivers a frame), the viewer's client area 640*480.
  const std::vector<std::string> fields = {
      "1", "11", "1", "0", "1", "0", std::to_string(main_port) + "||" + std::to_string(sound_port) + "||5002",
      "0", "0", "0", "0", "1", "1", "0", "0", "AA-BB-CC", "0", "0", "0", "7800", "0", "0", "SECRETTOPIC", "0",
      "1", "640*480"};
  ASSERT_EQ(fields.size(), 26u);
  std::vector<std::string> argv = {binary};
  argv.insert(argv.end(), fields.begin(), fields.end());
  zvtest::ChildOptions options;
  options.env = {{"DISPLAY", xvfb.display()}, {"XDG_RUNTIME_DIR", dir.File("run")}};
  zvtest::ChildProcess host(argv, options);
  const int main_fd = AcceptWithin(main_listen, 20'000);
  ASSERT_GE(main_fd, 0);
  const int sound_fd = AcceptWithin(sound_listen, 20'000);
  ASSERT_GE(sound_fd, 0);
  ScriptedService service(main_fd);

  // Video: frames flow while they are acknowledged; the screen stays as painted.
  ASSERT_TRUE(service.WaitFrames(20, 60'000)) << "frames: " << service.frames() << " " << service.error();
  const int before_grab = service.frames();
  ASSERT_EQ(zvtest::RunCommand({"xwd", "-root", "-silent", "-display", xvfb.display(), "-out", dir.File("screen.xwd")})
                .exit_code, 0);
  ASSERT_TRUE(service.WaitFrames(before_grab + 3, 20'000));
  const std::string stream = service.stream();
  EXPECT_EQ(service.error(), "");
  const std::set<int> types = service.types();
  EXPECT_TRUE(types.count(92)) << "the desktop description did not come first";
  EXPECT_TRUE(types.count(69)) << "no codec notice";

  dir.Write("stream.h264", stream);
  auto probe = zvtest::RunCommand({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                   "stream=codec_name,profile,width,height", "-of", "default=nw=1",
                                   dir.File("stream.h264")});
  ASSERT_EQ(probe.exit_code, 0) << probe.out;
  EXPECT_NE(probe.out.find("codec_name=h264"), std::string::npos) << probe.out;
  EXPECT_NE(probe.out.find("Baseline"), std::string::npos) << probe.out;
  EXPECT_NE(probe.out.find("width=640"), std::string::npos) << probe.out;
  EXPECT_NE(probe.out.find("height=480"), std::string::npos) << probe.out;
  ASSERT_EQ(zvtest::RunCommand({"ffmpeg", "-v", "error", "-y", "-i", dir.File("screen.xwd"), "-f", "rawvideo",
                                "-pix_fmt", "rgb24", dir.File("screen.rgb")}).exit_code, 0);
  ASSERT_EQ(zvtest::RunCommand({"ffmpeg", "-v", "error", "-y", "-i", dir.File("stream.h264"), "-f", "rawvideo",
                                "-pix_fmt", "rgb24", dir.File("decoded.rgb")}).exit_code, 0);
  const std::string screen = dir.Read("screen.rgb");
  const std::string decoded = dir.Read("decoded.rgb");
  const size_t picture = size_t(kW) * kH * 3;
  ASSERT_EQ(screen.size(), picture);
  ASSERT_GE(decoded.size(), picture * 20);
  ASSERT_EQ(decoded.size() % picture, 0u);
  const double psnr = Psnr(decoded.substr(decoded.size() - picture), screen);
  RecordProperty("psnr_db", std::to_string(psnr));
  EXPECT_GE(psnr, 35.0);

  // A key-frame request from the viewer: the next pictures include an IDR, and none came unasked before
  // it. The start may hold a second one of the host's own (the codec notice asks for one, and capture can
  // be quicker than that notice), so the unasked span is counted from a settled session.
  const int settled_at = service.frames();
  ASSERT_TRUE(service.WaitFrames(settled_at + 15, 20'000));
  const int requested_at = service.frames();
  service.Send(std::string(1, char(126)));
  ASSERT_TRUE(service.WaitFrames(requested_at + 5, 20'000));
  const std::vector<std::string> frames = service.frame_list();
  EXPECT_TRUE(HasIdr(frames[0])) << "the first picture is not an IDR";
  for (int i = settled_at; i < requested_at; ++i) EXPECT_FALSE(HasIdr(frames[i])) << "frame " << i;
  bool idr = false;
  for (int i = requested_at; i < requested_at + 5; ++i) idr = idr || HasIdr(frames[i]);
  EXPECT_TRUE(idr) << "no IDR picture after the key-frame request";

  // Input: a key and a click from the viewer land on an X client of that display.
  zvtest::ChildProcess input_probe(INPUT_PROBE_PATH, xvfb.display());
  ASSERT_TRUE(input_probe.ok());
  ASSERT_EQ(input_probe.ReadLine(10'000), "ready");
  service.Send(KeyMessage(0x61, true) + KeyMessage(0x61, false));
  service.Send(PointerMessage(1, 200, 150) + PointerMessage(0, 200, 150));
  auto clicked = [](const std::vector<std::string>& lines) {
    return std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return IsClickNear(l, 200, 150); });
  };
  auto lines = ProbeLinesUntil(input_probe, 20'000, [&](const std::vector<std::string>& seen) {
    return Contains(seen, "key U+0061") && clicked(seen);
  });
  EXPECT_TRUE(Contains(lines, "key U+0061")) << ::testing::PrintToString(lines);
  EXPECT_TRUE(clicked(lines)) << ::testing::PrintToString(lines);

  // Blocked input: the same kinds of events go to the input mailslot's reader as 32-byte records.
  auto reader = platform::ipc::GetIpc().CreateMailslot("\\\\.\\mailslot\\KVTYTAInputMailSlot");
  ASSERT_NE(reader, nullptr);
  service.Send(std::string("\x80\x80\x01", 3));
  service.Send(KeyMessage(0x62, true) + KeyMessage(0x62, false));
  service.Send(PointerMessage(1, 300, 200) + PointerMessage(0, 300, 200));
  service.Send(std::string("\x80\x80\x00", 3));
  std::vector<uint32_t> kinds;
  std::string message;
  while (reader->Read(message, 3000) == 1) {
    ASSERT_EQ(message.size(), 32u);
    kinds.push_back(base::ReadLE32(reinterpret_cast<const uint8_t*>(message.data())));
    if (kinds.back() == 5) break;
  }
  ASSERT_GE(kinds.size(), 4u) << ::testing::PrintToString(kinds);
  EXPECT_EQ(kinds.front(), 4u);  // blocked
  EXPECT_EQ(kinds.back(), 5u);   // unblocked
  EXPECT_NE(std::find(kinds.begin(), kinds.end(), 1u), kinds.end()) << "no key record";
  EXPECT_NE(std::find(kinds.begin(), kinds.end(), 2u), kinds.end()) << "no pointer record";
  // Input flows again after the unblock; the key typed while blocked must not have come before it.
  service.Send(KeyMessage(0x63, true) + KeyMessage(0x63, false));
  lines = ProbeLinesUntil(input_probe, 20'000,
                          [](const std::vector<std::string>& seen) { return Contains(seen, "key U+0063"); });
  EXPECT_TRUE(Contains(lines, "key U+0063")) << ::testing::PrintToString(lines);
  EXPECT_FALSE(Contains(lines, "key U+0062")) << "a blocked key reached the desktop";

  // The service ends the session: the shutdown runs in its order with the encoding object present.
  service.Send(std::string("\x0f\x00", 2));
  EXPECT_EQ(host.Wait(30'000), 0);
  ::close(sound_fd);
  ::close(main_listen);
  ::close(sound_listen);
  const std::string log = zvtest::ReadFileBytes(dir.File("data/ZovizuvoDesktop.txt"));
  ExpectInOrder(log, {"ZAV : Desktop:: Service integration success", "ZAV : Desktop:: Bridge established",
                      "ZAV : Desktop : Received shutdown request...", "ZAV : Desktop:: Shutdown started",
                      "CloseActions : ATTENDED : no of connections :", "SESSION_INFO : ENCODER PROFILE===H264",
                      "SESSION_INFO : ENCODED FRAMES", "SESSION_INFO : TOTAL SENT FRAMES :",
                      "ZAV : Desktop : zavVideoEncoding : clear", "ZAV : Desktop:: Shutdown after resetting settings",
                      "ZAV : Desktop:: Exiting"});
  EXPECT_EQ(log.find("SECRETTOPIC"), std::string::npos);
  ::unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace

namespace {

bool RootHasPixmap(const std::string& display) {
  return zvtest::RunCommand({"xprop", "-display", display, "-root"}).out.find("_XROOTPMAP_ID") != std::string::npos;
}

// One host session on `display` with a scripted service: `during` runs while it is up; the service then
// ends it. The host's exit code.
int RunHostSession(const std::string& binary, const std::string& display, const std::string& run_dir,
                   const std::function<void(ScriptedService&, pid_t)>& during,
                   const std::function<void(std::vector<std::string>&)>& adjust_fields = nullptr) {
  uint16_t main_port = 0, sound_port = 0;
  const int main_listen = ListenLoopback(main_port);
  const int sound_listen = ListenLoopback(sound_port);
  if (main_listen < 0 || sound_listen < 0) return -1;
  const std::vector<std::string> fields = {
      "1", "11", "1", "0", "1", "0", std::to_string(main_port) + "||" + std::to_string(sound_port) + "||5002",
      "0", "0", "0", "0", "1", "0", "0", "0", "AA-BB-CC", "0", "0", "0", "7800", "0", "0", "SECRETTOPIC", "0",
      "1", "640*480"};
  std::vector<std::string> argv = {binary};
  argv.insert(argv.end(), fields.begin(), fields.end());
  // argv[0] is the program: field k is argv[k].
  if (adjust_fields) adjust_fields(argv);
  zvtest::ChildOptions options;
  options.env = {{"DISPLAY", display}, {"XDG_RUNTIME_DIR", run_dir}};
  zvtest::ChildProcess host(argv, options);
  const int main_fd = AcceptWithin(main_listen, 20'000);
  const int sound_fd = main_fd >= 0 ? AcceptWithin(sound_listen, 20'000) : -1;
  int code = -1;
  if (main_fd >= 0 && sound_fd >= 0) {
    ScriptedService service(main_fd);
    during(service, host.pid());
    if (host.running()) service.Send(std::string("\x0f\x00", 2));  // unless the host ended the session
    code = host.Wait(30'000);
  }
  if (sound_fd >= 0) ::close(sound_fd);
  ::close(main_listen);
  ::close(sound_listen);
  return code;
}

}  // namespace

TEST(HostSessionE2E, WallpaperAcrossSessionsFontsAndTheBlankScreenHelper) {
  zvtest::XvfbServer xvfb(kW, kH);
  ASSERT_TRUE(xvfb.ok());
  zvtest::HostRunFolder host_run(ZV_HOST_BINARY);
  ASSERT_TRUE(host_run.ok());
  const zvtest::TempDir& dir = host_run.dir();
  const std::string& binary = host_run.binary();
  ASSERT_FALSE(zvtest::CopyProgram(std::string(HELPERS_DIR) + "/ZovizuvoBHS.exe", dir.File("bin")).empty());
  const std::string ini = dir.File("data/ZAVSettings.ini");
  zvtest::WriteFileBytes(ini, "[General Settings]\nRemoveWallpaper=1\nFontSmothing=1\n");

  const std::string image = dir.File("picture.png");
  ASSERT_EQ(zvtest::RunCommand({"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240",
                                "-frames:v", "1", image})
                .exit_code,
            0);
  ASSERT_EQ(zvtest::RunCommand({"env", "DISPLAY=" + xvfb.display(), "hsetroot", "-fill", image}).exit_code, 0);
  const std::vector<uint8_t> original = zvtest::RootPixels(xvfb.display());
  ASSERT_TRUE(RootHasPixmap(xvfb.display()));
  auto setting = [&](const char* key) { return zvtest::RunCommand({"sed", "-n", std::string("s/^") + key + "=//p", ini}).out; };

  // First session: the wallpaper is saved and marked, not removed; smoothing goes off; the blank-screen
  // helper starts with the host's pid, and a second request ends the first copy.
  int code = RunHostSession(binary, xvfb.display(), dir.File("run"), [&](ScriptedService& service, pid_t host_pid) {
    ASSERT_TRUE(zvtest::WaitUntil([&] { return setting("HideWallPaper") == "1\n"; }, 30'000));
    ASSERT_TRUE(zvtest::WaitUntil(
        [&] {
          return zvtest::RunCommand({"xrdb", "-display", xvfb.display(), "-query"}).out.find("Xft.antialias:\t0") !=
                 std::string::npos;
        },
        30'000));
    EXPECT_TRUE(RootHasPixmap(xvfb.display()));
    service.Send(std::string("\x6e\x01", 2));  // 110: blank the host screen
    const std::string record_prefix = dir.File("bin/ZovizuvoBHS.exe.");
    auto records = [&] {
      return zvtest::RunCommand({"sh", "-c", "ls " + record_prefix + "*.args 2>/dev/null | wc -l"}).out;
    };
    ASSERT_TRUE(zvtest::WaitUntil([&] { return records() == "1\n"; }, 30'000));
    const std::string listing = zvtest::RunCommand({"sh", "-c", "cat " + record_prefix + "*.args"}).out;
    EXPECT_EQ(listing, dir.File("bin/ZovizuvoBHS.exe") + '\0' + std::to_string(host_pid) + '\0');
    service.Send(std::string("\x6e\x01", 2));
    ASSERT_TRUE(zvtest::WaitUntil([&] { return records() == "2\n"; }, 30'000));
    // Only the newest copy runs: the host ended its first one.
    ASSERT_TRUE(zvtest::WaitUntil(
        [&] { return zvtest::RunCommand({"pgrep", "-c", "-f", dir.File("bin/ZovizuvoBHS.exe")}).out == "1\n"; },
        30'000));
  });
  EXPECT_EQ(code, 0);

  // Second session: the wallpaper goes; the service's restore brings it back exactly.
  code = RunHostSession(binary, xvfb.display(), dir.File("run"), [&](ScriptedService& service, pid_t) {
    ASSERT_TRUE(zvtest::WaitUntil([&] { return !RootHasPixmap(xvfb.display()); }, 30'000));
    service.Send(std::string("\x95\x01", 2));  // 149: restore the wallpaper
    ASSERT_TRUE(zvtest::WaitUntil([&] { return setting("HideWallPaper") == "0\n"; }, 30'000));
    EXPECT_TRUE(RootHasPixmap(xvfb.display()));
    EXPECT_TRUE(zvtest::RootPixels(xvfb.display()) == original);
  });
  EXPECT_EQ(code, 0);
}

// Message 171 from the service installs the virtual USB host controller with this machine's backend;
// the outcome goes to the host's USB log, and 172 follows whatever it was.
TEST(HostSessionE2E, UsbControllerInstallationIsLoggedAndAnnounced) {
  zvtest::XvfbServer xvfb(kW, kH);
  ASSERT_TRUE(xvfb.ok());
  zvtest::HostRunFolder host_run(ZV_HOST_BINARY);
  ASSERT_TRUE(host_run.ok());
  const int code = RunHostSession(host_run.binary(), xvfb.display(), host_run.dir().File("run"),
                                  [&](ScriptedService& service, pid_t) {
    ASSERT_TRUE(zvtest::WaitUntil([&] { return service.frames() > 0; }, 30'000));
    service.Send(std::string("\xab\x02", 2));  // 171, type 2
    ASSERT_TRUE(zvtest::WaitUntil([&] { return service.types().count(172) == 1; }, 30'000)) << service.error();
  });
  EXPECT_EQ(code, 0);
  ExpectInOrder(zvtest::ReadFileBytes(host_run.Data("ZovizuvoUSBHostUDP.txt")),
                {"USB : install vhci(ude) driver", "USB : vhci(ude) driver installation result: "});
  ExpectInOrder(zvtest::ReadFileBytes(host_run.Data("ZovizuvoDesktop.txt")),
                {"USB  VHCE driver installation started type==2", "USB : installing VHCE of type====2",
                 "USB TCP/LAN: sending zavVHCEInstallationDone to viewer"});
}

// A machine whose graphics is Intel but which has no Quick Sync device (this one): the host tries the
// system's dispatcher, which cannot open a session, and the session runs on libx264.
TEST(HostSessionE2E, IntelVendorWithoutQuickSyncRunsOnLibx264) {
  zvtest::XvfbServer xvfb(kW, kH);
  ASSERT_TRUE(xvfb.ok());
  const DisplayHandle display(XOpenDisplay(xvfb.display().c_str()));
  Display* dpy = display.get();
  ASSERT_NE(dpy, nullptr);
  ASSERT_TRUE(zvtest::PaintTestScreen(dpy, kW, kH));
  zvtest::HostRunFolder host_run(ZV_HOST_BINARY);
  ASSERT_TRUE(host_run.ok());
  const zvtest::TempDir& dir = host_run.dir();
  std::filesystem::create_directories(dir.File("drm/card0/device"));
  dir.Write("drm/card0/device/vendor", "0x8086\n");
  dir.Write("drm/card0/device/boot_vga", "1\n");
  zvtest::WriteFileBytes(dir.File("data/ZAVSettings.ini"), "[Test]\nDrmRoot=" + dir.File("drm") + "\n");

  std::string stream;
  const int code = RunHostSession(host_run.binary(), xvfb.display(), dir.File("run"), [&](ScriptedService& service, pid_t) {
    // A still screen: the first frames, then only what changes.
    ASSERT_TRUE(service.WaitFrames(2, 60'000)) << "frames: " << service.frames() << " " << service.error();
    stream = service.stream();
  });
  EXPECT_EQ(code, 0);
  dir.Write("stream.h264", stream);
  auto probe = zvtest::RunCommand({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                   "stream=codec_name,profile", "-of", "default=nw=1", dir.File("stream.h264")});
  ASSERT_EQ(probe.exit_code, 0) << probe.out;
  EXPECT_NE(probe.out.find("codec_name=h264"), std::string::npos) << probe.out;
  const std::string log = zvtest::ReadFileBytes(dir.File("data/ZovizuvoDesktop.txt"));
  ExpectInOrder(log, {"DXGI : HARDWARE : Active hardwares | Intel : 1", "HARDWARE : Type of encode support : 1",
                      "Initializing Media SDK Session failed with an error",
                      "SESSION_INFO : ENCODE type\t: 0"});
}

namespace {

uint32_t Be32(const std::string& s, size_t at) {
  return base::ReadBE32(reinterpret_cast<const uint8_t*>(s.data()) + at);
}

}  // namespace

// The session recording of the support edition: message 240 from the service starts it at the screen
// size, the segments go into the recording pipe, and a second 240 ends it with the open segment.
TEST(HostSessionE2E, RecordingIntoThePipePlaysAsItsSegmentsSay) {
  zvtest::XvfbServer xvfb(kW, kH);
  ASSERT_TRUE(xvfb.ok());
  const DisplayHandle display(XOpenDisplay(xvfb.display().c_str()));
  Display* dpy = display.get();
  ASSERT_NE(dpy, nullptr);
  ASSERT_TRUE(zvtest::PaintTestScreen(dpy, kW, kH));
  zvtest::HostRunFolder host_run(ZV_HOST_BINARY);
  ASSERT_TRUE(host_run.ok());
  const zvtest::TempDir& dir = host_run.dir();
  const std::string& binary = host_run.binary();

  // The recording reader, outside the system: keeps every byte of one connection.
  auto pipe_server = platform::ipc::GetIpc().CreateBytePipeServer("\\\\.\\pipe\\KVTAQRecordS3");
  ASSERT_NE(pipe_server, nullptr);
  std::mutex pipe_mu;
  std::string pipe_bytes;
  std::thread pipe_reader([&] {
    auto c = pipe_server->Accept(120'000);
    if (!c) return;
    std::string part;
    while (c->Read(part, 120'000) == 1) {
      std::lock_guard<std::mutex> g(pipe_mu);
      pipe_bytes += part;
    }
  });

  uint16_t main_port = 0, sound_port = 0;
  const int main_listen = ListenLoopback(main_port);
  const int sound_listen = ListenLoopback(sound_port);
  ASSERT_GE(main_listen, 0);
  ASSERT_GE(sound_listen, 0);
  const std::vector<std::string> fields = {
      "1", "11", "1", "0", "1", "0", std::to_string(main_port) + "||" + std::to_string(sound_port) + "||5002",
      "0", "0", "0", "0", "1", "1", "0", "0", "AA-BB-CC", "0", "0", "0", "7800", "0", "0", "SECRETTOPIC", "0",
      "1", "640*480"};
  std::vector<std::string> argv = {binary};
  argv.insert(argv.end(), fields.begin(), fields.end());
  zvtest::ChildOptions options;
  options.env = {{"DISPLAY", xvfb.display()}, {"XDG_RUNTIME_DIR", dir.File("run")}};
  zvtest::ChildProcess host(argv, options);
  const int main_fd = AcceptWithin(main_listen, 20'000);
  ASSERT_GE(main_fd, 0);
  const int sound_fd = AcceptWithin(sound_listen, 20'000);
  ASSERT_GE(sound_fd, 0);
  ScriptedService service(main_fd);
  ASSERT_TRUE(service.WaitFrames(10, 60'000)) << service.error();

  std::string start(1, char(240));
  base::AppendLE32(start, 0);
  service.Send(start);
  // Two segments closed by key frames, then the stop.
  auto progress = [&] { return service.recording().size(); };
  for (auto end = Clock::now() + std::chrono::seconds(120); Clock::now() < end && progress() < 3;)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_GE(progress(), 3u) << service.error();
  service.Send(start);  // the second 240 stops; its fields are not used
  const size_t progress_before_stop = progress();
  for (auto end = Clock::now() + std::chrono::seconds(30); Clock::now() < end && progress() == progress_before_stop;)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));

  const auto messages = service.recording();
  ASSERT_GE(messages.size(), 4u);
  std::string size_body;
  base::AppendLE32(size_body, 0);
  base::AppendLE32(size_body, kW);
  base::AppendLE32(size_body, kH);
  EXPECT_EQ(messages[0], size_body);

  service.Send(std::string("\x0f\x00", 2));
  EXPECT_EQ(host.Wait(30'000), 0);
  pipe_server->Close();
  pipe_reader.join();
  ::close(sound_fd);
  ::close(main_listen);
  ::close(sound_listen);

  // The first initialisation segment and every media segment make the file a reader would store.
  std::string file, bytes;
  {
    std::lock_guard<std::mutex> g(pipe_mu);
    bytes = pipe_bytes;
  }
  uint32_t frames = 0, ticks = 0;
  size_t segments = 0;
  for (size_t at = 0; at + 8 <= bytes.size();) {
    const uint32_t size = Be32(bytes, at);
    ASSERT_GE(size, 8u);
    ASSERT_LE(at + size, bytes.size());
    const std::string type = bytes.substr(at + 4, 4);
    const std::string box = bytes.substr(at, size);
    if (type == "moof") {
      const size_t tfdt = box.find("tfdt"), trun = box.find("trun");
      EXPECT_EQ(Be32(box, tfdt + 12), ticks) << "segment " << segments;  // contiguous time line
      const uint32_t count = Be32(box, trun + 8), duration = Be32(box, trun + 20);
      frames += count;
      ticks += count * duration;
      ++segments;
      // The service hears the decode time reached after this segment.
      EXPECT_EQ(base::ReadLE32(reinterpret_cast<const uint8_t*>(messages[segments].data())), ticks);
    }
    if (segments == 0 || type == "moof" || type == "mdat") file += box;
    at += size;
  }
  EXPECT_EQ(segments + 1, messages.size());
  dir.Write("recording.mp4", file);
  const auto probe = zvtest::RunCommand({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                         "-show_entries", "stream=codec_name,profile,width,height,nb_read_frames:format=duration",
                                         "-of", "default=nw=1", dir.File("recording.mp4")});
  ASSERT_EQ(probe.exit_code, 0) << probe.out;
  EXPECT_NE(probe.out.find("codec_name=h264"), std::string::npos) << probe.out;
  EXPECT_NE(probe.out.find("Baseline"), std::string::npos) << probe.out;
  EXPECT_NE(probe.out.find("width=640\nheight=480"), std::string::npos) << probe.out;
  EXPECT_NE(probe.out.find("nb_read_frames=" + std::to_string(frames) + "\n"), std::string::npos) << probe.out;
  const size_t d = probe.out.find("duration=");
  ASSERT_NE(d, std::string::npos) << probe.out;
  EXPECT_NEAR(std::stod(probe.out.substr(d + 9)), ticks / 2500.0, 0.1) << probe.out;
}

namespace {

// Pids of the helper stand-in `name` started from `folder`, from the records they wrote there.
std::vector<pid_t> HelperPids(const std::string& folder, const std::string& name) {
  std::vector<pid_t> pids;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    const std::string f = e.path().filename().string();
    const std::string prefix = name + ".";
    if (f.rfind(prefix, 0) == 0 && f.size() > prefix.size() + 5 && f.substr(f.size() - 5) == ".args")
      pids.push_back(static_cast<pid_t>(std::atoi(f.substr(prefix.size()).c_str())));
  }
  return pids;
}

// The standard edition's program on its own names: Path.ini over LMAPath.ini, the launcher and the
// printer server at connect, the wallpaper taken off and restored, blocked input on its mailslot, and
// nothing of the Rodiru edition's or the elevation prompt's in the runtime folder.
TEST(HostSessionE2E, StandardEditionRunsOnItsOwnNames) {
  zvtest::XvfbServer xvfb(kW, kH);
  ASSERT_TRUE(xvfb.ok());
  zvtest::HostRunFolder host_run(ZV_STANDARD_HOST_BINARY);
  ASSERT_TRUE(host_run.ok());
  const zvtest::TempDir& dir = host_run.dir();
  const std::string bin = dir.File("bin");
  ASSERT_EQ(::mkdir(dir.File("decoy").c_str(), 0700), 0);
  zvtest::WriteFileBytes(bin + "/LMAPath.ini", "[Path]\npath=" + dir.File("decoy") + "/\n");
  ASSERT_FALSE(zvtest::CopyProgram(std::string(HELPERS_DIR) + "/ZovizuvoDnDLauncher.exe", bin).empty());
  ASSERT_FALSE(zvtest::CopyProgram(std::string(HELPERS_DIR) + "/ZAVPrintServer.exe", bin + "/Zovizuvo Printer").empty());
  const std::string ini = dir.File("data/ZAVSettings.ini");
  zvtest::WriteFileBytes(ini, "[General Settings]\nRemoveWallpaper=1\n");
  const std::string image = dir.File("picture.png");
  ASSERT_EQ(zvtest::RunCommand({"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240",
                                "-frames:v", "1", image}).exit_code, 0);
  ASSERT_EQ(zvtest::RunCommand({"env", "DISPLAY=" + xvfb.display(), "hsetroot", "-fill", image}).exit_code, 0);
  const std::vector<uint8_t> original = zvtest::RootPixels(xvfb.display());
  ASSERT_TRUE(RootHasPixmap(xvfb.display()));
  auto setting = [&](const char* key) { return zvtest::RunCommand({"sed", "-n", std::string("s/^") + key + "=//p", ini}).out; };

  auto reader = platform::ipc::GetIpc().CreateMailslot("\\\\.\\mailslot\\ZAVInputMailSlot");
  ASSERT_NE(reader, nullptr);
  const int code = RunHostSession(host_run.binary(), xvfb.display(), dir.File("run"), [&](ScriptedService& service, pid_t) {
    ASSERT_TRUE(service.WaitFrames(5, 60'000)) << service.error();
    // The launcher from the program's folder, then the printer server, each once.
    ASSERT_TRUE(zvtest::WaitUntil([&] {
      return HelperPids(bin, "ZovizuvoDnDLauncher.exe").size() == 1 &&
             HelperPids(bin + "/Zovizuvo Printer", "ZAVPrintServer.exe").size() == 1;
    }, 30'000));
    // The first session with the hide policy: the path is stored and the wallpaper is gone.
    ASSERT_TRUE(zvtest::WaitUntil([&] { return !RootHasPixmap(xvfb.display()); }, 30'000));
    EXPECT_NE(setting("WallPaperPath"), "");
    // Blocked input goes to the standard edition's mailslot.
    service.Send(std::string("\x80\x80\x01", 3));
    service.Send(KeyMessage(0x62, true) + KeyMessage(0x62, false));
    service.Send(std::string("\x80\x80\x00", 3));
    std::vector<uint32_t> kinds;
    std::string message;
    while (reader->Read(message, 5000) == 1) {
      ASSERT_EQ(message.size(), 32u);
      kinds.push_back(base::ReadLE32(reinterpret_cast<const uint8_t*>(message.data())));
      if (kinds.back() == 5) break;
    }
    ASSERT_GE(kinds.size(), 3u) << ::testing::PrintToString(kinds);
    EXPECT_EQ(kinds.front(), 4u);
    EXPECT_EQ(kinds.back(), 5u);
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), 1u), kinds.end()) << "no key record";
    // What the host made in the runtime folder carries none of the other edition's names.
    const std::string listing = zvtest::RunCommand({"ls", "-A", "-R", dir.File("run")}).out;
    for (const char* other : {"YTA", "UAC", "Darezodove"})
      EXPECT_EQ(listing.find(other), std::string::npos) << other << " in:\n" << listing;
    EXPECT_NE(listing.find("ZAVDragReceived"), std::string::npos) << "listing:\n" << listing;
    service.Send(std::string("\x95\x01", 2));  // 149: restore the wallpaper
    ASSERT_TRUE(zvtest::WaitUntil([&] { return setting("HideWallPaper") == "0\n"; }, 30'000));
    EXPECT_TRUE(zvtest::RootPixels(xvfb.display()) == original);
  });
  EXPECT_EQ(code, 0);
  for (const auto& [folder, name] : {std::pair<std::string, std::string>{bin, "ZovizuvoDnDLauncher.exe"},
                                     {bin + "/Zovizuvo Printer", "ZAVPrintServer.exe"}})
    for (pid_t pid : HelperPids(folder, name)) ::kill(pid, SIGTERM);
  const std::string log = zvtest::ReadFileBytes(dir.File("data/ZovizuvoDesktop.txt"));
  ExpectInOrder(log, {"DRAGDROP : ZovizuvoDnDLauncher Launch : Path : " + bin + "/ZovizuvoDnDLauncher.exe",
                      "Launching RemotePrinterServer", "ZAV : Launch ZAVPrintServer : Status : Success"});
  ExpectInOrder(log, {"WALLPAPER : Removed wallpaper sucessfully"});
  ExpectInOrder(log, {"CloseActions : ZOVIZUVO : no of connections :", "ZAV : Desktop:: Exiting"});
  EXPECT_FALSE(std::filesystem::exists(dir.File("decoy/ZovizuvoDesktop.txt")));
}

// Without the printer's folder the launch fails in the log and the session goes on; a recording
// message on the service socket is a type the standard edition does not know: the session ends.
TEST(HostSessionE2E, StandardEditionEndsOnARecordingMessageAndGoesOnWithoutThePrinter) {
  zvtest::XvfbServer xvfb(kW, kH);
  ASSERT_TRUE(xvfb.ok());
  zvtest::HostRunFolder host_run(ZV_STANDARD_HOST_BINARY);
  ASSERT_TRUE(host_run.ok());
  const zvtest::TempDir& dir = host_run.dir();
  uint16_t main_port = 0, sound_port = 0;
  const int main_listen = ListenLoopback(main_port);
  const int sound_listen = ListenLoopback(sound_port);
  ASSERT_GE(main_listen, 0);
  ASSERT_GE(sound_listen, 0);
  const std::vector<std::string> fields = {
      "1", "11", "1", "0", "1", "0", std::to_string(main_port) + "||" + std::to_string(sound_port) + "||5002",
      "0", "0", "0", "0", "1", "1", "0", "0", "AA-BB-CC", "0", "0", "0", "7800", "0", "0", "SECRETTOPIC", "0",
      "1", "640*480"};
  std::vector<std::string> argv = {host_run.binary()};
  argv.insert(argv.end(), fields.begin(), fields.end());
  zvtest::ChildOptions options;
  options.env = {{"DISPLAY", xvfb.display()}, {"XDG_RUNTIME_DIR", dir.File("run")}};
  zvtest::ChildProcess host(argv, options);
  const int main_fd = AcceptWithin(main_listen, 20'000);
  ASSERT_GE(main_fd, 0);
  const int sound_fd = AcceptWithin(sound_listen, 20'000);
  ASSERT_GE(sound_fd, 0);
  {
    ScriptedService service(main_fd);
    ASSERT_TRUE(service.WaitFrames(5, 60'000)) << service.error();
    const std::string log_path = dir.File("data/ZovizuvoDesktop.txt");
    ASSERT_TRUE(zvtest::WaitUntil([&] {
      return zvtest::ReadFileBytes(log_path).find("ZAV : Launch ZAVPrintServer : Status : Failed") != std::string::npos;
    }, 30'000));
    const int before = service.frames();
    ASSERT_TRUE(service.WaitFrames(before + 3, 30'000)) << "the session stopped after the failed launch";
    std::string recording{char(240)};
    base::AppendLE32(recording, 1);
    base::AppendLE32(recording, 640);
    base::AppendLE32(recording, 480);
    service.Send(recording);
    EXPECT_EQ(host.Wait(30'000), 0);
  }
  ::close(sound_fd);
  ::close(main_listen);
  ::close(sound_listen);
  const std::string log = zvtest::ReadFileBytes(dir.File("data/ZovizuvoDesktop.txt"));
  ExpectInOrder(log, {"ZAV : Desktop : Unknown message type from viewer...240", "ZAV : Desktop:: Exiting"});
  EXPECT_EQ(log.find("S3 Recording"), std::string::npos);
}

}  // namespace

namespace {

// The frames from the first key frame on (with its parameter sets) after frame `from`, as one stream.
std::string StreamFromKeyFrame(const std::vector<std::string>& frames, size_t from) {
  std::string stream;
  for (size_t i = from; i < frames.size(); ++i)
    if (!stream.empty() || HasIdr(frames[i])) stream += frames[i];
  return stream;
}

struct DisplayChangeCase {
  const char* name;
  std::vector<std::vector<std::string>> before;  // xrandr runs before the host starts
  const char* start_monitor;                     // the command line's resolution field
  std::vector<std::vector<std::string>> change;  // xrandr runs during the session
  const char* change_text;                       // the text of message 19, or null when none may come
  int width, height;                             // the captured monitor's size after the change
};

}  // namespace

// The standard edition re-initialises capture and encoder itself on a display change: monitor count
// changes follow (two to one: message 19 before 18 and capture falls back to monitor 1; one to two: no
// 19), a mode change alone gives a new picture size, and the session goes on. Xvfb tells RandR clients
// of mode changes but not of monitor definitions, so a monitor comes or goes with the mode change that
// resizes the desktop, as a real one does.
TEST(HostSessionE2E, StandardEditionFollowsDisplayChanges) {
  const std::vector<std::vector<std::string>> modes = {
      {"--newmode", "640x480", "6.00", "640", "656", "700", "720", "480", "483", "487", "490"},
      {"--newmode", "800x600", "6.00", "800", "816", "860", "880", "600", "603", "607", "610"},
      {"--addmode", "screen", "640x480"},
      {"--addmode", "screen", "800x600"}};
  const std::vector<std::string> two_monitors_left = {"--setmonitor", "LEFT", "512/135x768/203+0+0", "screen"};
  const std::vector<std::string> two_monitors_right = {"--setmonitor", "RIGHT", "512/135x768/203+512+0", "none"};
  const DisplayChangeCase cases[] = {
      {"two monitors to one", {two_monitors_left, two_monitors_right}, "2",
       {{"--delmonitor", "RIGHT"}, {"--delmonitor", "LEFT"}, {"--output", "screen", "--mode", "640x480"}}, "1||0||",
       640, 480},
      {"one monitor to two", {{"--output", "screen", "--mode", "640x480"}}, "1",
       {two_monitors_left, two_monitors_right, {"--output", "screen", "--mode", "1024x768"}}, nullptr, 512, 768},
      {"mode change", {{"--output", "screen", "--mode", "640x480"}}, "1", {{"--output", "screen", "--mode", "800x600"}},
       nullptr, 800, 600},
  };
  for (const DisplayChangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    zvtest::XvfbServer xvfb(1024, 768);
    ASSERT_TRUE(xvfb.ok());
    auto xrandr = [&](const std::vector<std::string>& args) {
      std::vector<std::string> command = {"xrandr", "-display", xvfb.display()};
      command.insert(command.end(), args.begin(), args.end());
      const auto result = zvtest::RunCommand(command);
      EXPECT_EQ(result.exit_code, 0) << ::testing::PrintToString(args) << result.out;
    };
    for (const auto& args : modes) xrandr(args);
    for (const auto& args : c.before) xrandr(args);
    zvtest::HostRunFolder host_run(ZV_STANDARD_HOST_BINARY);
    ASSERT_TRUE(host_run.ok());
    const zvtest::TempDir& dir = host_run.dir();
    std::vector<ScriptedService::MonitorMessage> messages;
    std::string stream;
    const int code = RunHostSession(host_run.binary(), xvfb.display(), dir.File("run"), [&](ScriptedService& service, pid_t) {
      ASSERT_TRUE(service.WaitFrames(3, 60'000)) << service.error();
      // The first monitor texts have gone and the host watches for display changes.
      ASSERT_TRUE(zvtest::WaitUntil([&] {
        return zvtest::ReadFileBytes(dir.File("data/ZovizuvoDesktop.txt")).find("ZAV : Desktop:: Bridge established") !=
               std::string::npos;
      }, 30'000));
      const size_t first = service.monitor_messages().size();
      for (const auto& args : c.change) xrandr(args);
      ASSERT_TRUE(zvtest::WaitUntil([&] {
        const auto now = service.monitor_messages();
        return std::any_of(now.begin() + first, now.end(), [](const auto& m) { return m.type == 18; });
      }, 60'000)) << "no monitor text after the change";
      const auto now = service.monitor_messages();
      const int after = std::find_if(now.begin() + first, now.end(), [](const auto& m) { return m.type == 18; })
                            ->frames_before;
      // The session goes on at the new size: a key frame and more after it.
      ASSERT_TRUE(zvtest::WaitUntil([&] {
        const auto frames = service.frame_list();
        size_t idr = frames.size();
        for (size_t i = after; i < frames.size() && idr == frames.size(); ++i)
          if (HasIdr(frames[i])) idr = i;
        return idr + 3 < frames.size();
      }, 60'000)) << "frames: " << service.frames() << " " << service.error();
      messages = service.monitor_messages();
      messages.erase(messages.begin(), messages.begin() + first);
      stream = StreamFromKeyFrame(service.frame_list(), after);
    }, [&](std::vector<std::string>& argv) {
      argv[13] = "1";  // a LAN connection: every capture delivers a frame
      argv[25] = c.start_monitor;
    });
    EXPECT_EQ(code, 0);

    std::vector<int> types;
    for (const auto& m : messages) types.push_back(m.type);
    if (c.change_text) {
      ASSERT_GE(types.size(), 2u) << ::testing::PrintToString(types);
      EXPECT_EQ(types[0], 19) << ::testing::PrintToString(types);
      EXPECT_EQ(messages[0].text, c.change_text);
      EXPECT_EQ(types[1], 18) << ::testing::PrintToString(types);
    } else {
      EXPECT_EQ(std::count(types.begin(), types.end(), 19), 0) << ::testing::PrintToString(types);
    }
    const std::string log = zvtest::ReadFileBytes(dir.File("data/ZovizuvoDesktop.txt"));
    ExpectInOrder(log, {"RESOLUTION_CHANGE : WINDOW MESSAGE : WM_DISPLAYCHANGE",
                        "RESOLUTION_CHANGE : Monitor No : 1, Width : " + std::to_string(c.width) +
                            ", Height : " + std::to_string(c.height)});
    dir.Write("after.h264", stream);
    const auto probe = zvtest::RunCommand({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                           "stream=width,height", "-of", "default=nw=1", dir.File("after.h264")});
    ASSERT_EQ(probe.exit_code, 0) << probe.out;
    EXPECT_EQ(probe.out, "width=" + std::to_string(c.width) + "\nheight=" + std::to_string(c.height) + "\n");
  }
}

namespace {

// Whether the process has exited (a zombie waiting for its parent counts).
bool HasEnded(pid_t pid) {
  const std::string stat = zvtest::ReadFileBytes("/proc/" + std::to_string(pid) + "/stat");
  const size_t paren = stat.rfind(')');
  return paren == std::string::npos || stat.compare(paren + 1, 3, " Z ") == 0;
}

}  // namespace

// The standard edition gives up when no picture is encoded: another X client holds the server grabbed,
// so every capture waits; at quality 2 the sender closes the host after 24 s with monitor 1 kept for
// the relaunch. Once the desktop answers again the ordered shutdown runs and the exit is non-zero.
TEST(HostSessionE2E, StandardEditionClosesWhenNoFrameIsEncoded) {
  zvtest::XvfbServer xvfb(kW, kH);
  ASSERT_TRUE(xvfb.ok());
  DisplayHandle grabber_display(XOpenDisplay(xvfb.display().c_str()));
  Display* grabber = grabber_display.get();
  ASSERT_NE(grabber, nullptr);
  zvtest::HostRunFolder host_run(ZV_STANDARD_HOST_BINARY);
  ASSERT_TRUE(host_run.ok());
  const zvtest::TempDir& dir = host_run.dir();
  const std::string log_path = dir.File("data/ZovizuvoDesktop.txt");
  auto logged = [&](const char* line) { return zvtest::ReadFileBytes(log_path).find(line) != std::string::npos; };
  double quiet_s = -1;
  bool grabbed = false;
  const int code = RunHostSession(host_run.binary(), xvfb.display(), dir.File("run"), [&](ScriptedService& service, pid_t host_pid) {
    ASSERT_TRUE(service.WaitFrames(3, 60'000)) << service.error();
    ASSERT_TRUE(zvtest::WaitUntil([&] { return logged("ZAV : Desktop:: Bridge established"); }, 30'000));
    service.Send(std::string("\x1e" "2", 2));  // 30: quality 2
    // The sender's wait takes its length when it starts: pictures sent after the host has taken the
    // request show the next wait has the new one (on a busy machine pictures sent before it came in).
    ASSERT_TRUE(zvtest::WaitUntil([&] { return logged("QUALITY_REQUEST : Quality request for 2"); }, 30'000));
    const int at_request = service.frames();
    ASSERT_TRUE(service.WaitFrames(at_request + 3, 60'000)) << service.error();
    XGrabServer(grabber);
    XSync(grabber, False);
    grabbed = true;
    int last_count = service.frames();
    auto last_frame = Clock::now(), last_keep_alive = Clock::now();
    const auto end = Clock::now() + std::chrono::seconds(120);
    while (Clock::now() < end && !logged("CLOSE : App closing forcefully")) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (service.frames() != last_count) {
        last_count = service.frames();
        last_frame = Clock::now();
      }
      // As the session service does after 5 s without a write to the host.
      if (Clock::now() - last_keep_alive >= std::chrono::seconds(5)) {
        service.KeepAlive();
        last_keep_alive = Clock::now();
      }
    }
    quiet_s = std::chrono::duration<double>(Clock::now() - last_frame).count();
    XUngrabServer(grabber);
    XSync(grabber, False);
    grabbed = false;
    ASSERT_TRUE(zvtest::WaitUntil([&] { return HasEnded(host_pid); }, 60'000)) << "the host did not end";
  }, [](std::vector<std::string>& argv) { argv[13] = "1"; });  // LAN: pictures flow until the grab
  if (grabbed) XUngrabServer(grabber);
  grabber_display.reset();
  RecordProperty("seconds_without_frames_before_close", std::to_string(quiet_s));
  EXPECT_NE(code, 0);
  EXPECT_GE(quiet_s, 23.0);
  const std::string log = zvtest::ReadFileBytes(log_path);
  ExpectInOrder(log, {"SENDER THREAD CLOSE : deskto hung 2..so closing slow m_qualityValue: 2",
                      "CLOSE : App closing forcefully", "ZAV : Desktop:: Shutdown started",
                      "ZAV : Desktop:: Exiting"});
  const std::string ini = zvtest::ReadFileBytes(dir.File("data/ZAVSettings.ini"));
  EXPECT_NE(ini.find("[ReLaunch]"), std::string::npos) << ini;
  EXPECT_NE(ini.find("Session_Monitor=1"), std::string::npos) << ini;
}
