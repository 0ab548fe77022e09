#include "host/services/print_listener.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "base/byte_order.h"
#include "base/clock.h"
#include "host/app/zav_msg_receiver.h"
#include "host/services/host_file_transfer.h"
#include "base/logger.h"
#include "tests/support/child_process.h"
#include "tests/support/other_user.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/host/app/recording_fakes.h"
#include "tests/unit/host/input/log_capture.h"

namespace {

class Owner final : public host::IOnZAVPrintRequest {
 public:
  void OnPrintRequest(const std::string& path) override {
    std::lock_guard<std::mutex> g(mu);
    paths.push_back(path);
    cv.notify_all();
  }
  bool WaitFor(size_t n) {
    std::unique_lock<std::mutex> l(mu);
    return cv.wait_for(l, std::chrono::seconds(60), [&] { return paths.size() >= n; });
  }
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> paths;
};

class NoBody final : public host::IServiceBodyReader {
 public:
  host::IoStatus ReadExact(void*, size_t size) override {
    return size == 0 ? host::IoStatus::kOk : host::IoStatus::kEndOfStream;
  }
};

int Connect(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  return fd;
}

void Announce(uint16_t port, const std::string& path) {
  const int fd = Connect(port);
  uint8_t b[4];
  base::WriteLE32(b, static_cast<uint32_t>(path.size()));
  ASSERT_EQ(::write(fd, b, 4), 4);
  ASSERT_EQ(::write(fd, path.data(), path.size()), static_cast<ssize_t>(path.size()));
  char c;
  ::read(fd, &c, 1);  // the listener closes once it has the path
  ::close(fd);
}

TEST(PrintListener, ListensOnLoopbackOnlyAndPassesJobsInsideThePrintFolderOnly) {
  zvtest::TempDir dir;
  ASSERT_EQ(::mkdir(dir.File("Print").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(dir.File("Print/sub").c_str(), 0700), 0);
  dir.Write("Print/job1.tif", "1");
  dir.Write("Print/sub/job2.tif", "2");
  dir.Write("secret.txt", "s");
  ASSERT_EQ(::symlink(dir.File("secret.txt").c_str(), dir.File("Print/link.tif").c_str()), 0);
  ASSERT_EQ(::symlink(dir.path().c_str(), dir.File("Print/up").c_str()), 0);
  Owner owner;
  host::PrintListener listener(owner, dir.File("Print"), 0, 300);
  ASSERT_TRUE(listener.StartPrintListenerThread());
  const uint16_t port = listener.port();

  const auto ss = zvtest::RunCommand({"ss", "-ltnH", "sport = :" + std::to_string(port)});
  EXPECT_NE(ss.out.find("127.0.0.1:" + std::to_string(port)), std::string::npos) << ss.out;
  EXPECT_EQ(ss.out.find("0.0.0.0:" + std::to_string(port)), std::string::npos) << ss.out;
  EXPECT_EQ(ss.out.find("*:" + std::to_string(port)), std::string::npos) << ss.out;

  // Refused: outside, "..", links, a folder, nothing; each followed by a good one, so the order shows.
  const std::string print = dir.File("Print");
  const std::vector<std::string> refused = {dir.File("secret.txt"), print + "/../secret.txt", print + "/link.tif",
                                            print + "/up/secret.txt", print + "/sub", ""};
  size_t good = 0;
  for (const auto& bad : refused) {
    Announce(port, bad);
    Announce(port, print + (good % 2 ? "/sub/job2.tif" : "/job1.tif"));
    ++good;
    ASSERT_TRUE(owner.WaitFor(good));
  }
  // A client that says nothing does not block the next announcement.
  const int silent = Connect(port);
  Announce(port, print + "/job1.tif");
  ASSERT_TRUE(owner.WaitFor(good + 1));
  ::close(silent);
  std::lock_guard<std::mutex> g(owner.mu);
  for (const auto& p : owner.paths) EXPECT_TRUE(p == print + "/job1.tif" || p == print + "/sub/job2.tif") << p;
  EXPECT_EQ(owner.paths.size(), good + 1);
}

// The start pauses 100 ms on its clock once the accept thread runs, which serves jobs meanwhile.
TEST(PrintListener, StartPausesOnItsClockWhileTheAcceptThreadRuns) {
  zvtest::TempDir dir;
  ASSERT_EQ(::mkdir(dir.File("Print").c_str(), 0700), 0);
  dir.Write("Print/job.tif", "1");
  Owner owner;
  host::PrintListener listener(owner, dir.File("Print"), 0, 300);
  base::FakeClock clock;  // stands still until the test moves it
  listener.SetClock(&clock);
  auto started = std::async(std::launch::async, [&] { return listener.StartPrintListenerThread(); });
  ASSERT_TRUE(zvtest::WaitUntil([&] { return clock.SleepersWaiting() == 1; }, 10'000))
      << "the start did not pause on its clock";
  EXPECT_EQ(started.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  Announce(listener.port(), dir.File("Print/job.tif"));
  ASSERT_TRUE(owner.WaitFor(1));
  clock.Advance(100);
  EXPECT_TRUE(started.get());
  EXPECT_EQ(clock.Sleeps(), std::vector<int64_t>{100});
}

// A path that does not arrive whole is dropped with the read's own line; only a length past the cap is
// refused as such. Neither holds up the next announcement.
TEST(PrintListener, ShortPathsAreDroppedAndOverlongOnesRefused) {
  zvtest::TempDir dir;
  ASSERT_EQ(::mkdir(dir.File("Print").c_str(), 0700), 0);
  dir.Write("Print/job.tif", "1");
  zvtest::LogCapture logs;
  Owner owner;
  host::PrintListener listener(owner, dir.File("Print"), 0, 300);
  ASSERT_TRUE(listener.StartPrintListenerThread());
  for (uint32_t length : {5u, host::PrintListener::kMaxPathLength + 1}) {
    const int fd = Connect(listener.port());
    uint8_t b[6];
    base::WriteLE32(b, length);
    b[4] = 'a';
    b[5] = 'b';
    ASSERT_EQ(::write(fd, b, 6), 6);
    ::shutdown(fd, SHUT_WR);
    char c;
    ::read(fd, &c, 1);  // the listener closes its end
    ::close(fd);
  }
  Announce(listener.port(), dir.File("Print/job.tif"));
  ASSERT_TRUE(owner.WaitFor(1));
  EXPECT_TRUE(logs.Contains("Read : Failed : 0"));
  EXPECT_FALSE(logs.Contains("ZAV : Print : announcement of 5 bytes refused"));
  EXPECT_TRUE(logs.Contains("ZAV : Print : announcement of 4097 bytes refused"));
}

// Every local user reaches 127.0.0.1:25099; a job announced from another user's socket is refused,
// whatever it names, and the session's own announcements still pass.
TEST(PrintListener, OnlyTheSessionsUserMayAnnounceAJob) {
  zvtest::OtherUser other;
  if (!other.available()) GTEST_SKIP() << "needs root to make another user";
  zvtest::TempDir dir;
  ASSERT_EQ(::mkdir(dir.File("Print").c_str(), 0755), 0);
  dir.Write("Print/job1.tif", "1");
  dir.Write("Print/job2.tif", "2");
  base::DestroyLoggerForTesting();
  base::CreateLoggerAt(dir.File("host.txt"), {.echo_stdout = false});
  Owner owner;
  host::PrintListener listener(owner, dir.File("Print"), 0, 300);
  ASSERT_TRUE(listener.StartPrintListenerThread());
  const uint16_t port = listener.port();
  const std::string job1 = dir.File("Print/job1.tif"), job2 = dir.File("Print/job2.tif");
  // The other user announces a job and waits until the listener has closed its connection.
  EXPECT_EQ(other.RunAs([&] {
              const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
              sockaddr_in a{};
              a.sin_family = AF_INET;
              a.sin_port = htons(port);
              a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
              if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return 10;
              std::string message(4, '\0');
              base::WriteLE32(reinterpret_cast<uint8_t*>(message.data()), static_cast<uint32_t>(job1.size()));
              message += job1;
              if (::write(fd, message.data(), message.size()) != static_cast<ssize_t>(message.size())) return 11;
              char c;
              ::read(fd, &c, 1);
              ::close(fd);
              return 0;
            }),
            0);
  Announce(port, job2);
  ASSERT_TRUE(owner.WaitFor(1));
  listener.Stop();
  base::DestroyLoggerForTesting();
  std::lock_guard<std::mutex> g(owner.mu);
  EXPECT_EQ(owner.paths, std::vector<std::string>{job2});
  const std::string log = zvtest::ReadFileBytes(dir.File("host.txt"));
  EXPECT_NE(log.find("ZAV : Print : connection refused : its socket belongs to uid " + std::to_string(other.uid()) +
                     ", not to the session's user"),
            std::string::npos)
      << log;
}

TEST(PrintListener, AnnouncementReachesTheViewerAsMessage67AndTheEngineOffersTheJob) {
  zvtest::TempDir dir;
  ASSERT_EQ(::mkdir(dir.File("Print").c_str(), 0700), 0);
  dir.Write("Print/job.tif", "TIFFDATA");
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  host::ServiceSocket socket(fds[0]);
  host::ServiceSender sender(&socket);
  host::HostFileTransferConfig c;
  c.send_pause_ms = 0;
  host::HostFileTransfer ft(sender, c);
  host::HostParts parts;
  parts.file_transfer = &ft;
  host::ReceiverConfig rc;
  rc.settings_path = dir.File("ZAVSettings.ini");
  // The job is offered only within a session, which the encoding object stands for.
  zvtest::CallLog log;
  zvtest::RecordingEncoding encoding(log);
  host::ZAVMsgReceiver receiver(rc, &encoding, &socket, &sender, parts);
  host::PrintListener listener(receiver, dir.File("Print"), 0, 300);
  ASSERT_TRUE(listener.StartPrintListenerThread());
  Announce(listener.port(), dir.File("Print/job.tif"));
  uint8_t byte = 0;
  ASSERT_EQ(::read(fds[1], &byte, 1), 1);
  EXPECT_EQ(byte, 67);
  EXPECT_NE(dir.Read("ZAVSettings.ini").find("PrintFilePath=" + dir.File("Print/job.tif")), std::string::npos);
  // The viewer's print request is answered with the announced job.
  protocol::FileTransferHeader h;
  h.content_type = 16;
  ASSERT_TRUE(ft.HandleRequest(h, *std::make_unique<NoBody>()));
  uint8_t head[13];
  ASSERT_EQ(::read(fds[1], head, 13), 13);
  EXPECT_EQ(head[2], 15);
  EXPECT_EQ(base::ReadBE32(head + 5), 8u);
  ::close(fds[1]);
}

}  // namespace
