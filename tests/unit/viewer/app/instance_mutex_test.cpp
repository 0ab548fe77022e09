#include "viewer/app/instance_mutex.h"

#include <gtest/gtest.h>

#include "platform/ipc/ipc.h"
#include "platform/process/linux_process.h"
#include "tests/support/private_runtime.h"

namespace {

using platform::ipc::GetIpc;
using platform::ipc::ResetKind;
using platform::ipc::WaitResult;

TEST(InstanceMutex, ASecondViewerForTheSameHostSeesTheFirst) {
  zvtest::PrivateRuntime runtime;
  platform::process::LinuxProcessControl processes;
  auto ready = GetIpc().CreateEvent("Global\\Ready", ResetKind::kManual, false);
  ASSERT_TRUE(ready);
  // The first viewer, for topic "t1" and host "AA-BB", is another process.
  const std::string name = viewer::SingleInstanceMutexName("t1", "AA-BB");
  EXPECT_EQ(name, "Global\\ZovizuvoViewer_t1AA-BB");
  auto first = processes.Start(IPC_TEST_PEER, {"hold-mutex", name, "Global\\Ready"}, {});
  ASSERT_TRUE(first.started);
  ASSERT_EQ(ready->Wait(20000), WaitResult::kSignaled);

  EXPECT_TRUE(viewer::TakeSingleInstanceMutex("t1", "AA-BB").already_running);
  auto other_host = viewer::TakeSingleInstanceMutex("t1", "CC-DD");
  EXPECT_TRUE(other_host.mutex);
  EXPECT_FALSE(other_host.already_running);

  ASSERT_TRUE(processes.EndProcess(first.pid, 2000));
  auto after = viewer::TakeSingleInstanceMutex("t1", "AA-BB");
  EXPECT_TRUE(after.mutex);
  EXPECT_FALSE(after.already_running);  // the first viewer's end freed the name
}

TEST(InstanceMutex, ProductMutexIsShared) {
  zvtest::PrivateRuntime runtime;
  auto mine = viewer::CreateProductMutex();
  ASSERT_TRUE(mine);
  bool existed = false;
  EXPECT_TRUE(GetIpc().CreateMutex("ZAVProductInitialise", &existed));
  EXPECT_TRUE(existed);
}

}  // namespace
