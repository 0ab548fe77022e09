#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/ui.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/viewer/windows/fake_session_window_host.h"
#include "viewer/windows/session_windows.h"

namespace {

using namespace ui;
using Calls = std::vector<std::string>;

class SessionFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(viewer::RegisterSessionWindowClasses());
    frame_ = CreateWindowEx(0, viewer::kFrameWindowClass, "frame", WS_OVERLAPPEDWINDOW, 0, 0, 800, 600, nullptr,
                            nullptr, nullptr);
    ASSERT_NE(frame_, nullptr);
    host_.state.frame = frame_;
    host_.state.settings_path = dir_.path() + "/ZAVSettings.ini";
    SetWindowLongPtr(frame_, GWLP_USERDATA, reinterpret_cast<intptr_t>(static_cast<viewer::ISessionWindowHost*>(&host_)));
  }
  void TearDown() override { DestroyWindow(frame_); }

  zvtest::TempDir dir_;
  zvtest::FakeSessionWindowHost host_;
  HWND frame_ = nullptr;
};

TEST_F(SessionFrameTest, TheFileTransferMessageSendsAChunkOnZeroAndHandsOnAReceivedMessageOtherwise) {
  const UINT packet = RegisterWindowMessage(viewer::kFileTransferPacketMessage);
  const int dummy_message = 0;
  const LPARAM lp = reinterpret_cast<LPARAM>(&dummy_message);
  const struct {
    const char* name;
    bool has_file_transfer;
    WPARAM wp;
    Calls expected;
  } cases[] = {
      {"low word 0: the next chunk", true, 0, {"SendFileChunk"}},
      {"only the low word counts", true, 0x10000, {"SendFileChunk"}},
      {"1: a received message", true, 1, {"OnFileTransferPacket"}},
      {"no file-transfer object: nothing", false, 0, {}},
      {"no file-transfer object, received: nothing", false, 1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host_.calls.clear();
    host_.has_file_transfer = c.has_file_transfer;
    const LRESULT r = SendMessage(frame_, packet, c.wp, lp);
    EXPECT_EQ(host_.calls, c.expected);
    if (c.has_file_transfer) {
      EXPECT_EQ(r, 0);
    }
  }
}

}  // namespace
