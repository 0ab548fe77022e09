#include "viewer/input/usb/usb_redirect_control.h"
#include "viewer/input/usb/usb_redirect_dialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "base/byte_order.h"
#include "base/ini.h"
#include "platform/ipc/fake_ipc.h"
#include "platform/usb/fake_usb_backend.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/viewer/input/usb/usb_helper_stand_in.h"
#include "tests/unit/viewer/input/usb/usb_log_capture.h"

namespace viewer::usb {
namespace {

using platform::usb::FakeUsbBackend;

struct Sent {
  uint8_t type;
  std::vector<uint8_t> bytes;
  bool p2p;
};

class RecordingView final : public UsbRedirectView {
 public:
  void SetLocalDevices(const std::vector<RedirectDeviceRecord>& d) override { Add("devices:" + std::to_string(d.size())); }
  void Init(const std::string& auto_bus_id) override { Add("init:" + auto_bus_id); }
  void ShowLoader() override { Add("show-loader"); }
  void HideLoader() override { Add("hide-loader"); }
  void ResetShareState() override { Add("reset"); }
  void Close() override { Add("close"); }
  std::vector<std::string> calls() {
    std::lock_guard<std::mutex> g(mu_);
    return calls_;
  }

 private:
  void Add(std::string s) {
    std::lock_guard<std::mutex> g(mu_);
    calls_.push_back(std::move(s));
  }
  std::mutex mu_;
  std::vector<std::string> calls_;
};

class UsbRedirectControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(dir_.File("usb.ids")) << "1234  Scripted Devices\n\t5678  Echo Device\n";
    std::filesystem::create_directories(dir_.File("VID_1234&PID_5678"));
    backend_.AddDevice(FakeUsbBackend::MakeDevice(0x1234, 0x5678, "1-1", false, 3));
    backend_.AddDevice(FakeUsbBackend::MakeDevice(0x1234, 0x5678, "1-2", false, 3));
    LocalUsbDevices devices(backend_, names_);
    for (const auto& d : devices.EnumerateWithDevno()) bus_ids_.push_back("1-" + std::to_string(d.devnum));
  }
  UsbRedirectControl::Session MakeSession(bool lan) {
    UsbRedirectControl::Session s;
    s.settings_path = dir_.File("ZAVSettings.ini");
    s.host_desc_path = dir_.File("HostDesc.ini");
    s.host_section = "HOST-1";
    s.host_description = "Office PC";
    s.usb_folder = dir_.path();
    s.viewer_pid = 777;
    s.backend = &backend_;
    s.clock = &clock_;
    s.write = [this](uint8_t type, const std::vector<std::vector<uint8_t>>& pieces, bool p2p) {
      std::vector<uint8_t> all;
      for (const auto& p : pieces) all.insert(all.end(), p.begin(), p.end());
      std::lock_guard<std::mutex> g(mu_);
      sent_.push_back({type, all, p2p});
      return static_cast<int>(all.size() + 1);
    };
    s.lan_route = [lan] { return lan; };
    s.usb_p2p_connected = [] { return false; };
    s.open_usb_websocket = [this](uint32_t n) {
      ws_numbers_.push_back(n);
      return ws_answers_;
    };
    s.host_links = [] { return UsbipServer::HostLinks{}; };
    s.next_side_channel_number = [this] { return ++counter_; };
    s.service_event = [this](const char* name) {
      std::lock_guard<std::mutex> g(mu_);
      events_.push_back(name);
    };
    return s;
  }
  std::vector<Sent> sent() {
    std::lock_guard<std::mutex> g(mu_);
    return sent_;
  }
  std::vector<std::string> events() {
    std::lock_guard<std::mutex> g(mu_);
    return events_;
  }

