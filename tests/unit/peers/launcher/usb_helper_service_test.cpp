// The viewer service's USB part as the launcher stand-in plays it: the viewer's LaunchUSB event starts
// the helper once, KillUSB ends it, and the helper ends with the stand-in.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

#include "peers/launcher/usb_helper_service.h"
#include "platform/ipc/linux_ipc.h"
#include "tests/support/child_process.h"
#include "tests/support/private_runtime.h"
#include "tests/support/temp_dir.h"

namespace launcher {
namespace {

bool Alive(int pid) { return pid > 0 && ::kill(pid, 0) == 0; }

TEST(UsbHelperService, ViewerEventsStartTheHelperOnceAndEndIt) {
  zvtest::PrivateRuntime runtime;
  zvtest::TempDir dir;
  dir.Write("ZAVSettings.ini", "[General Settings]\nEventPrefix=ZV\n");
  const std::string helper = dir.File("ZovizuvoUSB.exe");
  dir.Write("ZovizuvoUSB.exe", "#!/bin/sh\nexec sleep 60\n");
  ASSERT_EQ(::chmod(helper.c_str(), 0700), 0);

  platform::ipc::LinuxIpc ipc;
  int first = 0;
  {
    UsbHelperService service(ipc, dir.File("ZAVSettings.ini"), helper);
    ASSERT_TRUE(service.watching());
    EXPECT_EQ(service.helper_pid(), 0) << "nothing runs before the viewer asks";
    // What the viewer does: opens the event by the prefixed name and sets it.
    auto launch = ipc.CreateEvent("Global\\ZVLaunchUSB", platform::ipc::ResetKind::kManual, false);
    auto kill = ipc.CreateEvent("Global\\ZVKillUSB", platform::ipc::ResetKind::kManual, false);
    ASSERT_TRUE(launch && kill);
    ASSERT_TRUE(launch->Set());
    ASSERT_TRUE(zvtest::WaitUntil([&] { return Alive(service.helper_pid()); }, 10'000));
    first = service.helper_pid();
    // Taken: the event is reset, so the service does not start it again and again.
    ASSERT_TRUE(zvtest::WaitUntil([&] { return launch->Wait(0) == platform::ipc::WaitResult::kTimeout; }, 10'000));
    // A second request while it runs keeps the one helper.
    ASSERT_TRUE(launch->Set());
    ASSERT_TRUE(zvtest::WaitUntil([&] { return launch->Wait(0) == platform::ipc::WaitResult::kTimeout; }, 10'000));
    EXPECT_EQ(service.helper_pid(), first);

    ASSERT_TRUE(kill->Set());
    ASSERT_TRUE(zvtest::WaitUntil([&] { return service.helper_pid() == 0 && !Alive(first); }, 10'000));
    // Asked again after it ended: a new one.
    ASSERT_TRUE(launch->Set());
    ASSERT_TRUE(zvtest::WaitUntil([&] { return Alive(service.helper_pid()); }, 10'000));
    first = service.helper_pid();
  }
  EXPECT_FALSE(Alive(first)) << "the helper ends with the stand-in";
}

}  // namespace
}  // namespace launcher
