// The launcher status pipe against a launcher stand-in running as its own process.
#include "viewer/app/pipe_client.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "platform/ipc/ipc.h"
#include "platform/process/linux_process.h"
#include "tests/support/private_runtime.h"
#include "tests/support/temp_dir.h"

namespace {

using platform::ipc::GetIpc;
using platform::ipc::ResetKind;
using platform::ipc::WaitResult;
using viewer::PipeClient;

// One run of the launcher stand-in, recording what it receives.
class Launcher {
 public:
  Launcher(platform::process::LinuxProcessControl& processes, const std::string& suffix, const std::string& record)
      : processes_(processes), record_(record) {
    auto ready = GetIpc().CreateEvent("Global\\LauncherReady", ResetKind::kManual, false);
    ready->Reset();
    pid_ = processes_.Start(FAKE_LAUNCHER, {suffix, record, "Global\\LauncherReady"}, {}).pid;
    EXPECT_GT(pid_, 0);
    EXPECT_EQ(ready->Wait(20000), WaitResult::kSignaled);
  }
  ~Launcher() { Stop(); }
  void Stop() {
    if (pid_ > 0) {
      EXPECT_TRUE(processes_.EndProcess(pid_, 2000));
    }
    pid_ = 0;
  }
  // The recorded lines, once there are `n` of them (bounded wait).
  std::vector<std::string> Lines(size_t n) {
    std::vector<std::string> lines;
    for (int i = 0; i < 2000; ++i) {
      lines = Parse(zvtest::ReadFileBytes(record_));
      if (lines.size() >= n) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return lines;
  }

 private:
  // "connect" lines, and messages as their exact bytes (which may hold line ends themselves).
  static std::vector<std::string> Parse(const std::string& data) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < data.size()) {
      if (data.compare(pos, 8, "connect\n") == 0) {
        out.push_back("connect");
        pos += 8;
        continue;
      }
      size_t colon = data.find(':', pos);
      if (colon == std::string::npos) break;
      size_t len = std::stoul(data.substr(pos, colon - pos));
      if (colon + 1 + len + 1 > data.size()) break;  // not all written yet
      out.push_back(data.substr(colon + 1, len));
      pos = colon + 1 + len + 1;
    }
    return out;
  }

  platform::process::LinuxProcessControl& processes_;
  std::string record_;
  int pid_ = 0;
};

class PipeClientTest : public ::testing::Test {
 protected:
  zvtest::PrivateRuntime runtime_;
  zvtest::TempDir dir_;
  platform::process::LinuxProcessControl processes_;
  const std::string pid_ = std::to_string(::getpid());
};

TEST_F(PipeClientTest, TheLauncherReceivesTheExactMessageOfEachCode) {
  Launcher launcher(processes_, "suffix1", dir_.File("record"));
  PipeClient client;
  ASSERT_TRUE(client.ConnectToPipe("suffix1"));
  client.SetHostDesc("Desk");
  client.SetHostMacID("00-11-22");
  client.SetHostDescUnicode(true);

  struct Case {
    std::function<void()> send;
    std::string expect;  // empty: the code has no message
  };
  const std::string d = "My PC1";  // six characters: message 1001 is 25 bytes
  std::vector<Case> cases = {
      {[&] { client.SendMessageToPipe(1001, d); }, "1001|My PC1|Connecting..."},
      {[&] { client.SendMessageToPipe(1002, d); }, "1002|My PC1|Authenticated"},
      {[&] { client.SendMessageToPipe(1017, d); },
       "1017|My PC1|Unable to establish connection to remote machine, try after some time"},
      {[&] { client.SendMessageToPipe(1021, d); }, "1021|My PC1|Invalid key. Please try again after 2 mins"},
      {[&] { client.SendMessageToPipe(240, d); }, "240"},
      {[&] { client.SendMessageToPipe(500, d, 7); }, "500|My PC1|7|1"},
      {[&] { client.SendMessageToPipe(1020, d); }, "1020|My PC1|Viewer Whiteboard|" + pid_},
      {[&] { client.SendMessageToPipe(1031, d + "|120"); }, "1031|My PC1|120"},
      {[&] { client.SendMessageToPipe(2005, d, 1); }, "2005|My PC1|1|" + pid_},
      {[&] { client.SendMessageToPipe(2024, d + "|2"); }, "2024|My PC1|2|" + pid_},
      {[&] { client.SendMessageToPipe(2029, d + "|300|START"); }, "2029|My PC1|300|START"},
      {[&] { client.SendMessageToPipe(2033, d); }, "2033|My PC1|00-11-22|UNATTENDED"},
      {[&] { client.SetAttended(true); client.SendMessageToPipe(2033, d); }, "2033|My PC1|00-11-22|ATTENDED"},
      {[&] { client.SendMessageToPipe(3001, d); }, "3001|My PC1|BHS"},
      {[&] { client.SendMessageToPipe(3004, d); }, "3004|My PC1|RedirectUSB"},
      {[&] { client.SendMessageToPipe(3006, d); }, "3006|My PC1"},
      {[&] { client.SendMessageToPipe(1008, d); }, ""},
      {[&] { client.SendMessageToPipe(2021, d); }, ""},
      {[&] { client.SendMessageToPipe(10, d); }, ""},  // served by the typed sender only
      {[&] { client.SendTypedPipeMessage(10, "{\"request\":1}"); }, "10|{\"request\":1}"},
      {[&] { client.SendTypedPipeMessage(11, "{\"request\":1}"); }, "11|{\"request\":1}|Desk"},
      {[&] { client.SendTypedPipeMessage(2070, d); }, "2070|Your Partner has closed the session"},
      {[&] { client.SendTypedPipeMessage(3005, d + "|42"); }, "3005|My PC1|42"},
      {[&] { client.SendTypedPipeMessage(87983, "host7|user9"); }, "87983|host7|user9"},
      {[&] { client.SendTypedPipeMessage(1001, d); }, ""},
      {[&] { client.SendPipeMessageWithArgs(2003, d, "/home/u/shot 1.png"); }, "2003|My PC1|/home/u/shot 1.png"},
      {[&] { client.SendPipeMessageWithArgs(2004, d, "token refused"); }, "2004|My PC1|token refused"},
      {[&] { client.SendPipeMessageWithArgs(2005, d, "unused", 0); }, "2005|My PC1|0|" + pid_},
      {[&] { client.SendPipeMessageWithArgs(4100, "a", "b"); }, "4100|a|b"},
  };
  std::vector<std::string> expect = {"connect"};
  for (auto& c : cases) {
    c.send();
    if (!c.expect.empty()) expect.push_back(c.expect);
  }
  EXPECT_EQ(launcher.Lines(expect.size()), expect);
  EXPECT_EQ(expect[1].size(), 25u);
  EXPECT_EQ(client.RetryCounter(), 0);
}