  zvtest::TempDir dir_;
  UsbLogCapture log_{dir_.File("usb.txt")};
  platform::ipc::FakeIpc ipc_;
  platform::ipc::ScopedIpcOverride ipc_override_{ipc_};
  base::FakeClock clock_{1'000'000, true};
  FakeUsbBackend backend_;
  UsbIdsDatabase names_;
  std::vector<std::string> bus_ids_;
  std::mutex mu_;
  std::vector<Sent> sent_;
  std::vector<std::string> events_;
  std::vector<uint32_t> ws_numbers_;
  bool ws_answers_ = true;
  uint32_t counter_ = 0;
};

TEST_F(UsbRedirectControlTest, BindingRoadOnTheLanRoute) {
  UsbRedirectControl control(MakeSession(true));
  RecordingView view;
  control.SetView(&view);
  LocalUsbDevices devices(backend_, names_);
  HelperStandIn helper(ipc_, backend_, devices);

  control.OnRedirectUSB(false);
  EXPECT_TRUE(control.IsUSBRedirectRequested());
  EXPECT_EQ(events(), std::vector<std::string>{"LaunchUSB"});
  EXPECT_EQ(base::ReadIniString(dir_.File("ZAVSettings.ini"), "General Settings", "UsbRedirect"), "1");
  control.JoinThreads();  // the pipe thread has introduced the viewer
  ASSERT_FALSE(helper.requests().empty());
  EXPECT_EQ(helper.requests()[0], "3456|777_Office PC");

  control.StartBinding(bus_ids_[1]);
  control.JoinThreads();
  EXPECT_TRUE(control.bound());
  EXPECT_EQ(control.route(), UsbRedirectControl::kRouteLan);
  ASSERT_EQ(sent().size(), 1u);
  const Sent m170 = sent()[0];
  EXPECT_EQ(m170.type, kMsgBusIdToAttach);
  // Length big-endian, counter little-endian, the bus id: three writes in one message.
  std::vector<uint8_t> expected = {0, 0, 0, static_cast<uint8_t>(bus_ids_[1].size()), 1, 0, 0, 0};
  expected.insert(expected.end(), bus_ids_[1].begin(), bus_ids_[1].end());
  EXPECT_EQ(m170.bytes, expected);
  ASSERT_TRUE(control.server());
  EXPECT_EQ(control.server()->bind_status(), 1);

  control.OnVHCEInstallationDone();
  ASSERT_EQ(sent().size(), 2u);
  EXPECT_EQ(sent()[1].type, kMsgRedirectUsb);
  EXPECT_EQ(sent()[1].bytes, std::vector<uint8_t>{1});
  EXPECT_TRUE(control.vhce_ready());

  control.StartUnbinding(bus_ids_[1]);
  control.JoinThreads();
  ASSERT_EQ(sent().size(), 3u);
  EXPECT_EQ(sent()[2].bytes, std::vector<uint8_t>{0});
  EXPECT_EQ(control.server()->bind_status(), 0);
  EXPECT_EQ(control.bound_bus_id(), " ");
  EXPECT_TRUE(helper.WaitForLast("2345|" + bus_ids_[1]));
  EXPECT_EQ(base::ReadIniString(dir_.File("ZAVSettings.ini"), "General Settings", "UsbRedirect"), "0");
  const auto calls = view.calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "devices:2"), calls.end());
  EXPECT_NE(std::find(calls.begin(), calls.end(), "show-loader"), calls.end());
}

// The server is given the USB peer-to-peer session once the main channel is connected, whatever the
// USB channel's state.
TEST_F(UsbRedirectControlTest, BindingHandsTheServerTheUsbChannelWhenTheMainOneIsConnected) {
  struct Case {
    bool main, usb, handed;
  };
  for (const Case c : {Case{true, false, true}, Case{false, true, false}, Case{true, true, true}}) {
    UsbRedirectControl::Session s = MakeSession(true);
    s.main_p2p_connected = [c] { return c.main; };
    s.usb_p2p_connected = [c] { return c.usb; };
    UsbRedirectControl control(std::move(s));
    LocalUsbDevices devices(backend_, names_);
    HelperStandIn helper(ipc_, backend_, devices);
    control.OnRedirectUSB(false);
    control.JoinThreads();
    const size_t before = log_.Count("USB : SetP2PSessionCallback set");
    control.StartBinding(bus_ids_[0]);
    control.JoinThreads();
    EXPECT_EQ(log_.Count("USB : SetP2PSessionCallback set") - before, c.handed ? 1u : 0u) << c.main << c.usb;
    control.StartUnbinding(bus_ids_[0]);
    control.JoinThreads();
  }
}

