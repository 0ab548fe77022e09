#include "host/usb/usb_ip_client.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "common/usbip/usbip_records.h"
#include "host/usb/usbip_names.h"
#include "platform/usb/fake_vhci.h"
#include "tests/support/temp_dir.h"
#include "tests/support/usbip_test_client.h"
#include "tests/unit/host/usb/usb_test_channel.h"
#include "tests/unit/viewer/input/usb/usb_log_capture.h"

namespace host {
namespace {

using platform::usb::FakeVhciController;
using Client = zvtest::UsbipTestClient;

Bytes DeviceDescriptor() { return {18, 1, 0x00, 0x02, 0, 0, 0, 64, 0x34, 0x12, 0x78, 0x56, 0, 1, 1, 2, 3, 1}; }
// A configuration descriptor whose total length field says `total`, `size` bytes long.
Bytes ConfigDescriptor(uint16_t total, size_t size) {
  Bytes c(size, 0);
  for (size_t i = 0; i < size; ++i) c[i] = static_cast<uint8_t>(0xA0 + i);
  c[0] = 9;
  c[1] = 2;
  base::WriteLE16(&c[2], total);
  return c;
}

// What the viewer answers: the import status and record, then every descriptor request.
struct ViewerScript {
  uint32_t status = usbip::ST_OK;
  std::string record_busid = "1-2";
  uint16_t config_total = 39;
  int32_t first_actual = -1;  // the first RET_SUBMIT's actual length; -1: the wanted length
  bool hang_up = false;       // the channel closes instead of a reply
};

class ScriptedViewer {
 public:
  ScriptedViewer(zvtest::ByteQueue& from_host, zvtest::ByteQueue& to_host, ViewerScript s)
      : from_host_(from_host), to_host_(to_host), s_(std::move(s)), thread_([this] { Run(); }) {}
  ~ScriptedViewer() { thread_.join(); }  // the queues close first
  Bytes import_request() {
    std::lock_guard<std::mutex> g(mu_);
    return import_request_;
  }
  std::vector<Bytes> requests() {
    std::lock_guard<std::mutex> g(mu_);
    return requests_;
  }

 private:
  void Run() {
    auto req = from_host_.TakeExact(40);
    if (!req) return;
    {
      std::lock_guard<std::mutex> g(mu_);
      import_request_ = *req;
    }
    if (s_.hang_up) return to_host_.Close();
    to_host_.Put(Client::OpHeader(0x0003, s_.status));
    if (s_.status != usbip::ST_OK) return;
    usbip::UsbipDeviceRecord r;
    r.busid = s_.record_busid;
    r.path = "/sys/devices/scripted";
    r.busnum = 1;
    r.devnum = 2;
    r.speed = usbip::kSpeedHigh;
    const auto rec = usbip::EncodeDeviceRecord(r);
    to_host_.Put(Bytes(rec.begin(), rec.end()));
    for (int i = 0;; ++i) {
      auto h = from_host_.TakeExact(48);
      if (!h) return;
      {
        std::lock_guard<std::mutex> g(mu_);
        requests_.push_back(*h);
      }
      const uint16_t wanted = base::ReadLE16(&(*h)[46]);
      const Bytes d = (*h)[43] == 1 ? DeviceDescriptor() : ConfigDescriptor(s_.config_total, std::max<size_t>(s_.config_total, 9));
      const int32_t actual = i == 0 && s_.first_actual >= 0 ? s_.first_actual : wanted;
      Bytes reply(48, 0);
      base::WriteBE32(&reply[0], 3);
      std::memcpy(&reply[4], &(*h)[4], 4);
      base::WriteBE32(&reply[8], base::ReadBE32(&(*h)[8]));
      base::WriteBE32(&reply[12], 1);
      base::WriteBE32(&reply[24], static_cast<uint32_t>(actual));
      Bytes payload(d.begin(), d.begin() + std::min<long>(actual, static_cast<long>(d.size())));
      payload.resize(static_cast<size_t>(actual), 0);
      reply.insert(reply.end(), payload.begin(), payload.end());
      to_host_.Put(std::move(reply));
    }
  }

