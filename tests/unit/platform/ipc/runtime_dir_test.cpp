#include "platform/ipc/runtime_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <set>

#include "tests/support/private_runtime.h"

namespace {

using platform::ipc::ObjectKind;
using platform::ipc::ObjectPath;
using platform::ipc::SanitiseObjectName;
using platform::ipc::StripNamespace;

TEST(RuntimeDir, NamespacesAreCut) {
  struct Case {
    const char* name;
    const char* expect;
  } cases[] = {
      {"Global\\ABCPrintEvent", "ABCPrintEvent"},
      {"global\\x", "x"},
      {"Local\\y", "y"},
      {"\\\\.\\pipe\\ZAVabc", "ZAVabc"},
      {"\\\\.\\mailslot\\KVTYTAInputMailSlot", "KVTYTAInputMailSlot"},
      {"ZAVProductInitialise", "ZAVProductInitialise"},
  };
  for (const auto& c : cases) EXPECT_EQ(StripNamespace(c.name), c.expect) << c.name;
}

TEST(RuntimeDir, NamesCannotLeaveTheFolder) {
  struct Case {
    const char* name;
    const char* expect;
  } cases[] = {
      {"WaitForAppLauncherCloseMy PC", "WaitForAppLauncherCloseMy%20PC"},
      {"a/b", "a%2Fb"},
      {"a\\b", "a%5Cb"},
      {"..", "%2E."},
      {".hidden", "%2Ehidden"},
      {"x.y", "x.y"},
      {"", "%00"},
      {"100%", "100%25"},
  };
  for (const auto& c : cases) EXPECT_EQ(SanitiseObjectName(c.name), c.expect) << c.name;
}

TEST(RuntimeDir, DistinctNamesGiveDistinctPathsEvenWhenCut) {
  std::string long_a(500, 'a'), long_b = long_a;
  long_b.back() = 'b';
  std::set<std::string> paths;
  for (std::string name : {std::string("a/b"), std::string("a%2Fb"), std::string("a\\b"), long_a, long_b}) {
    std::string p = ObjectPath("/run/zv", ObjectKind::kEvent, name);
    EXPECT_EQ(p.rfind('/'), std::string("/run/zv").size()) << name;  // one level below the folder
    EXPECT_LE(p.size(), 220u);
    paths.insert(p);
  }
  EXPECT_EQ(paths.size(), 5u);
}

TEST(RuntimeDir, SocketPathsFitSunPath) {
  std::string dir = "/tmp/" + std::string(60, 'd');
  std::string p = ObjectPath(dir, ObjectKind::kPipe, std::string(300, '/'));
  EXPECT_LT(p.size(), sizeof(sockaddr_un{}.sun_path));
}

TEST(RuntimeDir, IsCreatedPrivateAndRefusedWhenOpen) {
  zvtest::PrivateRuntime rt;
  std::string dir = platform::ipc::EnsureRuntimeDirectory();
  ASSERT_EQ(dir, rt.objects());
  struct stat st{};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
  EXPECT_EQ(platform::ipc::EnsureRuntimeDirectory(), "");
  ASSERT_EQ(::rmdir(dir.c_str()), 0);
  ASSERT_EQ(::symlink("/tmp", dir.c_str()), 0);  // a planted link is not our folder
  EXPECT_EQ(platform::ipc::EnsureRuntimeDirectory(), "");
  ::unlink(dir.c_str());
}

TEST(RuntimeDir, FallsBackToTmpPerUser) {
  zvtest::PrivateRuntime rt;
  ::unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(platform::ipc::RuntimeDirectoryPath(), "/tmp/zovizuvo-" + std::to_string(::getuid()));
  ::setenv("XDG_RUNTIME_DIR", "relative/dir", 1);
  EXPECT_EQ(platform::ipc::RuntimeDirectoryPath(), "/tmp/zovizuvo-" + std::to_string(::getuid()));
}

}  // namespace
