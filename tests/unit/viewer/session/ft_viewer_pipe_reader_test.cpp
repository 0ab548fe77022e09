// The session's answers to the file-transfer viewer's one pipe message, decided and then carried out
// over the real pipe pair (the in-process pipes).
#include "viewer/session/ft_viewer_pipe_reader.h"

#include <gtest/gtest.h>

#include <atomic>

#include "base/clock.h"
#include "base/ini.h"
#include "platform/ipc/fake_ipc.h"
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
  pipes.StartServerEnd(1);
  EXPECT_TRUE(pipes.server_open());
  auto helper = ipc_.ConnectPipe("\\\\.\\pipe\\Q1FTViewerClientPipe");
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
  pipes.StartServerEnd(1);
  auto helper = ipc_.ConnectPipe("\\\\.\\pipe\\Q1FTViewerClientPipe");
  ASSERT_TRUE(helper);
  ASSERT_GT(helper->Write("105|network break down"), 0);
  ASSERT_TRUE(zvtest::WaitUntil([&] { return n.disconnects.load() == 1; }, 10'000));
  ASSERT_TRUE(zvtest::WaitUntil([&] { return !pipes.server_open(); }, 10'000));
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
  pipes.StartServerEnd(1);
  auto helper = ipc_.ConnectPipe("\\\\.\\pipe\\Q1FTViewerClientPipe");
  ASSERT_TRUE(helper);
  ASSERT_GT(helper->Write("106|FT Closed"), 0);
  ASSERT_TRUE(zvtest::WaitUntil([&] { return !pipes.server_open(); }, 10'000));
  EXPECT_EQ(n.closed.load(), 0);
  EXPECT_EQ(n.disconnects.load(), 0);
}

TEST_F(PipeReaderTest, SessionEndTellsAnOpenClientEndOnceAndClosesIt) {
  FTViewerPipes pipes(settings_, nullptr, &clock_);
  // Before the helper serves its pipe there is nobody to tell.
  EXPECT_FALSE(pipes.OnSessionDisconnected());
  auto server = ipc_.CreatePipeServer("\\\\.\\pipe\\Q1FTViewerServerPipe");
  ASSERT_TRUE(server);
  pipes.StartClientEnd();
  auto helper = server->Accept(10'000);
  ASSERT_TRUE(helper);
  ASSERT_TRUE(zvtest::WaitUntil([&] { return pipes.client_connected(); }, 10'000));

  EXPECT_TRUE(pipes.OnSessionDisconnected());
  EXPECT_FALSE(pipes.client_connected());
  std::string got;
  ASSERT_GT(helper->Read(got, 10'000), 0);
  EXPECT_EQ(got, "103|Connection Closed");
  // The client end is closed: the helper reads its end, and a second disconnection tells nobody.
  EXPECT_EQ(helper->Read(got, 10'000), 0);
  EXPECT_FALSE(pipes.OnSessionDisconnected());
  EXPECT_EQ(pipes.WriteToHelper("103|Connection Closed"), -1);
}

}  // namespace
}  // namespace viewer
