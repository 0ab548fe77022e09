// The tests' X servers admit only clients that hold their cookie: this process and its children do;
// a program without the cookie, or another local user, does not get in.
#include "tests/support/xvfb_server.h"

#include <gtest/gtest.h>

#include <cstdlib>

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

}  // namespace
}  // namespace zvtest
