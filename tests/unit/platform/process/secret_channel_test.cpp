#include "platform/process/secret_channel.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "platform/process/linux_process.h"
#include "tests/support/other_user.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace platform::process;

TEST(SecretChannel, MarkersNameOnlyWellFormedSecrets) {
  struct Case {
    std::string field;
    std::optional<std::string> name;
  };
  const Case cases[] = {
      {SecretMarker("HostKey"), "HostKey"},
      {"ZVSECRET:access_token_2", "access_token_2"},
      {"ZVSECRET:", std::nullopt},
      {"ZVSECRET:two words", std::nullopt},
      {"ZVSECRET:a=b", std::nullopt},
      {"ZVSECRET:" + std::string(kMaxSecretName + 1, 'x'), std::nullopt},
      {"zvsecret:HostKey", std::nullopt},
      {"aGVsbG8=", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(SecretMarkerName(c.field), c.name) << c.field;
}

TEST(SecretChannel, ResolveKeepsPlainFieldsAndRefusesMissingOrBrokenMarkers) {
  const ReceivedSecrets secrets(std::map<std::string, std::string, std::less<>>{{"HostKey", "a2V5"}});
  EXPECT_EQ(secrets.Resolve("ZVSECRET:HostKey"), "a2V5");
  EXPECT_EQ(secrets.Resolve("plain-token"), "plain-token");
  EXPECT_EQ(secrets.Resolve(""), "");
  EXPECT_EQ(secrets.Resolve("ZVSECRET:AccessToken"), std::nullopt);
  EXPECT_EQ(secrets.Resolve("ZVSECRET:bad name"), std::nullopt);
}

TEST(SecretChannel, ChildEnvironmentDropsOurSecretsAndAddsOnlyItsOwn) {
  std::string path = "PATH=/usr/bin", ours = "ZV_SECRET_Old=leak", home = "HOME=/root";
  char* parent[] = {path.data(), ours.data(), home.data(), nullptr};
  std::vector<std::string> env;
  ASSERT_TRUE(BuildChildEnvironment(parent, {{"HostKey", "k=ey with blanks"}}, env));
  EXPECT_EQ(env, (std::vector<std::string>{"PATH=/usr/bin", "HOME=/root", "ZV_SECRET_HostKey=k=ey with blanks"}));

  const std::vector<std::vector<ChildSecret>> refused = {
      {{"bad name", "v"}},
      {{"", "v"}},
      {{"Nul", std::string("a\0b", 3)}},
      {{"Twice", "1"}, {"Twice", "2"}},
  };
  for (const auto& secrets : refused) {
    std::vector<std::string> untouched = {"kept"};
    EXPECT_FALSE(BuildChildEnvironment(parent, secrets, untouched)) << secrets.front().name;
    EXPECT_EQ(untouched, std::vector<std::string>{"kept"});
  }
}

TEST(SecretChannel, ChildTakesItsSecretsAndPassesNoneOn) {
  zvtest::TempDir dir;
  LinuxProcessControl control;
  ::setenv("ZV_SECRET_Inherited", "must-not-pass", 1);
  StartOptions options{.hidden = true, .wait = true};
  options.secrets = {{"HostKey", "s3cret-key"}, {"AccessToken", "tok-123"}};
  const StartResult r = control.Start(PROCESS_TEST_PEER,
                                      {"secrets", dir.File("out"), dir.File("child"), SecretMarker("HostKey"),
                                       "plain", SecretMarker("AccessToken"), SecretMarker("Inherited")},
                                      options);
  ::unsetenv("ZV_SECRET_Inherited");
  ASSERT_TRUE(r.started);
  ASSERT_TRUE(r.exit.ended);
  EXPECT_EQ(r.exit.code, 0);
  const std::string out = dir.Read("out");
  EXPECT_NE(out.find("field s3cret-key\nfield plain\nfield tok-123\nfield ?\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("left "), std::string::npos) << out;
  EXPECT_EQ(out.find("s3cret-key", out.find("proc ")), std::string::npos) << "still in /proc/self/environ";
  EXPECT_EQ(out.find("tok-123", out.find("proc ")), std::string::npos) << "still in /proc/self/environ";
  const std::string child = dir.Read("child");
  EXPECT_NE(child.find("PATH="), std::string::npos) << child;  // the ordinary environment does pass
  EXPECT_EQ(child.find("ZV_SECRET_"), std::string::npos) << child;
}

TEST(SecretChannel, AnotherUserSeesOnlyTheMarker) {
  zvtest::OtherUser other;
  if (!other.available()) GTEST_SKIP() << "needs root to make another user";
  LinuxProcessControl control;
  StartOptions options;
  options.hidden = true;
  options.secrets = {{"HostKey", "s3cret-key"}};
  const StartResult r = control.Start(PROCESS_TEST_PEER, {"sleep", "20000", SecretMarker("HostKey")}, options);
  ASSERT_TRUE(r.started);
  const std::string proc = "/proc/" + std::to_string(r.pid);
  const int code = other.RunAs([&] {
    const int env_fd = ::open((proc + "/environ").c_str(), O_RDONLY);
    char buf[4096];
    if (env_fd >= 0 && ::read(env_fd, buf, sizeof buf) > 0) return 10;  // the environment is readable
    std::ifstream cmdline(proc + "/cmdline", std::ios::binary);
    const std::string argv(std::istreambuf_iterator<char>(cmdline), {});
    if (argv.find("ZVSECRET:HostKey") == std::string::npos) return 11;  // not the process we meant
    return argv.find("s3cret-key") == std::string::npos ? 0 : 12;
  });
  EXPECT_TRUE(control.EndProcess(r.pid, 2000));
  EXPECT_EQ(code, 0);
}

}  // namespace