// The launcher hears of the command after the setting says USB redirection is on, for the user's
// command and for an automatic one.
TEST_F(UsbRedirectControlTest, TheLauncherIsToldAfterTheSettingIsWritten) {
  for (const bool automatic : {false, true}) {
    SCOPED_TRACE(automatic ? "automatic" : "from the menu");
    base::WriteIniString(dir_.File("ZAVSettings.ini"), "General Settings", "UsbRedirect", "0");
    std::vector<std::string> told;
    UsbRedirectControl::Session s = MakeSession(true);
    s.tell_launcher = [&] {
      told.push_back(base::ReadIniString(dir_.File("ZAVSettings.ini"), "General Settings", "UsbRedirect"));
    };
    UsbRedirectControl control(std::move(s));
    control.OnRedirectUSB(automatic);
    control.JoinThreads();
    EXPECT_EQ(told, std::vector<std::string>{"1"});
  }
}

TEST_F(UsbRedirectControlTest, EmptyHelperReplyLeavesTheHostUntold) {
  UsbRedirectControl control(MakeSession(true));
  RecordingView view;
  control.SetView(&view);
  LocalUsbDevices devices(backend_, names_);
  HelperStandIn helper(ipc_, backend_, devices);
  helper.refuse = true;
  control.OnRedirectUSB(false);
  control.JoinThreads();
  control.StartBinding(bus_ids_[0]);
  control.JoinThreads();
  EXPECT_FALSE(control.bound());
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(control.bound_bus_id(), bus_ids_[0]);
  EXPECT_EQ(view.calls().back(), "reset");
}

// A binding sets the dialog's automatic toggle afresh from the saved choice: on only when the device
// being bound is the one saved, whatever the dialog showed before (here: on, for another device).
TEST_F(UsbRedirectControlTest, BindingSetsTheDialogsAutomaticToggleFromTheSavedChoice) {
  struct Case {
    std::string saved;
    bool auto_on;
  };
  for (const Case& c : {Case{"", false}, Case{bus_ids_[1], true}, Case{bus_ids_[0], false}}) {
    SCOPED_TRACE("saved " + c.saved);
    base::WriteIniString(dir_.File("HostDesc.ini"), "HOST-1", "UsbAutoRedirect", c.saved);
    UsbRedirectControl control(MakeSession(true));
    UsbRedirectDialog dialog;
    dialog.Init(bus_ids_[0]);
    ASSERT_TRUE(dialog.auto_redirect_on());
    control.SetView(&dialog);
    control.StartBinding(bus_ids_[1]);
    EXPECT_EQ(dialog.auto_redirect_on(), c.auto_on);
    EXPECT_TRUE(dialog.loader_shown());
    control.JoinThreads();
    control.SetView(nullptr);
  }
}

TEST_F(UsbRedirectControlTest, WebSocketRouteNamesTheChannelByTheCounterAndUnbindsWhenItFails) {
  UsbRedirectControl control(MakeSession(false));
  LocalUsbDevices devices(backend_, names_);
  HelperStandIn helper(ipc_, backend_, devices);
  control.OnRedirectUSB(false);
  control.JoinThreads();
  counter_ = 41;
  control.StartBinding(bus_ids_[0]);
  control.JoinThreads();
  EXPECT_EQ(control.route(), UsbRedirectControl::kRouteWebSocket);
  ASSERT_EQ(ws_numbers_, std::vector<uint32_t>{42});
  ASSERT_FALSE(sent().empty());
  EXPECT_EQ(base::ReadLE32(&sent()[0].bytes[4]), 42u) << "message 170's counter names the same channel";

  ws_answers_ = false;
  control.StartUnbinding(bus_ids_[0]);
  control.JoinThreads();
  control.StartBinding(bus_ids_[0]);
  control.JoinThreads();
  EXPECT_EQ(control.bound_bus_id(), " ") << "a channel without the 202 answer unbinds";
  EXPECT_NE(log_.Text().find("USB WEBSOCKET CHANNEL IS NOT CONNECTED.."), std::string::npos);
}

