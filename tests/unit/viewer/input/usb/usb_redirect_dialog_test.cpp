#include "viewer/input/usb/usb_redirect_dialog.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace viewer::usb {
namespace {

RedirectDeviceRecord Device(const std::string& bus_id, const std::string& name) {
  return {bus_id, "1234", "5678", name, "Scripted Devices", ""};
}

class RecordingCallback final : public UsbDialogCallback {
 public:
  void SaveAutoRedirectDevice(const std::string& b) override { calls.push_back("save:" + b); }
  std::vector<RedirectDeviceRecord> GetSharedDeviceList() override { return held; }
  void StartBinding(const std::string& b) override { calls.push_back("bind:" + b); }
  void StartUnbinding(const std::string& b) override { calls.push_back("unbind:" + b); }
  void FetchSharedDevices() override {
    calls.push_back("fetch");
    if (dialog) dialog->SetLocalDevices(fresh);
  }
  std::string GetHostDescription() override { return "Office PC"; }
  void OnDialogClosed() override { calls.push_back("closed"); }

  UsbRedirectDialog* dialog = nullptr;
  std::vector<RedirectDeviceRecord> fresh, held;
  std::vector<std::string> calls;
};

class UsbRedirectDialogTest : public ::testing::Test {
 protected:
  void Open(const std::string& auto_bus_id) {
    cb_.dialog = &dialog_;
    dialog_.SetLocalDevices(devices_);
    dialog_.Init(auto_bus_id);
    dialog_.SetCallback(cb_);
  }
  std::vector<RedirectDeviceRecord> devices_ = {Device("1-3", "Echo Device (1)"), Device("1-9", "Echo Device (2)"),
                                                Device("1-40", "Flash Drive")};
  RecordingCallback cb_;
  UsbRedirectDialog dialog_;
};

// Until the session gives its callback the dialog is not open and tells no session anything; given, it
// opens with the devices it was handed.
TEST_F(UsbRedirectDialogTest, TheSessionsCallbackOpensTheDialog) {
  cb_.dialog = &dialog_;
  dialog_.SetLocalDevices(devices_);
  dialog_.Init("1-40");
  EXPECT_FALSE(dialog_.visible());
  EXPECT_TRUE(dialog_.local_rows().empty());
  dialog_.Close(true);
  EXPECT_TRUE(cb_.calls.empty());
  dialog_.SetCallback(cb_);
  EXPECT_TRUE(dialog_.visible());
  EXPECT_EQ(dialog_.local_rows(), (std::vector<std::string>{"Echo Device (1)", "Echo Device (2)"}));
  EXPECT_EQ(dialog_.remote_rows(), (std::vector<std::string>{"Office PC", "Flash Drive"}));
  dialog_.Close(true);
  EXPECT_EQ(cb_.calls, std::vector<std::string>{"closed"});
}

TEST_F(UsbRedirectDialogTest, ShareAndTakeBack) {
  Open("");
  EXPECT_EQ(dialog_.local_rows(), (std::vector<std::string>{"Echo Device (1)", "Echo Device (2)", "Flash Drive"}));
  EXPECT_TRUE(dialog_.remote_rows().empty());
  EXPECT_TRUE(dialog_.share_arrow_grey());  // nothing selected
  dialog_.SelectLocal(1);
  EXPECT_FALSE(dialog_.share_arrow_grey());
  dialog_.ClickShareArrow();
  EXPECT_TRUE(dialog_.shared());
  EXPECT_EQ(cb_.calls, std::vector<std::string>{"bind:1-9"});
  EXPECT_EQ(dialog_.local_rows(), (std::vector<std::string>{"Echo Device (1)", "Flash Drive"}));
  EXPECT_EQ(dialog_.remote_rows(), (std::vector<std::string>{"Office PC", "Echo Device (2)"}));
  EXPECT_TRUE(dialog_.share_arrow_grey());
  dialog_.ClickShareArrow();  // one device at a time
  EXPECT_EQ(cb_.calls.size(), 1u);

  // The session's loader while the host attaches.
  dialog_.ShowLoader();
  EXPECT_FALSE(dialog_.enabled());
  EXPECT_TRUE(dialog_.greyed());
  dialog_.HideLoader();
  EXPECT_TRUE(dialog_.enabled());

  // The header row cannot be chosen: the device row stays selected.
  dialog_.SelectRemote(1);
  dialog_.SelectRemote(0);
  EXPECT_EQ(dialog_.remote_selection(), 1);
  EXPECT_FALSE(dialog_.unshare_arrow_grey());
  dialog_.ClickUnshareArrow();
  EXPECT_EQ(cb_.calls.back(), "unbind:1-9");
  EXPECT_FALSE(dialog_.shared());
  EXPECT_FALSE(dialog_.enabled());  // until the session's unbinding ends
  EXPECT_EQ(dialog_.local_rows().size(), 3u);
  EXPECT_TRUE(dialog_.remote_rows().empty());
  EXPECT_TRUE(dialog_.message().empty());
}

TEST_F(UsbRedirectDialogTest, TheAutomaticChoiceIsSharedAtOpeningAndTheToggleSavesIt) {
  Open("1-40");
  EXPECT_TRUE(dialog_.auto_redirect_on());
  EXPECT_TRUE(dialog_.shared());
  EXPECT_EQ(dialog_.local_rows(), (std::vector<std::string>{"Echo Device (1)", "Echo Device (2)"}));
  EXPECT_EQ(dialog_.remote_rows(), (std::vector<std::string>{"Office PC", "Flash Drive"}));
  EXPECT_EQ(dialog_.tooltip_text(), "Disable Auto Redirect");
  dialog_.ClickRemoteToggle(0);  // the header swallows the click
  EXPECT_TRUE(cb_.calls.empty());
  dialog_.ClickRemoteToggle(1);
  EXPECT_FALSE(dialog_.auto_redirect_on());
  EXPECT_EQ(dialog_.tooltip_text(), "Enable Auto Redirect");
  dialog_.ClickRemoteToggle(1);
  EXPECT_EQ(cb_.calls, (std::vector<std::string>{"save:", "save:1-40"}));
}

TEST_F(UsbRedirectDialogTest, AnUnpluggedSharedDeviceIsTakenBackAtTheNextDeviceChange) {
  Open("");
  dialog_.SelectLocal(2);
  dialog_.ClickShareArrow();
  cb_.fresh = {devices_[0], devices_[1]};  // the flash drive is gone
  dialog_.DeviceChanged();
  EXPECT_EQ(cb_.calls, (std::vector<std::string>{"bind:1-40", "fetch", "unbind:1-40"}));
  EXPECT_FALSE(dialog_.shared());
  EXPECT_TRUE(dialog_.remote_rows().empty());
  EXPECT_EQ(dialog_.local_rows().size(), 2u);
}

// The shared device is known in a fresh local list by its product name: still there (even under a
// new device number) it stays out of the local rows and shared; nothing is unbound.
TEST_F(UsbRedirectDialogTest, ASharedDeviceStillPresentStaysSharedAcrossADeviceChange) {
  for (const std::string& bus_id_after : {std::string("1-40"), std::string("1-41")}) {
    SCOPED_TRACE(bus_id_after);
    RecordingCallback cb;
    UsbRedirectDialog dialog;
    cb.dialog = &dialog;
    dialog.SetLocalDevices(devices_);
    dialog.Init("");
    dialog.SetCallback(cb);
    dialog.SelectLocal(2);
    dialog.ClickShareArrow();
    cb.fresh = {devices_[0], devices_[1], Device(bus_id_after, "Flash Drive")};
    dialog.DeviceChanged();
    EXPECT_EQ(cb.calls, (std::vector<std::string>{"bind:1-40", "fetch"}));
    EXPECT_TRUE(dialog.shared());
    EXPECT_EQ(dialog.local_rows(), (std::vector<std::string>{"Echo Device (1)", "Echo Device (2)"}));
    EXPECT_EQ(dialog.remote_rows(), (std::vector<std::string>{"Office PC", "Flash Drive"}));
    dialog.Close(true);
  }
}

TEST_F(UsbRedirectDialogTest, ClosingTellsTheSessionAndDropsTheLoader) {
  Open("");
  dialog_.ShowLoader();
  dialog_.Close();
  EXPECT_FALSE(dialog_.visible());
  EXPECT_FALSE(dialog_.loader_shown());
  EXPECT_EQ(cb_.calls, std::vector<std::string>{"closed"});
  // The session's close ends the dialog; the close box and command 1062 only hide it, and it opens again.
  EXPECT_TRUE(dialog_.ended());
  Open("");
  EXPECT_FALSE(dialog_.ended());
  dialog_.Close(false);
  EXPECT_FALSE(dialog_.visible());
  EXPECT_FALSE(dialog_.ended());
}

TEST(UsbRedirectDialogGeometry, RowsArrowsAndTheBoxOfHeldDevices) {
  EXPECT_EQ(UsbRedirectDialog::RowHeight(96), 37);  // 28 points at 96 dpi
  EXPECT_EQ(UsbRedirectDialog::RowHeight(72), 28);
  const DialogRect local{15, 76, 348, 331};  // 255 high
  EXPECT_EQ(UsbRedirectDialog::ShareArrow(local, 765), (DialogRect{356, 161, 409, 201}));
  EXPECT_EQ(UsbRedirectDialog::UnshareArrow(local, 765), (DialogRect{356, 206, 409, 246}));
  const DialogRect remote{415, 76, 748, 331};
  struct {
    size_t held;
    int box_bottom;
  } cases[] = {{1, 76 + 2 * 37 + 1}, {2, 76 + 4 * 37 + 1}, {3, 76 + 6 * 37 + 1}};
  for (const auto& c : cases) {
    const DialogRect box = UsbRedirectDialog::HeldBox(remote, 37, c.held);
    EXPECT_EQ(box, (DialogRect{415, 76, 748, c.box_bottom}));
    const DialogRect moved = UsbRedirectDialog::RemoteListBelowBox(remote, box);
    EXPECT_EQ(moved.top, box.bottom - 1);
    EXPECT_EQ(moved.height(), remote.height() - box.height());
  }
  const std::vector<uint8_t> bgra = {30, 60, 90, 255, 255, 0, 0, 128};
  EXPECT_EQ(UsbRedirectDialog::MakeGrayBitmap(bgra), (std::vector<uint8_t>{60, 60, 60, 255, 85, 85, 85, 128}));
}

}  // namespace
}  // namespace viewer::usb