  zvtest::ByteQueue& from_host_;
  zvtest::ByteQueue& to_host_;
  const ViewerScript s_;
  std::mutex mu_;
  Bytes import_request_;
  std::vector<Bytes> requests_;
  std::thread thread_;
};

class UsbIpClientTest : public ::testing::Test {
 protected:
  void TearDown() override {
    to_host_.Close();
    to_viewer_.Close();
    client_.reset();
    viewer_.reset();
  }
  void Start(ViewerScript s) {
    viewer_ = std::make_unique<ScriptedViewer>(to_viewer_, to_host_, std::move(s));
    client_ = std::make_unique<UsbIpClient>(vhci_);
    client_->SetP2PUsbReaderWriter(&rw_);
  }
  zvtest::TempDir dir_;
  viewer::usb::UsbLogCapture log_{dir_.File("ZovizuvoUSBHostUDP.txt")};
  zvtest::ByteQueue to_host_, to_viewer_;
  QueueReaderWriter rw_{to_host_, to_viewer_};
  FakeVhciController vhci_{4};
  std::unique_ptr<ScriptedViewer> viewer_;
  std::unique_ptr<UsbIpClient> client_;
};

TEST_F(UsbIpClientTest, FailedImportsEndWithTheirLogsAndLeaveNothingPlugged) {
  struct Case {
    const char* name;
    ViewerScript script;
    std::function<void(FakeVhciController&)> setup;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"no device", {usbip::ST_NODEV}, nullptr,
       {"USB : received no device ST_NODEV", "USB : non-existent bus id: 1-2"}},
      {"export failed", {usbip::ST_NA}, nullptr, {"USB :request failed: status: ST_NA", "USB : failed to attach"}},
      {"busy", {usbip::ST_DEV_BUSY}, nullptr, {"USB : received  device ST_DEV_BUSY", "USB : already used bus id: 1-2"}},
      {"other bus id", {usbip::ST_OK, "1-9"}, nullptr, {"USB :recv different busid: 1-9", "USB : failed to attach"}},
      {"short reply", {usbip::ST_OK, "1-2", 39, 5}, nullptr,
       {"USB :fetch_descriptor: too short response: actual length: 5", "USB : failed to get configuration descriptor size",
        "USB : failed to attach"}},
      {"over-long reply", {usbip::ST_OK, "1-2", 39, 200}, nullptr,
       {"USB :fetch_descriptor: too long response: actual length: 200", "USB : failed to attach"}},
      {"configuration below 9 bytes", {usbip::ST_OK, "1-2", 7}, nullptr,
       {"configuration descriptor of 7 bytes is shorter than its header", "USB : failed to attach"}},
      {"channel closes before the reply", {usbip::ST_OK, "1-2", 39, -1, true}, nullptr,
       {"USB : the channel closed while waiting for the import reply", "USB : failed to attach"}},
      {"no controller", {}, [](FakeVhciController& v) { v.SetPresent(false); },
       {"USB : failed to open vhci driver", "USB : vhci driver is not loaded"}},
      {"no free port", {}, [](FakeVhciController& v) { v.FillPorts(); },
       {"USB : usbip_vhci_attach_device:ERROR_HANDLE_EOF", "USB : no free port", "USB : no available port"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zvtest::ByteQueue to_host, to_viewer;
    QueueReaderWriter rw(to_host, to_viewer);
    FakeVhciController vhci(4);
    if (c.setup) c.setup(vhci);
    const size_t plugged_before = vhci.plugged_ports().size();
    {
      ScriptedViewer viewer(to_viewer, to_host, c.script);
      UsbIpClient client(vhci);
      client.SetP2PUsbReaderWriter(&rw);
      const std::string before = log_.Text();
      EXPECT_EQ(client.AttachDevice("1-2"), 3);
      const std::string lines = log_.Text().substr(before.size());
      for (const std::string& l : c.lines) EXPECT_NE(lines.find(l), std::string::npos) << l << "\n" << lines;
      EXPECT_EQ(client.attacher().plugged_port(), -1);
      EXPECT_EQ(vhci.plugged_ports().size(), plugged_before);
      to_host.Close();
      to_viewer.Close();
    }
    // A failed import never reaches the controller; a failed plug-in closes the handle it opened.
    if (c.script.status != usbip::ST_OK || c.script.hang_up) {
      EXPECT_EQ(vhci.opens(), 0);
    }
  }
}

TEST_F(UsbIpClientTest, ImportRequestAndDescriptorRequestsGoOutByteForByte) {
  Start({usbip::ST_OK, "1-2", 39});
  ASSERT_EQ(client_->AttachDevice("1-2"), 0);
  EXPECT_EQ(viewer_->import_request(), [] {
    Bytes b = Client::OpHeader(0x8003);
    const Bytes id = Client::BusId("1-2");
    b.insert(b.end(), id.begin(), id.end());
    return b;
  }());
  const std::vector<Bytes> reqs = viewer_->requests();
  ASSERT_EQ(reqs.size(), 4u);
  const uint32_t devid = 1 << 16 | 2;
  const struct { uint8_t type; uint16_t wanted; } order[] = {{2, 9}, {1, 18}, {2, 9}, {2, 39}};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    Bytes want(48, 0);
    base::WriteBE32(&want[0], 1);
    base::WriteLE32(&want[4], 0x07FFFFFFu + static_cast<uint32_t>(i));
    base::WriteBE32(&want[8], devid);
    base::WriteBE32(&want[12], 1);
    base::WriteBE32(&want[24], order[i].wanted);
    want[40] = 0x80;
    want[41] = 6;
    want[43] = order[i].type;
    base::WriteLE16(&want[46], order[i].wanted);
    EXPECT_EQ(reqs[i], want);
  }
  EXPECT_EQ(Bytes(reqs[0].begin() + 4, reqs[0].begin() + 8), (Bytes{0xFF, 0xFF, 0xFF, 0x07}));

  const auto records = vhci_.records();
  ASSERT_EQ(records.size(), 1u);
  Bytes want(287 + 39, 0);
  base::WriteLE32(&want[0], 287 + 39);
  base::WriteLE32(&want[4], devid);
  want[8] = 0;  // the port the controller assigned
  const Bytes dev = DeviceDescriptor(), conf = ConfigDescriptor(39, 39);
  std::copy(dev.begin(), dev.end(), want.begin() + 266);
  std::copy(conf.begin(), conf.end(), want.begin() + 284);
  EXPECT_EQ(records[0], want);
  EXPECT_EQ(vhci_.plugged_ports(), std::vector<int>{0});
  EXPECT_NE(log_.Text().find("USB : succesfully attached to port 0\n"), std::string::npos);
}

TEST_F(UsbIpClientTest, NineByteConfigurationMakesARecordOf296Bytes) {
  Start({usbip::ST_OK, "1-2", 9});
  ASSERT_EQ(client_->AttachDevice("1-2"), 0);
  ASSERT_EQ(vhci_.records().size(), 1u);
  EXPECT_EQ(vhci_.records()[0].size(), 296u);
}

TEST_F(UsbIpClientTest, SecondAttachWhilePluggedInIsRefused) {
  Start({});
  ASSERT_EQ(client_->AttachDevice("1-2"), 0);
  EXPECT_EQ(client_->AttachDevice("1-2"), 3);
  EXPECT_NE(log_.Text().find("USB : a device is already attached at port 0"), std::string::npos);
  EXPECT_EQ(vhci_.records().size(), 1u);
}

TEST_F(UsbIpClientTest, DetachResults) {
  struct Case {
    const char* text;
    bool plugged;
    bool controller;
    int result;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"*", true, true, 0, "USB :DETACH all ports are detached\n"},
      {"3240", true, true, 0, "USB :DETACH port 0 is succesfully detached\n"},
      {"0", true, true, 0, "USB :DETACH port 0 is succesfully detached\n"},
      {"x1", true, true, 1, "USB :DETACH invalid port: x1"},
      {"3", false, true, 3, "USB :DETACHnon-existent port: 3"},
      {"99", false, true, 3, "USB :DETACH invalid port: 99"},
      {"2", false, false, 2, "USB :DETACH vhci driver is not loaded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    zvtest::ByteQueue to_host, to_viewer;
    QueueReaderWriter rw(to_host, to_viewer);
    FakeVhciController vhci(4);
    {
      ScriptedViewer viewer(to_viewer, to_host, {});
      UsbIpClient client(vhci);
      client.SetP2PUsbReaderWriter(&rw);
      if (c.plugged) {
        ASSERT_EQ(client.AttachDevice("1-2"), 0);
      }
      vhci.SetPresent(c.controller);
      const std::string before = log_.Text();
      EXPECT_EQ(client.Detach(c.text), c.result);
      const std::string lines = log_.Text().substr(before.size());
      EXPECT_NE(lines.find(c.line), std::string::npos) << lines;
      // The forwarding is told to stop whatever the text.
      EXPECT_NE(lines.find("USB :usbip_forward DetachDriver started"), std::string::npos) << lines;
      if (c.result == 0) {
        EXPECT_TRUE(vhci.plugged_ports().empty());
        EXPECT_EQ(client.attacher().plugged_port(), -1);
        EXPECT_NE(lines.find("USB :CTRL-C received\n"), std::string::npos);
        EXPECT_NE(lines.find("USB :USB_FORWARD exited"), std::string::npos);
      }
      to_host.Close();
      to_viewer.Close();
    }
  }
}

TEST(UsbipNames, KnownAndUnknownCodes) {
  const struct { uint32_t status; const char* name; } statuses[] = {
      {0, "ST_OK"}, {1, "ST_NA"}, {2, "ST_DEV_BUSY"}, {3, "ST_DEV_ERR"}, {4, "ST_NODEV"}, {5, "ST_ERROR"},
      {6, "Unknown op_code_status code: 6"}, {0x1f, "Unknown op_code_status code: 1f"}};
  for (const auto& c : statuses) EXPECT_EQ(usbip_status_name(c.status), c.name);
  const struct { int code; const char* name; } errors[] = {
      {-1, "ERR_GENERAL"}, {-2, "ERR_INVARG"},    {-3, "ERR_NETWORK"},  {-4, "ERR_VERSION"},
      {-5, "ERR_PROTOCOL"}, {-6, "ERR_STATUS"},   {-7, "ERR_EXIST"},    {-8, "ERR_NOTEXIST"},
      {-9, "ERR_DRIVER"},  {-10, "ERR_PORTFULL"}, {-11, "ERR_ACCESS"},  {0, "Unknown err code code: 0"},
      {-12, "Unknown err code code: fffffff4"}};
  for (const auto& c : errors) EXPECT_EQ(usbip_error_name(c.code), c.name);
}

}  // namespace
}  // namespace host
