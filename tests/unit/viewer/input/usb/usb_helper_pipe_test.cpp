// The USB helper stand-in's pipe, spoken to directly and by the session's USB control.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/byte_order.h"
#include "base/ini.h"
#include "platform/ipc/ipc.h"
#include "platform/usb/fake_usb_backend.h"
#include "tests/support/child_process.h"
#include "tests/support/private_runtime.h"
#include "tests/support/temp_dir.h"
#include "viewer/input/usb/usb_redirect_control.h"

namespace viewer::usb {
namespace {

class UsbHelperPipe : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string program = zvtest::CopyProgram(std::string(HELPERS_DIR) + "/ZovizuvoUSB.exe", dir_.File("bin"));
    ASSERT_FALSE(program.empty());
    helper_ = std::make_unique<zvtest::ChildProcess>(std::vector<std::string>{program});
    ASSERT_TRUE(helper_->ok());
    // Served once the stand-in is up.
    for (int i = 0; i < 2000 && !conn_; ++i) {
      conn_ = platform::ipc::GetIpc().ConnectPipe(kUsbHelperPipe);
      if (!conn_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(conn_);
  }
  void TearDown() override {
    if (conn_) conn_->Close();
    conn_.reset();
    if (helper_) {
      EXPECT_EQ(helper_->Stop(), 0);
    }
  }
  std::string Marks() { return zvtest::ReadFileBytes(dir_.File("bin/ZovizuvoUSB.bound")); }

  zvtest::PrivateRuntime runtime_;
  zvtest::TempDir dir_;
  std::unique_ptr<zvtest::ChildProcess> helper_;
  std::unique_ptr<platform::ipc::PipeConnection> conn_;
};

TEST_F(UsbHelperPipe, AnswersTheThreeRequests) {
  ASSERT_GT(conn_->Write("3456|4242_Office PC"), 0);
  std::string reply;
  ASSERT_EQ(conn_->Read(reply, 10'000), 1);
  ASSERT_EQ(reply.size(), 4u);
  EXPECT_EQ(base::ReadLE32(reply.data()), static_cast<uint32_t>(helper_->pid()));

  struct Case {
    std::string request;
    bool answered;
    std::string reply;  // up to its first zero byte
    std::string marks;
  } cases[] = {
      {"1234|1-7", true, "bound 1-7", "1-7\n"},
      {"1234|1-256", true, "", "1-7\n"},
      {"1234|1-0", true, "", "1-7\n"},
      {"1234|1-7x", true, "", "1-7\n"},
      {"1234|2-5", true, "", "1-7\n"},
      {"1234|1-12", true, "bound 1-12", "1-12\n1-7\n"},
      {"2345|1-7", false, "", "1-12\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    ASSERT_GT(conn_->Write(c.request), 0);
    if (c.answered) {
      ASSERT_EQ(conn_->Read(reply, 10'000), 1);
      EXPECT_EQ(reply.substr(0, reply.find('\0')), c.reply);
    } else {
      // Nothing comes back: the release is seen in the marks alone.
      for (int i = 0; i < 2000 && Marks() != c.marks; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(Marks(), c.marks);
  }
}

TEST_F(UsbHelperPipe, TheControlBindsThroughItAndEndsItByItsProcessId) {
  conn_->Close();  // one viewer at a time
  conn_.reset();
  platform::usb::FakeUsbBackend backend;
  base::FakeClock clock(1'000'000, true);  // the pipe thread's wait for the helper passes at once
  std::vector<std::string> events;
  std::mutex mu;
  UsbRedirectControl::Session s;
  s.settings_path = dir_.File("ZAVSettings.ini");
  s.host_desc_path = dir_.File("HostDesc.ini");
  s.host_section = "HOST-1";
  s.host_description = "Office PC";
  s.usb_folder = dir_.path();
  s.viewer_pid = 777;
  s.backend = &backend;
  s.clock = &clock;
  s.lan_route = [] { return true; };
  s.service_event = [&](const char* name) {
    std::lock_guard<std::mutex> g(mu);
    events.push_back(name);
  };
  UsbRedirectControl control(std::move(s));
  control.OnRedirectUSB(false);
  control.JoinThreads();
  control.StartBinding("1-9");
  control.JoinThreads();
  EXPECT_TRUE(control.bound());
  EXPECT_EQ(Marks(), "1-9\n");
  control.OnFrameClosing();  // bound: released, the helper stays
  control.JoinThreads();
  for (int i = 0; i < 2000 && !Marks().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(Marks(), "");
  control.OnFrameClosing();  // nothing bound: the service is asked to end the helper it named
  EXPECT_EQ(base::ReadIniString(dir_.File("ZAVSettings.ini"), "General Settings", "UsbPid"), std::to_string(helper_->pid()));
  std::lock_guard<std::mutex> g(mu);
  EXPECT_EQ(events, (std::vector<std::string>{"LaunchUSB", "KillUSB"}));
}

}  // namespace
}  // namespace viewer::usb
