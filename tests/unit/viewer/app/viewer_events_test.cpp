#include "viewer/app/viewer_events.h"

#include <gtest/gtest.h>

#include <functional>

#include "base/ini.h"
#include "base/logger.h"
#include "common/usbip/usb_log.h"
#include "platform/ipc/fake_ipc.h"
#include "tests/support/temp_dir.h"

namespace {

using platform::ipc::FakeIpc;
using platform::ipc::ResetKind;
using platform::ipc::ScopedIpcOverride;
using platform::ipc::WaitResult;

class ViewerEventsTest : public ::testing::Test {
 protected:
  ViewerEventsTest() : scope_(ipc_) {
    settings_ = dir_.File("ZAVSettings.ini");
    base::WriteIniString(settings_, "General Settings", "EventPrefix", "ABC");
  }
  ~ViewerEventsTest() override { viewer::ReleaseKeptViewerEvents(); }

  zvtest::TempDir dir_;
  std::string settings_;
  FakeIpc ipc_;
  ScopedIpcOverride scope_;
};

TEST_F(ViewerEventsTest, SettersLeaveTheirEventSetUnderItsName) {
  struct Case {
    std::function<void()> call;
    const char* name;
  } cases[] = {
      {[&] { viewer::CreateTBChatCloseEvent(settings_); }, "Global\\ABCTBChatCloseEvent"},
      {[&] { viewer::SetAppLauncherCloseEvent(settings_, "My PC"); }, "Global\\ABCWaitForAppLauncherCloseMy PC"},
      {[&] { viewer::SetAppLauncher1032Event(settings_, "My PC"); }, "Global\\ABCSetAppLauncher1032My PC"},
      {[&] { viewer::SetAppLauncher1033Event(settings_, "My PC"); }, "Global\\ABCSetAppLauncher1033My PC"},
      {[&] { viewer::SetH2VCopyToClipboardEvent(settings_, true); }, "Global\\H2VCopytoClipBaordEvent"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(ipc_.EventExists(c.name)) << c.name;
    c.call();
    EXPECT_TRUE(ipc_.EventIsSet(c.name)) << c.name;  // still there: the viewer keeps it open
  }
  // Two viewers for different hosts set different launcher events.
  EXPECT_FALSE(ipc_.EventExists("Global\\ABCWaitForAppLauncherCloseOther PC"));
}

TEST_F(ViewerEventsTest, CreatorsHandOutUnsetEventsOfTheirKind) {
  struct Case {
    std::function<bool(viewer::EventSlot&)> call;
    const char* name;
    ResetKind kind;
  } cases[] = {
      {[](viewer::EventSlot& s) { return viewer::CreateH2VCopyPasteEvent(s); }, "Global\\_KVTH2VCopyPasteEvent",
       ResetKind::kManual},
      {[&](viewer::EventSlot& s) { return viewer::SetFileTransferRetryEvent(settings_, s); },
       "Global\\ABCFileTransferRetry", ResetKind::kManual},
      {[](viewer::EventSlot& s) { return viewer::CreateDropPathEvent(s); }, "Global\\ZAV_GOT_DROP_PATH_EVENT",
       ResetKind::kAuto},
      {[&](viewer::EventSlot& s) { return viewer::SetH2HCopiedEvent(settings_, s); },
       "Global\\ABCH2HCopytoClipBaordGlobalEvent", ResetKind::kManual},
      {[&](viewer::EventSlot& s) { return viewer::SetH2HPastedEvent(settings_, s); },
       "Global\\ABCH2HPastetoClipBaordGlobalEvent", ResetKind::kManual},
      {[](viewer::EventSlot& s) { return viewer::EventToRenameWindowTitle("Global\\host9_ABCInSessionRename", s); },
       "Global\\host9_ABCInSessionRename", ResetKind::kManual},
  };
  for (const auto& c : cases) {
    viewer::EventSlot slot;
    ASSERT_TRUE(c.call(slot)) << c.name;
    ASSERT_TRUE(slot) << c.name;
    EXPECT_EQ(slot->Wait(0), WaitResult::kTimeout) << c.name;
    auto other = ipc_.OpenEvent(c.name);  // the helper program's side
    ASSERT_TRUE(other) << c.name;
    other->Set();
    EXPECT_EQ(slot->Wait(0), WaitResult::kSignaled) << c.name;
    EXPECT_EQ(slot->Wait(0), c.kind == ResetKind::kManual ? WaitResult::kSignaled : WaitResult::kTimeout) << c.name;
  }
}

TEST_F(ViewerEventsTest, UsbServiceEventIsSetAndHandedOut) {
  // The request is a USB matter: its line goes to the USB log, not the main one.
  const std::string usb_log = dir_.File("usb.txt"), main_log = dir_.File("main.txt");
  usbip::CreateUsbLogger(usb_log, false);
  base::LoggerConfig quiet;
  quiet.echo_stdout = false;
  base::CreateLoggerAt(main_log, quiet);
  viewer::EventSlot slot;
  ASSERT_TRUE(viewer::SetUsbServiceEvent(settings_, "LaunchUSB", slot));
  EXPECT_TRUE(ipc_.EventIsSet("Global\\ABCLaunchUSB"));
  usbip::GetUsbLogger()->Flush();
  base::GetLogger()->Flush();
  const std::string line = "ZAV : USB  Global\\ABCLaunchUSB event sent to viewer service";
  EXPECT_NE(zvtest::ReadFileBytes(usb_log).find(line), std::string::npos);
  EXPECT_EQ(zvtest::ReadFileBytes(main_log).find(line), std::string::npos);
  usbip::DestroyUsbLoggerForTesting();
  base::DestroyLoggerForTesting();
  slot.reset();
  EXPECT_FALSE(ipc_.EventExists("Global\\ABCLaunchUSB"));  // the caller's handle was the only one
}

TEST_F(ViewerEventsTest, APrefixIsCutToNineCharacters) {
  base::WriteIniString(settings_, "General Settings", "EventPrefix", "ABCDEFGHIJK");
  viewer::CreateTBChatCloseEvent(settings_);
  EXPECT_TRUE(ipc_.EventIsSet("Global\\ABCDEFGHITBChatCloseEvent"));
}

TEST_F(ViewerEventsTest, FileCopyPasteEventFollowsFTAllowed) {
  const char* kName = "Global\\H2VCopytoClipBaordEvent";
  struct Case {
    bool from_web;
    std::vector<std::array<const char*, 3>> ini;  // section, key, value
    bool set;
  } cases[] = {
      {true, {}, true},                                         // missing in [WebLauncher]: allowed
      {true, {{"WebLauncher", "FTAllowed", "0"}}, false},
      {true, {{"WebLauncher", "FTAllowed", "1"}}, true},
      {false, {{"DesktopIconClick", "Username", "alice"}, {"alice", "FTAllowed", "0"}}, false},
      {false, {{"DesktopIconClick", "Username", "alice"}, {"alice", "FTAllowed", "1"}}, true},
      {false, {{"DesktopIconClick", "Username", "alice"}}, true},  // only "0" forbids
  };
  for (const auto& c : cases) {
    zvtest::TempDir dir;
    std::string settings = dir.File("ZAVSettings.ini");
    for (const auto& kv : c.ini) base::WriteIniString(settings, kv[0], kv[1], kv[2]);
    viewer::SetH2VCopyToClipboardEvent(settings, c.from_web);
    EXPECT_EQ(ipc_.EventIsSet(kName), c.set) << c.from_web << " " << c.ini.size();
    viewer::ReleaseKeptViewerEvents();
  }
}

}  // namespace
