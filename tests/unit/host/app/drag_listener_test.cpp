#include "host/app/drag_listener.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

#include "host/app/edition_policy.h"
#include "platform/ipc/fake_ipc.h"
#include "tests/unit/host/input/log_capture.h"

namespace {

using platform::ipc::FakeIpc;
using platform::ipc::ResetKind;
using platform::ipc::ScopedIpcOverride;
using platform::ipc::WaitResult;

struct FakeEncoding : host::IDragListnerH2V {
  void SendDragPath() override { ++sent; }
  bool IsP2PConnected() override { return p2p; }
  std::atomic<int> sent{0};
  std::atomic<bool> p2p{false};
};

class DragListenerTest : public ::testing::Test {
 protected:
  DragListenerTest() : scope_(ipc_) { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, service_), 0); }
  ~DragListenerTest() override {
    ::close(service_[0]);
    ::close(service_[1]);
  }
  // What the service side received within `ms` (empty when nothing).
  std::string ServiceBytes(int ms) {
    pollfd p{service_[1], POLLIN, 0};
    if (::poll(&p, 1, ms) != 1) return {};
    char buf[16];
    ssize_t n = ::recv(service_[1], buf, sizeof buf, 0);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
  }
  // Sets the hook's event once the listener has made it, and waits until the listener has reset it.
  void Drag(const std::string& name = "Global\\DarezodoveAttendedDragReceived") {
    std::unique_ptr<platform::ipc::NamedEvent> hook;
    for (int i = 0; i < 2000 && !hook; ++i) {
      hook = ipc_.OpenEvent(name);
      if (!hook) ::usleep(1000);
    }
    ASSERT_TRUE(hook);
    hook->Set();
    for (int i = 0; i < 4000 && hook->Wait(0) == WaitResult::kSignaled; ++i) ::usleep(1000);
    EXPECT_EQ(hook->Wait(0), WaitResult::kTimeout);  // the listener reset it
  }

  FakeIpc ipc_;
  ScopedIpcOverride scope_;
  int service_[2];
  FakeEncoding encoding_;
};

TEST_F(DragListenerTest, WithoutPeerToPeerTheServiceGetsTheNotice) {
  host::DragListener listener(service_[0], 11);
  listener.SetCallback(&encoding_);
  listener.Start();
  Drag();
  EXPECT_EQ(ServiceBytes(5000), "x");
  EXPECT_EQ(encoding_.sent, 0);
}

// The older release listens on its own name and says where the drag came from in its own words.
TEST_F(DragListenerTest, TheOlderReleaseHearsTheDragOnItsOwnName) {
  host::ScopedEdition edition(host::kOlderEdition);
  zvtest::LogCapture logs;
  host::DragListener listener(service_[0], 11);
  listener.Start();
  Drag("Global\\ZovizuvoDragReceived");
  EXPECT_EQ(ServiceBytes(5000), "x");
  listener.Stop();
  EXPECT_TRUE(logs.Contains("DRAGDROP : Received drag event from DragDop-Console."));
  EXPECT_FALSE(logs.Contains("EasyHook"));
}

TEST_F(DragListenerTest, OverPeerToPeerTheEncodingObjectSendsThePath) {
  encoding_.p2p = true;
  host::DragListener listener(service_[0], 11);
  listener.SetCallback(&encoding_);
  listener.Start();
  Drag();
  listener.Stop();
  EXPECT_EQ(encoding_.sent, 1);
  EXPECT_EQ(ServiceBytes(0), "");
}

TEST_F(DragListenerTest, WebAndMobileViewersGetNothing) {
  for (int kind : {13, 14}) {
    host::DragListener listener(service_[0], kind);
    listener.SetCallback(&encoding_);
    listener.Start();
    Drag();
    listener.Stop();
    EXPECT_EQ(encoding_.sent, 0) << kind;
    EXPECT_EQ(ServiceBytes(0), "") << kind;
  }
}

}  // namespace
