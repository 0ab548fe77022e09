// The tests' X servers admit only clients that hold their cookie: this process and its children do;
// a program without the cookie, or another local user, does not get in.
#include "tests/support/xvfb_server.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/other_user.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"

#include <X11/Xlib.h>  // last: its macros clash with gtest's names

namespace zvtest {
namespace {

bool Opens(const std::string& display) {
  Display* d = XOpenDisplay(display.c_str());
  if (d) XCloseDisplay(d);
  return d != nullptr;
}

bool XdpyinfoWith(const std::string& authority, const std::string& display) {
  return RunCommand({"env", "XAUTHORITY=" + authority, "xdpyinfo", "-display", display}).exit_code == 0;
}

TEST(XvfbServer, ThisProcessAndItsChildrenGetIn) {
  XvfbServer x(320, 240);
  ASSERT_TRUE(x.ok());
  EXPECT_STREQ(std::getenv("XAUTHORITY"), XvfbServer::ClientAuthorityFile().c_str());
  EXPECT_TRUE(Opens(x.display()));
  EXPECT_EQ(RunCommand({"xdpyinfo", "-display", x.display()}).exit_code, 0);
  // The file is one xauth reads: an entry for this display, with a 16-byte cookie.
  const auto listed = RunCommand({"xauth", "-f", XvfbServer::ClientAuthorityFile(), "list"});
  ASSERT_EQ(listed.exit_code, 0) << listed.out;
  EXPECT_NE(listed.out.find(x.display() + "  MIT-MAGIC-COOKIE-1  "), std::string::npos) << listed.out;
}

TEST(XvfbServer, AProgramWithoutTheCookieIsRefused) {
  XvfbServer x(320, 240);
  ASSERT_TRUE(x.ok());
  TempDir dir;
  dir.Write("empty", "");
  EXPECT_FALSE(XdpyinfoWith(dir.File("empty"), x.display()));
  // A cookie of another server does not open this one.
  XvfbServer other(320, 240);
  ASSERT_TRUE(other.ok());
  const auto theirs = RunCommand({"xauth", "-f", XvfbServer::ClientAuthorityFile(), "list", other.display()});
  ASSERT_EQ(theirs.exit_code, 0);
  const std::string cookie = theirs.out.substr(theirs.out.rfind(' ') + 1, 32);
  ASSERT_EQ(RunCommand({"xauth", "-f", dir.File("theirs"), "add", x.display(), ".", cookie}).exit_code, 0);
  EXPECT_FALSE(XdpyinfoWith(dir.File("theirs"), x.display()));
  EXPECT_TRUE(XdpyinfoWith(XvfbServer::ClientAuthorityFile(), x.display()));
}

TEST(XvfbServer, AnotherLocalUserIsRefused) {
  OtherUser user;
  if (!user.available()) GTEST_SKIP() << "needs root to make a test user";
  XvfbServer x(320, 240);
  ASSERT_TRUE(x.ok());
  const int opened = user.RunAs([&] {
    ::unsetenv("XAUTHORITY");  // the file is ours alone (0600) in any case
    return Opens(x.display()) ? 1 : 0;
  });
  EXPECT_EQ(opened, 0);
}

// Display numbers come back as servers stop and start; each new server's cookie replaces the last.
TEST(XvfbServer, ServersOneAfterAnotherEachLetThisProcessIn) {
  for (int i = 0; i < 4; ++i) {
    XvfbServer x(320, 240);
    ASSERT_TRUE(x.ok());
    EXPECT_TRUE(Opens(x.display())) << x.display();
  }
}

// The server a test started, among the children of `parent`; -1 when there is none.
pid_t ServerChildOf(pid_t parent) {
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    const std::string name = e.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(e.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const size_t close = line.rfind(')');
    if (close == std::string::npos || line.find("(Xvfb)") == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent) return std::stoi(name);
  }
  return -1;
}

bool Gone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const size_t close = line.rfind(')');
  return close != std::string::npos && line.size() > close + 2 && line[close + 2] == 'Z';
}

// A test that aborts with its server running: the server ends with it and does not keep the test's
// output open, on which the test runner would otherwise wait until its time-out.
TEST(XvfbServer, EndsWithATestThatAborts) {
  int out[2], go[2];
  ASSERT_EQ(::pipe(out), 0);
  ASSERT_EQ(::pipe(go), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    ::close(go[1]);
    XvfbServer x(320, 240);
    if (!x.ok() || ::write(1, "up\n", 3) != 3) ::_exit(2);
    char c;
    if (::read(go[0], &c, 1) != 1) ::_exit(3);
    std::abort();
  }
  ::close(out[1]);
  ::close(go[0]);
  char buffer[16];
  ASSERT_EQ(::read(out[0], buffer, 3), 3) << "the server did not start";
  pid_t server = -1;
  ASSERT_TRUE(WaitUntil([&] { return (server = ServerChildOf(child)) > 0; }, 30'000));
  ASSERT_EQ(::write(go[1], "x", 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << status;
  // End of the output: nothing of the test holds it any more.
  bool ended = false;
  WaitUntil([&] {
    pollfd p{out[0], POLLIN, 0};
    ended = ::poll(&p, 1, 0) == 1 && ::read(out[0], buffer, sizeof buffer) == 0;
    return ended;
  }, 30'000);
  EXPECT_TRUE(ended) << "the aborted test's server still holds its output";
  EXPECT_TRUE(WaitUntil([&] { return Gone(server); }, 30'000)) << "server " << server << " outlived the test";
  if (!Gone(server)) ::kill(server, SIGKILL);
  ::close(out[0]);
  ::close(go[1]);
}

}  // namespace
}  // namespace zvtest