TEST_F(UsbRedirectControlTest, WebSocketRouteToAHostWithoutTheChannelKeepsTheDeviceBound) {
  UsbRedirectControl::Session s = MakeSession(false);
  s.host_takes_usb_websocket = [] { return false; };
  ws_answers_ = false;
  UsbRedirectControl control(std::move(s));
  LocalUsbDevices devices(backend_, names_);
  HelperStandIn helper(ipc_, backend_, devices);
  control.OnRedirectUSB(false);
  control.JoinThreads();
  control.StartBinding(bus_ids_[0]);
  control.JoinThreads();
  EXPECT_EQ(control.route(), UsbRedirectControl::kRouteWebSocket);
  EXPECT_TRUE(ws_numbers_.empty()) << "no channel is opened";
  EXPECT_TRUE(control.bound());
  EXPECT_EQ(control.bound_bus_id(), bus_ids_[0]);
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_EQ(sent()[0].type, kMsgBusIdToAttach);
  EXPECT_EQ(log_.Text().find("USB WEBSOCKET CHANNEL IS NOT CONNECTED.."), std::string::npos);
  EXPECT_NE(log_.Text().find("USB TCP : LaunchUSBRedirectChannel before Started pairing"), std::string::npos);
}

TEST_F(UsbRedirectControlTest, AnEarlierUsbWebsocketIsDroppedASecondBeforeTheNextBinding) {
  for (const bool earlier : {false, true}) {
    SCOPED_TRACE(earlier ? "an earlier channel" : "none before");
    UsbRedirectControl::Session s = MakeSession(false);
    int drops = 0;
    s.drop_usb_websocket = [&] {
      ++drops;
      return earlier;
    };
    UsbRedirectControl control(std::move(s));
    LocalUsbDevices devices(backend_, names_);
    HelperStandIn helper(ipc_, backend_, devices);
    control.OnRedirectUSB(false);
    control.JoinThreads();
    const size_t sleeps_before = clock_.Sleeps().size();
    control.StartBinding(bus_ids_[0]);
    control.JoinThreads();
    EXPECT_EQ(drops, 1);
    const auto sleeps = clock_.Sleeps();
    const auto ones = std::count(sleeps.begin() + static_cast<long>(sleeps_before), sleeps.end(), 1000);
    EXPECT_EQ(ones, earlier ? 1 : 0);
    control.StartUnbinding(bus_ids_[0]);
    control.JoinThreads();
  }
}

TEST_F(UsbRedirectControlTest, AutomaticRedirectionRunsOncePerConnection) {
  base::WriteIniString(dir_.File("HostDesc.ini"), "HOST-1", "UsbAutoRedirect", bus_ids_[0]);
  UsbRedirectControl::Session s = MakeSession(true);
  std::atomic<UsbRedirectView*> deleted{nullptr};
  s.delete_dialog = [&deleted](UsbRedirectView* v) { deleted = v; };
  UsbRedirectControl control(std::move(s));
  RecordingView view;
  control.SetView(&view);
  LocalUsbDevices devices(backend_, names_);
  HelperStandIn helper(ipc_, backend_, devices);
  control.SetRedirectUSBOption(true);
  control.JoinThreads();
  // The dialog open before goes: the session deletes it, and the binding no longer shows it a loader.
  EXPECT_EQ(deleted.load(), &view);
  EXPECT_TRUE(view.calls().empty());
  EXPECT_TRUE(control.bound());
  EXPECT_EQ(control.bound_bus_id(), bus_ids_[0]);
  ASSERT_EQ(sent().size(), 1u);
  // A second availability report in the same connection does not bind again.
  control.SetRedirectUSBOption(true);
  control.JoinThreads();
  EXPECT_EQ(sent().size(), 1u);
  EXPECT_FALSE(control.IsUSBRedirectRequested()) << "no dialog for an automatic redirection";
}

