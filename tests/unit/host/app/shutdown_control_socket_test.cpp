#include "host/app/shutdown_control_socket.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "base/event.h"
#include "host/app/host_loggers.h"
#include "platform/ipc/runtime_dir.h"
#include "tests/support/temp_dir.h"

namespace {

class ShutdownControlSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host::CreateLoggersIn(dir_.path() + "/", false);
    ::setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1);
    runtime_ = platform::ipc::EnsureRuntimeDirectory();
    ASSERT_EQ(runtime_, dir_.path() + "/zovizuvo");
  }
  void TearDown() override {
    ::unsetenv("XDG_RUNTIME_DIR");
    host::DestroyHostLoggersForTesting();
  }
  std::string Log() {
    base::GetLogger()->Flush();
    return dir_.Read("ZovizuvoDesktop.txt");
  }
  // Waits (in real time, for the socket thread) until `pred` holds or two seconds pass.
  template <class Pred>
  static bool WaitFor(Pred pred) {
    for (int i = 0; i < 200 && !pred(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return pred();
  }
  zvtest::TempDir dir_;
  std::string runtime_;
};

TEST_F(ShutdownControlSocketTest, CloseRequestRunsTheCallbackOnce) {
  std::atomic<int> calls{0};
  host::ShutdownControlSocket control;
  ASSERT_TRUE(control.Start(runtime_, host::ShutdownSocketName(42), [&] { ++calls; }));
  EXPECT_EQ(control.path(), runtime_ + "/ZAVNotfySessionswitch-42");
  struct stat st {};
  ASSERT_EQ(::stat(control.path().c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  ASSERT_TRUE(host::SendCloseRequest(control.path()));
  ASSERT_TRUE(WaitFor([&] { return calls.load() == 1; }));
  ASSERT_TRUE(host::SendCloseRequest(control.path()));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(calls.load(), 1);
  EXPECT_NE(Log().find("CLOSE : App closing forcefully"), std::string::npos);

  control.Stop();
  EXPECT_NE(::stat(control.path().c_str(), &st), 0);  // the socket file is gone
}

TEST_F(ShutdownControlSocketTest, OtherMessagesAreIgnored) {
  std::atomic<int> calls{0};
  host::ShutdownControlSocket control;
  ASSERT_TRUE(control.Start(runtime_, "ctl", [&] { ++calls; }));
  for (const char* text : {"WM_CLOSE2", "close", "WM_CLOS"}) {
    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strcpy(a.sun_path, control.path().c_str());
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_GT(::send(fd, text, std::strlen(text), 0), 0);
    ::close(fd);
  }
  // A client that connects and says nothing does not hold the channel for good.
  int silent = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strcpy(a.sun_path, control.path().c_str());
  ASSERT_EQ(::connect(silent, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_TRUE(host::SendCloseRequest(control.path()));
  ASSERT_TRUE(WaitFor([&] { return calls.load() == 1; }));
  ::close(silent);
}

TEST_F(ShutdownControlSocketTest, RequestFromAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  std::string open_dir = dir_.path() + "/open";
  ASSERT_EQ(::mkdir(open_dir.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0711), 0);
  std::atomic<int> calls{0};
  host::ShutdownControlSocket control;
  ASSERT_TRUE(control.Start(open_dir, "ctl", [&] { ++calls; }));
  ASSERT_EQ(::chmod(control.path().c_str(), 0666), 0);  // only the credential check stands in the way
  pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    // The host may refuse the connection before the request is sent; the log line below tells.
    ::_exit(host::SendCloseRequest(control.path()) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_NE(WEXITSTATUS(status), 2);  // the child did become the other user
  ASSERT_TRUE(WaitFor([&] { return Log().find("CLOSE : Close request refused from uid 65534") != std::string::npos; }));
  EXPECT_EQ(calls.load(), 0);
}

// The control socket lives in the named-object layer's runtime folder, so the same checks guard it.
TEST_F(ShutdownControlSocketTest, RuntimeFolderMustBePrivate) {
  auto folder_under = [&](const std::string& name) {
    const std::string parent = dir_.path() + "/" + name;
    EXPECT_EQ(::mkdir(parent.c_str(), 0700), 0);
    ::setenv("XDG_RUNTIME_DIR", parent.c_str(), 1);
    return parent + "/zovizuvo";
  };
  ASSERT_EQ(::mkdir(folder_under("open").c_str(), 0755), 0);
  EXPECT_EQ(platform::ipc::EnsureRuntimeDirectory(), "");
  ASSERT_EQ(::symlink(runtime_.c_str(), folder_under("link").c_str()), 0);
  EXPECT_EQ(platform::ipc::EnsureRuntimeDirectory(), "");
  if (::geteuid() == 0) {
    const std::string foreign = folder_under("foreign");
    ASSERT_EQ(::mkdir(foreign.c_str(), 0700), 0);
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);  // planted by another user
    EXPECT_EQ(platform::ipc::EnsureRuntimeDirectory(), "");
  }
  const std::string fresh = folder_under("fresh");
  EXPECT_EQ(platform::ipc::EnsureRuntimeDirectory(), fresh);
  struct stat st {};
  ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  host::ShutdownControlSocket control;
  EXPECT_TRUE(control.Start(fresh, host::ShutdownSocketName(7), [] {}));
}

}  // namespace
