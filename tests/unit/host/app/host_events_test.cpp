#include "host/app/host_events.h"

#include <gtest/gtest.h>

#include <functional>

#include "base/ini.h"
#include "platform/ipc/fake_ipc.h"
#include "tests/support/temp_dir.h"

namespace {

using platform::ipc::FakeIpc;
using platform::ipc::ResetKind;
using platform::ipc::ScopedIpcOverride;
using platform::ipc::WaitResult;

class HostEventsTest : public ::testing::Test {
 protected:
  HostEventsTest() : scope_(ipc_) {
    settings_ = dir_.File("ZAVSettings.ini");
    base::WriteIniString(settings_, "General Settings", "EventPrefix", "ABC");
  }
  ~HostEventsTest() override { host::ReleaseKeptHostEvents(); }

  zvtest::TempDir dir_;
  std::string settings_;
  FakeIpc ipc_;
  ScopedIpcOverride scope_;
  base::FakeClock clock_{1'000'000, /*auto_advance=*/true};
};

TEST_F(HostEventsTest, CreatorsMakeUnsetEventsOfTheirNameAndKind) {
  struct Case {
    std::function<bool(host::EventSlot&)> call;
    const char* name;
    ResetKind kind;
    bool settles;  // waits 100 ms before its log line
  } cases[] = {
      {[&](host::EventSlot& s) { return host::CreateInactivityTimeoutEvent(settings_, s); },
       "Global\\ABCInactivityTimeoutEvent", ResetKind::kManual, false},
      {[&](host::EventSlot& s) { return host::CreateUacPromptEndEvent(settings_, s); },
       "Global\\ABCUACPromptEndEvent", ResetKind::kManual, false},
      {[&](host::EventSlot& s) { return host::CreatePrintEvent(settings_, s, clock_); }, "Global\\ABCPrintEvent",
       ResetKind::kManual, true},
      {[&](host::EventSlot& s) { return host::CreateBlankHostEvent(settings_, s, clock_); },
       "Global\\ABCBlankHostEvent", ResetKind::kAuto, true},
      {[&](host::EventSlot& s) { return host::CreateRestartTriggerEvent(settings_, s, clock_); },
       "Global\\ABCRestartTriggerEvent", ResetKind::kAuto, true},
      {[&](host::EventSlot& s) { return host::CreateV2HCopyPasteEvent(s, clock_); }, "Global\\KVTV2HYTACopyPasteEvent",
       ResetKind::kManual, true},
      {[&](host::EventSlot& s) { return host::CreateH2VCopyHappenedEvent(s, clock_); },
       "Global\\_KVTH2VYTACopyHappenedEvent", ResetKind::kManual, true},
      {[](host::EventSlot& s) { return host::CreateWaitingForEventFromDragDropConsole(s); },
       "Global\\DarezodoveAttendedDragReceived", ResetKind::kManual, false},
  };
  for (const auto& c : cases) {
    size_t sleeps = clock_.Sleeps().size();
    host::EventSlot slot;
    ASSERT_TRUE(c.call(slot)) << c.name;
    EXPECT_EQ(clock_.Sleeps().size() - sleeps, c.settles ? 1u : 0u) << c.name;
    if (c.settles) {
      EXPECT_EQ(clock_.Sleeps().back(), 100) << c.name;
    }
    EXPECT_EQ(slot->Wait(0), WaitResult::kTimeout) << c.name;
    auto other = ipc_.OpenEvent(c.name);  // the driver's or helper program's side
    ASSERT_TRUE(other) << c.name;
    other->Set();
    EXPECT_EQ(slot->Wait(0), WaitResult::kSignaled) << c.name;
    EXPECT_EQ(slot->Wait(0), c.kind == ResetKind::kManual ? WaitResult::kSignaled : WaitResult::kTimeout) << c.name;
  }
}

TEST_F(HostEventsTest, WithoutPrefixThePrintEventIsGlobalPrintEvent) {
  base::WritePrivateProfileString("General Settings", "EventPrefix", nullptr, settings_);
  host::EventSlot slot;
  ASSERT_TRUE(host::CreatePrintEvent(settings_, slot, clock_));
  EXPECT_TRUE(ipc_.EventExists("Global\\PrintEvent"));
}

TEST_F(HostEventsTest, CopyToClipboardSignalsTheConsoleAndRecordsTheViewer) {
  host::SignalCopyToClipboardEvent(settings_, "AA-BB");  // console not running: nothing to set
  EXPECT_EQ(base::ReadIniString(settings_, "General Settings", "CopiedViewerMACID"), "AA-BB");
  EXPECT_FALSE(ipc_.EventExists("Global\\V2HYTACopytoClipBaordEvent"));

  auto console = ipc_.CreateEvent("Global\\V2HYTACopytoClipBaordEvent", ResetKind::kManual, false);
  host::SignalCopyToClipboardEvent(settings_, "CC-DD");
  EXPECT_EQ(console->Wait(0), WaitResult::kSignaled);
  EXPECT_EQ(base::ReadIniString(settings_, "General Settings", "CopiedViewerMACID"), "CC-DD");
}

TEST_F(HostEventsTest, DragEnterAndLeaveStaySetForTheConsole) {
  host::SignalDragEnterEvent();
  host::SignalDragLeaveEvent();
  host::SignalDragLeaveEvent();
  EXPECT_TRUE(ipc_.EventIsSet("Global\\V2HYTADragEnterEvent"));
  EXPECT_TRUE(ipc_.EventIsSet("Global\\V2HYTADragLeaveEvent"));
}

}  // namespace