TEST_F(UsbRedirectControlTest, AutomaticChoiceHeldByAnotherHostIsDropped) {
  base::WriteIniString(dir_.File("HostDesc.ini"), "HOST-1", "UsbAutoRedirect", bus_ids_[0]);
  base::WriteIniString(dir_.File("HostDesc.ini"), "RedirectUSB", "SharedUsbDevice", bus_ids_[0] + "_Other Host");
  UsbRedirectControl control(MakeSession(true));
  LocalUsbDevices devices(backend_, names_);
  HelperStandIn helper(ipc_, backend_, devices);
  control.SetRedirectUSBOption(true);
  control.JoinThreads();
  EXPECT_FALSE(control.bound());
  EXPECT_TRUE(sent().empty());
  const auto shared = control.GetSharedDeviceList();
  ASSERT_EQ(shared.size(), 1u);
  EXPECT_EQ(shared[0].holder, "Other Host");
}

TEST_F(UsbRedirectControlTest, RebindUnbindsThenBindsTheSameDevice) {
  UsbRedirectControl control(MakeSession(true));
  LocalUsbDevices devices(backend_, names_);
  HelperStandIn helper(ipc_, backend_, devices);
  control.OnRedirectUSB(false);
  control.JoinThreads();
  control.StartBinding(bus_ids_[0]);
  control.JoinThreads();
  // The pause between the two is the rebind's own, not the pipe thread's earlier one.
  const size_t sleeps_before = clock_.Sleeps().size();
  control.DoUnbindAndBindDevice();
  control.JoinThreads();
  EXPECT_TRUE(control.bound());
  EXPECT_EQ(control.bound_bus_id(), bus_ids_[0]);
  const auto s = sent();
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[1].type, kMsgRedirectUsb);
  EXPECT_EQ(s[1].bytes, std::vector<uint8_t>{0});
  EXPECT_EQ(s[2].type, kMsgBusIdToAttach);
  EXPECT_EQ(base::ReadLE32(&s[2].bytes[4]), 2u);
  const auto sleeps = clock_.Sleeps();
  ASSERT_GE(sleeps.size(), sleeps_before);
  EXPECT_NE(std::find(sleeps.begin() + static_cast<long>(sleeps_before), sleeps.end(), 5000), sleeps.end());
}

TEST_F(UsbRedirectControlTest, UnavailableOptionClosesTheDialogAndChannelLossUnbinds) {
  UsbRedirectControl control(MakeSession(true));
  RecordingView view;
  control.SetView(&view);
  LocalUsbDevices devices(backend_, names_);
  HelperStandIn helper(ipc_, backend_, devices);
  control.OnRedirectUSB(false);
  control.JoinThreads();
  control.StartBinding(bus_ids_[0]);
  control.JoinThreads();
  control.OnUsbChannelClosed();
  control.JoinThreads();
  EXPECT_EQ(control.bound_bus_id(), " ");
  EXPECT_EQ(sent().back().bytes, std::vector<uint8_t>{0});
  control.SetRedirectUSBOption(false);
  EXPECT_FALSE(control.redirect_option_enabled());
  EXPECT_EQ(view.calls().back(), "close");
}

TEST(UsbRedirectControlParts, SharedDeviceItemsSplitAtTheFirstUnderscore) {
  const auto items = SplitSharedUsbDevices("1-17_Host_A|1-4|1-9_B");
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0], (std::pair<std::string, std::string>{"1-17", "Host_A"}));
  EXPECT_EQ(items[1], (std::pair<std::string, std::string>{"1-4", "1-4"}));
  EXPECT_EQ(items[2], (std::pair<std::string, std::string>{"1-9", "B"}));
}

}  // namespace
}  // namespace viewer::usb
