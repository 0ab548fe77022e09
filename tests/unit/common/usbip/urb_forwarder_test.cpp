#include "common/usbip/urb_forwarder.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "base/byte_order.h"
#include "common/usbip/usbip_channel.h"
#include "platform/usb/scripted_usb_device.h"

namespace usbip {
namespace {

// The host's side of an imported device: writes submits and unlinks in network order, reads replies.
struct TestHost {
  int fd;
  bool WriteAll(const std::vector<uint8_t>& b) {
    size_t at = 0;
    while (at < b.size()) {
      const ssize_t n = ::send(fd, b.data() + at, b.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return false;
      at += static_cast<size_t>(n);
    }
    return true;
  }
  bool ReadAll(uint8_t* p, size_t n) {
    size_t at = 0;
    while (at < n) {
      const ssize_t r = ::recv(fd, p + at, n - at, 0);
      if (r <= 0) return false;
      at += static_cast<size_t>(r);
    }
    return true;
  }
  static std::vector<uint8_t> Submit(uint32_t seq, uint32_t dir, uint32_t ep, const std::vector<uint8_t>& out,
                                     int32_t in_length, const std::vector<uint32_t>& packet_lengths) {
    std::vector<uint8_t> b(48, 0);
    base::WriteBE32(&b[0], USBIP_CMD_SUBMIT);
    base::WriteBE32(&b[4], seq);
    base::WriteBE32(&b[8], 0x00010005);
    base::WriteBE32(&b[12], dir);
    base::WriteBE32(&b[16], ep);
    const int32_t length = dir == USBIP_DIR_OUT ? static_cast<int32_t>(out.size()) : in_length;
    base::WriteBE32(&b[24], static_cast<uint32_t>(length));
    base::WriteBE32(&b[32], static_cast<uint32_t>(packet_lengths.size()));
    if (ep == 0) {
      const uint8_t get_descriptor[8] = {0x80, 6, 0, 1, 0, 0, 18, 0};
      std::memcpy(&b[40], get_descriptor, 8);
    }
    b.insert(b.end(), out.begin(), out.end());
    uint32_t offset = 0;
    for (uint32_t len : packet_lengths) {
      uint8_t d[16] = {};
      base::WriteBE32(d, offset);
      base::WriteBE32(d + 4, len);
      b.insert(b.end(), d, d + 16);
      offset += len;
    }
    return b;
  }
  static std::vector<uint8_t> Unlink(uint32_t seq, uint32_t victim) {
    std::vector<uint8_t> b(48, 0);
    base::WriteBE32(&b[0], USBIP_CMD_UNLINK);
    base::WriteBE32(&b[4], seq);
    base::WriteBE32(&b[20], victim);
    return b;
  }
  struct Reply {
    uint32_t command = 0, seq = 0, dir = 0;
    int32_t status = 0, actual = 0, packets = 0;
    std::vector<uint8_t> data;
    std::vector<uint32_t> iso_actual;
  };
  Reply Read() {
    Reply r;
    uint8_t h[48];
    if (!ReadAll(h, 48)) return r;
    r.command = base::ReadBE32(h);
    r.seq = base::ReadBE32(h + 4);
    r.dir = base::ReadBE32(h + 12);
    r.status = static_cast<int32_t>(base::ReadBE32(h + 20));
    if (r.command != USBIP_RET_SUBMIT) return r;
    r.actual = static_cast<int32_t>(base::ReadBE32(h + 24));
    r.packets = static_cast<int32_t>(base::ReadBE32(h + 32));
    if (r.dir == USBIP_DIR_IN) {
      r.data.resize(static_cast<size_t>(r.actual));
      ReadAll(r.data.data(), r.data.size());
    }
    for (int32_t i = 0; i < r.packets; ++i) {
      uint8_t d[16];
      ReadAll(d, 16);
      r.iso_actual.push_back(base::ReadBE32(d + 8));
    }
    return r;
  }
};

class UrbForwarderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int sv[2];
    ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv));
    host_.fd = sv[0];
    viewer_fd_ = sv[1];
    channel_ = std::make_unique<LanUsbipChannel>(viewer_fd_);
    forwarding_ = std::thread([this] { forwarder_.usbip_forward(*channel_, device_.fd(), device_.network_order()); });
  }
  void TearDown() override {
    forwarder_.StopDataForwarding();
    forwarding_.join();
    ::close(host_.fd);
    ::close(viewer_fd_);
  }

  UrbDirectionTable table_;
  UrbForwarder forwarder_{table_};
  platform::usb::ScriptedUsbDevice device_{0x1234, 0x5678};
  TestHost host_{};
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
  ASSERT_TRUE(host_.WriteAll(TestHost::Submit(1, USBIP_DIR_IN, 0, {}, 18, {})));
  auto r = host_.Read();
  EXPECT_EQ(r.command, USBIP_RET_SUBMIT);
  EXPECT_EQ(r.seq, 1u);
  EXPECT_EQ(r.data, device_.device_descriptor());

  // Bulk above the 1,024-byte start, both ways, byte for byte.
  const auto out = Pattern(5000, 3);
  ASSERT_TRUE(host_.WriteAll(TestHost::Submit(2, USBIP_DIR_OUT, 1, out, 0, {})));
  r = host_.Read();
  EXPECT_EQ(r.seq, 2u);
  EXPECT_EQ(r.actual, 5000);
  EXPECT_TRUE(r.data.empty());
  ASSERT_TRUE(host_.WriteAll(TestHost::Submit(3, USBIP_DIR_IN, 1, {}, 5000, {})));
  r = host_.Read();
  EXPECT_EQ(r.seq, 3u);
  EXPECT_EQ(r.data, out);

  // Isochronous, three packets each way.
  ASSERT_TRUE(host_.WriteAll(TestHost::Submit(4, USBIP_DIR_OUT, 2, Pattern(300, 9), 0, {100, 120, 80})));
  r = host_.Read();
  EXPECT_EQ(r.packets, 3);
  EXPECT_EQ(r.iso_actual, (std::vector<uint32_t>{100, 120, 80}));
  ASSERT_TRUE(host_.WriteAll(TestHost::Submit(5, USBIP_DIR_IN, 2, {}, 60, {10, 20, 30})));
  r = host_.Read();
  EXPECT_EQ(r.actual, 60);
  EXPECT_EQ(r.iso_actual, (std::vector<uint32_t>{10, 20, 30}));
  ASSERT_EQ(r.data.size(), 60u);
  EXPECT_EQ(r.data[10], 31);  // packet 1 starts its counting pattern at 31

  // A bulk IN with nothing to return waits; unlinking it answers -ECONNRESET and drops it.
  ASSERT_TRUE(host_.WriteAll(TestHost::Submit(6, USBIP_DIR_IN, 1, {}, 64, {})));
  ASSERT_TRUE(host_.WriteAll(TestHost::Unlink(7, 6)));
  r = host_.Read();
  EXPECT_EQ(r.command, USBIP_RET_UNLINK);
  EXPECT_EQ(r.seq, 7u);
  EXPECT_EQ(r.status, -ECONNRESET);
  EXPECT_GE(forwarder_.stats().largest_buffer, 48u + 5000u);
  EXPECT_GE(forwarder_.stats().new_buffers, 1u);
}

