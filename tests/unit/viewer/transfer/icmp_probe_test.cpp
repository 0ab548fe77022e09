#include "viewer/transfer/ft_viewer_pipes.h"

#include <gtest/gtest.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "platform/ipc/runtime_dir.h"
#include "platform/net/icmp_probe.h"
#include "tests/support/private_runtime.h"

namespace viewer::transfer {
namespace {

using platform::ipc::GetIpc;

template <class Pred>
bool WaitFor(Pred p) {
  for (int i = 0; i < 10000; ++i) {
    if (p()) return true;
    usleep(1000);
  }
  return p();
}

struct Counts {
  std::atomic<int> disconnects{0}, closed{0};
  FTViewerPipes::Session session() {
    return {[this] { ++disconnects; }, [this] { ++closed; }};
  }
};

TEST(FTViewerPipes, MessagesFromTheFileTransferViewer) {
  struct Case {
    int platform;
    bool connected;
    const char* message;
    int disconnects, closed;
    bool server_open_after;
  };
  const Case cases[] = {
      {1, true, "105|network break down", 1, 0, true},   // Windows host: one reconnection
      {2, true, "105|network break down", 0, 0, false},  // Mac host: the server end closes
      {1, true, "106|FT Closed", 0, 1, false},
      {1, false, "105|network break down", 0, 0, true},  // no session: ignored
      {1, true, "107|something else", 0, 0, true},
  };
  for (const auto& c : cases) {
    zvtest::PrivateRuntime runtime;
    base::RealClock clock;
    FTViewerPipes pipes(GetIpc(), clock, "zv");
    pipes.SetSessionConnected(c.connected);
    Counts counts;
    std::thread server([&] { pipes.CreateFTViewerClientPipe(c.platform, counts.session()); });
    std::unique_ptr<platform::ipc::PipeConnection> peer;
    ASSERT_TRUE(WaitFor([&] { return (peer = GetIpc().ConnectPipe("zvFTViewerClientPipe")) != nullptr; }));
    ASSERT_GT(peer->Write(c.message), 0);
    server.join();  // the reader handles one message and ends
    EXPECT_EQ(counts.disconnects, c.disconnects) << c.message;
    EXPECT_EQ(counts.closed, c.closed) << c.message;
    EXPECT_EQ(pipes.server_open(), c.server_open_after) << c.message;
  }
}

TEST(FTViewerPipes, ClientWaitsForTheServerAndSaysTheSessionClosed) {
  zvtest::PrivateRuntime runtime;
  base::FakeClock clock;
  FTViewerPipes pipes(GetIpc(), clock, "zv");
  std::thread client([&] { pipes.ConnectFTViewerPipe(); });
  // No server yet: the client waits in 5000 ms steps.
  auto server = GetIpc().CreatePipeServer("zvFTViewerServerPipe");
  ASSERT_TRUE(server);
  while (!pipes.client_open()) {
    clock.Advance(5000);
    usleep(2000);
  }
  client.join();
  auto peer = server->Accept(10000);
  ASSERT_TRUE(peer);
  pipes.OnSessionDisconnected();
  std::string got;
  ASSERT_EQ(peer->Read(got, 10000), 1);
  EXPECT_EQ(got, "103|Connection Closed");
  EXPECT_FALSE(pipes.client_open());
  EXPECT_FALSE(pipes.WriteFTViewerPipe("more"));
}

// Another user reaching the socket (its folder opened up on purpose) is refused; our own peer is heard.
TEST(FTViewerPipes, PeerOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  zvtest::PrivateRuntime runtime;
  base::RealClock clock;
  FTViewerPipes pipes(GetIpc(), clock, "zv");
  pipes.SetSessionConnected(true);
  Counts counts;
  std::thread server([&] { pipes.CreateFTViewerClientPipe(1, counts.session()); });
  ASSERT_TRUE(WaitFor([&] { return pipes.server_open(); }));
  const std::string dir = platform::ipc::RuntimeDirectoryPath();
  const std::string path =
      platform::ipc::ObjectPath(dir, platform::ipc::ObjectKind::kPipe, "zvFTViewerClientPipe");
  ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(path); })) << path;
  ::chmod(dir.c_str(), 0711);
  ::chmod(std::filesystem::path(dir).parent_path().c_str(), 0711);
  ::chmod(path.c_str(), 0666);
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(90);
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) _exit(2);
    const char msg[] = "106|FT Closed";
    ::send(fd, msg, sizeof msg - 1, 0);
    char b;
    _exit(::recv(fd, &b, 1, 0) <= 0 ? 0 : 3);  // the server hung up on us
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child exit " << WEXITSTATUS(status);
  EXPECT_EQ(counts.closed, 0);
  ::chmod(dir.c_str(), 0700);
  auto peer = GetIpc().ConnectPipe("zvFTViewerClientPipe");
  ASSERT_TRUE(peer);
  peer->Write("106|FT Closed");
  server.join();
  EXPECT_EQ(counts.closed, 1);
}

TEST(IcmpProbe, LoopbackAnswersAndBadTargetsDoNot) {
  auto probe = platform::CreateIcmpProbe("127.0.0.1");
  if (!probe->LoadApi()) GTEST_SKIP() << "no ICMP socket on this machine";
  EXPECT_TRUE(probe->PingOnce());
  EXPECT_FALSE(platform::CreateIcmpProbe("not-an-address")->LoadApi());
}

}  // namespace
}  // namespace viewer::transfer