TEST_F(PipeClientTest, WithNoLauncherAMessageIsTriedFourTimesAndLaterOnesOnce) {
  PipeClient client;
  EXPECT_FALSE(client.ConnectToPipe("absent"));
  client.SendMessageToPipe(1001, "My PC1");
  EXPECT_EQ(client.ConnectAttempts(), 4);  // the first connect and three reconnections
  EXPECT_EQ(client.RetryCounter(), 4);
  client.SendMessageToPipe(1007, "My PC1");
  EXPECT_EQ(client.ConnectAttempts(), 4);  // given up: one try, no reconnection
  EXPECT_EQ(client.RetryCounter(), 5);

  // A launcher that appears now is not reached by this client any more.
  Launcher launcher(processes_, "absent", dir_.File("record"));
  client.SendMessageToPipe(1014, "My PC1");
  EXPECT_EQ(client.ConnectAttempts(), 4);
  PipeClient marker;
  ASSERT_TRUE(marker.ConnectToPipe("absent"));
  marker.SendMessageToPipe(1018, "marker");
  EXPECT_EQ(launcher.Lines(2), (std::vector<std::string>{"connect", "1018|marker|Connection Disconnected"}));
}

TEST_F(PipeClientTest, ALauncherThatGoesAwayAndComesBackGetsTheNextMessage) {
  PipeClient client;
  {
    Launcher first(processes_, "again", dir_.File("first"));
    ASSERT_TRUE(client.ConnectToPipe("again"));
    client.SendMessageToPipe(1001, "My PC1");
    EXPECT_EQ(first.Lines(2), (std::vector<std::string>{"connect", "1001|My PC1|Connecting..."}));
  }
  Launcher second(processes_, "again", dir_.File("second"));
  client.SendMessageToPipe(1007, "My PC1");  // fails on the old connection, goes out on a new one
  EXPECT_EQ(second.Lines(2), (std::vector<std::string>{"connect", "1007|My PC1|Retrying connection..."}));
  EXPECT_EQ(client.ConnectAttempts(), 2);
  EXPECT_EQ(client.RetryCounter(), 0);
}

TEST_F(PipeClientTest, ALauncherThatGoesAwayForGoodLosesTheMessageAfterThreeReconnections) {
  PipeClient client;
  {
    Launcher launcher(processes_, "gone", dir_.File("record"));
    ASSERT_TRUE(client.ConnectToPipe("gone"));
    client.SendMessageToPipe(1001, "My PC1");
    EXPECT_EQ(launcher.Lines(2).size(), 2u);
  }
  client.SendMessageToPipe(1019, "My PC1");
  EXPECT_EQ(client.ConnectAttempts(), 4);
  EXPECT_EQ(client.RetryCounter(), 4);
}

TEST_F(PipeClientTest, AfterClosePipeMessagesAreDroppedWithoutReconnecting) {
  Launcher launcher(processes_, "closed", dir_.File("record"));
  PipeClient client;
  ASSERT_TRUE(client.ConnectToPipe("closed"));
  client.ClosePipe();
  EXPECT_EQ(client.RetryCounter(), 3);
  client.SendMessageToPipe(1018, "My PC1");
  client.SendMessageToPipe(1019, "My PC1");
  EXPECT_EQ(client.ConnectAttempts(), 1);
  EXPECT_EQ(client.RetryCounter(), 5);
  EXPECT_EQ(client.PipeSuffix(), "closed");
  EXPECT_EQ(PipeClient::PipeName("closed"), "\\\\.\\pipe\\ZAVclosed");
}

}  // namespace
