// The session's answers to the file-transfer viewer's one pipe message, decided and then carried out
// over the real pipe pair (the in-process pipes), and the same pipes over this system's own (sockets in
// the user's private runtime folder), which take peers of this user only.
#include "viewer/session/ft_viewer_pipe_reader.h"

#include <gtest/gtest.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>

#include "base/clock.h"
#include "base/ini.h"
#include "platform/ipc/fake_ipc.h"
#include "platform/ipc/runtime_dir.h"
#include "tests/support/private_runtime.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace viewer {
namespace {

TEST(FTViewerPipeReader, DecidesByMessagePlatformAndConnection) {
  struct Case {
    std::string message;
    int32_t host_os;
    bool connected;
    FTViewerPipeAction want;
  };
  const Case cases[] = {
      {"105|network break down", 1, true, FTViewerPipeAction::kReconnect},
      {"105|network break down", 2, true, FTViewerPipeAction::kCloseServerEnd},
      {"105|network break down", 6, true, FTViewerPipeAction::kCloseServerEnd},
      {"105|network break down", 1, false, FTViewerPipeAction::kIgnore},
      {"106|FT Closed", 1, true, FTViewerPipeAction::kFtViewerClosed},
      {"106|FT Closed", 2, true, FTViewerPipeAction::kFtViewerClosed},
      {"106|FT Closed", 1, false, FTViewerPipeAction::kIgnore},
      {"106|FT Closed ", 1, true, FTViewerPipeAction::kIgnore},
      {"103|Connection Closed", 1, true, FTViewerPipeAction::kIgnore},
      {"", 1, true, FTViewerPipeAction::kIgnore},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DecideFTViewerPipeMessage(c.message, c.host_os, c.connected), c.want) << c.message << " " << c.host_os;
}

// The server end is made on its own thread: the helper connects once it is there.
std::unique_ptr<platform::ipc::PipeConnection> ConnectWhenServed(platform::ipc::IpcSystem& ipc, const std::string& name) {
  std::unique_ptr<platform::ipc::PipeConnection> c;
  zvtest::WaitUntil([&] { return (c = ipc.ConnectPipe(name)) != nullptr; }, 10'000);
  return c;
}

struct Counts {
  std::atomic<int> disconnects{0}, closed{0};
  std::atomic<bool> connected{true};
};

SessionFTViewerPipeReader::Session SessionOf(Counts& n) {
  SessionFTViewerPipeReader::Session s;
  s.connected = [&n] { return n.connected.load(); };
  s.on_disconnect = [&n] { n.disconnects++; };
  s.on_ft_closed = [&n] { n.closed++; };
  return s;
}

class PipeReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_ = dir_.path() + "/ZAVSettings.ini";
    base::WriteIniString(settings_, "General Settings", "EventPrefix", "Q1");
  }
  zvtest::TempDir dir_;
  std::string settings_;
  base::FakeClock clock_;
  platform::ipc::FakeIpc ipc_{&clock_};
  platform::ipc::ScopedIpcOverride override_{ipc_};
};

