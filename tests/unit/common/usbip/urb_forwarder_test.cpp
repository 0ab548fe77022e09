#include "common/usbip/urb_forwarder.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/byte_order.h"
#include "common/usbip/usb_log.h"
#include "common/usbip/usbip_channel.h"
#include "platform/usb/scripted_usb_device.h"
#include "tests/support/temp_dir.h"
#include "tests/support/usbip_test_client.h"

namespace usbip {
namespace {

using TestHost = zvtest::UsbipTestClient;

class UrbForwarderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int sv[2];
    ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv));
    host_ = std::make_unique<TestHost>(sv[0]);
    viewer_fd_ = sv[1];
    channel_ = std::make_unique<LanUsbipChannel>(viewer_fd_);
    forwarding_ = std::thread([this] { forwarder_.usbip_forward(*channel_, device_.fd(), device_.network_order()); });
  }
  void TearDown() override {
    forwarder_.StopDataForwarding();
    forwarding_.join();
    ::close(host_->fd());
    ::close(viewer_fd_);
  }

  UrbDirectionTable table_;
  UsbipForwarder forwarder_{table_};
  platform::usb::ScriptedUsbDevice device_{0x1234, 0x5678};
  std::unique_ptr<TestHost> host_;
  int viewer_fd_ = -1;
  std::unique_ptr<LanUsbipChannel> channel_;
  std::thread forwarding_;
};

std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 7 + i / 251);
  return v;
}

TEST_F(UrbForwarderTest, ControlBulkIsochronousAndUnlinkRoundTrip) {
  // Control IN: the device descriptor comes back.
  ASSERT_TRUE(host_->WriteAll(TestHost::Submit(1, USBIP_DIR_IN, 0, {}, 18, {})));
  auto r = host_->ReadReply();
  EXPECT_EQ(r.command, USBIP_RET_SUBMIT);
  EXPECT_EQ(r.seq, 1u);
  EXPECT_EQ(r.data, device_.device_descriptor());

  // Bulk above the 1,024-byte start, both ways, byte for byte.
  const auto out = Pattern(5000, 3);
  ASSERT_TRUE(host_->WriteAll(TestHost::Submit(2, USBIP_DIR_OUT, 1, out, 0, {})));
  r = host_->ReadReply();
  EXPECT_EQ(r.seq, 2u);
  EXPECT_EQ(r.actual, 5000);
  EXPECT_TRUE(r.data.empty());
  ASSERT_TRUE(host_->WriteAll(TestHost::Submit(3, USBIP_DIR_IN, 1, {}, 5000, {})));
  r = host_->ReadReply();
  EXPECT_EQ(r.seq, 3u);
  EXPECT_EQ(r.data, out);

  // Isochronous, three packets each way.
  ASSERT_TRUE(host_->WriteAll(TestHost::Submit(4, USBIP_DIR_OUT, 2, Pattern(300, 9), 0, {100, 120, 80})));
  r = host_->ReadReply();
  EXPECT_EQ(r.packets, 3);
  EXPECT_EQ(r.iso_actual, (std::vector<uint32_t>{100, 120, 80}));
  ASSERT_TRUE(host_->WriteAll(TestHost::Submit(5, USBIP_DIR_IN, 2, {}, 60, {10, 20, 30})));
  r = host_->ReadReply();
  EXPECT_EQ(r.actual, 60);
  EXPECT_EQ(r.iso_actual, (std::vector<uint32_t>{10, 20, 30}));
  ASSERT_EQ(r.data.size(), 60u);
  EXPECT_EQ(r.data[10], 31);  // packet 1 starts its counting pattern at 31

  // A bulk IN with nothing to return waits; unlinking it answers -ECONNRESET and drops it.
  ASSERT_TRUE(host_->WriteAll(TestHost::Submit(6, USBIP_DIR_IN, 1, {}, 64, {})));
  ASSERT_TRUE(host_->WriteAll(TestHost::Unlink(7, 6)));
  r = host_->ReadReply();
  EXPECT_EQ(r.command, USBIP_RET_UNLINK);
  EXPECT_EQ(r.seq, 7u);
  EXPECT_EQ(r.status, -ECONNRESET);
  EXPECT_GE(forwarder_.stats().largest_buffer, 48u + 5000u);
  EXPECT_GE(forwarder_.stats().new_buffers, 1u);
}