TEST_F(UrbForwarderTest, HeaderInTwoPiecesIsConvertedOnce) {
  const auto submit = TestHost::Submit(11, USBIP_DIR_IN, 0, {}, 18, {});
  ASSERT_TRUE(host_.WriteAll(std::vector<uint8_t>(submit.begin(), submit.begin() + 20)));
  // The forwarding has taken the first 20 bytes before the rest is sent.
  int queued = 1;
  while (queued > 0 && ::ioctl(viewer_fd_, FIONREAD, &queued) == 0) std::this_thread::yield();
  ASSERT_TRUE(host_.WriteAll(std::vector<uint8_t>(submit.begin() + 20, submit.end())));
  const auto r = host_.Read();
  EXPECT_EQ(r.seq, 11u);
  EXPECT_EQ(r.data, device_.device_descriptor());
}

TEST_F(UrbForwarderTest, ManyUrbsBackToBackComeBackInOrder) {
  std::vector<uint8_t> burst;
  for (uint32_t seq = 100; seq < 140; ++seq) {
    const auto s = TestHost::Submit(seq, USBIP_DIR_OUT, 1, Pattern(700 + seq, static_cast<uint8_t>(seq)), 0, {});
    burst.insert(burst.end(), s.begin(), s.end());
  }
  ASSERT_TRUE(host_.WriteAll(burst));
  for (uint32_t seq = 100; seq < 140; ++seq) {
    const auto r = host_.Read();
    ASSERT_EQ(r.seq, seq);
    EXPECT_EQ(r.actual, static_cast<int32_t>(700 + seq));
  }
  size_t total = 0;
  for (uint32_t seq = 100; seq < 140; ++seq) total += 700 + seq;
  ASSERT_TRUE(host_.WriteAll(TestHost::Submit(200, USBIP_DIR_IN, 1, {}, static_cast<int32_t>(total), {})));
  const auto r = host_.Read();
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
  ASSERT_TRUE(host_.WriteAll(bad));
  forwarding_.join();
  EXPECT_FALSE(forwarder_.running());
  forwarding_ = std::thread([] {});
}

TEST_F(UrbForwarderTest, StopWhileWaitingEndsTheForwarding) {
  ASSERT_TRUE(host_.WriteAll(TestHost::Submit(1, USBIP_DIR_IN, 1, {}, 64, {})));  // held by the device
  forwarder_.StopDataForwarding();
  forwarding_.join();
  EXPECT_FALSE(forwarder_.running());
  forwarding_ = std::thread([] {});
}

TEST(UrbForwarder, UnknownCommandIsPassedOnAndAsksForOneRebind) {
  int host[2], stub[2];
  ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM, 0, host));
  ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM, 0, stub));
  UrbDirectionTable table;
  UrbForwarder f(table);
  std::atomic<int> rebinds{0};
  f.SetCallbacks({[&] { ++rebinds; }, nullptr});
  LanUsbipChannel ch(host[1]);
  std::thread t([&] { f.usbip_forward(ch, stub[0]); });
  std::vector<uint8_t> h(48, 0);
  base::WriteBE32(&h[0], 7);
  base::WriteBE32(&h[4], 42);
  base::WriteBE32(&h[20], 0x0A0B0C0D);
  TestHost writer{host[0]};
  ASSERT_TRUE(writer.WriteAll(h));
  TestHost reader{stub[1]};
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

}  // namespace
}  // namespace usbip
