// USB redirection in a whole session: the viewer shares its scripted device (bound through the USB
// helper stand-in's pipe), the host imports it over the USB peer-to-peer channel into its in-memory
// controller, which plays control, bulk, isochronous and unlink URBs against it; the viewer then takes
// the device back and the session closes. The session runs through the relay with the peer-to-peer
// library beside both programs, so the notices travel on the main peer-to-peer channel and the
// host's 147 echo on the service.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "base/byte_order.h"
#include "base/ini.h"
#include "platform/usb/scripted_usb_device.h"
#include "tests/e2e/live/live_session.h"
#include "tests/support/logind_stand_in.h"
#include "tests/support/private_network.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"

namespace zvtest {
namespace {

constexpr uint16_t kVendor = 0x046D, kProduct = 0xC52B;
constexpr char kUsbChannelUp[] = "ZAVClientConnection::P2PConnected UDP connected CHANNEL_TYPE=1";

size_t CountOf(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// The first match's groups of `pattern` in `text`; empty when none.
std::vector<std::string> Find(const std::string& text, const std::string& pattern) {
  std::smatch m;
  if (!std::regex_search(text, m, std::regex(pattern))) return {};
  return {m.begin(), m.end()};
}

std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

class LiveUsbSession : public ::testing::Test {
 public:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xwd", "xwininfo", "xdotool", "ffmpeg", "xsetroot"})
      if (!HaveProgram(tool)) GTEST_SKIP() << tool << " is missing";
    RecordProperty("network", EnterPrivateNetwork() ? "private" : "shared");
    session_ = std::make_unique<LiveSession>(1024, 640);
    ASSERT_TRUE(session_->displays_ok());
    ASSERT_TRUE(session_->PlaceP2PLibrary());
    // The host plugs the device into its in-memory controller.
    ASSERT_TRUE(base::WriteIniString(session_->host_folder() + "/ZAVSettings.ini", "Test", "UsbFakeVhci", "1"));
    ASSERT_TRUE(session_->StartRelay());

    // The USB helper beside the viewer, started as the viewer service starts it, and the device's
    // driver folder in the viewer's USB folder.
    bin_ = session_->viewer_data() + "/../bin";
    const std::string helper = bin_ + "/ZovizuvoUSB.exe";
    ASSERT_EQ(RunCommand({"cp", std::string(HELPERS_DIR) + "/ZovizuvoUSB.exe", helper}).exit_code, 0);
    ASSERT_EQ(RunCommand({"mkdir", "-p", bin_ + "/ZovizuvoUSB/VID_046d&PID_c52b"}).exit_code, 0);
    helper_ = std::make_unique<ChildProcess>(std::vector<std::string>{helper});

    replay_ = dir_.File("usb-replay");
    std::ofstream(replay_).flush();
    ASSERT_TRUE(session_->SetViewerSetting("Test", "UsbScriptedDevice", "046D:C52B"));
    ASSERT_TRUE(session_->SetViewerSetting("Test", "UsbReplay", replay_));
    trace_ = dir_.File("usb-requests");
    ASSERT_TRUE(session_->SetViewerSetting("Test", "UsbScriptedTrace", trace_));
    // The desktop session the viewer runs in is played by a stand-in logind.
    if (logind_.ok()) {
      ASSERT_TRUE(session_->SetViewerSetting("Test", "LogindBus", logind_.address()));
      ASSERT_TRUE(session_->SetViewerSetting("Test", "LogindSession", kDesktopSession));
    }
    ASSERT_TRUE(session_->StartService()) << session_->LogsForFailure();
    ASSERT_TRUE(session_->StartViewer());
  }

  void Replay(const std::string& step) {
    std::ofstream(replay_, std::ios::app) << step << "\n";
  }
  std::string Host() const { return session_->HostLog(); }
  std::string HostUsb() const { return ReadFileBytes(session_->host_folder() + "/ZovizuvoUSBHostUDP.txt"); }
  std::string Viewer() const { return session_->ViewerLog(); }
  std::string ViewerUsb() const {
    return ReadFileBytes(session_->viewer_data() + "/ZovizuvoUSBViewer_" + LiveSession::kHostDesc + ".txt");
  }
  std::string Logs() const {
    auto tail = [](const std::string& text) { return text.size() > 5000 ? text.substr(text.size() - 5000) : text; };
    return session_->LogsForFailure() + "\n--- viewer USB log ---\n" + tail(ViewerUsb()) + "\n--- host USB log ---\n" +
           tail(HostUsb());
  }
  bool WaitFor(std::string (LiveUsbSession::*log)() const, const std::string& line, size_t times, int ms) {
    return WaitUntil([&] { return CountOf((this->*log)(), line) >= times; }, ms);
  }

  static constexpr char kDesktopSession[] = "c3";
  LogindStandIn logind_;
  TempDir dir_;
  std::string bin_, replay_, trace_;
  std::unique_ptr<LiveSession> session_;
  std::unique_ptr<ChildProcess> helper_;
};

TEST_F(LiveUsbSession, ViewerSharesItsDeviceHostPlaysEveryKindOfUrbThenTheDeviceGoesBack) {
  ASSERT_TRUE(WaitFor(&LiveUsbSession::Viewer, kUsbChannelUp, 1, 90'000)) << Logs();

  // The user shares the one device the dialog lists.
  Replay("share 0");
  ASSERT_TRUE(WaitUntil([&] { return Host().find("FAKE VHCI : port ") != std::string::npos &&
                                     Host().find(" URBs: ") != std::string::npos; }, 90'000))
      << Logs();
  const std::string host = Host();

  // The viewer bound the device through the helper and named it in 170; the host took that bus id,
  // installed its controller, answered 172 on the main channel, and the viewer's 169 started the import.
  const auto bound = Find(ViewerUsb(), "binding device receivedData = bound (1-\\d+) with bus id===(1-\\d+)");
  ASSERT_EQ(bound.size(), 3u) << Logs();
  EXPECT_EQ(bound[1], bound[2]);
  const std::string bus_id = bound[1];
  EXPECT_NE(host.find("USB :P2P  received bus_id from viewer is=" + bus_id), std::string::npos) << Logs();
  EXPECT_NE(host.find("USB : installing VHCE of type====2"), std::string::npos);
  EXPECT_NE(host.find("USB P2P: sending zavVHCEInstallationDone to viewer"), std::string::npos) << Logs();
  EXPECT_NE(Viewer().find("USB : zavVHCEInstallationDone send protocol zavRedirectUSB to host"), std::string::npos);
  EXPECT_NE(host.find("USB : P2P zavRedirectUSB=================USB status=1"), std::string::npos) << Logs();

  // Before the plug-in, the host asked the device for its descriptors, in this order and nothing else:
  // the configuration's 9-byte header, the 18-byte device descriptor, the header again, then the whole
  // configuration. The first request's sequence number travels as FF FF FF 07.
  const platform::usb::ScriptedUsbDevice reference(kVendor, kProduct);
  const size_t config_length = reference.configuration_descriptor().size();
  std::vector<std::vector<uint8_t>> requests;
  {
    std::istringstream lines(ReadFileBytes(trace_));
    for (std::string line; std::getline(lines, line);) requests.push_back(FromHex(line));
  }
  ASSERT_GE(requests.size(), 4u) << Logs();
  const struct {
    uint8_t type;
    size_t length;
  } kDescriptorRequests[] = {{2, 9}, {1, 18}, {2, 9}, {2, config_length}};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const std::vector<uint8_t>& h = requests[i];
    ASSERT_EQ(h.size(), 48u);
    EXPECT_EQ(base::ReadBE32(&h[0]), 1u);  // submit
    EXPECT_EQ(base::ReadLE32(&h[4]), 0x07FFFFFFu + i);
    EXPECT_EQ(base::ReadBE32(&h[8]), 1u << 16 | std::stoul(bus_id.substr(2)));
    EXPECT_EQ(base::ReadBE32(&h[12]), 1u);  // in
    EXPECT_EQ(base::ReadBE32(&h[16]), 0u);  // endpoint 0
    EXPECT_EQ(base::ReadBE32(&h[24]), kDescriptorRequests[i].length);
    EXPECT_EQ((std::vector<uint8_t>(h.begin() + 40, h.begin() + 44)),
              (std::vector<uint8_t>{0x80, 6, 0, kDescriptorRequests[i].type}));  // GET_DESCRIPTOR
    EXPECT_EQ(base::ReadLE16(&h[46]), kDescriptorRequests[i].length);
  }
  EXPECT_EQ((std::vector<uint8_t>(requests[0].begin() + 4, requests[0].begin() + 8)),
            (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0x07}));

  // The controller took a record of 287 + L bytes holding the device's own descriptors and its devid,
  // assigned a port, and every URB came back byte for byte.
  const auto record_line = Find(host, "FAKE VHCI : port (\\d+) plug-in record of (\\d+) bytes: ([0-9a-f]+)");
  ASSERT_EQ(record_line.size(), 4u) << Logs();
  const int port = std::stoi(record_line[1]);
  const std::vector<uint8_t> record = FromHex(record_line[3]);
  const auto& device = reference.device_descriptor();
  const auto& config = reference.configuration_descriptor();
  ASSERT_EQ(record.size(), 287 + config.size());
  EXPECT_EQ(std::stoul(record_line[2]), record.size());
  EXPECT_EQ(base::ReadLE32(&record[0]), record.size());
  EXPECT_EQ(base::ReadLE32(&record[4]), 1u << 16 | std::stoul(bus_id.substr(2)));
  EXPECT_EQ(record[8], port);
  EXPECT_TRUE(std::equal(device.begin(), device.end(), record.begin() + 266));
  EXPECT_TRUE(std::equal(config.begin(), config.end(), record.begin() + 284));
  EXPECT_NE(host.find("FAKE VHCI : port " + std::to_string(port) + " played 7 URBs: every reply matched"),
            std::string::npos)
      << Logs();
  // The host's 147 echo of state 1 reached the viewer.
  EXPECT_TRUE(WaitFor(&LiveUsbSession::Viewer, "ZAV : USB set redirectUSB menu status =1", 1, 30'000)) << Logs();

  // The user takes the device back: 169 with 0 ends the forwarding, which unplugs that port.
  Replay("unshare");
  ASSERT_TRUE(WaitFor(&LiveUsbSession::HostUsb, "USB_FORWARD exited", 1, 60'000)) << Logs();
  EXPECT_NE(Host().find("USB : P2P zavRedirectUSB=================USB status=0"), std::string::npos) << Logs();
  // The viewer stops its side of the forwarding as it sends 169, on another channel: either the host's
  // detach stops the forwarding and unplugs the port, or the forwarding ends with the viewer's side
  // and unplugs it itself, before the detach finds nothing left. Either way the port is freed.
  const std::string by_detach = "USB :DETACH port " + std::to_string(port) + " is succesfully detached";
  const std::string by_end = "USB :forwarding ended without a detach: unplugging port " + std::to_string(port) + ": 0";
  EXPECT_TRUE(WaitUntil([&] {
    const std::string log = HostUsb();
    return log.find(by_detach) != std::string::npos || log.find(by_end) != std::string::npos;
  }, 30'000)) << Logs();
  EXPECT_NE(HostUsb().find("USB :usbip_forward DetachDriver started"), std::string::npos) << Logs();
  EXPECT_TRUE(WaitFor(&LiveUsbSession::Viewer, "ZAV : USB set redirectUSB menu status =0", 1, 30'000)) << Logs();
  // The helper released the device.
  EXPECT_TRUE(WaitUntil([&] { return ReadFileBytes(bin_ + "/ZovizuvoUSB.bound").find(bus_id) == std::string::npos; },
                        30'000));

  // The session closes: the viewer ends cleanly and the host is told.
  ASSERT_TRUE(session_->launcher()->Signal(SIGTERM));
  EXPECT_EQ(session_->launcher()->Wait(60'000), 0) << Logs();
}

// The user logs out while a device is shared: the frame hears the end of the desktop session and the
// device goes back (the helper releases it, the host is told) before the session ends.
TEST_F(LiveUsbSession, TheEndOfTheDesktopSessionGivesTheSharedDeviceBack) {
  if (!logind_.ok()) GTEST_SKIP() << "no private bus (dbus-daemon)";
  ASSERT_TRUE(WaitFor(&LiveUsbSession::Viewer, kUsbChannelUp, 1, 90'000)) << Logs();
  EXPECT_TRUE(WaitUntil([&] { return logind_.HeldDelayLocks() == 1; }, 30'000)) << Logs();
  Replay("share 0");
  ASSERT_TRUE(WaitFor(&LiveUsbSession::Host, "USB : P2P zavRedirectUSB=================USB status=1", 1, 90'000))
      << Logs();
  const auto bound = Find(ViewerUsb(), "binding device receivedData = bound (1-\\d+)");
  ASSERT_EQ(bound.size(), 2u) << Logs();
  const std::string bus_id = bound[1];
  ASSERT_NE(ReadFileBytes(bin_ + "/ZovizuvoUSB.bound").find(bus_id), std::string::npos);

  logind_.SetSessionState(kDesktopSession, "closing");
  ASSERT_TRUE(logind_.EmitSessionChanged(kDesktopSession));
  ASSERT_TRUE(WaitFor(&LiveUsbSession::Viewer, "shutdown or logoff detected, preparing to close.", 1, 30'000)) << Logs();
  EXPECT_TRUE(WaitFor(&LiveUsbSession::ViewerUsb, "USB :  unbinding device with bus id===" + bus_id, 1, 30'000))
      << Logs();
  EXPECT_TRUE(WaitUntil([&] { return ReadFileBytes(bin_ + "/ZovizuvoUSB.bound").find(bus_id) == std::string::npos; },
                        30'000))
      << Logs();
  EXPECT_TRUE(WaitFor(&LiveUsbSession::Host, "USB : P2P zavRedirectUSB=================USB status=0", 1, 60'000))
      << Logs();
  // Once the frame has answered, logind may go on.
  EXPECT_TRUE(WaitUntil([&] { return logind_.HeldDelayLocks() == 0; }, 30'000)) << Logs();

  ASSERT_TRUE(session_->launcher()->Signal(SIGTERM));
  EXPECT_EQ(session_->launcher()->Wait(60'000), 0) << Logs();
}

}  // namespace
}  // namespace zvtest
