// The launcher stand-in's status pipe against the viewer's own pipe client, and its event names
// against those the viewer waits on.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "base/ini.h"
#include "peers/launcher/launcher_status.h"
#include "platform/ipc/linux_ipc.h"
#include "tests/support/child_process.h"
#include "tests/support/private_runtime.h"
#include "tests/support/temp_dir.h"
#include "viewer/app/pipe_client.h"

namespace launcher {
namespace {

TEST(LauncherStatusPipe, RecordsEachViewerMessageInOrderAcrossReconnections) {
  zvtest::PrivateRuntime runtime;
  zvtest::TempDir dir;
  platform::ipc::LinuxIpc ipc;
  platform::ipc::ScopedIpcOverride use(ipc);
  const std::string record = dir.File("status.txt");
  StatusPipe pipe(ipc, "t36s", record);
  ASSERT_TRUE(pipe.serving());
  {
    viewer::PipeClient client;
    ASSERT_TRUE(client.ConnectToPipe("t36s"));
    client.SetHostDesc("Office PC");
    client.SendMessageToPipe(3001, "Office PC");
    client.SendMessageToPipe(3002, "Office PC");
  }
  // A viewer that lost its pipe connects again and goes on.
  viewer::PipeClient again;
  ASSERT_TRUE(again.ConnectToPipe("t36s"));
  again.SendMessageToPipe(1018, "Office PC");
  const std::vector<std::string> want{"3001|Office PC|BHS", "3002|Office PC|BRI", "1018|Office PC|Connection Disconnected"};
  ASSERT_TRUE(zvtest::WaitUntil([&] { return pipe.Messages().size() >= 3; }, 20'000));
  EXPECT_EQ(pipe.Messages(), want);
  EXPECT_EQ(dir.Read("status.txt"), want[0] + "\n" + want[1] + "\n" + want[2] + "\n");
  struct stat st {};
  ASSERT_EQ(::stat(record.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(LauncherEvents, NamesAreThoseTheViewerWaitsOn) {
  struct Case {
    const char* kind;
    const char* name;
  };
  const Case cases[] = {
      {"draw", "Global\\Office PC_ZVDrawEvent"},
      {"print-screen", "Global\\00-11_ZVPrintScreen"},
      {"h2h-copy", "Global\\ZVH2HCopytoClipBaordGlobalEvent"},
      {"h2h-paste", "Global\\ZVH2HPastetoClipBaordGlobalEvent"},
      {"ft-retry", "Global\\ZVFileTransferRetry"},
      {"rename", "Global\\00-11_ZVInSessionRename"},
  };
  for (const Case& c : cases) EXPECT_EQ(LauncherEventName(c.kind, "ZV", "Office PC", "00-11").value_or("?"), c.name);
  EXPECT_FALSE(LauncherEventName("reboot", "ZV", "Office PC", "00-11"));
  EXPECT_EQ(LauncherEventKinds().size(), std::size(cases));
}

TEST(LauncherEvents, TheStandInSetsTheEventAndRefusesUnknownKinds) {
  zvtest::PrivateRuntime runtime;
  zvtest::TempDir dir;
  dir.Write("ZAVSettings.ini", "[General Settings]\nEventPrefix=ZV\n");
  platform::ipc::LinuxIpc ipc;
  auto event = ipc.CreateEvent("Global\\ZVFileTransferRetry", platform::ipc::ResetKind::kManual, false);
  ASSERT_TRUE(event);
  zvtest::ChildProcess set({LAUNCHER_STAND_IN, "--signal", "ft-retry", "--data", dir.path()});
  EXPECT_EQ(set.Wait(20'000), 0);
  EXPECT_EQ(event->Wait(0), platform::ipc::WaitResult::kSignaled);
  zvtest::ChildProcess unknown({LAUNCHER_STAND_IN, "--signal", "reboot", "--data", dir.path()});
  EXPECT_EQ(unknown.Wait(20'000), 1);
}

TEST(LauncherEvents, RenameWritesTheNewNameThenSetsTheEvent) {
  zvtest::PrivateRuntime runtime;
  zvtest::TempDir dir;
  dir.Write("ZAVSettings.ini", "[General Settings]\nEventPrefix=ZV\n");
  platform::ipc::LinuxIpc ipc;
  auto event = ipc.CreateEvent("Global\\00-11_ZVInSessionRename", platform::ipc::ResetKind::kManual, false);
  ASSERT_TRUE(event);
  struct Case {
    std::vector<std::string> extra;
    int exit_code;
    const char16_t* stored;  // what the viewer's reader finds afterwards
  };
  const Case cases[] = {
      {{"--name", "Caf\xc3\xa9 PC"}, 0, u"Café PC"},
      {{"--name", "Two\nlines"}, 1, u"Café PC"},  // refused: the file keeps the last name
      {{}, 2, u"Café PC"},                        // no name given
  };
  for (const Case& c : cases) {
    event->Reset();
    std::vector<std::string> argv{LAUNCHER_STAND_IN, "--signal", "rename", "--data", dir.path(), "--mac", "00-11"};
    argv.insert(argv.end(), c.extra.begin(), c.extra.end());
    zvtest::ChildProcess set(argv);
    EXPECT_EQ(set.Wait(20'000), c.exit_code);
    EXPECT_EQ(base::ReadIniStringWide(dir.File("HostDesc.ini"), "00-11", "RenamedHostDesc"), c.stored);
    EXPECT_EQ(event->Wait(0) == platform::ipc::WaitResult::kSignaled, c.exit_code == 0);
  }
}

}  // namespace
}  // namespace launcher