TEST_F(UrbForwarderTest, HeaderInTwoPiecesIsConvertedOnce) {
  const auto submit = TestHost::Submit(11, USBIP_DIR_IN, 0, {}, 18, {});
  ASSERT_TRUE(host_->WriteAll(std::vector<uint8_t>(submit.begin(), submit.begin() + 20)));
  // The forwarding has taken the first 20 bytes before the rest is sent.
  int queued = 1;
  while (queued > 0 && ::ioctl(viewer_fd_, FIONREAD, &queued) == 0) std::this_thread::yield();
  ASSERT_TRUE(host_->WriteAll(std::vector<uint8_t>(submit.begin() + 20, submit.end())));
  const auto r = host_->ReadReply();
  EXPECT_EQ(r.seq, 11u);
  EXPECT_EQ(r.data, device_.device_descriptor());
}

TEST_F(UrbForwarderTest, ManyUrbsBackToBackComeBackInOrder) {
  std::vector<uint8_t> burst;
  for (uint32_t seq = 100; seq < 140; ++seq) {
    const auto s = TestHost::Submit(seq, USBIP_DIR_OUT, 1, Pattern(700 + seq, static_cast<uint8_t>(seq)), 0, {});
    burst.insert(burst.end(), s.begin(), s.end());
  }
  ASSERT_TRUE(host_->WriteAll(burst));
  for (uint32_t seq = 100; seq < 140; ++seq) {
    const auto r = host_->ReadReply();
    ASSERT_EQ(r.seq, seq);
    EXPECT_EQ(r.actual, static_cast<int32_t>(700 + seq));
  }
  size_t total = 0;
  for (uint32_t seq = 100; seq < 140; ++seq) total += 700 + seq;
  ASSERT_TRUE(host_->WriteAll(TestHost::Submit(200, USBIP_DIR_IN, 1, {}, static_cast<int32_t>(total), {})));
  const auto r = host_->ReadReply();
  std::vector<uint8_t> expected;
  for (uint32_t seq = 100; seq < 140; ++seq) {
    const auto p = Pattern(700 + seq, static_cast<uint8_t>(seq));
    expected.insert(expected.end(), p.begin(), p.end());
  }
  EXPECT_EQ(r.data, expected);
}

TEST_F(UrbForwarderTest, UnpluggedDeviceEndsTheForwarding) {
  device_.Unplug();
  forwarding_.join();
  EXPECT_FALSE(forwarder_.running());
  forwarding_ = std::thread([] {});
}

TEST_F(UrbForwarderTest, OversizedOrNegativeLengthEndsTheForwarding) {
  auto bad = TestHost::Submit(1, USBIP_DIR_OUT, 1, {}, 0, {});
  base::WriteBE32(&bad[24], 0xFFFFFFFFu);  // -1
  ASSERT_TRUE(host_->WriteAll(bad));
  forwarding_.join();
  EXPECT_FALSE(forwarder_.running());
  forwarding_ = std::thread([] {});
}

TEST_F(UrbForwarderTest, StopWhileWaitingEndsTheForwarding) {
  ASSERT_TRUE(host_->WriteAll(TestHost::Submit(1, USBIP_DIR_IN, 1, {}, 64, {})));  // held by the device
  forwarder_.StopDataForwarding();
  forwarding_.join();
  EXPECT_FALSE(forwarder_.running());
  forwarding_ = std::thread([] {});
}

// With debug_usb on, a forwarding says each step of its reads, as the field's support reads them.
TEST(UsbipForwarder, VerboseForwardingSaysEveryStepOfARead) {
  zvtest::TempDir dir;
  const std::string log = dir.File("usb.txt");
  DestroyUsbLoggerForTesting();
  CreateUsbLogger(log, false);
  auto text = [&] {
    GetUsbLogger()->Flush();
    std::ifstream in(log);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  int sv[2];
  ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv));
  TestHost host(sv[0]);
  platform::usb::ScriptedUsbDevice device(0x1234, 0x5678);
  UrbDirectionTable table;
  UsbipForwarder f(table);
  f.SetVerbose();
  LanUsbipChannel ch(sv[1]);
  std::thread t([&] { f.usbip_forward(ch, device.fd(), device.network_order()); });
  ASSERT_TRUE(host.WriteAll(TestHost::Submit(1, USBIP_DIR_IN, 0, {}, 18, {})));
  EXPECT_EQ(host.ReadReply().data, device.device_descriptor());
  f.StopDataForwarding();
  t.join();
  const std::string seen = text();
  for (const char* line : {
           "USB :read_write_dev  ====rbuff->in_reading  is false===called\r\n",
           "USB : read_write_dev  ret==0, dont go for write_devbuf\r\n",
           "USB :read_write_dev  read completed =1\r\n",
           "USB :read_write_dev  in_reading = true\r\n",
           "USB : 1111=====read_dev header size=================48, BUFREAD_P(rbuff)==0\r\n",
           "USB : 2222  read_dev header size=================48, BUFREAD_P(rbuff)==0\r\n",
           "USB : read_dev exited before buffer read\r\n",
           "USB : ===========read_dev header received==of size=======48\r\n",
           "USB : read_dev header received exited\r\n",
           "USB :USB_FORWARD read_write_dev==========================================going to read_write_dev 1 again\r\n",
           "USB :================================going to read data from STUB driver  of size===48\r\n",
       })
    EXPECT_NE(seen.find(line), std::string::npos) << line;
  EXPECT_EQ(seen.find("USB :===============================going to read data from STUB"), std::string::npos)
      << "the shorter stub line belongs to the message routes";
  EXPECT_NE(seen.find("DEBUG_LOG Enabled : 1\r\n"), std::string::npos) << seen;

  // A later forwarding of the same forwarder stays verbose; only a forwarding whose export found the
  // setting on says it is.
  f.Rearm();
  std::thread again([&] { f.usbip_forward(ch, device.fd(), device.network_order()); });
  ASSERT_TRUE(host.WriteAll(TestHost::Submit(2, USBIP_DIR_IN, 0, {}, 18, {})));
  EXPECT_EQ(host.ReadReply().data, device.device_descriptor());
  f.StopDataForwarding();
  again.join();
  const std::string later = text().substr(seen.size());
  EXPECT_NE(later.find("USB : read_dev header received exited\r\n"), std::string::npos) << later;
  EXPECT_EQ(later.find("DEBUG_LOG Enabled"), std::string::npos) << later;
  DestroyUsbLoggerForTesting();
  ::close(sv[0]);
  ::close(sv[1]);
}