TEST_F(PipeReaderTest, FtClosedClearsTheMarkAndClosesTheServerEnd) {
  Counts n;
  SessionFTViewerPipeReader reader(SessionOf(n));
  FTViewerPipes pipes(settings_, &reader, &clock_);
  pipes.CreateFTViewerClientPipeThread(1);
  auto helper = ConnectWhenServed(ipc_, "\\\\.\\pipe\\Q1FTViewerClientPipe");
  ASSERT_TRUE(helper);
  ASSERT_GT(helper->Write("106|FT Closed"), 0);
  ASSERT_TRUE(zvtest::WaitUntil([&] { return !pipes.server_open(); }, 10'000));
  EXPECT_EQ(n.closed.load(), 1);
  EXPECT_EQ(n.disconnects.load(), 0);
  // The server end is gone: the helper's next write finds no reader.
  std::string got;
  EXPECT_LE(helper->Read(got, 0), 0);
}

TEST_F(PipeReaderTest, NetworkLossReconnectsAWindowsHostOnceAndReadsNoMore) {
  Counts n;
  SessionFTViewerPipeReader reader(SessionOf(n));
  FTViewerPipes pipes(settings_, &reader, &clock_);
  pipes.CreateFTViewerClientPipeThread(1);
  auto helper = ConnectWhenServed(ipc_, "\\\\.\\pipe\\Q1FTViewerClientPipe");
  ASSERT_TRUE(helper);
  ASSERT_GT(helper->Write("105|network break down"), 0);
  ASSERT_TRUE(zvtest::WaitUntil([&] { return n.disconnects.load() == 1; }, 10'000));
  ASSERT_TRUE(zvtest::WaitUntil([&] { return pipes.reader_ended(); }, 10'000));
  // A Windows host's reconnection leaves the server end open; the reader is gone all the same.
  EXPECT_TRUE(pipes.server_open());
  // Only the first message is handled.
  helper->Write("105|network break down");
  helper->Write("106|FT Closed");
  pipes.Stop();
  EXPECT_EQ(n.disconnects.load(), 1);
  EXPECT_EQ(n.closed.load(), 0);
}

TEST_F(PipeReaderTest, MessagesWhileDisconnectedAreIgnored) {
  Counts n;
  n.connected = false;
  SessionFTViewerPipeReader reader(SessionOf(n));
  FTViewerPipes pipes(settings_, &reader, &clock_);
  pipes.CreateFTViewerClientPipeThread(1);
  auto helper = ConnectWhenServed(ipc_, "\\\\.\\pipe\\Q1FTViewerClientPipe");
  ASSERT_TRUE(helper);
  ASSERT_GT(helper->Write("106|FT Closed"), 0);
  ASSERT_TRUE(zvtest::WaitUntil([&] { return pipes.reader_ended(); }, 10'000));
  EXPECT_TRUE(pipes.server_open());
  EXPECT_EQ(n.closed.load(), 0);
  EXPECT_EQ(n.disconnects.load(), 0);
}

TEST_F(PipeReaderTest, AMessageLongerThanTheReadersBufferIsAFailedReadAndTheNextIsHeard) {
  Counts n;
  SessionFTViewerPipeReader reader(SessionOf(n));
  FTViewerPipes pipes(settings_, &reader, &clock_);
  pipes.CreateFTViewerClientPipeThread(2);
  auto helper = ConnectWhenServed(ipc_, "\\\\.\\pipe\\Q1FTViewerClientPipe");
  ASSERT_TRUE(helper);
  ASSERT_GT(helper->Write("106|FT Closed" + std::string(1024, ' ')), 0);
  ASSERT_GT(helper->Write("106|FT Closed"), 0);
  ASSERT_TRUE(zvtest::WaitUntil([&] { return pipes.reader_ended(); }, 10'000));
  EXPECT_EQ(n.closed.load(), 1);
}

// The helper's pipe name is built anew after each 5000 ms wait, so a changed prefix is followed.
// The prefix is nine characters at most in both names: a longer setting is cut, as the helper cuts it.
TEST_F(PipeReaderTest, BothPipeNamesCarryAtMostNineCharactersOfThePrefix) {
  base::WriteIniString(settings_, "General Settings", "EventPrefix", "ABCDEFGHIJKL");
  auto helper_server = ipc_.CreatePipeServer("\\\\.\\pipe\\ABCDEFGHIFTViewerServerPipe");
  ASSERT_TRUE(helper_server);
  Counts n;
  SessionFTViewerPipeReader reader(SessionOf(n));
  FTViewerPipes pipes(settings_, &reader, &clock_);
  pipes.CreateFTViewerClientPipeThread(1);
  pipes.ConnectFTViewerPipeThread();
  auto helper = ConnectWhenServed(ipc_, "\\\\.\\pipe\\ABCDEFGHIFTViewerClientPipe");
  ASSERT_TRUE(helper);
  EXPECT_TRUE(helper_server->Accept(10'000));
  ASSERT_TRUE(zvtest::WaitUntil([&] { return pipes.client_connected(); }, 10'000));
  ASSERT_GT(helper->Write("106|FT Closed"), 0);
  ASSERT_TRUE(zvtest::WaitUntil([&] { return !pipes.server_open(); }, 10'000));
  EXPECT_EQ(n.closed.load(), 1);
}

TEST_F(PipeReaderTest, TheClientEndFollowsAChangedPrefixAfterItsWait) {
  FTViewerPipes pipes(settings_, nullptr, &clock_);
  pipes.ConnectFTViewerPipeThread();
  // The first round has looked for the old name and is waiting.
  ASSERT_TRUE(zvtest::WaitUntil([&] { return clock_.WaitPolls() > 0; }, 10'000));
  base::WriteIniString(settings_, "General Settings", "EventPrefix", "R2");
  auto server = ipc_.CreatePipeServer("\\\\.\\pipe\\R2FTViewerServerPipe");
  ASSERT_TRUE(server);
  ASSERT_TRUE(zvtest::WaitUntil(
      [&] {
        clock_.Advance(250);
        return pipes.client_connected();
      },
      20'000));
  EXPECT_TRUE(server->Accept(10'000));
}

TEST_F(PipeReaderTest, SessionEndTellsAnOpenClientEndOnceAndClosesIt) {
  FTViewerPipes pipes(settings_, nullptr, &clock_);
  // Before the helper serves its pipe there is nobody to tell.
  EXPECT_EQ(pipes.WriteFTViewerPipe("103|Connection Closed"), -1);
  auto server = ipc_.CreatePipeServer("\\\\.\\pipe\\Q1FTViewerServerPipe");
  ASSERT_TRUE(server);
  pipes.ConnectFTViewerPipeThread();
  auto helper = server->Accept(10'000);
  ASSERT_TRUE(helper);
  ASSERT_TRUE(zvtest::WaitUntil([&] { return pipes.client_connected(); }, 10'000));

  EXPECT_GT(pipes.WriteFTViewerPipe("103|Connection Closed"), 0);
  pipes.CloseFTViewerPipe();
  EXPECT_FALSE(pipes.client_connected());
  std::string got;
  ASSERT_GT(helper->Read(got, 10'000), 0);
  EXPECT_EQ(got, "103|Connection Closed");
  // The client end is closed: the helper reads its end, and a second disconnection tells nobody.
  EXPECT_EQ(helper->Read(got, 10'000), 0);
  EXPECT_EQ(pipes.WriteFTViewerPipe("103|Connection Closed"), -1);
}

// Both ends over the system's pipes: the helper's one message is heard, then the session's end reaches
// the helper over the other pipe.
TEST(FTViewerPipesOverSystemPipes, TheHelpersMessageIsHeardAndTheSessionsEndReachesIt) {
  zvtest::PrivateRuntime runtime;
  zvtest::TempDir dir;
  const std::string settings = dir.path() + "/ZAVSettings.ini";
  base::WriteIniString(settings, "General Settings", "EventPrefix", "zv");
  Counts n;
  SessionFTViewerPipeReader reader(SessionOf(n));
  FTViewerPipes pipes(settings, &reader);
  pipes.CreateFTViewerClientPipeThread(2);
  auto& ipc = platform::ipc::GetIpc();
  auto helper_server = ipc.CreatePipeServer("\\\\.\\pipe\\zvFTViewerServerPipe");
  ASSERT_TRUE(helper_server);
  pipes.ConnectFTViewerPipeThread();
  auto to_helper = helper_server->Accept(10'000);
  ASSERT_TRUE(to_helper);
  ASSERT_TRUE(zvtest::WaitUntil([&] { return pipes.client_connected(); }, 10'000));
  auto from_helper = ConnectWhenServed(ipc, "\\\\.\\pipe\\zvFTViewerClientPipe");
  ASSERT_TRUE(from_helper);
  ASSERT_GT(from_helper->Write("106|FT Closed"), 0);
  ASSERT_TRUE(zvtest::WaitUntil([&] { return !pipes.server_open(); }, 10'000));
  EXPECT_EQ(n.closed.load(), 1);
  EXPECT_GT(pipes.WriteFTViewerPipe("103|Connection Closed"), 0);
  pipes.CloseFTViewerPipe();
  std::string got;
  ASSERT_GT(to_helper->Read(got, 10'000), 0);
  EXPECT_EQ(got, "103|Connection Closed");
  EXPECT_EQ(to_helper->Read(got, 10'000), 0);
}

// Another user reaching the server end's socket (its folders opened up on purpose) is refused and its
// message never handled; our own helper is heard.
TEST(FTViewerPipesOverSystemPipes, APeerOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  zvtest::PrivateRuntime runtime;
  zvtest::TempDir dir;
  const std::string settings = dir.path() + "/ZAVSettings.ini";
  base::WriteIniString(settings, "General Settings", "EventPrefix", "zv");
  Counts n;
  SessionFTViewerPipeReader reader(SessionOf(n));
  FTViewerPipes pipes(settings, &reader);
  pipes.CreateFTViewerClientPipeThread(1);
  ASSERT_TRUE(zvtest::WaitUntil([&] { return pipes.server_open(); }, 10'000));
  const std::string runtime_dir = platform::ipc::RuntimeDirectoryPath();
  const std::string path =
      platform::ipc::ObjectPath(runtime_dir, platform::ipc::ObjectKind::kPipe, "zvFTViewerClientPipe");
  ASSERT_TRUE(zvtest::WaitUntil([&] { return std::filesystem::exists(path); }, 10'000)) << path;
  ::chmod(runtime_dir.c_str(), 0711);
  ::chmod(std::filesystem::path(runtime_dir).parent_path().c_str(), 0711);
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
  EXPECT_EQ(n.closed.load(), 0);
  EXPECT_TRUE(pipes.server_open());
  ::chmod(runtime_dir.c_str(), 0700);
  auto helper = platform::ipc::GetIpc().ConnectPipe("\\\\.\\pipe\\zvFTViewerClientPipe");
  ASSERT_TRUE(helper);
  ASSERT_GT(helper->Write("106|FT Closed"), 0);
  EXPECT_TRUE(zvtest::WaitUntil([&] { return n.closed.load() == 1; }, 10'000));
}

}  // namespace
}  // namespace viewer