TEST(UsbipForwarder, UnknownCommandIsPassedOnAndAsksForOneRebind) {
  int host[2], stub[2];
  ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM, 0, host));
  ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM, 0, stub));
  UrbDirectionTable table;
  UsbipForwarder f(table);
  std::atomic<int> rebinds{0};
  f.SetCallbacks({[&] { ++rebinds; }, nullptr});
  LanUsbipChannel ch(host[1]);
  std::thread t([&] { f.usbip_forward(ch, stub[0]); });
  std::vector<uint8_t> h(48, 0);
  base::WriteBE32(&h[0], 7);
  base::WriteBE32(&h[4], 42);
  base::WriteBE32(&h[20], 0x0A0B0C0D);
  TestHost writer(host[0]);
  ASSERT_TRUE(writer.WriteAll(h));
  TestHost reader(stub[1]);
  uint8_t got[48];
  ASSERT_TRUE(reader.ReadAll(got, 48));
  EXPECT_EQ(base::ReadLE32(got), 7u);            // basic fields in host order
  EXPECT_EQ(base::ReadLE32(got + 4), 42u);
  EXPECT_EQ(base::ReadBE32(got + 20), 0x0A0B0C0Du);  // command part untouched
  EXPECT_EQ(rebinds.load(), 1);
  f.StopDataForwarding();
  t.join();
  for (int fd : {host[0], host[1], stub[0], stub[1]}) ::close(fd);
}


// Which end a pass serves first shows in the order of the first two reads it asks for.
TEST(UsbipForwarder, EachModeServesItsRequestSideFirstInAPass) {
  struct Case {
    bool driver_mode;
    const char* first;
    const char* second;
  };
  const Case cases[] = {
      {true, "going to read data from STUB driver", "going to read data from socket"},
      {false, "going to read data from socket", "going to read data from STUB driver"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.driver_mode ? "importing side" : "exporting side");
    zvtest::TempDir dir;
    const std::string log = dir.File("usb.txt");
    DestroyUsbLoggerForTesting();
    CreateUsbLogger(log, false);
    auto text = [&] {
      GetUsbLogger()->Flush();
      std::ifstream in(log);
      std::stringstream s;
      s << in.rdbuf();
      return s.str();
    };
    int channel[2], device[2];
    ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM, 0, channel));
    ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM, 0, device));
    UrbDirectionTable table;
    UsbipForwarder f(table);
    f.SetVerbose();
    LanUsbipChannel ch(channel[1]);
    std::thread t([&] {
      if (c.driver_mode) f.usbip_forward_driver(ch, device[0]);
      else f.usbip_forward(ch, device[0]);
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::string seen = text();
    while ((seen.find(c.first) == std::string::npos || seen.find(c.second) == std::string::npos) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      seen = text();
    }
    f.StopDataForwarding();
    t.join();
    ASSERT_NE(seen.find(c.first), std::string::npos) << seen;
    ASSERT_NE(seen.find(c.second), std::string::npos) << seen;
    EXPECT_LT(seen.find(c.first), seen.find(c.second)) << seen;
    DestroyUsbLoggerForTesting();
    for (int fd : {channel[0], channel[1], device[0], device[1]}) ::close(fd);
  }
}

}  // namespace
}  // namespace usbip
